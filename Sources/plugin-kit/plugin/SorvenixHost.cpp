/*
 * Carries a plug-in's calls to the host and keeps the little state they depend on. Requests block
 * on connection_ until the answer is there, while notifications are sent without waiting. launch()
 * files each started program in processes_ under the host's handle; processOutput and
 * processExited look it up there, and the exit takes it out again. Methods that use lock_ release
 * it before they send.
 */
#include "plugin-kit/plugin/SorvenixHost.hpp"

#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "Platform/Paths/Paths.hpp"
#include "plugin-kit/plugin/FileCopies.hpp"
#include "plugin-kit/protocol/PluginProtocol.hpp"
#include "plugin-kit/tasks/Task.hpp"

namespace sorvenix::kit {
namespace {

std::string expandHome(const std::string& path) {
  if (path == "~") return platform::paths::home();
  // substr(1) keeps the slash: "~/a.txt" becomes the home folder followed by "/a.txt". A form such
  // as "~name/a.txt" is returned unchanged.
  if (path.starts_with("~/")) return platform::paths::home() + path.substr(1);
  return path;
}

bool exists(const std::string& path) {
  struct stat info {};
  // stat follows symbolic links, so a link whose target is gone counts as missing, as does a path
  // that cannot be looked up for some other reason.
  return ::stat(path.c_str(), &info) == 0;
}

}  // namespace

SorvenixHost::SorvenixHost(std::shared_ptr<RPCConnection> connection) : connection_(std::move(connection)) {}

std::string SorvenixHost::language() const {
  std::lock_guard guard(lock_);
  return language_;
}

std::set<std::string> SorvenixHost::hostCapabilities() const {
  std::lock_guard guard(lock_);
  return capabilities_;
}

PowerParams SorvenixHost::power() const {
  std::lock_guard guard(lock_);
  return power_;
}

void SorvenixHost::setPower(PowerParams power) {
  std::lock_guard guard(lock_);
  power_ = power;
}

void SorvenixHost::setLanguage(std::string language) {
  std::lock_guard guard(lock_);
  language_ = std::move(language);
}

void SorvenixHost::setHostCapabilities(std::set<std::string> capabilities) {
  std::lock_guard guard(lock_);
  capabilities_ = std::move(capabilities);
}

HostFilesResult SorvenixHost::files(const std::optional<std::string>& cursor, std::int64_t limit) {
  return connection_->request<HostFilesResult>(PluginProtocol::hostFiles, HostFilesParams{cursor, limit});
}

HostTextResult SorvenixHost::text(const std::string& path, const std::optional<std::int64_t>& maxBytes) {
  return connection_->request<HostTextResult>(PluginProtocol::hostText, HostTextParams{path, maxBytes});
}

std::map<std::string, std::string> SorvenixHost::copies(const std::vector<std::string>& paths) {
  const std::string folder = copies::folder();
  // Each call reuses the same folder, so paths returned by an earlier call stop being valid here.
  copies::removeTree(folder);
  copies::makeFolder(folder);
  std::map<std::string, std::string> result;
  if (std::getenv("APP_SANDBOX_CONTAINER_ID") != nullptr) {
    const auto answer = connection_->request<HostCopyResult>(PluginProtocol::hostCopy, HostCopyParams{paths});
    // Each file is copied into the plug-in's own folder before the empty request below allows the
    // host to delete its copies.
    for (const CopiedFile& file : answer.files) {
      const std::string destination = folder + "/" + copies::lastComponent(file.copy);
      copies::copyFile(file.copy, destination);
      result.insert_or_assign(file.path, destination);
    }
    // An empty list lets the host remove its own copies; its answer does not matter.
    connection_->request(PluginProtocol::hostCopy, HostCopyParams{}, [](Outcome) {});
    return result;
  }
  for (const std::string& requested : paths) {
    // Only the source is expanded. For "~/Notes/a.txt" the key in the result stays
    // "~/Notes/a.txt", and the copy is named "a.txt" inside the folder.
    const std::string source = expandHome(requested);
    if (!exists(source)) continue;
    const std::string destination = folder + "/" + copies::lastComponent(source);
    copies::copyFile(source, destination);
    result.insert_or_assign(requested, destination);
  }
  return result;
}

void SorvenixHost::discardCopies() {
  try {
    copies::removeTree(copies::folder());
  } catch (const std::exception&) {
    // No private folder: nothing was copied there either.
  }
}

std::shared_ptr<LaunchedProcess> SorvenixHost::launch(const std::string& launch,
                                                      const std::optional<std::string>& cwd) {
  // The handle is known only once the host has answered, and lock_ is not held during that wait,
  // so other threads can go on using the host object.
  const auto started =
      connection_->request<ProcessStartResult>(PluginProtocol::processStart, ProcessStartParams{launch, cwd});
  auto process = std::make_shared<LaunchedProcess>(started, connection_);
  std::lock_guard guard(lock_);
  // The table owns a share of the process until its exit is reported, so output is still delivered
  // if the caller drops the returned pointer.
  processes_.insert_or_assign(started.handle, process);
  return process;
}

void SorvenixHost::status(const std::vector<StatusItem>& items, const std::vector<std::string>& disabled) {
  StatusParams params{items, disabled.empty() ? std::nullopt : std::optional(disabled)};
  {
    std::lock_guard guard(lock_);
    // Returns before lastStatus_ is touched, so a status dropped for lack of the capability is not
    // remembered, and the same status is sent once the capability is there.
    if (!capabilities_.contains(std::string(PluginProtocol::HostCapability::panel))) return;
    // Comparing and storing happen under one lock, so two threads reporting the same status at
    // once send it only once.
    if (lastStatus_ == params) return;
    lastStatus_ = params;
  }
  connection_->notify(PluginProtocol::status, params);
}

void SorvenixHost::items(const std::vector<Item>& upsert, const std::vector<std::string>& remove, bool all) {
  {
    std::lock_guard guard(lock_);
    if (!capabilities_.contains(std::string(PluginProtocol::HostCapability::items))) return;
  }
  connection_->notify(PluginProtocol::itemsChanged, ItemsChangedParams{upsert, remove, all});
}

void SorvenixHost::progress(std::int64_t done, const std::optional<std::int64_t>& total,
                            const std::optional<std::string>& message) {
  connection_->notify(PluginProtocol::progress, ProgressParams{done, total, message});
}

void SorvenixHost::partialResults(const std::vector<ResultItem>& items) {
  // The id comes from the current task's locals, not from the caller. Outside a query's task there
  // is none and the results are dropped.
  const auto id = queryId();
  if (!id) return;
  connection_->notify(PluginProtocol::resultsPartial, PartialResults{*id, items});
}

void SorvenixHost::log(const std::string& message, const std::string& level) {
  connection_->notify(PluginProtocol::log, LogParams{level, message});
}

std::optional<std::int64_t> SorvenixHost::queryId() { return currentTaskLocals().queryId; }

std::shared_ptr<LaunchedProcess> SorvenixHost::waitForProcess(std::int64_t handle, bool remove) {
  // The host may report output before the answer to "process.start" has
  // been filed by launch().
  constexpr int tries = 200;
  constexpr auto pause = std::chrono::milliseconds(5);
  // 200 rounds of 5 ms make about one second. The lock is taken anew in each round and released
  // before the sleep, because launch() needs it to file the process.
  for (int i = 0; i < tries; ++i) {
    {
      std::lock_guard guard(lock_);
      const auto found = processes_.find(handle);
      if (found != processes_.end()) {
        auto process = found->second;
        // The pointer was copied first, since erasing destroys the table's entry and makes found
        // invalid.
        if (remove) processes_.erase(found);
        return process;
      }
    }
    std::this_thread::sleep_for(pause);
  }
  return nullptr;
}

void SorvenixHost::processOutput(const ProcessOutputParams& params) {
  if (const auto process = waitForProcess(params.handle, false)) process->deliver(params.lines);
}

void SorvenixHost::processExited(const ProcessExitedParams& params) {
  // Taking the process out of the table keeps finished programs from piling up. The local pointer
  // keeps it alive while the exit is recorded.
  if (const auto process = waitForProcess(params.handle, true)) process->recordExit(params.status);
}

}  // namespace sorvenix::kit
