// The file-list reconciler: plans, moves inside a batch, removals, and
// listing every page through a scripted page source.
#include <gtest/gtest.h>

#include <cmath>
#include <deque>
#include <variant>

#include "Platform/Dispatch/Semaphore.hpp"
#include "plugin-kit/helpers/Reconciler.hpp"
#include "plugin-kit/tasks/Task.hpp"

namespace sorvenix::kit {
namespace {

using Reconciler::Move;
using Reconciler::Plan;

// The defaults give files equal size and time, so two paths made without further arguments look
// like the same file moved.
HostFile file(std::string path, std::optional<std::int64_t> size = 10, std::optional<double> modified = 100) {
  return HostFile{std::move(path), size, modified};
}

// Each case compares a fresh listing with the files known before. A path on both sides is
// unchanged or changed; a path on one side only is added or removed, unless size and time pair it
// with exactly one file on the other side, which makes it a move.
TEST(Reconciler, PlanTable) {
  struct Case {
    std::string name;
    std::vector<HostFile> current, known;
    Plan expected;
  };
  const double nan = std::nan("");
  // The names play no part in pairing: /o/a becomes /n/2 because both have size 2. Where /a/x and
  // /a/y both match /b/x the choice would be a guess, so the plan falls back to one addition and
  // two removals. Minus zero and zero differ in their bits but compare equal, so they must still
  // pair.
  const std::vector<Case> cases = {
      {"both empty", {}, {}, {}},
      {"unchanged", {file("/a"), file("/b", 3, 4)}, {file("/a"), file("/b", 3, 4)}, {}},
      {"one move", {file("/b/x")}, {file("/a/x")}, {.moved = {Move{"/a/x", file("/b/x")}}}},
      {"same key twice on the known side",
       {file("/b/x")},
       {file("/a/x"), file("/a/y")},
       {.added = {file("/b/x")}, .removed = {"/a/x", "/a/y"}}},
      {"no size never moves",
       {file("/b/x", std::nullopt)},
       {file("/a/x", std::nullopt)},
       {.added = {file("/b/x", std::nullopt)}, .removed = {"/a/x"}}},
      {"minus zero is zero",
       {file("/b/x", 10, -0.0)},
       {file("/a/x", 10, 0.0)},
       {.moved = {Move{"/a/x", file("/b/x", 10, -0.0)}}}},
      {"changed time", {file("/a", 10, 100.5)}, {file("/a")}, {.changed = {file("/a", 10, 100.5)}}},
      {"size on one side only", {file("/a", std::nullopt)}, {file("/a")}, {.changed = {file("/a", std::nullopt)}}},
      {"moves sorted by from",
       {file("/n/1", 1), file("/n/2", 2), file("/n/3", 3)},
       {file("/o/c", 1), file("/o/a", 2), file("/o/b", 3)},
       {.moved = {Move{"/o/a", file("/n/2", 2)}, Move{"/o/b", file("/n/3", 3)}, Move{"/o/c", file("/n/1", 1)}}}},
      {"additions and removals in list order",
       {file("/z", 1), file("/y", 2)},
       {file("/q", 3), file("/p", 4)},
       {.added = {file("/z", 1), file("/y", 2)}, .removed = {"/q", "/p"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Plan result = Reconciler::plan(c.current, c.known);
    EXPECT_EQ(result.added, c.expected.added);
    EXPECT_EQ(result.changed, c.expected.changed);
    EXPECT_EQ(result.removed, c.expected.removed);
    EXPECT_EQ(result.moved, c.expected.moved);
    EXPECT_EQ(result.isEmpty(), c.expected.isEmpty());
  }
  // A time that is not a number pairs with nothing (and equals nothing).
  const Plan result = Reconciler::plan({file("/b/x", 10, nan)}, {file("/a/x", 10, nan)});
  EXPECT_TRUE(result.moved.empty());
  EXPECT_EQ(result.removed, (std::vector<std::string>{"/a/x"}));
  // Only the count is checked, as a file whose time is NaN does not compare equal even to itself.
  EXPECT_EQ(result.added.size(), 1u);
}

TEST(Reconciler, MovesInABatch) {
  using Kind = FileChange::Kind;
  // Stands in for the store of known files. A removal carries no size or time of its own, so they
  // have to be looked up here by path; "/c" is not found and can never become a move.
  const auto known = [](const std::string& path) -> std::optional<HostFile> {
    if (path == "/a/x") return file("/a/x");
    return std::nullopt;
  };
  const FileChange removed{"/a/x", Kind::removed};
  // Size 10 and time 100 match what the lookup gives for "/a/x", which is what makes the pair.
  const FileChange created{"/b/x", Kind::created, std::nullopt, 10, 100};
  const FileChange modified{"/b/x", Kind::modified, std::nullopt, 10, 100};
  const FileChange folder{"/a", Kind::removed, true};
  const FileChange unknown{"/c", Kind::removed};

  // The later modification of "/b/x" is absorbed as well, since the move already carries the new
  // file's size and time.
  auto result = Reconciler::moves({removed, created, modified}, known);
  EXPECT_EQ(result.moves, (std::vector<Move>{Move{"/a/x", file("/b/x")}}));
  EXPECT_TRUE(result.rest.empty());

  // The folder's removal and the unknown path stay behind in their original order, while the pair
  // between and after them is taken out.
  result = Reconciler::moves({folder, removed, unknown, created}, known);
  EXPECT_EQ(result.moves.size(), 1u);
  EXPECT_EQ(result.rest, (std::vector<FileChange>{folder, unknown}));

  // Without a move the batch comes back as it was.
  result = Reconciler::moves({unknown, modified}, known);
  EXPECT_TRUE(result.moves.empty());
  EXPECT_EQ(result.rest, (std::vector<FileChange>{unknown, modified}));
}

TEST(Reconciler, IsRemovedTable) {
  using Kind = FileChange::Kind;
  struct Case {
    std::string path;
    FileChange change;
    bool expected;
  };
  // A folder's removal covers the folder and what lies below it, with or without a trailing slash.
  // "/a/bc" merely shares the letters of "/a/b" and is not below it. Without the folder flag only
  // the very same path counts, and a modification removes nothing.
  for (const Case& c : std::vector<Case>{{"/a/b/c", {"/a/b", Kind::removed, true}, true},
                                         {"/a/b", {"/a/b", Kind::removed, true}, true},
                                         {"/a/bc", {"/a/b", Kind::removed, true}, false},
                                         {"/a/b/c", {"/a/b/", Kind::removed, true}, true},
                                         {"/a/b/c", {"/a/b", Kind::removed}, false},
                                         {"/a/b", {"/a/b", Kind::removed}, true},
                                         {"/a/b", {"/a/b", Kind::modified}, false}}) {
    SCOPED_TRACE(c.path + " by " + c.change.path);
    EXPECT_EQ(Reconciler::isRemoved(c.path, c.change), c.expected);
  }
}

// Pages handed out in order: a page, or an error to throw.
struct ScriptedPages {
  // Each request takes one entry from the front, so a script needs at least as many entries as the
  // listing makes requests; front() on an empty deque is undefined.
  std::deque<std::variant<HostFilesResult, RPCError>> script;
  std::vector<std::optional<std::string>> cursors = {};  // as asked for
  // The returned function points back at this object, which must outlive it.
  Reconciler::PageSource source() {
    return [this](const std::optional<std::string>& cursor, std::int64_t limit) {
      EXPECT_EQ(limit, 2);
      // Noted before any throw, so requests that fail leave their cursor in the list too.
      cursors.push_back(cursor);
      auto next = std::move(script.front());
      script.pop_front();
      // Index 1 of the variant is the error.
      if (next.index() == 1) throw std::get<1>(next);
      return std::get<0>(next);
    };
  }
};

// A cursor of nullopt marks the last page.
HostFilesResult page(std::vector<std::string> paths, std::optional<std::string> cursor) {
  HostFilesResult result;
  for (auto& path : paths) result.files.push_back(file(path));
  result.cursor = std::move(cursor);
  return result;
}

std::vector<std::string> pathsOf(const std::vector<HostFile>& files) {
  std::vector<std::string> paths;
  for (const auto& f : files) paths.push_back(f.path);
  return paths;
}

TEST(Reconciler, ListAllFollowsCursorsWaitsAndRestarts) {
  {
    // The empty middle page does not end the listing, because it still has a cursor; only a
    // missing cursor does.
    ScriptedPages pages{{page({"/1", "/2"}, "c1"), page({}, "c2"), page({"/3"}, std::nullopt)}};
    EXPECT_EQ(pathsOf(Reconciler::listAll(pages.source(), 2, 0, 1)), (std::vector<std::string>{"/1", "/2", "/3"}));
    EXPECT_EQ(pages.cursors, (std::vector<std::optional<std::string>>{std::nullopt, "c1", "c2"}));
  }
  {
    // Not ready three times: the same page again each time, earlier files kept.
    ScriptedPages pages{{page({"/1"}, "c1"), RPCError::notReady(), RPCError::notReady(), RPCError::notReady(),
                         page({"/2"}, std::nullopt)}};
    EXPECT_EQ(pathsOf(Reconciler::listAll(pages.source(), 2, 0.001, 0)), (std::vector<std::string>{"/1", "/2"}));
    // The last request still asks with "c1", so waiting neither loses the place nor starts over.
    EXPECT_EQ(pages.cursors.back(), "c1");
  }
  {
    // An expired cursor starts over once; the second expiry is thrown.
    ScriptedPages pages{{page({"/old"}, "c1"), RPCError::cursorExpired(), page({"/new"}, std::nullopt)}};
    // "/old" is missing from the result: starting over throws away what was gathered under the
    // expired cursor.
    EXPECT_EQ(pathsOf(Reconciler::listAll(pages.source(), 2, 0, 1)), (std::vector<std::string>{"/new"}));
    ScriptedPages twice{{page({"/a"}, "c1"), RPCError::cursorExpired(), page({"/b"}, "c2"), RPCError::cursorExpired()}};
    EXPECT_THROW(Reconciler::listAll(twice.source(), 2, 0, 1), RPCError);
    // Any other error is not retried: "denied" comes out of the first request.
    ScriptedPages denied{{RPCError::denied("x")}};
    EXPECT_THROW(Reconciler::listAll(denied.source(), 2, 0, 1), RPCError);
  }
}

TEST(Reconciler, ListAllEndsWhenCancelledDuringTheWait) {
  // Signalled from inside the page request, so the test cancels only once the listing is really
  // under way.
  platform::Semaphore waiting;
  ScriptedPages pages{{RPCError::notReady()}};
  auto listing = startTask([&] {
    auto source = pages.source();
    // Wraps the scripted source to signal first; the source then throws "not ready", which sends
    // the listing into its wait. The wait of 3600 is far longer than a test should run, so
    // finishing promptly shows that cancelling cuts it short. The script has no second entry, so
    // the listing must not ask again.
    return Reconciler::listAll(
        [&](const std::optional<std::string>& cursor, std::int64_t limit) {
          waiting.signal();
          return source(cursor, limit);
        },
        2, 3600, 0);
  });
  waiting.wait();
  listing.cancel();
  // value() hands on the exception the task ended with.
  EXPECT_THROW(listing.value(), CancellationError);
}

}  // namespace
}  // namespace sorvenix::kit
