/*
 * Lists, reads and judges files through PluginFileAccess over a real temporary tree and checks
 * which paths a plugin gets and which error code or message it is given otherwise. The fixture has
 * an indexed folder, home, and a folder outside it; links between the two test that the place a
 * path really leads to decides. Listing works on the index and goes page by page with cursors,
 * while text, allows and validate look at the disk, so files made after indexing can be read but
 * not listed.
 */
#include "plugin-host/PluginFileAccess.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "Support/TemporaryFolder.hpp"
#include "IndexedTree.hpp"
#include "plugin-host/TextExtraction/TextExtractor.hpp"
#include "plugin-kit/RPCError.hpp"

namespace sorvenix::host {
namespace {

using sorvenix::testing::TemporaryFolder;
using testing::indexTree;

// folder_ is declared before the paths because they are derived from it, and members are built in
// that order. Both paths are resolved up front, since results are compared with real locations and
// the temporary folder may itself lie behind a link.
class FileAccessTest : public ::testing::Test {
 protected:
  FileAccessTest() {
    root_ = PluginFileAccess::resolvePath(folder_ / "home");
    outside_ = PluginFileAccess::resolvePath(folder_.folder("outside"));
  }

  // Writes the files (paths below home) and indexes home.
  void makeTree(const std::vector<std::string>& files) {
    std::filesystem::create_directories(root_);
    for (const auto& file : files) folder_.write("home/" + file, "text of " + file);
    index_ = indexTree(root_);
  }

  // The index is fetched through a callback that reads index_ when it is called, so a test can
  // swap the index under an existing object. A null exclusion hides nothing, and the null third
  // argument leaves out the readiness check. The object refers to this fixture and must not
  // outlive it.
  PluginFileAccess access(PluginFileAccess::Exclusion excluded = nullptr) {
    return PluginFileAccess([this] { return index_; }, std::move(excluded), nullptr);
  }

  static std::vector<std::string> paths(const kit::HostFilesResult& page) {
    std::vector<std::string> list;
    for (const auto& file : page.files) list.push_back(file.path);
    return list;
  }

  // Every file of every page, following cursors.
  static std::vector<std::string> listAll(PluginFileAccess& files, const std::vector<std::string>& roots,
                                          const std::set<std::string>& kinds = {}) {
    // Pages of two make even small trees cross a page boundary. The loop goes by the cursor and
    // not by the page's content, because a page can be empty and still have more after it.
    std::vector<std::string> all;
    std::optional<std::string> cursor;
    do {
      const auto page = files.files(roots, kinds, cursor, 2);
      for (const auto& path : paths(page)) all.push_back(path);
      cursor = page.cursor;
    } while (cursor);
    return all;
  }

