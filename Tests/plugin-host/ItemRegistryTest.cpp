// The item registry: ranking by tier, folding, applying changes, loading
// item files, coalesced and ordered saves, and the bounds on plug-in input.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <mutex>
#include <thread>

#include "Support/TemporaryFolder.hpp"
#include "plugin-host/ItemRegistry.hpp"
#include "plugin-kit/Codec.hpp"

namespace sorvenix::host {
namespace {

using sorvenix::testing::TemporaryFolder;

// Tests that drive one ItemRegistry through apply, search, items, remove and save, and compare
// what it returns and what it writes with exact lists and file contents. The fixture hands the
// registry a scheduler that only queues the delayed saves, so a test applies changes, counts the
// queue, and calls runAll at the moment it wants the files written. Each provider has one JSON
// file in the Items folder, which the tests read back or, for loading, write before the registry
// is created. Two tests leave that pattern: one waits for the registry's own timer, and one calls
// save directly from two threads.
kit::Item item(std::string id, std::string title, std::optional<std::string> subtitle = std::nullopt,
               std::optional<double> modified = std::nullopt) {
  return kit::Item{.id = std::move(id),
                   .kind = "note",
                   .title = std::move(title),
                   .subtitle = std::move(subtitle),
                   .modified = modified,
                   .url = std::nullopt};
}

// With `all` false the items are merged into what the provider holds; with `all` true they become
// everything it holds, and other ids are dropped. Tests that need removals build the struct
// themselves.
kit::ItemsChangedParams upsert(std::vector<kit::Item> items, bool all = false) {
  return kit::ItemsChangedParams{.upsert = std::move(items), .remove = {}, .all = all};
}

// Keeps the order of the hits, since the ranking tests compare exactly that. The overload for
// items sorts instead.
std::vector<std::string> ids(const std::vector<ItemRegistry::Hit>& hits) {
  std::vector<std::string> result;
  for (const auto& hit : hits) result.push_back(hit.item.id);
  return result;
}

// Sorted, so that the order in which the registry returns items does not matter; an expected list
// must be written in ascending order.
std::vector<std::string> ids(std::vector<kit::Item> items) {
  std::vector<std::string> result;
  for (const auto& entry : items) result.push_back(entry.id);
  std::sort(result.begin(), result.end());
  return result;
}

// Delayed saves that run only when the test says so.
struct HeldSaves {
  std::mutex mutex;
  // Holds only saves not yet run: runAll empties it, so count() tells how many were arranged since
  // the last run.
  std::vector<std::function<void()>> tasks;
  // Not emptied by runAll, so index 0 stays the first delay asked for, and indexes stop matching
  // `tasks` after a run.
  std::vector<std::chrono::steady_clock::duration> delays;

  // The returned function captures `this`, so the object must outlive each registry that may still
  // call it. The fixture owns it, while registries are locals of the test bodies.
  ItemRegistry::Scheduler scheduler() {
    return [this](std::chrono::steady_clock::duration delay, std::function<void()> work) {
      std::lock_guard guard(mutex);
      delays.push_back(delay);
      tasks.push_back(std::move(work));
    };
  }
  std::size_t count() {
    std::lock_guard guard(mutex);
    return tasks.size();
  }
  void runAll() {
    // Taken out under the lock, run after it is released: a task that arranges another save would
    // lock the same non-recursive mutex and hang. A save arranged during the run stays queued for
    // the next runAll.
    std::vector<std::function<void()>> taken;
    {
      std::lock_guard guard(mutex);
      taken.swap(tasks);
    }
    for (auto& task : taken) task();
  }
};

class ItemRegistryTest : public ::testing::Test {
 protected:
  // Files are loaded during creation, so a test that wants them loaded must write them before
  // calling this.
  std::shared_ptr<ItemRegistry> make() {
    return ItemRegistry::create(
        directory_,
        [this](const std::string& line) {
          std::lock_guard guard(logMutex_);
          log_.push_back(line);
        },
        saves_.scheduler());
  }
  std::string file(const std::string& provider) const { return directory_ + "/" + provider + ".json"; }
  // A missing file gives nullopt, which differs from a file holding an empty list; callers that
  // use value() therefore also check that the file exists.
  std::optional<std::vector<kit::Item>> stored(const std::string& provider) const {
    if (!std::filesystem::exists(file(provider))) return std::nullopt;
    return kit::decodeText<std::vector<kit::Item>>(TemporaryFolder::read(file(provider)));
  }

