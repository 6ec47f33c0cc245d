/*
 * Tests how the agent service lists recently used files and gives out the text of documents, and
 * what it refuses, with a last check of its status. Files are real ones in a temporary tree. The
 * desktop's record of recent files is read from disk in one test and replaced by a fixed list in
 * the others that ask for recent files, while document requests go through the service to the file
 * itself. Hidden folders come from the policy that each test sets. Some tests change HOME or
 * XDG_DATA_HOME, which belong to the whole process, and put them back at the end.
 */
#include <fcntl.h>
#include <stdio.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <thread>

#include <gtest/gtest.h>

#include "AgentFixture.hpp"

namespace sorvenix::agent {
namespace {

using testing::FakePlugins;
using testing::pathsOf;
using testing::ServiceFixture;
using testing::TempTree;

// An ISO date `secondsAgo` before now, as GLib writes them.
std::string isoDate(std::int64_t secondsAgo) {
  const std::time_t t = std::time(nullptr) - secondsAgo;
  std::tm utc{};
  ::gmtime_r(&t, &utc);
  // The result takes 20 characters and a terminating zero, such as 2024-01-31T08:05:09Z, so 32
  // bytes are enough.
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
  return text;
}

// Points XDG_DATA_HOME at a folder for the life of the object.
struct DataHome {
  explicit DataHome(const std::string& path) {
    // The old value is copied at once, because the pointer from getenv may not outlive the setenv
    // that follows.
    if (const char* old = std::getenv("XDG_DATA_HOME")) previous = old;
    ::setenv("XDG_DATA_HOME", path.c_str(), 1);
  }
  ~DataHome() {
    if (previous)
      ::setenv("XDG_DATA_HOME", previous->c_str(), 1);
    else
      ::unsetenv("XDG_DATA_HOME");
  }
  // Empty when the variable was not set at all, which the destructor must tell apart from a
  // variable set to an empty string: the first is unset again, the second is restored.
  std::optional<std::string> previous;
};

TEST(AgentRecentTest, RecentlyUsedRecordNewestFirstWithinDays) {
  TempTree home;
  const std::string a = home / "a.txt", b = home / "b.txt", c = home / "c.txt", old = home / "old.txt";
  // Computed once so that b and c carry exactly the same date; two calls could fall on either side
  // of a second and break the tie.
  const std::string same = isoDate(3600);
  home.write("recently-used.xbel",
             "<?xml version=\"1.0\"?>\n<xbel version=\"1.0\">\n"
             "<bookmark href=\"file://" +
                 old + "\" visited=\"" + isoDate(8 * 86400) +
                 "\"/>\n"
                 "<bookmark href=\"file://" +
                 b + "\" visited=\"" + same +
                 "\"/>\n"
                 "<bookmark href=\"file://" +
                 a + "\" visited=\"" + isoDate(60) +
                 "\"/>\n"
                 "<bookmark href=\"file://" +
                 c + "\" visited=\"" + same +
                 "\"/>\n"
                 "</xbel>\n");
  // Must come before the calls below, which look for recently-used.xbel in this folder. None of
  // the four bookmarked files exists, so the list is taken from the record without looking at the
  // disk.
  const DataHome data(home.path);
  std::vector<std::string> paths;
  for (const auto& file : AgentService::recentlyUsed(7)) paths.push_back(file.path);
  EXPECT_EQ(paths, (std::vector<std::string>{a, b, c}));
  // The oldest entry is 8 days old: outside the 7 days asked for above, inside these 9.
  EXPECT_EQ(AgentService::recentlyUsed(9).size(), 4u);
}

struct RecentFiles : ::testing::Test {
  TempTree tree;
  std::shared_ptr<FakePlugins> plugins = std::make_shared<FakePlugins>();
  // Declared after the tree and the plug-ins because it is built from both. Its constructor scans
  // the tree while that is still empty, and SetUp adds the files later, so the answers in these
  // tests cannot come from the scan.
  ServiceFixture fixture{tree, plugins};
  std::vector<AgentService::RecentFile> record;
  // The days the service last asked the record for. They are at least 1 after clamping, so 0 means
  // that the record was never asked.
  std::int64_t askedDays = 0;