  TemporaryFolder folder_;
  std::string root_;
  std::string outside_;
  std::shared_ptr<core::FileIndex> index_;
};

// Returns 0 when the call throws nothing. Exceptions of other types pass through and fail the
// test.
std::int64_t codeOf(const std::function<void()>& call) {
  try {
    call();
  } catch (const kit::RPCError& error) {
    return error.code();
  }
  return 0;
}

TEST_F(FileAccessTest, CursorsAreCheckedForFormFirstThenForGeneration) {
  makeTree({"a.txt", "b.txt", "c.txt"});
  auto files = access();
  const auto first = files.files({root_}, {}, std::nullopt, 1);
  ASSERT_TRUE(first.cursor);
  // A cursor is a generation, a colon and an offset. The generation has parts separated by dots,
  // as in zzz.1.0, and the first part is the session. Taking both from a real cursor lets the
  // cases below spoil one part at a time.
  const std::string g = first.cursor->substr(0, first.cursor->find(':'));
  const std::string session = g.substr(0, g.find('.'));
  const std::int64_t invalid = -32602, expired = -32006;

  // The offset must be a whole number above zero after exactly one colon. The two expired cases
  // with the real session change the second or the third part, so each part has to be compared,
  // not just the session.
  const std::vector<std::pair<std::string, std::int64_t>> cases{
      {"12", invalid},
      {":12", invalid},
      {g + ":12:3", invalid},
      {g + ":0", invalid},
      {g + ":-1", invalid},
      {g + ":x", invalid},
      {g + ":", invalid},
      {"zzz.1.0:0", invalid},  // stale and malformed: the form is reported
      {"zzz.1.0:2", expired},
      {session + ".9.0:2", expired},
      {session + ".1.7:2", expired},
  };
  for (const auto& [cursor, code] : cases) {
    EXPECT_EQ(codeOf([&] { files.files({root_}, {}, cursor, 10); }), code) << cursor;
  }

  // An offset past the end is no error while the generation is current: it gives an empty last
  // page without a cursor, which ends a loop that follows cursors.
  const auto beyond = files.files({root_}, {}, g + ":999", 10);
  EXPECT_TRUE(beyond.files.empty());
  EXPECT_FALSE(beyond.cursor);
}

TEST_F(FileAccessTest, AnotherIndexObjectOrARenumberingExpiresCursors) {
  makeTree({"a.txt", "b.txt", "c.txt"});
  auto files = access();
  const auto cursor = files.files({root_}, {}, std::nullopt, 1).cursor;
  ASSERT_TRUE(cursor);
  // The cursor works before the index changes, so the error below comes from the change and not
  // from the cursor's form.
  EXPECT_EQ(files.files({root_}, {}, cursor, 1).files.size(), 1u);

  index_ = indexTree(root_);  // the old one is freed: its address may be reused
  EXPECT_EQ(codeOf([&] { files.files({root_}, {}, cursor, 1); }), -32006);

  // A cursor of the new index is needed here, since the old one would expire whatever happens to
  // layoutVersion.
  const auto fresh = files.files({root_}, {}, std::nullopt, 1).cursor;
  {
    // The block releases the lock before the next call, so files() doesn't run while this thread
    // holds it.
    std::lock_guard guard(index_->lock);
    ++index_->layoutVersion;
  }
  EXPECT_EQ(codeOf([&] { files.files({root_}, {}, fresh, 1); }), -32006);
}

TEST_F(FileAccessTest, PagesWalkEveryFileOnceAndTheLastFullPageCarriesACursor) {
  makeTree({"a.txt", "b.txt", "sub/c.txt", "sub/deeper/d.txt"});
  auto files = access();
  // The order is part of the expectation, so an entry repeated or skipped at a page boundary shows
  // up as well.
  const std::vector<std::string> expected{root_ + "/a.txt", root_ + "/b.txt", root_ + "/sub/c.txt",
                                          root_ + "/sub/deeper/d.txt"};
  EXPECT_EQ(listAll(files, {root_}), expected);

  // Two pages of two: the second fills at the last entry and still has a cursor.
  const auto one = files.files({root_}, {}, std::nullopt, 2);
  const auto two = files.files({root_}, {}, one.cursor, 2);
  EXPECT_EQ(two.files.size(), 2u);
  ASSERT_TRUE(two.cursor);
  // Following the cursor of a full last page gives an empty page, so a client has to accept one
  // empty page at the end.
  const auto three = files.files({root_}, {}, two.cursor, 2);
  EXPECT_TRUE(three.files.empty());
  EXPECT_FALSE(three.cursor);

  // A limit below 1 lists one file per page.
  EXPECT_EQ(files.files({root_}, {}, std::nullopt, 0).files.size(), 1u);
  EXPECT_EQ(files.files({root_}, {}, std::nullopt, -5).files.size(), 1u);
}

TEST_F(FileAccessTest, ListedFilesCarryLstatData) {
  makeTree({"a.txt"});
  folder_.link("home/link", "/nowhere");
  // makeTree indexed home before the link existed, so the index is built again to include it.
  index_ = indexTree(root_);
  auto files = access();
  const auto page = files.files({root_}, {}, std::nullopt, 10);
  ASSERT_EQ(page.files.size(), 2u);
  // The content is the 13 bytes of "text of a.txt". For the link further down the size is the
  // length of its target text, 8 for /nowhere, which is what lstat reports.
  EXPECT_EQ(page.files[0].size, std::int64_t(std::string("text of a.txt").size()));
  // The time is in seconds since 1970, and 1e9 lies in 2001. A missing time becomes 0 and fails
  // too.
  EXPECT_GT(page.files[0].modified.value_or(0), 1e9);
  EXPECT_EQ(page.files[1].path, root_ + "/link");  // the link itself, not followed
  EXPECT_EQ(page.files[1].size, std::int64_t(std::string("/nowhere").size()));
}

TEST_F(FileAccessTest, KindsMatchTheLastExtensionIgnoringAsciiCase) {
  // The names cover the edges of the rule: README has no extension, the dot of .md begins the name
  // and so starts none, trail. has an empty one, and n.md.txt counts as txt.
  makeTree({"README", ".md", "a.b.MD", "x.Md", "notes.txt", "trail.", "n.md.txt"});
  auto files = access();
  const auto names = [&](const std::set<std::string>& kinds) {
    std::vector<std::string> list;
    for (const auto& path : listAll(files, {root_}, kinds)) list.push_back(path.substr(root_.size() + 1));
    return list;
  };
  EXPECT_EQ(names({"md"}), (std::vector<std::string>{"a.b.MD", "x.Md"}));
  EXPECT_EQ(names({"MD"}), (std::vector<std::string>{"a.b.MD", "x.Md"}));
  // A kind is given without its dot; with the dot it matches nothing. The empty kind below picks
  // names that end in a dot, not names without an extension.
  EXPECT_EQ(names({".md"}), std::vector<std::string>{});
  EXPECT_EQ(names({""}), std::vector<std::string>{"trail."});
  EXPECT_EQ(names({"md", "TXT"}), (std::vector<std::string>{"a.b.MD", "n.md.txt", "notes.txt", "x.Md"}));
}

TEST_F(FileAccessTest, RootsDecideWhatIsListed) {
  makeTree({"a.txt", "sub/b.txt"});
  folder_.write("outside/o.txt", "o");
  auto files = access();
  const std::vector<std::string> all{root_ + "/a.txt", root_ + "/sub/b.txt"};
  // Even the root "/" lists just what the index holds, so o.txt in the outside folder doesn't
  // appear.
  EXPECT_EQ(listAll(files, {"/"}), all);
  EXPECT_EQ(listAll(files, {PluginFileAccess::resolvePath(folder_.path())}), all);  // above the index
  EXPECT_EQ(listAll(files, {root_ + "/sub"}), std::vector<std::string>{root_ + "/sub/b.txt"});
  EXPECT_EQ(listAll(files, {outside_}), std::vector<std::string>{});
  EXPECT_EQ(listAll(files, {root_ + "/su"}), std::vector<std::string>{});  // a prefix, not a folder
  // An empty list of roots grants nothing; it doesn't mean that there is no restriction.
  EXPECT_EQ(listAll(files, {}), std::vector<std::string>{});

  // A file as root: never listed, yet allowed.
  EXPECT_EQ(listAll(files, {root_ + "/a.txt"}), std::vector<std::string>{});
  EXPECT_TRUE(files.allows(root_ + "/a.txt", {root_ + "/a.txt"}));
}

TEST_F(FileAccessTest, ExcludedFilesLeaveShortPagesThatStillCarryCursors) {
  makeTree({"a.txt", "b.txt", "c.txt"});
  auto files = access([this](const std::string& path) { return path == root_ + "/a.txt"; });
  // The limit counts the entries looked at, before exclusion. With a limit of 1 the page is used
  // up by a.txt, which is hidden, so it comes back empty but with a cursor to b.txt.
  const auto page = files.files({root_}, {}, std::nullopt, 1);
  EXPECT_TRUE(page.files.empty());
  EXPECT_TRUE(page.cursor);
  EXPECT_EQ(listAll(files, {root_}), (std::vector<std::string>{root_ + "/b.txt", root_ + "/c.txt"}));
}

TEST_F(FileAccessTest, AnIndexNotReadyIsReported) {
  makeTree({"a.txt"});
  // The index exists and could be listed, so the error comes from the readiness callback alone.
  PluginFileAccess files([this] { return index_; }, nullptr, [] { return false; });
  EXPECT_EQ(codeOf([&] { files.files({root_}, {}, std::nullopt, 1); }), -32005);
}

TEST_F(FileAccessTest, AllowsJudgesTheRealLocation) {
  makeTree({"a.txt", "sub/b.txt"});
  folder_.write("outside/secret.txt", "secret");
  folder_.link("home/out", outside_ + "/secret.txt");
  folder_.link("home/outdir", outside_);
  folder_.link("home/in", root_ + "/a.txt");
  // The exclusion is given the full path, and it overrules the roots: sub/b.txt lies inside home
  // and is still denied.
  auto files = access([this](const std::string& path) { return path.starts_with(root_ + "/sub"); });
  const std::vector<std::pair<std::string, bool>> cases{
      {root_ + "/a.txt", true},
      {root_ + "/in", true},
      {root_ + "/./a.txt", true},
      {root_ + "/out", false},                    // a link leading out
      {root_ + "/outdir/secret.txt", false},      // through a linked folder
      {root_ + "/../outside/secret.txt", false},  // ".." leading out
      {root_ + "/missing/../a.txt", false},       // realpath fails: denied, not guessed
      {root_ + "/nothing.txt", false},
      {root_ + "/sub/b.txt", false},  // excluded
      {"a.txt", false},
      {"", false},
  };
  for (const auto& [path, allowed] : cases) EXPECT_EQ(files.allows(path, {root_}), allowed) << path;
  // The same file as in the first case is denied when there are no roots. The line after shows
  // that allows doesn't depend on the index: with "/" as root, a file outside the indexed folder
  // passes.
  EXPECT_FALSE(files.allows(root_ + "/a.txt", {}));
  EXPECT_TRUE(files.allows(outside_ + "/secret.txt", {"/"}));
}

TEST_F(FileAccessTest, TextRefusesLinksLeadingOutAndReadsWhatItChecked) {
  makeTree({"a.txt"});
  folder_.write("outside/secret.txt", "secret");
  folder_.link("home/out", outside_ + "/secret.txt");
  auto plain = access();
  try {
    plain.text(root_ + "/out", {root_}, std::nullopt, nullptr);
    FAIL() << "read through a link leading out";
  } catch (const kit::RPCError& error) {
    EXPECT_EQ(error.code(), -32003);
    EXPECT_EQ(error.message(), "denied: " + root_ + "/out is outside the plugin's scope");
  }

  // The link points inside when it is checked and outside right after.
  folder_.link("home/swap", root_ + "/a.txt");
  // The exclusion callback is used as a hook into the middle of the check: it runs once the path
  // has been judged by its roots and turns the link round before the file is read. Returning false
  // lets the read go on.
  auto swapping = access([&](const std::string&) {
    std::filesystem::remove(root_ + "/swap");
    std::filesystem::create_symlink(outside_ + "/secret.txt", root_ + "/swap");
    return false;
  });
  // The text must come from the location that was checked. Opening the link's path again at this
  // point would follow the new target and return "secret".
  EXPECT_EQ(swapping.text(root_ + "/swap", {root_}, std::nullopt, nullptr).text, "text of a.txt");
}

// Documents for the text helper, counted: the helper is never asked for a
// file that is not there.
struct CountingHelper : DocumentTextSource {
  int asked = 0;
  // The fixed answer differs from every file text in the tree, so a text that came from the helper
  // can be told from one read directly.
  kit::HostTextResult text(const std::string&, std::int64_t) override {
    ++asked;
    return {"document", false};
  }
};

// A file that is not there is answered as missing where it would lie in the
// roots, and refused elsewhere.
TEST_F(FileAccessTest, TextOfAMissingFileSaysWhatHappened) {
  makeTree({"a.txt", "private/b.txt"});
  folder_.link("home/outdir", outside_);
  folder_.link("home/dangling", "/nowhere");
  const auto denied = [](const std::string& path) { return "denied: " + path + " is outside the plugin's scope"; };
  struct Case {
    std::string path;
    std::string withHelper;
    std::string withoutHelper;
  };
  // The last component is missing in each case, so the nearest existing part decides. Under home,
  // gone.txt is reported as unreadable; under outdir, which leads outside, the same name is
  // denied. A path with ".." after a missing folder is denied as well, and so is one below an
  // excluded folder, so the answer doesn't tell whether such a file exists.
  const std::vector<Case> cases = {
      {root_ + "/gone.txt", "can't read " + root_ + "/gone.txt", "can't read " + root_ + "/gone.txt"},
      {root_ + "/new/deeper/gone.md", "can't read " + root_ + "/new/deeper/gone.md",
       "can't read " + root_ + "/new/deeper/gone.md"},
      {root_ + "/gone.pdf", "no text: no importer for gone.pdf", "no text: .pdf"},
      {root_ + "/./gone", "no text: no importer for gone", "no text: ."},
      {root_ + "/a.txt/gone.txt", "can't read " + root_ + "/a.txt/gone.txt", "can't read " + root_ + "/a.txt/gone.txt"},
      {outside_ + "/gone.txt", denied(outside_ + "/gone.txt"), denied(outside_ + "/gone.txt")},
      {root_ + "/outdir/gone.txt", denied(root_ + "/outdir/gone.txt"), denied(root_ + "/outdir/gone.txt")},
      {root_ + "/dangling/gone.txt", denied(root_ + "/dangling/gone.txt"), denied(root_ + "/dangling/gone.txt")},
      {root_ + "/gone/../../outside/x.txt", denied(root_ + "/gone/../../outside/x.txt"),
       denied(root_ + "/gone/../../outside/x.txt")},
      {root_ + "/private/gone.txt", denied(root_ + "/private/gone.txt"), denied(root_ + "/private/gone.txt")},
  };
  auto files = access([&](const std::string& path) { return path.starts_with(root_ + "/private"); });
  CountingHelper helper;
  for (const Case& c : cases) {
    // Each path is tried with and without a helper, as the message for types other than plain text
    // depends on it: gone.pdf has no importer in the first case and just an unsupported extension
    // in the second. The casts give both elements one type, which the braced list needs.
    for (DocumentTextSource* source :
         {static_cast<DocumentTextSource*>(&helper), static_cast<DocumentTextSource*>(nullptr)}) {
      try {
        files.text(c.path, {root_}, std::nullopt, source);
        // This records the failure without leaving the test, so the remaining paths are still
        // tried.
        ADD_FAILURE() << c.path << ": a text";
      } catch (const kit::RPCError& error) {
        EXPECT_EQ(error.message(), source ? c.withHelper : c.withoutHelper) << c.path;
      }
    }
  }
  EXPECT_EQ(helper.asked, 0);
  // An existing plain text file is read directly even when a helper is given; the helper would
  // have answered "document".
  EXPECT_EQ(files.text(root_ + "/a.txt", {root_}, std::nullopt, &helper).text, "text of a.txt");
}

TEST_F(FileAccessTest, TextIsCutAtTheLimitOrAtEightMebibytes) {
  makeTree({});
  // The file is ten bytes over the default limit, so both the cut and the truncated mark have to
  // show. It is written after indexing, which is enough because text reads from the disk.
  const std::string big(PluginFileAccess::defaultMaxBytes + 10, 'x');
  folder_.write("home/big.txt", big);
  auto files = access();
  const auto whole = files.text(root_ + "/big.txt", {root_}, std::nullopt, nullptr);
  EXPECT_EQ(whole.text.size(), std::size_t(PluginFileAccess::defaultMaxBytes));
  EXPECT_TRUE(whole.truncated);
  // A limit given by the caller takes the place of the default.
  const auto cut = files.text(root_ + "/big.txt", {root_}, 3, nullptr);
  EXPECT_EQ(cut.text, "xxx");
}

// Results are judged where they lead, as allows() judges a path, and are
// passed on as the plug-in gave them.
TEST_F(FileAccessTest, ValidateKeepsResultsThatLeadIntoTheRootsAsGiven) {
  makeTree({"a.txt", "sub/b.txt", "private/c.txt"});
  folder_.write("outside/secret.txt", "secret");
  folder_.link("home/dangling", "/nowhere");
  folder_.link("home/outdir", outside_);
  folder_.link("home/leak.txt", outside_ + "/secret.txt");
  folder_.link("home/alias.txt", root_ + "/sub/b.txt");
  folder_.link("outside/way-in", root_);
  struct Case {
    std::string path;
    bool kept;
  };
  // Neither the way a path is written nor where it lies is enough: leak.txt lies in home but leads
  // out, while way-in/a.txt lies outside but leads in. Strings that aren't absolute paths are
  // dropped, even a.txt, which names a file that exists under the root.
  const std::vector<Case> cases = {
      {root_ + "/a.txt", true},
      {"answer:7", false},
      {"item://p/1", false},
      {"a.txt", false},
      {root_ + "/gone.txt", false},
      {root_ + "/dangling", true},  // leads nowhere, lies inside
      {root_ + "/../outside/secret.txt", false},
      {root_ + "/outdir/secret.txt", false},
      {root_ + "/leak.txt", false},  // lies inside, leads outside
      {root_ + "/alias.txt", true},
      {outside_ + "/way-in/a.txt", true},  // lies outside, leads inside
      {root_ + "/./sub//b.txt", true},
      {root_ + "/private/c.txt", false},  // excluded
  };
  std::vector<kit::ResultItem> results;
  std::vector<std::string> expected;
  for (const Case& c : cases) {
    // The snippet is made from the path, so a kept result can be checked for belonging to its own
    // path and for being passed on whole.
    results.push_back(kit::ResultItem{.path = c.path, .snippet = "t " + c.path});
    if (c.kept) expected.push_back(c.path);
  }
  auto files = access([&](const std::string& path) { return path.starts_with(root_ + "/private"); });
  std::vector<std::string> kept;
  for (const auto& result : files.validate(results, {root_})) {
    kept.push_back(result.path);
    EXPECT_EQ(result.snippet, "t " + result.path);
  }
  // The expected list follows the order of the input, so validate may drop results but not reorder
  // them or replace a path with its resolved form: home/./sub//b.txt must come back exactly like
  // that.
  EXPECT_EQ(kept, expected);
  for (const Case& c : cases) {
    // The dangling link is the one absolute path where the two may differ: validate keeps it for
    // where it lies, while allows denies a path that can't be resolved.
    if (c.path.starts_with("/") && c.path != root_ + "/dangling") {
      EXPECT_EQ(files.allows(c.path, {root_}), c.kept) << c.path << ": validate and allows disagree";
    }
  }
}

}  // namespace
}  // namespace sorvenix::host
