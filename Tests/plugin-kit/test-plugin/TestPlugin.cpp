// test-plugin: a plug-in made with the kit, whose behaviour the host chooses
// through the settings it sends in "initialize" (all optional):
//
//   count=N          "query" answers N items (default 12): answers with the
//                    ids "1" ... "N", kind "test", titled "<text> <n>".
//   hold=TEXT        a "query" whose text is TEXT waits until the host
//                    cancels it, then fails with "cancelled" (-32800).
//   exitAfter=N      the N-th request after "initialize" is never answered:
//                    the process exits with status N when it arrives.
//   stderr=LINES     written to standard error during "initialize", one line
//                    per line of the value.
//   ignoreShutdown=true  "shutdown" is answered and the process keeps
//                    running; otherwise it exits with status 0 about 0.1 s
//                    after answering. (It always exits with 0 at the end of
//                    its input.)
//   indexer=true     records every "files.changed" ("changed <kind> <path>"
//                    per change), "files.initial" ("initial") and
//                    "files.resync" ("resync <reason>"); "items.text" for any
//                    id answers those lines, each ended by "\n".
//   text=TEXT        "items.text" for any id answers TEXT (before indexer).
//   previewBytes=N   "items.preview" for any id answers N bytes of "x".
//   readText=PATH    a "query" whose text is "read N" asks "host.text" for
//                    PATH N times at once, one thread each, and answers one
//                    item per text it got, titled with the text.
//   cacheSeconds=S   "query" answers allow the host to reuse them S seconds.
//   partials=N       before its answer, a "query" reports N partial results
//                    ("results.partial"), the n-th holding the answer "p<n>"
//                    titled "<text> partial <n>".
//   gate=TEXT        a "query" whose text is TEXT waits until the file
//   gateFile=PATH    PATH exists (at most 20 s), then answers.
//   startGate=PATH   "initialize" waits until PATH exists (at most 20 s).
//   holdShutdown=true  "shutdown" is never answered (the host closes the
//                    connection when its time is up).
//   paths=P1|P2...   "query" answers these paths (files or item addresses)
//                    before its answers.
//   copy=PATH        a "query" whose text is "copy" asks for a copy of PATH
//                    (SorvenixHost::copies: "host.copy" in a sandbox) and
//                    answers one item titled "copied" or "failed: <code>
//                    <message>".
//
// Whatever the settings, a "query" whose text is "log N" first sends N "log"
// messages, "line 1" ... "line N" at level "info", as fast as it can; one
// whose text is "busy N M" starts N threads that allocate and free in a loop
// (each with an arena of malloc's own, which a thread's first allocation
// makes), then, while they run, fills M MiB,
// and answers one item titled "allocated", "bad_alloc" or "threads: <what
// failed>".
//
// Actions ("action.run"), by id:
//   quick            appends the paths joined by "," and answers.
//   hold             sends the status "holding <paths joined by ,>", then
//                    waits until the host cancels it.
//   ask              asks "host.confirm" ("Go?" with the options "yes" and
//                    "no"), appends "chose <id>" ("chose nothing" when
//                    dismissed), then answers.
//   die              exits with status 3 without answering.
//   launch           starts the program declared as "cat" as many times as
//                    the input says, appends "launched <handle> ..." and
//                    holds like "hold".
// Commands ("command.run"): "say" answers the message "said"; "quiet"
// answers no message.
//
// Anything else is left to the kit's defaults. By hand (the process ends,
// and drops what it has not answered, when its input ends; requests run side
// by side, so the query waits for the answer to "initialize", as a host's
// does):
//
//   (printf '%s\n' "$INIT"; sleep 0.5; printf '%s\n' "$QUERY"; sleep 1) | build/bin/test-plugin
//
// with INIT='{"jsonrpc":"2.0","id":1,"method":"initialize","params":
// {"protocol":1,"hostVersion":"0","settings":{"count":"2"}}}' and
// QUERY='{"jsonrpc":"2.0","id":2,"method":"query","params":{"text":"tea","limit":5}}'.
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <mutex>
#include <new>
#include <sstream>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "Platform/Dispatch/TimerService.hpp"
#include "plugin-kit/plugin/PluginMain.hpp"
#include "plugin-kit/tasks/Task.hpp"

namespace {

using namespace sorvenix::kit;

class TestPlugin final : public SorvenixPlugin {
 public:
  void initialize(SorvenixHost&, const StringMap& settings) override {
    {
      std::lock_guard guard(lock_);
      settings_ = settings;
    }
    if (const auto path = setting("startGate")) waitUntil([&] { return access(path->c_str(), F_OK) == 0; });
    count_ = std::stoll(setting("count").value_or("12"));
    if (const auto lines = setting("stderr")) {
      std::fprintf(stderr, "%s\n", lines->c_str());
      std::fflush(stderr);
    }
    requests_ = 0;
  }

