/*
 * Checks what the agent service's search returns and what it leaves out, using real files in
 * temporary folders. Most tests build a tree, put a service fixture on it, set the policy with its
 * hidden folders, and compare the paths, total and note of the answer. Queries that begin with
 * "about:" are answered by a fake plug-in whose results and failures the tests fill in; the others
 * go to the index. The policy, the settings path and the fake's answers last from one search to
 * the next, so the order of steps inside a test matters.
 */
#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <limits>

#include <gtest/gtest.h>

#include "AgentFixture.hpp"
#include "SorvenixCore/support/AppData.hpp"

namespace sorvenix::agent {
namespace {

using testing::FakePlugins;
using testing::pathsOf;
using testing::ServiceFixture;
using testing::TempTree;

// Docs/ and Library/ with a Mail folder (to hide), a MailArchive beside it,
// and two links into Mail.
struct MailTree : TempTree {
  // Five files have "report" in their names and two of them lie under Library/Mail. The totals in
  // the tests rest on this: 5 with nothing hidden, 3 with Mail hidden. Another file named like
  // these would change them.
  MailTree() {
    write("Docs/report.txt", "12345");
    write("Docs/report2.txt");
    write("Library/Mail/report-mail.txt");
    write("Library/Mail/sub/report-deep.txt");
    write("Library/MailArchive/report-archive.txt");
    link("mail-link", path + "/Library/Mail");
  }
};

TEST(AgentSearchTest, HiddenFoldersInTheIndexInEveryForm) {
  MailTree tree;
  ServiceFixture fixture(tree);
  const std::string mail = tree / "Library/Mail";
  // Written in sorted order, because the found paths are sorted before the comparison;
  // "report.txt" precedes "report2.txt" as '.' sorts before '2'.
  const std::vector<std::string> visible{tree / "Docs/report.txt", tree / "Docs/report2.txt",
                                         tree / "Library/MailArchive/report-archive.txt"};
  struct Case {
    std::string hidden;
    bool hides;
  };
  // Apart from "Library/Mai", these all lead to the same folder: directly, with a trailing slash,
  // by "..", through a link, or by leaving the root and coming back in. "Library/Mai" is a mere
  // prefix of the folder's name and must hide nothing, so whole path components have to be
  // compared.
  const Case cases[] = {
      {mail, true},
      {mail + "/", true},
      {tree / "Docs/../Library/Mail", true},
      {tree / "mail-link", true},
      {tree / "Library/Mai", false},
      {tree.path + "/../" + std::filesystem::path(tree.path).filename().string() + "/Library/Mail", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.hidden);
    // One service answers all the cases, so a new policy must take effect on the next search
    // without building the fixture again.
    fixture.setPolicy(true, {c.hidden});
    const AgentSearchResult result = fixture.service->search({"report"}, std::nullopt);
    auto paths = pathsOf(result);
    std::sort(paths.begin(), paths.end());
    if (c.hides) {
      EXPECT_EQ(paths, visible);
      // The total counts what is left after hiding, 5 - 2 = 3; the note is what tells that there
      // were other matches.
      EXPECT_EQ(result.total, 3);
      // Ends the test here if there is no note, as the next line dereferences it.
      ASSERT_TRUE(result.note);
      EXPECT_NE(result.note->find("folders with personal data"), std::string::npos);
    } else {
      EXPECT_EQ(result.total, 5);
      EXPECT_FALSE(result.note);
    }
  }

  // The folder itself shows; so does the sibling with the longer name.
  fixture.setPolicy(true, {mail});
  auto paths = pathsOf(fixture.service->search({"Mail"}, std::nullopt));
  std::sort(paths.begin(), paths.end());
  // "Mail" finds mail-link, so letter case does not matter to the match. The name report-mail.txt
  // matches too, but it lies inside the hidden folder and must be missing here.
  EXPECT_EQ(paths, (std::vector<std::string>{mail, tree / "Library/MailArchive", tree / "mail-link"}));

  // A hidden folder above the indexed root hides everything below the root.
  fixture.setPolicy(true, {std::filesystem::path(tree.path).parent_path().string()});
  // The hidden folder lies outside the indexed root and still covers all five matches. The note
  // must be set even so, since a bare total of 0 would read as no match.
  const AgentSearchResult all = fixture.service->search({"report"}, std::nullopt);
  EXPECT_EQ(all.total, 0);
  EXPECT_TRUE(all.note);
}

// Another application's data and the containers never appear, whatever
// the user's list says, and without the note that tells the user's own
// setting: an empty list hides nothing else.
TEST(AgentSearchTest, ApplicationsDataAndContainersNeverAppear) {
  TempTree tree;
  // Two of the three report files must stay out: the one in share/Other, which has a
  // Plugins/state.json, and the one under sorvenix/Containers. The file in share/Public shows that
  // the search does find matches in this tree.
  tree.write("share/Other/Plugins/state.json");
  tree.write("share/Other/report-state.txt");
  tree.write("share/sorvenix/Containers/com.example.left/report-left.txt");
  tree.write("share/Public/report-public.txt");
  const char* old = std::getenv("XDG_DATA_HOME");
  // The value is copied because the pointer from getenv may no longer hold once setenv has changed
  // the variable; after that, old serves only as a test for null.
  const std::string previous = old ? old : "";
  ::setenv("XDG_DATA_HOME", (tree / "share").c_str(), 1);
  // Built after XDG_DATA_HOME points into the tree, so the fixture and the search run with share
  // as the data folder, not with the one of the machine.
  ServiceFixture fixture(tree);
  fixture.setPolicy(true, {});
  const AgentSearchResult result = fixture.service->search({"report"}, std::nullopt);
  EXPECT_EQ(pathsOf(result), std::vector<std::string>{tree / "share/Public/report-public.txt"});
  EXPECT_EQ(result.total, 1);
  EXPECT_FALSE(result.note);
  // A variable that was not set is removed again, not left empty, so later tests in this process
  // find the environment as it was. The checks above are EXPECTs, which do not return early, so a
  // failed one still gets here.
  if (old) {
    ::setenv("XDG_DATA_HOME", previous.c_str(), 1);
  } else {
    ::unsetenv("XDG_DATA_HOME");
  }
}

TEST(AgentSearchTest, TotalsPagesAndNotes) {
  MailTree tree;
  ServiceFixture fixture(tree);
  fixture.setPolicy(true, {tree / "Library/Mail"});

  // The second value is the limit and the third, used below, the offset. The total stays 3
  // whichever page is asked for.
  const AgentSearchResult first = fixture.service->search({"report", 1}, std::nullopt);
  EXPECT_EQ(first.total, 3);
  EXPECT_EQ(first.items.size(), 1u);
  // Offset 1 with limit 2 gives the second and third of the 3 matches, so no item may repeat the
  // first page. That needs the same order of results from one search to the next.
  const AgentSearchResult second = fixture.service->search({"report", 2, 1}, std::nullopt);
  EXPECT_EQ(second.total, 3);
  EXPECT_EQ(second.offset, 1);
  ASSERT_EQ(second.items.size(), 2u);
  EXPECT_NE(second.items[0].path, first.items[0].path);
  // An offset beyond the end is no error: it comes back as given, with an empty page and the full
  // total.
  const AgentSearchResult past = fixture.service->search({"report", 5, 10}, std::nullopt);
  EXPECT_EQ(past.total, 3);
  EXPECT_EQ(past.offset, 10);
  EXPECT_TRUE(past.items.empty());

  // An unfinished index and hidden matches are both reported: the sentence about the index comes
  // first, and a single space joins the two.
  fixture.state->ready = false;
  EXPECT_EQ(fixture.service->search({"report"}, std::nullopt).note,
            "Sorvenix is still building its index: results may be incomplete. Some matches are in folders with "
            "personal data (mail, messages…) that agents don't see; the user can allow them with the "
            "\"agentHiddenFolders\" list of Sorvenix's settings file.");
  // Where the application says where its settings are, agents are told.
  fixture.service->settingsFile = "/home/ana/.config/com.dravimo.sorvenix.json";
  // Looks for a part of the note only, because ready is still false and the note begins with the
  // sentence about the index.
  EXPECT_NE(fixture.service->search({"report"}, std::nullopt)
                .note->find("settings file (/home/ana/.config/com.dravimo.sorvenix.json)."),
            std::string::npos);
  fixture.service->settingsFile.clear();
  // Without a list setPolicy leaves nothing hidden, so the two files under Mail count again: 3 + 2
  // = 5.
  fixture.setPolicy(true);
  EXPECT_EQ(fixture.service->search({"report"}, std::nullopt).total, 5);

  // No-break, ideographic and line separator spaces are white space too.
  for (const char* blank : {"", "  \n\t ", "\u00A0\u3000\u2028"}) {
    try {
      fixture.service->search({blank}, std::nullopt);
      // Reached when the search returns instead of throwing; without this line a missing error
      // would pass unnoticed.
      ADD_FAILURE() << "no error";
    } catch (const kit::RPCError& error) {
      EXPECT_EQ(error.code(), -32602);
      EXPECT_EQ(error.message(), "invalid params: query is empty");
    }
  }
  // The last line still belongs to a "report" search although three blank queries followed it, so
  // a blank query must be refused without adding a line.
  const auto log = fixture.log();
  ASSERT_FALSE(log.empty());
  const std::string head = "agent search \"report\" (", tail = " ms)";
  ASSERT_TRUE(log.back().starts_with(head) && log.back().ends_with(tail)) << log.back();
  // Takes what stands between head and tail: a line ending in "(12 ms)" gives "12". The check
  // above has made sure that both are there.
  const std::string ms = log.back().substr(head.size(), log.back().size() - head.size() - tail.size());
  // all_of holds for an empty range, so a missing number has to be tested for separately.
  EXPECT_TRUE(!ms.empty() && std::all_of(ms.begin(), ms.end(), [](char c) { return std::isdigit(c); })) << ms;
}

TEST(AgentSearchTest, FileRecords) {
  TempTree tree;
  tree.write("a.txt", "hello");
  tree.folder("Tool.app");
  tree.write("x.app", "12");
  struct Case {
    std::string path;
    bool isDir;
    std::string kind;
    std::optional<std::int64_t> size;
    bool dated;
  };
  // The name alone does not decide the kind: a folder ending in .app is an "app", a plain file
  // ending in .app is a "file". Folders get no size, and a path that does not exist still gives a
  // record, with neither size nor date.
  const Case cases[] = {
      {tree / "a.txt", false, "file", 5, true},
      {tree / "Tool.app", true, "app", std::nullopt, true},
      {tree / "x.app", false, "file", 2, true},
      {tree.path, true, "folder", std::nullopt, true},
      {tree / "gone", false, "file", std::nullopt, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    const AgentFile file = AgentService::file(c.path, c.isDir);
    EXPECT_EQ(file.kind, c.kind);
    EXPECT_EQ(file.size, c.size);
    EXPECT_EQ(file.modified.has_value(), c.dated);
    EXPECT_FALSE(file.lastUsed || file.snippet || file.title || file.subtitle);
  }
  struct stat info {};
  ASSERT_EQ(::lstat((tree / "a.txt").c_str(), &info), 0);
  // The date is in seconds with the nanoseconds as its fraction: 10 s and 500000000 ns give 10.5.
  EXPECT_DOUBLE_EQ(*AgentService::file(tree / "a.txt", false).modified,
                   static_cast<double>(info.st_mtim.tv_sec) + info.st_mtim.tv_nsec / 1e9);
}

// Members are initialised in the order they stand here, so the fixture, which takes the tree and
// the plug-ins, has to come last. The plug-ins are shared, so a test can change their answers
// after the service is built.
struct PluginSearch : ::testing::Test {
  MailTree tree;
  std::shared_ptr<FakePlugins> plugins = std::make_shared<FakePlugins>();
  ServiceFixture fixture{tree, plugins};

  kit::ResultItem result(const std::string& path) { return kit::ResultItem{path}; }
};

// A plug-in's answer emptied by the hidden folders says so, as an index
// search does: the agent would otherwise read "nothing there".
TEST_F(PluginSearch, WhatHiddenFoldersLeaveOutIsNoted) {
  const std::string diary = "item://about/1", soup = "item://about/2";
  // The last value tells whether the item is personal: true for the diary, false for the soup.
  plugins->items[diary] = {kit::Item{"1", "event", "Dentist"}, "event", true};
  plugins->items[soup] = {kit::Item{"2", "recipe", "Soup"}, "recipe", false};
  const std::string heldBack =
      "Some matches are personal items (calendar events, notes…) that agents don't see while folders are hidden "
      "from them; the user can allow them by setting the \"agentHiddenFolders\" list of Sorvenix's settings file "
      "to [].";
  const std::string hiddenFiles =
      "Some matches are in folders with personal data (mail, messages…) that agents don't see; the user can allow "
      "them with the \"agentHiddenFolders\" list of Sorvenix's settings file.";
  const std::string mailFile = tree / "Library/Mail/report-mail.txt";
  // A personal item is held back as soon as a folder is hidden, though its address lies in no
  // folder; with an empty list it shows and there is no note. Where files and items are both left
  // out, the two notes are joined, files first.
  const struct {
    std::vector<std::string> results;
    std::vector<std::string> hidden;
    std::int64_t total;
    std::optional<std::string> note;
  } cases[] = {
      {{diary}, {tree / "Library/Mail"}, 0, heldBack},
      {{diary, soup}, {tree / "Library/Mail"}, 1, heldBack},
      {{diary}, {}, 1, std::nullopt},
      {{soup, tree / "Docs/report.txt"}, {tree / "Library/Mail"}, 2, std::nullopt},
      {{mailFile}, {tree / "Library/Mail"}, 0, hiddenFiles},
      {{mailFile, diary}, {tree / "Library/Mail"}, 0, hiddenFiles + " " + heldBack},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.results));
    // The cases share one fake, so the results of the case before have to go first.
    plugins->results.clear();
    for (const std::string& path : c.results) plugins->results.push_back(result(path));
    fixture.setPolicy(true, c.hidden);
    const AgentSearchResult found = fixture.service->search({"about: dentist"}, std::nullopt);
    EXPECT_EQ(found.total, c.total);
    EXPECT_EQ(found.note, c.note);
  }
}

TEST_F(PluginSearch, HiddenFoldersFilterResultsOnResolvedPaths) {
  const std::string mail = tree / "Library/Mail";
  // Five of these lead to Mail: the folder, a file in it, the same file by ".." and by the link,
  // and a missing file behind the link. The last one needs its folder resolved although the whole
  // path does not exist.
  plugins->results = {result(mail),
                      result(mail + "/report-mail.txt"),
                      result(tree / "Library/MailArchive/report-archive.txt"),
                      result(tree / "Docs/../Library/Mail/report-mail.txt"),
                      result(tree / "mail-link/report-mail.txt"),
                      result(tree / "mail-link/not-there.txt"),
                      result("answer://about/1")};
  plugins->results.back().snippet = "the answer";
  fixture.setPolicy(true, {mail});
  AgentSearchResult found = fixture.service->search({"about: mail"}, std::nullopt);
  // Compared without sorting, so the plug-in's own order has to be kept.
  EXPECT_EQ(pathsOf(found),
            (std::vector<std::string>{tree / "Library/MailArchive/report-archive.txt", "answer://about/1"}));
  EXPECT_EQ(found.total, 2);
  // An address that is no path on disk gets the kind "file", and neither size nor date.
  EXPECT_EQ(found.items[1].kind, "file");
  EXPECT_EQ(found.items[1].snippet, "the answer");
  EXPECT_FALSE(found.items[1].size || found.items[1].modified);

  fixture.setPolicy(true, {mail + "/"});
  found = fixture.service->search({"about: mail"}, std::nullopt);
  // With a slash at the end of the setting the folder itself stays in the results, while without
  // it, above, it was dropped. Its contents are left out either way.
  EXPECT_EQ(pathsOf(found),
            (std::vector<std::string>{mail, tree / "Library/MailArchive/report-archive.txt", "answer://about/1"}));
  EXPECT_EQ(found.items[0].kind, "folder");
}

TEST_F(PluginSearch, ItemsClientsAndFileSwitch) {
  const std::string personal = "item://notes/1", open = "item://notes/2", unknownKey = "item://notes/3";
  plugins->results = {result(personal), result(open), result(unknownKey), result(tree / "Docs/report.txt"),
                      result("answer:x")};
  plugins->items[personal] = {kit::Item{"1", "note", "Diary"}, "note", true};
  plugins->items[open] = {kit::Item{"2", "recipe", "Soup", "Lentils", 1700000000.5}, "recipe", false};
  // Nothing says whether this item is personal; while folders are hidden it must be left out just
  // like a personal one.
  plugins->items[unknownKey] = {kit::Item{"3", "misc", "M"}, "misc", std::nullopt};

  // No client, hidden folders set: only items of kinds declared not personal.
  fixture.setPolicy(true, {tree / "Library/Mail"});
  AgentSearchResult found = fixture.service->search({"about: x"}, std::nullopt);
  EXPECT_EQ(pathsOf(found), (std::vector<std::string>{open, tree / "Docs/report.txt", "answer:x"}));
  // The item's kind, texts and time carry over into the record; the size stays unset.
  EXPECT_EQ(found.items[0],
            (AgentFile{open, "recipe", std::nullopt, 1700000000.5, std::nullopt, std::nullopt, "Soup", "Lentils"}));
  // No hidden folders: every item.
  fixture.setPolicy(true);
  EXPECT_EQ(fixture.service->search({"about: x"}, std::nullopt).total, 5);

  // A client with its files off: answers and the items it may read, no paths.
  plugins->filesOff = {"com.x.agent"};
  plugins->names["com.x.agent"] = "X Agent";
  // Reading is allowed per pair of item and client, so the item in open is missing below although
  // it is not personal.
  plugins->readable = {{unknownKey, "com.x.agent"}};
  found = fixture.service->search({"about: x"}, std::string("com.x.agent"));
  EXPECT_EQ(pathsOf(found), (std::vector<std::string>{unknownKey, "answer:x"}));
  // ... and a note instead of index results.
  found = fixture.service->search({"report"}, std::string("com.x.agent"));
  EXPECT_EQ(found.total, 0);
  EXPECT_EQ(found.note,
            "Files aren't among the sources of X Agent, which started this agent; the user can turn them on by "
            "taking com.x.agent out of \"filesOff\" in " +
                core::AppData::pluginsDirectory("Sorvenix") + "/state.json.");
}

TEST_F(PluginSearch, PagingFailureAndHugeOffsets) {
  for (int i = 0; i < 5; ++i) plugins->results.push_back(result("answer:" + std::to_string(i)));
  // To cut out this page the service asks the plug-in for offset + limit = 2 + 2 = 4 results. The
  // fake returns all five, and the total counts them.
  AgentSearchResult page = fixture.service->search({"about: x", 2, 2}, std::nullopt);
  EXPECT_EQ(plugins->askedLimit, 4);
  EXPECT_EQ(pathsOf(page), (std::vector<std::string>{"answer:2", "answer:3"}));
  EXPECT_EQ(page.total, 5);

  // The largest 64-bit offset plus 500 would overflow, which is undefined for signed integers, so
  // the sum has to stop at the maximum.
  page = fixture.service->search({"about: x", 500, std::numeric_limits<std::int64_t>::max()}, std::nullopt);
  EXPECT_EQ(plugins->askedLimit, std::numeric_limits<std::int64_t>::max());
  EXPECT_TRUE(page.items.empty());
  EXPECT_EQ(page.total, 5);

  // Set last, as it makes the following search fail. The plug-in's error code is passed on
  // unchanged, and its message gets the plug-in's name in front.
  plugins->failure = kit::RPCError(-32001, "timed out");
  try {
    fixture.service->search({"about: x"}, std::nullopt);
    ADD_FAILURE() << "no error";
  } catch (const kit::RPCError& error) {
    EXPECT_EQ(error.code(), -32001);
    EXPECT_EQ(error.message(), "the about: plugin failed: timed out");
  }
}

// A query that names a plug-in is held to the bounds of an index search and
// refused with the same words, before the plug-in is asked.
TEST_F(PluginSearch, AQueryForAPluginIsHeldToTheBoundsOfAnIndexSearch) {
  // Grows by two bytes a round to exactly 4 << 20 = 4194304 bytes; the seven bytes of "about: "
  // make it 4194311.
  std::string pipes;
  while (pipes.size() < (4u << 20)) pipes += "a|";
  // w0 to w32 are 33 alternatives, one more than allowed. With "about: " in front the refusal
  // counts 34, while the path terms below count 5 with or without it.
  std::string alternatives = "w0";
  for (int n = 1; n < 33; ++n) alternatives += "|w" + std::to_string(n);
  const struct {
    std::string query;
    std::string refusal;
  } cases[] = {
      {"about: " + pipes, "query too long: " + std::to_string(pipes.size() + 7) + " bytes (at most 4096)"},
      {pipes, "query too long: " + std::to_string(pipes.size()) + " bytes (at most 4096)"},
      {"about: " + alternatives, "too many alternatives in the query: 34 (at most 32)"},
      {alternatives, "too many alternatives in the query: 33 (at most 32)"},
      {"about: a/ b/ c/ d/ e/", "too many path terms in the query: 5 (at most 4)"},
      {"a/ b/ c/ d/ e/", "too many path terms in the query: 5 (at most 4)"},
  };
  for (const auto& c : cases) {
    // Shortened because some of these queries are 4 MiB long.
    SCOPED_TRACE(c.query.substr(0, 20));
    try {
      fixture.service->search({c.query}, std::nullopt);
      ADD_FAILURE() << "no error";
    } catch (const kit::RPCError& error) {
      EXPECT_EQ(error.code(), -32602);
      EXPECT_EQ(error.message(), "invalid params: " + c.refusal);
    }
  }
  // Still -1 after all the cases, so none of the refused queries got as far as the fake.
  EXPECT_EQ(plugins->askedLimit, -1);
}

}  // namespace
}  // namespace sorvenix::agent