  TemporaryFolder folder_;
  // Initialized from folder_, so it must stay declared after it. The folder itself is not created
  // here: a test checks that it is absent until the first save.
  std::string directory_ = folder_ / "Items";
  HeldSaves saves_;
  std::mutex logMutex_;
  std::vector<std::string> log_;
};

TEST_F(ItemRegistryTest, TiersComeBeforeModificationTimesAndTimesBeforeTitles) {
  auto registry = make();
  // Tier 3 is the newest and tier 0 the oldest: tiers still decide.
  registry->apply(upsert({item("t3", "Budget", "Quarterly report", 400), item("t2", "Annual report", {}, 300),
                          item("t1", "Report 2024", {}, 200), item("t0", "Report", {}, 100),
                          item("other", "Holidays", "no match", 500)}),
                  "com.example.a");
  // The times rise with the tier, 100 for t0 up to 400 for t3, so sorting by time alone would give
  // exactly the reverse. "other" is newer than all of them and must still be missing.
  EXPECT_EQ(ids(registry->search("report", {"com.example.a"}, 10)), (std::vector<std::string>{"t0", "t1", "t2", "t3"}));

  // Within one tier: newer first, no time counting as 0, equal times by title.
  registry->apply(upsert({item("none", "Plan z"), item("old", "Plan a", {}, 100), item("new", "Plan b", {}, 200),
                          item("same-b", "Plan y", {}, 150), item("same-a", "Plan x", {}, 150)}),
                  "com.example.b");
  EXPECT_EQ(ids(registry->search("plan", {"com.example.b"}, 10)),
            (std::vector<std::string>{"new", "same-a", "same-b", "old", "none"}));
  // The limit cuts the ranked list, not the first matches met: "none" and "old" were given first,
  // yet "new" and "same-a" are returned.
  EXPECT_EQ(ids(registry->search("plan", {"com.example.b"}, 2)), (std::vector<std::string>{"new", "same-a"}));
}

TEST_F(ItemRegistryTest, SearchFoldsBothSidesAndNeedsEveryWord) {
  auto registry = make();
  registry->apply(upsert({item("1", "café au lait"), item("2", "Cafe noir", "Rue Réaumur"), item("3", "tea")}), "p");
  registry->apply(upsert({item("4", "café crème")}), "q");
  struct Case {
    std::string query;
    std::set<std::string> providers;
    std::int64_t limit;
    std::vector<std::string> found;
  };
  // The words of a query may match in different fields: "cafe reaumur" finds item 2 by its title
  // and its subtitle, while item 1 has only the first word. A query of blanks, an unknown provider
  // and a limit of zero or less give no hits, rather than everything or an error.
  const std::vector<Case> cases = {
      {"CAFÉ", {"p"}, 10, {"1", "2"}},
      {"ｃａｆｅ", {"p"}, 10, {"1", "2"}},   // full-width letters
      {"cafe reaumur", {"p"}, 10, {"2"}},    // a word of the subtitle
      {"cafe\u3000LAIT", {"p"}, 10, {"1"}},  // ideographic space between words
      {"cafe", {"p", "q"}, 10, {"1", "2", "4"}},
      {"cafe", {"unknown"}, 10, {}},
      {" \t\u3000", {"p"}, 10, {}},
      {"cafe", {"p"}, 0, {}},
      {"cafe", {"p"}, -1, {}},
      {"note", {"p"}, 10, {}},  // the kind is not searched
      {"1", {"p"}, 10, {}},     // nor the id
  };
  for (const Case& c : cases) {
    auto found = ids(registry->search(c.query, c.providers, c.limit));
    // Ranking is not the subject here, so hits are compared as a sorted list.
    std::sort(found.begin(), found.end());
    EXPECT_EQ(found, c.found) << c.query;
  }
}

TEST_F(ItemRegistryTest, ApplyReportsWhatChangedAndSavesOnlyThen) {
  auto registry = make();
  const std::string p = "com.example.notes";
  auto first = registry->apply(upsert({item("a", "Alpha"), item("b", "Beta")}), p);
  EXPECT_EQ(ids(first.changed), (std::vector<std::string>{"a", "b"}));
  EXPECT_TRUE(first.removed.empty());
  // Empties the queue, so that the count of 0 below shows that the repeated apply arranged no
  // save.
  saves_.runAll();

  // The same items again: nothing to announce, nothing to write.
  auto again = registry->apply(upsert({item("a", "Alpha"), item("b", "Beta")}), p);
  EXPECT_TRUE(again.changed.empty() && again.removed.empty());
  EXPECT_EQ(saves_.count(), 0u);

  // A new title is found, the old one no longer.
  auto renamed = registry->apply(upsert({item("a", "Gamma"), item("b", "Beta")}), p);
  // Only "a" is listed: "b" was sent again unchanged.
  ASSERT_EQ(renamed.changed.size(), 1u);
  EXPECT_EQ(renamed.changed[0].title, "Gamma");
  EXPECT_EQ(ids(registry->search("gamma", {p}, 5)), std::vector<std::string>{"a"});
  EXPECT_TRUE(registry->search("alpha", {p}, 5).empty());

  // Upserted and removed by one notification: removed, listed in both; a
  // repeated or unknown removal is reported once or not at all.
  auto both =
      registry->apply(kit::ItemsChangedParams{.upsert = {item("c", "Delta")}, .remove = {"c", "b", "b", "zz"}}, p);
  EXPECT_EQ(ids(both.changed), std::vector<std::string>{"c"});
  // In the order of the remove list: "c", then "b" once, with the second "b" and the unknown "zz"
  // left out.
  EXPECT_EQ(both.removed, (std::vector<std::string>{"c", "b"}));
  EXPECT_EQ(ids(registry->items(p)), std::vector<std::string>{"a"});

  // `all` with nothing to upsert empties the provider; its file stays, as [].
  auto cleared = registry->apply(upsert({}, true), p);
  EXPECT_EQ(cleared.removed, std::vector<std::string>{"a"});
  EXPECT_EQ(registry->count(p), 0u);
  saves_.runAll();
  // An emptied provider keeps a file; only remove() on the registry deletes it.
  EXPECT_EQ(TemporaryFolder::read(file(p)), "[]");
}

TEST_F(ItemRegistryTest, AllKeepsOnlyTheUpsertedIds) {
  auto registry = make();
  registry->apply(upsert({item("a", "A"), item("b", "B"), item("c", "C")}), "p");
  auto applied = registry->apply(upsert({item("b", "B"), item("d", "D")}, true), "p");
  // "b" is sent again with the same content, so it is kept without being reported; only "d" is
  // new.
  EXPECT_EQ(ids(applied.changed), std::vector<std::string>{"d"});
  std::sort(applied.removed.begin(), applied.removed.end());
  EXPECT_EQ(applied.removed, (std::vector<std::string>{"a", "c"}));
  EXPECT_EQ(ids(registry->items("p")), (std::vector<std::string>{"b", "d"}));
}

TEST_F(ItemRegistryTest, ChangesWithinTheDelayAreWrittenByOneSave) {
  auto registry = make();
  registry->apply(upsert({item("a", "A")}), "one");
  registry->apply(upsert({item("b", "B")}), "two");
  registry->apply(kit::ItemsChangedParams{.upsert = {item("c", "C")}, .remove = {"a"}}, "one");
  // Three changes to two providers share one task, which writes both files. "a" is added and
  // removed before it runs, so it never reaches the disk.
  ASSERT_EQ(saves_.count(), 1u);
  EXPECT_EQ(saves_.delays[0], std::chrono::seconds(1));
  EXPECT_FALSE(std::filesystem::exists(directory_)) << "nothing is written before the delayed save";

  saves_.runAll();
  EXPECT_EQ(ids(stored("one").value()), std::vector<std::string>{"c"});
  EXPECT_EQ(ids(stored("two").value()), std::vector<std::string>{"b"});

  // After the save, the next change arranges a save of its own, for its
  // provider only.
  const auto written = std::filesystem::last_write_time(file("two"));
  registry->apply(upsert({item("d", "D")}), "one");
  EXPECT_EQ(saves_.count(), 1u);
  saves_.runAll();
  EXPECT_EQ(ids(stored("one").value()), (std::vector<std::string>{"c", "d"}));
  // An unchanged write time shows that the save left the other provider's file alone.
  EXPECT_EQ(std::filesystem::last_write_time(file("two")), written);
}

TEST_F(ItemRegistryTest, TheDefaultSaveRunsOnItsOwn) {
  auto registry = ItemRegistry::create(directory_);
  registry->apply(upsert({item("a", "A", "sub", 12.5)}), "com.example.p");
  // Waits up to 200 × 50 ms, ten seconds, for a save due after about one. The file is read as soon
  // as it exists, so the test counts on it appearing with its full content. An item without a url
  // is written without that key, not with null.
  for (int tries = 0; tries < 200 && !std::filesystem::exists(file("com.example.p")); ++tries) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  EXPECT_EQ(TemporaryFolder::read(file("com.example.p")),
            R"([{"id":"a","kind":"note","title":"A","subtitle":"sub","modified":12.5}])");
}

TEST_F(ItemRegistryTest, RemovingAProviderDeletesItsFileAndKeepsThePendingSaveOff) {
  auto registry = make();
  registry->apply(upsert({item("a", "A")}), "gone");
  registry->apply(upsert({item("b", "B")}), "kept");
  saves_.runAll();
  // Leaves a save pending for "gone" when it is removed; running that save must not bring the file
  // back.
  registry->apply(upsert({item("c", "C")}), "gone");
  registry->remove("gone");
  EXPECT_EQ(registry->count("gone"), 0u);
  EXPECT_FALSE(std::filesystem::exists(file("gone")));
  saves_.runAll();
  EXPECT_FALSE(std::filesystem::exists(file("gone")));
  EXPECT_TRUE(std::filesystem::exists(file("kept")));
}

TEST_F(ItemRegistryTest, LoadingTakesJsonFilesOnlyAndTheLaterOfTwoIds) {
  TemporaryFolder& f = folder_;
  // Only the final ".json" is cut from the name, so the provider is "a.b.c".
  f.write("Items/a.b.c.json", R"([{"id":"1","kind":"k","title":"first"},{"id":"1","kind":"k","title":"second"}])");
  f.write("Items/upper.JSON", R"([{"id":"1","kind":"k","title":"x"}])");
  f.write("Items/further.json.bak", R"([{"id":"1","kind":"k","title":"x"}])");
  // The title is missing, so nothing of this file is loaded, and it must stay on disk byte for
  // byte.
  f.write("Items/broken.json", R"([{"id":"1","kind":"k"}])");
  // A leading dot does not exclude a file, an unknown key is ignored, and a null url counts as
  // none.
  f.write("Items/.hidden.json", R"([{"id":"h","kind":"k","title":"hidden","extra":true,"url":null}])");
  auto registry = make();
  EXPECT_EQ(registry->count("a.b.c"), 1u);
  EXPECT_EQ(registry->item("1", "a.b.c")->title, "second");
  EXPECT_EQ(ids(registry->search("second", {"a.b.c"}, 5)), std::vector<std::string>{"1"});
  // Asks under both names a wrongly accepted file could have been given, with and without its
  // extension.
  for (const std::string provider : {"upper", "upper.JSON", "further", "further.json", "broken"}) {
    EXPECT_EQ(registry->count(provider), 0u) << provider;
  }
  EXPECT_EQ(registry->item("h", ".hidden")->url, std::nullopt);
  // Loading is no change, so it arranges no save, even where a repeated id was dropped.
  EXPECT_EQ(saves_.count(), 0u);
  EXPECT_EQ(TemporaryFolder::read(f / "Items/broken.json"), R"([{"id":"1","kind":"k"}])");

  // A missing folder loads as empty and is not created.
  auto empty = ItemRegistry::create(folder_ / "missing");
  EXPECT_EQ(empty->count("a.b.c"), 0u);
  EXPECT_FALSE(std::filesystem::exists(folder_ / "missing"));
}

TEST_F(ItemRegistryTest, OversizedChangesAreRefusedWholeAndLoseNothing) {
  const ItemRegistry::Bounds bounds{.maxItems = 3, .maxFieldBytes = 8};
  auto registry = ItemRegistry::create(
      directory_, [this](const std::string& line) { log_.push_back(line); }, saves_.scheduler(), bounds);
  registry->apply(upsert({item("keep", "Kept")}), "p");
  saves_.runAll();
  const std::string saved = TemporaryFolder::read(file("p"));

  kit::Item wide = item("wide", "ok");
  wide.url = std::string(bounds.maxFieldBytes + 1, 'u');
  const struct {
    std::string what;
    kit::ItemsChangedParams change;
  } cases[] = {
      {"all, one over", upsert({item("1", "a"), item("2", "b"), item("3", "c"), item("4", "d")}, true)},
      {"added to what is stored", upsert({item("1", "a"), item("2", "b"), item("3", "c")})},
      {"a field over", kit::ItemsChangedParams{.upsert = {item("new", "New"), wide}, .remove = {"keep"}}},
      {"an id over", upsert({item(std::string(bounds.maxFieldBytes + 1, 'i'), "a")})},
  };
  for (const auto& c : cases) {
    const auto applied = registry->apply(c.change, "p");
    EXPECT_TRUE(applied.changed.empty() && applied.removed.empty()) << c.what;
    EXPECT_EQ(ids(registry->items("p")), std::vector<std::string>{"keep"}) << c.what;
  }
  EXPECT_EQ(saves_.count(), 0u);
  EXPECT_EQ(TemporaryFolder::read(file("p")), saved);
  ASSERT_EQ(log_.size(), std::size(cases));
  EXPECT_EQ(log_[0], "plugin p items refused: it would hold 4 items, more than 3");
  EXPECT_EQ(log_[2], "plugin p items refused: the url of an item is longer than 8 bytes");

  // At the bounds, with removals and repeats making room, a change is taken.
  wide.url = std::string(bounds.maxFieldBytes, 'u');
  // "keep" leaves and the second "2" counts once, so 1 + 4 - 1 - 1 = 3 items, exactly the bound;
  // the url has exactly 8 bytes.
  const auto taken = registry->apply(
      kit::ItemsChangedParams{.upsert = {wide, item("1", "a"), item("2", "b"), item("2", "b")}, .remove = {"keep"}},
      "p");
  EXPECT_EQ(taken.changed.size(), 3u);
  EXPECT_EQ(registry->count("p"), 3u);
}

// The held saves are never run here, so only the direct save() calls write. If a save with older
// items could finish after a newer one, the file would end with a title below "100".
TEST_F(ItemRegistryTest, OverlappingSavesLeaveTheNewestItemsOnDisk) {
  auto registry = make();
  std::atomic<bool> done = false;
  std::thread saver([&] {
    while (!done) registry->save();
  });
  constexpr int rounds = 100;
  for (int n = 1; n <= rounds; ++n) {
    registry->apply(upsert({item("v", std::to_string(n))}), "p");
    if (n % 3 == 0) registry->save();
  }
  // Needed because round 100 is not a multiple of 3, so the loop does not save it. The other
  // thread may already have picked up that change, and joining it before the read makes sure its
  // last write is finished.
  registry->save();
  done = true;
  saver.join();
  EXPECT_EQ(stored("p").value().at(0).title, std::to_string(rounds));
}

}  // namespace
}  // namespace sorvenix::host
