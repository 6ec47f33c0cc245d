// The preview page in a real browser: headless Chromium (Debian's chromium,
// installed by scripts/install-deps) loads the page and prints its DOM once
// loaded; a script that ran would have changed the page's title.
#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>

#include "Platform/Dispatch/GlobalQueue.hpp"
#include "Platform/Process/Spawn.hpp"
#include "Support/ReadPipe.hpp"
#include "Support/TemporaryFolder.hpp"
#include "plugin-host/PreviewPage.hpp"

namespace sorvenix::host {
namespace {

using sorvenix::testing::TemporaryFolder;

constexpr const char* chromium = "/usr/bin/chromium";

// The DOM of the page after loading, or nothing when the browser gave none.
std::optional<std::string> loadedDOM(const TemporaryFolder& folder, const std::string& page) {
  const std::string file = folder.write("page.html", page);
  platform::SpawnOptions options;
  options.program = chromium;
  options.arguments = {"--headless",     "--no-sandbox",       "--disable-gpu",
                       "--no-first-run", "--disable-breakpad", "--user-data-dir=" + folder / "profile",
                       "--dump-dom",     "file://" + file};
  options.environment = std::vector<std::string>{"HOME=" + folder.path(), "PATH=/usr/bin:/bin"};
  options.newProcessGroup = true;
  options.input = platform::ChildStream::null;
  options.output = platform::ChildStream::pipe;
  options.error = platform::ChildStream::null;
  platform::SpawnedProcess browser =
      platform::spawn(options, platform::globalQueue(platform::QoS::defaultQoS), [](int) {});
  // The DOM is printed whole at once; the browser then lingers on its way
  // out for several seconds, so it is ended once the DOM is in.
  std::string dom;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  char chunk[65536];
  while (dom.find("</html>") == std::string::npos) {
    const ssize_t n =
        sorvenix::testing::read_pipe_detail::readBefore(browser.output.get(), deadline, chunk, sizeof chunk);
    if (n <= 0) break;
    dom.append(chunk, static_cast<std::size_t>(n));
  }
  browser.process->signalGroup(SIGKILL);
  if (dom.find("</html>") == std::string::npos) return std::nullopt;
  return dom;
}

std::string title(const std::string& dom) {
  const std::size_t start = dom.find("<title>");
  const std::size_t end = dom.find("</title>");
  if (start == std::string::npos || end == std::string::npos) return "(no title)";
  return dom.substr(start + 7, end - start - 7);
}

TEST(PreviewPageBrowser, ScriptsThatSurviveTheSanitizerDoNotRun) {
  if (::access(chromium, X_OK) != 0) GTEST_SKIP() << "chromium is not installed (scripts/install-deps installs it)";
  // Tags that pass 2 reassembles, and a handler without white space before
  // it: the passes keep them, the policy must stop them.
  const std::string body =
      "<p>Body</p><scr<script>ipt>document.title = 'script ran';</scr<script>ipt>"
      "<svg/onload=\"document.title = 'handler ran'\"></svg>";
  const std::string page = PreviewPage::page("Preview", "item://com.example/1", body);
  ASSERT_NE(page.find("<script>document.title"), std::string::npos) << "the sanitizer no longer lets this through";

  TemporaryFolder folder;
  // The same page without its policy shows that the browser runs them.
  const std::string policy = "<meta http-equiv=\"Content-Security-Policy\"";
  std::string open = page;
  open.replace(open.find(policy), policy.size(), "<meta name=\"x\"");
  const auto unguarded = loadedDOM(folder, open);
  ASSERT_TRUE(unguarded.has_value()) << "the browser printed no page";
  EXPECT_NE(title(*unguarded), "Preview");

  const auto guarded = loadedDOM(folder, page);
  ASSERT_TRUE(guarded.has_value()) << "the browser printed no page";
  EXPECT_EQ(title(*guarded), "Preview");
  EXPECT_NE(guarded->find("<p>Body</p>"), std::string::npos);
}

}  // namespace
}  // namespace sorvenix::host