  QueryResult queryResultAuto(const std::string& text, std::int64_t limit, bool isAuto, SorvenixHost& host) override {
    QueryResult result = SorvenixPlugin::queryResultAuto(text, limit, isAuto, host);
    if (const auto seconds = setting("cacheSeconds")) result.cacheSeconds = std::stod(*seconds);
    return result;
  }

  std::vector<ResultItem> query(const std::string& text, std::int64_t, SorvenixHost& host) override {
    countRequest();
    if (text.starts_with("log ")) {
      for (int n = 1, lines = std::stoi(text.substr(4)); n <= lines; ++n) host.log("line " + std::to_string(n), "info");
    }
    if (text.starts_with("busy ")) return busyThenAllocate(text.substr(5));
    if (const auto path = setting("readText"); path && text.starts_with("read "))
      return readAtOnce(host, *path, std::stoi(text.substr(5)));
    if (const auto path = setting("copy"); path && text == "copy") return copied(host, *path);
    if (const auto hold = setting("hold"); hold && *hold == text)
      sorvenix::kit::sleep(std::chrono::hours(24 * 365 * 1000));
    if (const auto gate = setting("gate"); gate && *gate == text) {
      const std::string file = setting("gateFile").value_or("");
      waitUntil([&] { return access(file.c_str(), F_OK) == 0; });
    }
    const std::int64_t partials = std::stoll(setting("partials").value_or("0"));
    for (std::int64_t n = 1; n <= partials; ++n) {
      host.partialResults(
          {ResultItem::answerResult("p" + std::to_string(n), "test", text + " partial " + std::to_string(n))});
    }
    std::vector<ResultItem> items;
    if (const auto paths = setting("paths")) {
      std::string_view rest = *paths;
      while (!rest.empty()) {
        const std::size_t bar = std::min(rest.find('|'), rest.size());
        items.push_back(ResultItem{.path = std::string(rest.substr(0, bar))});
        rest.remove_prefix(std::min(bar + 1, rest.size()));
      }
    }
    const std::int64_t count = std::max<std::int64_t>(0, count_.load());
    for (std::int64_t n = 1; n <= count; ++n) {
      items.push_back(ResultItem::answerResult(std::to_string(n), "test", text + " " + std::to_string(n)));
    }
    return items;
  }

  std::string itemText(const std::string& item, SorvenixHost& host) override {
    countRequest();
    if (auto text = setting("text")) return *text;
    if (!flag("indexer")) return SorvenixPlugin::itemText(item, host);
    std::lock_guard guard(lock_);
    return seen_;
  }

  void filesChanged(const std::vector<FileChange>& changes, SorvenixHost&) override {
    for (const FileChange& change : changes) {
      record("changed " + std::string(rawValue(change.change).value_or("?")) + " " + change.path);
    }
  }
  void filesInitial(SorvenixHost&) override { record("initial"); }
  void filesResync(const std::string& reason, SorvenixHost&) override { record("resync " + reason); }

  void shutdown(SorvenixHost&) override {
    countRequest();
    if (flag("holdShutdown")) std::this_thread::sleep_for(std::chrono::seconds(60));
    if (flag("ignoreShutdown")) return;
    sorvenix::platform::timerService().schedule(std::chrono::milliseconds(100), [] {
      std::fflush(nullptr);
      _exit(0);
    });
  }

  std::optional<std::string> runCommand(const std::string& command, SorvenixHost& host) override {
    countRequest();
    if (command == "say") return "said";
    if (command == "quiet") return std::nullopt;
    return SorvenixPlugin::runCommand(command, host);
  }

  void runAction(const std::string& action, const std::vector<std::string>& paths,
                 const std::optional<std::string>& input, const std::shared_ptr<ActionRun>& run,
                 SorvenixHost& host) override {
    countRequest();
    if (action == "quick") return run->append(joined(paths));
    if (action == "hold") return holdRun(paths, *run);
    if (action == "ask") {
      const auto chosen = run->confirm("Go?", std::nullopt, {ConfirmOption{"yes", "Yes"}, ConfirmOption{"no", "No"}});
      return run->append("chose " + chosen.value_or("nothing"));
    }
    if (action == "die") {
      std::fflush(nullptr);
      _exit(3);
    }
    if (action == "launch") {
      std::string launched = "launched";
      for (int n = std::stoi(input.value_or("1")); n > 0; --n) {
        launched += " " + std::to_string(host.launch("cat")->handle());
      }
      run->append(launched);
      return holdRun(paths, *run);
    }
    SorvenixPlugin::runAction(action, paths, input, run, host);
  }
  void refresh(const std::string&, SorvenixHost&) override { countRequest(); }
  void openItem(const std::string& item, SorvenixHost& host) override {
    countRequest();
    SorvenixPlugin::openItem(item, host);
  }
  std::optional<std::string> itemPreview(const std::string&, SorvenixHost&) override {
    countRequest();
    if (const auto bytes = setting("previewBytes")) return std::string(std::stoull(*bytes), 'x');
    return std::nullopt;
  }

