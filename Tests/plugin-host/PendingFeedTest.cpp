// The outbox's coalescing: sequences of deliveries and what is owed after
// them, with the outbox's invariants checked after every step.
#include <gtest/gtest.h>

#include "plugin-host/PendingFeed.hpp"

namespace sorvenix::host {
namespace {

using kit::FileChange;
using Kind = FileChange::Kind;

// The last field follows the size: size 7 gives 17.0. A merged change that took over the new size
// but kept the old last field, or the reverse, therefore fails the comparison.
FileChange created(const std::string& p, std::int64_t size = 1) {
  return {p, Kind::created, std::nullopt, size, 10.0 + size};
}
FileChange modified(const std::string& p, std::int64_t size = 2) {
  return {p, Kind::modified, std::nullopt, size, 10.0 + size};
}
FileChange removed(const std::string& p) { return {p, Kind::removed}; }
// The third field marks a folder, and it is what makes a removal reach the paths below. removed()
// leaves it unset and settles just its own path.
FileChange removedFolder(const std::string& p) { return {p, Kind::removed, true}; }

// The caller runs this after each merge, so a broken state is caught at the step that causes it
// and not only at the end. An ASSERT here leaves this helper alone; the calling test goes on.
void expectInvariants(const PendingFeed& box, const std::string& what) {
  EXPECT_FALSE(box.initial && box.resync) << what;
  if (box.initial || box.resync) {
    EXPECT_TRUE(box.changes.empty() && box.position.empty() && box.vanished.empty()) << what;
  }
  // position maps a path to its slot in changes. The bounds and the filled slot are asserted
  // before the slot is dereferenced.
  for (const auto& [path, slot] : box.position) {
    ASSERT_LT(slot, box.changes.size()) << what;
    ASSERT_TRUE(box.changes[slot]) << what;
    EXPECT_EQ(box.changes[slot]->path, path) << what;
    EXPECT_FALSE(box.vanished.contains(path)) << what;
  }
  // A cancelled change leaves an empty slot, so changes may be longer than position. Each indexed
  // path was found in its own slot above, so equal counts mean that no filled slot lacks an index
  // entry.
  std::size_t live = 0;
  for (const auto& slot : box.changes) live += slot ? 1 : 0;
  EXPECT_EQ(live, box.position.size()) << what;
}

// The defaults stand for nothing owed, so a case ends at its last field that differs from them.
struct Case {
  const char* what;
  std::vector<Delivery> steps;
  bool initial = false;
  std::optional<std::string> resync = {};
  std::vector<FileChange> pending = {};
};

TEST(PendingFeed, SequencesCoalesceToWhatIsOwed) {
  const std::vector<Case> cases{
      {"created then removed: nothing; a second removal ignored; created again goes last",
       {Delivery::of({created("/x"), modified("/y")}), Delivery::of({removed("/x"), removed("/x")}),
        Delivery::of({created("/x", 7)})},
       false,
       std::nullopt,
       {modified("/y"), created("/x", 7)}},
      {"modified then removed: removed, in the first place",
       {Delivery::of({modified("/m"), created("/n"), removed("/m")})},
       false,
       std::nullopt,
       {removed("/m"), created("/n")}},
      {"removed then created: modified with the new size",
       {Delivery::of({removed("/r"), created("/r", 9)})},
       false,
       std::nullopt,
       {modified("/r", 9)}},
      {"created then modified stays created with the new size",
       {Delivery::of({created("/c"), modified("/c", 5)})},
       false,
       std::nullopt,
       {created("/c", 5)}},
      {"a removed folder drops what lies below it, not its namesakes",
       {Delivery::of({created("/a/b/c.txt"), created("/a/b/d/e"), created("/a/bc.txt"), removedFolder("/a/b")})},
       false,
       std::nullopt,
       {created("/a/bc.txt"), removedFolder("/a/b")}},
      {"a removed folder given with a trailing slash",
       {Delivery::of({created("/a/b/c"), removedFolder("/a/b/")})},
       false,
       std::nullopt,
       {removedFolder("/a/b/")}},
      {"limit 3: the fourth path overflows and later changes are ignored",
       {Delivery::of({created("/1"), created("/2"), created("/3"), modified("/1"), created("/4")}),
        Delivery::of({created("/5")})},
       false,
       "overflow"},
      {"an overflow gives way to a later initial",
       {Delivery::of({created("/1"), created("/2"), created("/3"), created("/4")}), Delivery::initialListing()},
       true},
      {"the first resync reason wins", {Delivery::resyncFor("files"), Delivery::resyncFor("items")}, false, "files"},
      {"initial after resync drops the resync", {Delivery::resyncFor("files"), Delivery::initialListing()}, true},
      {"resync after initial leaves the initial", {Delivery::initialListing(), Delivery::resyncFor("start")}, true},
      {"a resync drops buffered changes",
       {Delivery::of({created("/1")}), Delivery::resyncFor("files")},
       false,
       "files"},
      {"every change cancelled: nothing pending",
       {Delivery::of({created("/1"), created("/2"), removed("/1"), removed("/2")})}},
  };
  for (const Case& c : cases) {
    PendingFeed box;
    for (const Delivery& d : c.steps) {
      // The limit is 3 throughout. In the removed folder case three paths are waiting when the
      // folder's removal arrives; it drops two and adds itself, leaving two, so it must not count
      // as a fourth path.
      box.merge(d, 3);
      expectInvariants(box, c.what);
    }
    EXPECT_EQ(box.initial, c.initial) << c.what;
    EXPECT_EQ(box.resync, c.resync) << c.what;
    // This compares order as well as content: a path cancelled and created again has to come last.
    EXPECT_EQ(box.pending(), c.pending) << c.what;
  }
}

}  // namespace
}  // namespace sorvenix::host