  void SetUp() override {
    tree.write("Docs/plan.pdf");
    tree.write("Docs/notes.txt");
    tree.write("Mail/secret-plan.pdf");
    tree.folder("Tools.app");
    tree.folder("Projects");
    const double now = 1'700'000'000;
    for (const char* p :
         {"Tools.app", "Mail/secret-plan.pdf", "Docs/plan.pdf", "gone.txt", "Projects", "Docs/notes.txt"}) {
      // Each entry is one second older than the one before it: Tools.app gets now, Docs/plan.pdf,
      // the third, gets now - 2.
      record.push_back({tree / p, now - static_cast<double>(record.size())});
    }
    fixture.service->recentFiles = [this](std::int64_t days) {
      askedDays = days;
      return record;
    };
    fixture.setPolicy(true, {tree / "Mail"});
  }
};

TEST_F(RecentFiles, DefaultsBoundsAndOrder) {
  AgentSearchResult result = fixture.service->recent({}, std::nullopt);
  EXPECT_EQ(askedDays, 7);
  // The application, the hidden file and the vanished one are skipped.
  EXPECT_EQ(pathsOf(result),
            (std::vector<std::string>{tree / "Docs/plan.pdf", tree / "Projects", tree / "Docs/notes.txt"}));
  EXPECT_EQ(result.total, 3);
  EXPECT_EQ(result.offset, 0);
  EXPECT_EQ(result.items[0].lastUsed, 1'700'000'000 - 2);
  EXPECT_EQ(result.items[1].kind, "folder");
  EXPECT_EQ(fixture.log().back(), "agent recent files (7 days): 3");

  // 1000 days are cut to 365. The limit of 2 counts only files that may be shown: the application
  // and the hidden file at the head of the list use up none of it.
  result = fixture.service->recent({1000, 2, std::nullopt}, std::nullopt);
  EXPECT_EQ(askedDays, 365);
  EXPECT_EQ(pathsOf(result), (std::vector<std::string>{tree / "Docs/plan.pdf", tree / "Projects"}));
}

TEST_F(RecentFiles, QueryFilter) {
  struct Case {
    std::string query;
    std::vector<std::string> paths;
  };
  // A filter of nothing but blanks counts as no filter, and blanks here include the no-break space
  // (U+00A0) and the ideographic space (U+3000), not just ASCII ones.
  const std::vector<Case> cases = {
      {"plan", {tree / "Docs/plan.pdf"}},  // the hidden secret-plan.pdf is not found by name
      {"ext:pdf", {tree / "Docs/plan.pdf"}},
      {"Docs/", {tree / "Docs/plan.pdf", tree / "Docs/notes.txt"}},
      {"folder:", {tree / "Projects"}},
      {"   ", {tree / "Docs/plan.pdf", tree / "Projects", tree / "Docs/notes.txt"}},
      {"\u00A0\t\u3000", {tree / "Docs/plan.pdf", tree / "Projects", tree / "Docs/notes.txt"}},
      {" notes ", {tree / "Docs/notes.txt"}},
      {"zzz", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.query);
    EXPECT_EQ(pathsOf(fixture.service->recent({std::nullopt, std::nullopt, c.query}, std::nullopt)), c.paths);
  }
  // A filter beyond what one query may cost is refused with its bound.
  std::string terms;
  // Gives 40 separate terms, !w0 to !w39, which is 8 more than one query may hold.
  for (int n = 0; n < 40; ++n) terms += " !w" + std::to_string(n);
  try {
    fixture.service->recent({std::nullopt, std::nullopt, terms}, std::nullopt);
    ADD_FAILURE() << "no refusal";
  } catch (const kit::RPCError& error) {
    EXPECT_EQ(error.message(), "invalid params: too many terms in the query: 40 (at most 32)");
  }
}

TEST_F(RecentFiles, ClientWithFilesOffGetsTheNote) {
  plugins->filesOff = {"p"};
  const AgentSearchResult result = fixture.service->recent({}, std::string("p"));
  EXPECT_TRUE(result.items.empty());
  EXPECT_TRUE(result.note);
  // The answer is settled before the record is even asked for.
  EXPECT_EQ(askedDays, 0);
}

struct DocumentText : ::testing::Test {
  TempTree tree;
  std::shared_ptr<FakePlugins> plugins = std::make_shared<FakePlugins>();
  ServiceFixture fixture{tree, plugins};

  // Gives the error the service refused with, or nothing if it handed out the text. Another kind
  // of exception is not caught and fails the test.
  std::optional<kit::RPCError> refusal(const std::string& path, std::optional<std::string> client = std::nullopt) {
    try {
      fixture.service->text({path}, client);
      return std::nullopt;
    } catch (const kit::RPCError& error) {
      return error;
    }
  }
};

TEST_F(DocumentText, Refusals) {
  tree.write("Mail/a.txt", "secret");
  tree.write("Docs/a.txt", "open");
  tree.link("to-mail", tree / "Mail/a.txt");
  tree.link("dangling", tree / "nothing");
  fixture.setPolicy(true, {tree / "Mail"});
  // A folder, a missing file, a hidden file by its own path, by way of "..", and through a link,
  // then a link that leads nowhere and a device.
  for (const std::string& path : {tree / "Docs", tree / "missing.txt", tree / "Mail/a.txt", tree / "Docs/../Mail/a.txt",
                                  tree / "to-mail", tree / "dangling", std::string("/dev/null")}) {
    SCOPED_TRACE(path);
    const auto error = refusal(path);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code(), -32011);
    // The message repeats the path as the agent gave it and is the same in each case, so an agent
    // can't tell a hidden file from a missing one.
    EXPECT_EQ(error->message(), path + " isn't available to agents (missing, excluded, or in a protected folder)");
  }
  EXPECT_FALSE(refusal(tree / "Docs/a.txt"));
  // The switch holds for one client only: p is refused the file that q can still read.
  plugins->filesOff = {"p"};
  EXPECT_EQ(refusal(tree / "Docs/a.txt", "p")->code(), -32011);
  EXPECT_FALSE(refusal(tree / "Docs/a.txt", "q"));
}

TEST_F(DocumentText, TildeAndCharacterLimits) {
  const DataHome unused(tree.path);  // keep the user's own record out of reach
  const char* oldHome = std::getenv("HOME");
  const std::string savedHome = oldHome ? oldHome : "";
  ::setenv("HOME", tree.path.c_str(), 1);
  // 30,000 characters, each "e" + a combining acute accent (3 bytes).
  std::string text;
  for (int i = 0; i < 30'000; ++i) text += "e\xCC\x81";
  tree.write("long.txt", text);
  tree.write("short.md", "hello");

  AgentTextResult result = fixture.service->text({"~/long.txt"}, std::nullopt);
  EXPECT_TRUE(result.truncated);
  // A character is what a reader sees as one, not a code point or a byte: the default of 20,000
  // gives 60,000 bytes, and the cut never parts an accent from its letter.
  EXPECT_EQ(result.text, text.substr(0, 20'000 * 3));
  // 50 is below the smallest limit and is raised to 100 characters, which is 300 bytes.
  result = fixture.service->text({"~/long.txt", 50}, std::nullopt);
  EXPECT_EQ(result.text, text.substr(0, 100 * 3));
  // The log counts the whole text, of which only the beginning was read for the answer.
  EXPECT_EQ(fixture.log().back(), "agent text of " + tree / "long.txt" + " (30000 characters)");
  // A limit equal to the length of the text gives all of it, and this does not count as truncated.
  result = fixture.service->text({"~/long.txt", 30'000}, std::nullopt);
  EXPECT_FALSE(result.truncated);
  EXPECT_EQ(result.text, text);
  result = fixture.service->text({"~/short.md"}, std::nullopt);
  EXPECT_EQ(result.text, "hello");
  EXPECT_FALSE(result.truncated);
  EXPECT_EQ(fixture.log().back(), "agent text of " + tree / "short.md" + " (5 characters)");
  EXPECT_EQ(refusal("~/nope.txt")->message(),
            "~/nope.txt isn't available to agents (missing, excluded, or in a protected folder)");
  ::setenv("HOME", savedHome.c_str(), 1);
}

// Every application's data and every plug-in's container stay out of reach
// whatever the user's list hides (here nothing): another --app's state
// file, a container of its plug-in, a leftover container, this
// application's own data. A folder of the user's beside them is read.
TEST_F(DocumentText, ApplicationsDataAndContainersAreRefusedWhateverTheList) {
  const DataHome data(tree / "share");
  tree.write("share/Other/Plugins/state.json", "{\"settings\":{\"p\":{\"token\":\"clear\"}}}");
  tree.write("share/Other/Plugins/notes.txt", "theirs");
  tree.write("share/sorvenix/Containers/Other-0123456789abcdef/adhoc/com.example.p/credentials.txt", "password");
  tree.write("share/sorvenix/Containers/com.example.left/config.txt", "left behind");
  // The fixture names its service Sorvenix, so this folder is the application's own data; the
  // lower-case sorvenix beside it holds the containers.
  tree.write("share/Sorvenix/index.bin", "");
  tree.write("share/Sorvenix/notes.txt", "ours");
  tree.write("share/Public/readme.txt", "open");
  fixture.setPolicy(true, {});
  for (const std::string& path :
       {tree / "share/Other/Plugins/state.json", tree / "share/Other/Plugins/notes.txt",
        tree / "share/sorvenix/Containers/Other-0123456789abcdef/adhoc/com.example.p/credentials.txt",
        tree / "share/sorvenix/Containers/com.example.left/config.txt", tree / "share/Sorvenix/notes.txt"}) {
    const auto error = refusal(path);
    ASSERT_TRUE(error) << path;
    EXPECT_EQ(error->code(), -32011) << path;
  }
  // Shows that the refusals above are not for the data folder as a whole.
  EXPECT_EQ(fixture.service->text({tree / "share/Public/readme.txt"}, std::nullopt).text, "open");
}

// A plug-in swaps a folder of its own for a link to a hidden folder, over
// and over, while agents ask for a file in it: every answer is the file's
// own text or a refusal, never the hidden file's.
TEST_F(DocumentText, AFolderSwappedForALinkNeverYieldsHiddenText) {
  tree.write("Docs/job/id.txt", "public words");
  tree.write("Keys/id.txt", "the hidden key");
  tree.link("Docs/swap", tree / "Keys");
  fixture.setPolicy(true, {tree / "Keys"});
  std::atomic<bool> done{false};
  // RENAME_EXCHANGE swaps the two names in one step, so Docs/job exists at every moment, either as
  // the real folder or as the link to Keys. A request can therefore meet a swap between any two of
  // its own steps.
  std::thread swapper([&] {
    const std::string job = tree / "Docs/job", swap = tree / "Docs/swap";
    while (!done) ::renameat2(AT_FDCWD, job.c_str(), AT_FDCWD, swap.c_str(), RENAME_EXCHANGE);
  });
  std::vector<std::string> answers;
  for (int i = 0; i < 3000; ++i) {
    try {
      // A refusal throws before anything is added, so answers holds only texts that were really
      // handed out.
      answers.push_back(fixture.service->text({tree / "Docs/job/id.txt"}, std::nullopt).text);
    } catch (const kit::RPCError&) {
    }
  }
  // Must be set before the join, since the swapper loops until it sees it.
  done = true;
  swapper.join();
  EXPECT_EQ(std::count(answers.begin(), answers.end(), "public words"), static_cast<std::ptrdiff_t>(answers.size()))
      << "of " << answers.size() << " texts read";
}

TEST(AgentStatusTest, CountsLiveEntriesWithoutTheRoot) {
  TempTree empty;
  ServiceFixture bare(empty);
  EXPECT_EQ(bare.service->status().entries, 0);
  EXPECT_TRUE(bare.service->status().modifiers.empty());

  TempTree tree;
  // Written before the fixture is built, because the index is scanned in its constructor. The
  // folder a and the file in it make the 2 entries expected below.
  tree.write("a/b.txt");
  auto plugins = std::make_shared<FakePlugins>();
  plugins->modifierSet = {"zeta", "about", "ext"};
  ServiceFixture fixture(tree, plugins);
  // The service reads this flag at each request, so a change after it was built still shows in the
  // status.
  fixture.state->ready = false;
  const AgentStatus status = fixture.service->status();
  EXPECT_EQ(status.app, "Sorvenix");
  EXPECT_FALSE(status.ready);
  EXPECT_EQ(status.entries, 2);
  EXPECT_EQ(status.modifiers, (std::vector<std::string>{"about", "ext", "zeta"}));
}

}  // namespace
}  // namespace sorvenix::agent