 private:
  static std::vector<ResultItem> readAtOnce(SorvenixHost& host, const std::string& path, int readers) {
    std::mutex mutex;
    std::vector<ResultItem> items;
    std::vector<std::thread> threads;
    for (int n = 0; n < readers; ++n) {
      threads.emplace_back([&, n] {
        try {
          const auto text = host.text(path, std::nullopt).text;
          std::lock_guard guard(mutex);
          items.push_back(ResultItem::answerResult(std::to_string(n), "test", text));
        } catch (const RPCError&) {
        }
      });
    }
    for (auto& thread : threads) thread.join();
    return items;
  }

  // "N M": N busy threads, then M MiB filled beside them.
  static std::vector<ResultItem> busyThenAllocate(const std::string& counts) {
    std::istringstream numbers(counts);
    int threads = 0;
    std::size_t mebibytes = 0;
    numbers >> threads >> mebibytes;
    std::atomic<bool> stop{false};
    std::atomic<int> started{0};
    std::vector<std::thread> busy;
    std::string title = "allocated";
    try {
      for (int n = 0; n < threads; ++n) {
        busy.emplace_back([&stop, &started] {
          started.fetch_add(1);
          for (std::size_t size = 16; !stop.load(); size = 16 + size * 7919 % 1024) {
            const std::vector<char> block(size, 'x');
            sink_ = block.back();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));  // leaves the processors to the filling
          }
        });
      }
      while (started.load() < threads) std::this_thread::yield();
      const std::vector<char> filled(mebibytes << 20, 'x');
      if (!filled.empty()) sink_ = filled.back();
    } catch (const std::bad_alloc&) {
      title = "bad_alloc";
    } catch (const std::system_error& error) {
      title = std::string("threads: ") + error.what();
    }
    stop = true;
    for (auto& thread : busy) thread.join();
    return {ResultItem::answerResult("busy", "test", title)};
  }

  static std::vector<ResultItem> copied(SorvenixHost& host, const std::string& path) {
    std::string title = "copied";
    try {
      host.copies({path});
    } catch (const RPCError& error) {
      title = "failed: " + std::to_string(error.code()) + " " + error.message();
    } catch (const std::exception& error) {
      title = std::string("failed: ") + error.what();
    }
    return {ResultItem::answerResult("copy", "test", title)};
  }

  static std::string joined(const std::vector<std::string>& paths) {
    std::string text;
    for (const std::string& path : paths) text += (text.empty() ? "" : ",") + path;
    return text;
  }

  static void holdRun(const std::vector<std::string>& paths, const ActionRun& run) {
    run.status("holding " + joined(paths));
    sorvenix::kit::sleep(std::chrono::hours(24 * 365 * 1000));
  }

  // Polls: the tests that use the gates open them once.
  static void waitUntil(const std::function<bool()>& open) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!open() && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  }

  std::optional<std::string> setting(const std::string& key) {
    std::lock_guard guard(lock_);
    const auto found = settings_.find(key);
    if (found == settings_.end()) return std::nullopt;
    return found->second;
  }
  bool flag(const std::string& key) { return setting(key) == "true"; }

  void countRequest() {
    const auto limit = setting("exitAfter");
    if (!limit) return;
    const int status = std::stoi(*limit);
    if (++requests_ == status) {
      std::fflush(nullptr);
      _exit(status);
    }
  }

  void record(const std::string& line) {
    if (!flag("indexer")) return;
    std::lock_guard guard(lock_);
    seen_ += line + "\n";
  }

  // Where the busy threads' blocks are read, so that they are really made.
  static inline volatile char sink_ = 0;

  std::mutex lock_;
  StringMap settings_;  // guarded by lock_
  std::string seen_;    // guarded by lock_
  std::atomic<std::int64_t> count_{12};
  std::atomic<int> requests_{0};
};

}  // namespace

int main() { PluginMain::run(std::make_shared<TestPlugin>()); }
