/*
 * Checks how applications that match a query are moved or inserted ahead of the other search
 * results. A fixture builds a small index in which desktop files below /apps are the applications
 * and holds its lock for the whole test; the tests hand promoteApps a SearchResult, a query and
 * the running applications, and check the returned count and the changed ids. Tiers and case
 * flags, where given, must stay parallel to the ids. Further tests cover listed and bring, which
 * reorder ids by path, and the cached keys that names are matched by.
 */
#include <gtest/gtest.h>

#include <map>
#include <mutex>
#include <string>
#include <unordered_set>
#include <vector>

#include "SorvenixCore/IndexFixtures.hpp"
#include "SorvenixCore/index/FileIndex.hpp"
#include "SorvenixCore/search/AppPromotion.hpp"

namespace sorvenix::core {
namespace {

constexpr std::uint8_t kExact = 0;
constexpr std::uint8_t kPrefix = 1;
constexpr std::uint8_t kInfix = 2;
constexpr std::uint8_t kSuffix = 3;

// An index under "/" whose applications are the desktop files below
// /apps, and a few ordinary files.
class AppPromotion : public ::testing::Test {
 protected:
  FileIndex index{"/"};
  testing::TreeBuilder tree{index};
  // Members are destroyed in reverse order, so the lock is released before the index it belongs to
  // goes away.
  std::unique_lock<IndexLock> held{index.lock};

  AppPromotion() { index.appLocations = {"/apps"}; }

  // Adds an absolute path (a folder when it ends in "/") and its missing parents.
  std::int32_t add(const std::string& path) { return tree.add(path); }

  std::int32_t app(const std::string& name) { return add("/apps/" + name + ".desktop"); }

  std::vector<std::string> paths(const std::vector<std::int32_t>& list) const {
    std::vector<std::string> out;
    for (const std::int32_t id : list) out.push_back(index.path(id));
    return out;
  }
};

using Strings = std::vector<std::string>;
const std::unordered_set<std::string> kNoneRunning;

// The rules apply in turn, each settling only what the earlier ones left equal: kind of match,
// running, boost, place in the result, length of the name, path. Long Position Edit thus precedes
// Short Edit despite its longer name, because it stands earlier in the result.
TEST_F(AppPromotion, OrderedByMatchRunningBoostPositionNameLengthAndPath) {
  const std::int32_t notes = add("/docs/edit notes.txt");
  const std::int32_t exact = app("Edit");
  const std::int32_t running = app("Run Edit");
  const std::int32_t hot = app("Hot Edit");
  const std::int32_t warm = app("Warm Edit");
  const std::int32_t longEarly = app("Long Position Edit");
  const std::int32_t shortLate = app("Short Edit");
  app("Absent Edit");
  app("Abs Edit");
  add("/apps/b/Same Edit.desktop");
  add("/apps/a/Same Edit.desktop");
  const std::int32_t initials = app("Elf Disk Image Tool");
  app("Credit");                            // "edit" inside a word
  const std::int32_t other = app("Other");  // running, but no match: stays
  const std::int32_t tail = add("/docs/tail edit.txt");
  index.setBoost({{hot, 2.0}, {warm, 1.0}});

  // Five matching applications are left out here; the promotion adds them from the index, so ten
  // ids become fifteen. With the seven it moves, that makes the count of twelve.
  SearchResult result({notes, other, longEarly, running, shortLate, hot, tail, exact, initials, warm});
  // Tiers and case flags travel with their ids.
  result.tiers = {kPrefix, kInfix, kSuffix, kSuffix, kSuffix, kSuffix, kPrefix, kExact, kInfix, kSuffix};
  result.caseExact = {true, false, false, true, false, false, true, true, false, false};
  ASSERT_EQ(result.caseExact.size(), result.ids.size());
  const std::unordered_set<std::string> runningApps{"/apps/Run Edit.desktop", "/apps/Other.desktop"};

  EXPECT_EQ(promoteApps(index, result, Query("edit"), runningApps), 12u);
  EXPECT_EQ(paths(result.ids), (Strings{
                                   "/apps/Edit.desktop",                // exact
                                   "/apps/Run Edit.desktop",            // running
                                   "/apps/Hot Edit.desktop",            // boost 2
                                   "/apps/Warm Edit.desktop",           // boost 1
                                   "/apps/Long Position Edit.desktop",  // earlier in the result
                                   "/apps/Short Edit.desktop",
                                   "/apps/Abs Edit.desktop",     // not in the result: shorter name
                                   "/apps/a/Same Edit.desktop",  // then the path
                                   "/apps/b/Same Edit.desktop",
                                   "/apps/Absent Edit.desktop",
                                   "/apps/Elf Disk Image Tool.desktop",  // initials
                                   "/apps/Credit.desktop",               // inside
                                   "/docs/edit notes.txt",               // the rest, in its order
                                   "/apps/Other.desktop",
                                   "/docs/tail edit.txt",
                               }));
  // The five added ones get tier kInfix and, below, a false case flag; the others keep their own
  // values.
  EXPECT_EQ(result.tiers,
            (std::vector<std::uint8_t>{kExact, kSuffix, kSuffix, kSuffix, kSuffix, kSuffix, kInfix, kInfix, kInfix,
                                       kInfix, kInfix, kInfix, kPrefix, kInfix, kPrefix}));
  EXPECT_EQ(result.caseExact, (std::vector<bool>{true, true, false, false, false, false, false, false, false, false,
                                                 false, false, true, false, true}));
  EXPECT_EQ(result.ids[result.ids.size() - 3], notes);
  EXPECT_EQ(result.ids.back(), tail);
}

TEST_F(AppPromotion, RunningApplicationsAreReadOnlyToOrderTwoOrMore) {
  app("Sound Studio");
  app("Sound Mixer");
  app("Text Editor");
  const struct {
    const char* query;
    std::size_t promoted;
    int reads;
  } cases[] = {
      {"zzz", 0, 0},     // nothing matches
      {"editor", 1, 0},  // one application alone
      {"sound", 2, 1},   // two, ordered by whether they run
  };
  for (const auto& c : cases) {
    int reads = 0;
    // The set is fetched through this function when it is needed; counting the calls shows that a
    // promotion with nothing to order does not pay for it.
    const RunningApps running([&reads] {
      ++reads;
      return RunningApps::Paths{"/apps/Sound Studio.desktop"};
    });
    SearchResult result;
    EXPECT_EQ(promoteApps(index, result, Query(c.query), running), c.promoted) << c.query;
    EXPECT_EQ(reads, c.reads) << c.query;
    // Running goes before the shorter name.
    if (c.promoted == 2) {
      EXPECT_EQ(paths(result.ids), (Strings{"/apps/Sound Studio.desktop", "/apps/Sound Mixer.desktop"}));
    }
  }
}

TEST_F(AppPromotion, OnlyPlainQueriesArePromoted) {
  const std::int32_t sound = app("Sound Studio Pro");
  const std::int32_t file = add("/docs/sound.txt");
  // Each query has something beyond plain terms, such as a filter, a negation, a wildcard, a path
  // or an alternative, or has no term at all; the result must come back as it was.
  for (const char* query : {"file:sound", "folder:sound", "!sound", "\xEF\xBC\x81sound", "sound*", "ext:desktop sound",
                            "case:Sound", "docs/sound", "", "   ", "sound|studio"}) {
    SearchResult result({file});
    EXPECT_EQ(promoteApps(index, result, Query(query), kNoneRunning), 0u) << query;
    EXPECT_EQ(result.ids, (std::vector<std::int32_t>{file})) << query;
  }
  // app: is the one filter here that still promotes. The extension may be typed in either case,
  // sound pro finds its two terms in different words, and ssp matches the initials of Sound Studio
  // Pro.
  for (const char* query : {"app:sound", "sound", "sound.desktop", "Sound.DESKTOP", "sound pro", "ssp"}) {
    SearchResult result({file});
    EXPECT_EQ(promoteApps(index, result, Query(query), kNoneRunning), 1u) << query;
    EXPECT_EQ(result.ids, (std::vector<std::int32_t>{sound, file})) << query;
  }
}

TEST_F(AppPromotion, HanNamesMatchThroughTheirReadings) {
  const std::int32_t music = app("音乐");
  // The second character can be read yue or le: yinyue takes the first reading, yl the initials of
  // yin and le. inle is refused because it begins inside the syllable yin.
  for (const auto& [query, promoted] : std::vector<std::pair<std::string, bool>>{
           {"yin", true}, {"yl", true}, {"yinyue", true}, {"inle", false}, {"音乐", true}}) {
    SearchResult result;
    EXPECT_EQ(promoteApps(index, result, Query(query), kNoneRunning), promoted ? 1u : 0u) << query;
    if (promoted) {
      EXPECT_EQ(result.ids, (std::vector<std::int32_t>{music})) << query;
    }
  }
}

TEST_F(AppPromotion, NearMissesOnlyWithoutAnExactOrPrefixMatch) {
  const std::int32_t finder = app("Finder");
  app("Notes");
  const std::int32_t file = add("/docs/fidner.txt");
  const std::int32_t other = add("/docs/a fidner b.txt");

  // fidner is finder with n and d swapped. A result without tiers gives no sign of an exact or
  // prefix match, so the near miss is promoted, and the tiers stay empty rather than covering just
  // one id.
  SearchResult ungraded({other});
  EXPECT_EQ(promoteApps(index, ungraded, Query("fidner"), kNoneRunning), 1u);
  EXPECT_EQ(ungraded.ids, (std::vector<std::int32_t>{finder, other}));
  EXPECT_TRUE(ungraded.tiers.empty());

  SearchResult infix({other});
  // An infix match does not stand in the way; the new id gets a tier of its own so that both
  // vectors stay the same length.
  infix.tiers = {kInfix};
  EXPECT_EQ(promoteApps(index, infix, Query("fidner"), kNoneRunning), 1u);
  EXPECT_EQ(infix.tiers, (std::vector<std::uint8_t>{kInfix, kInfix}));

  SearchResult exact({file, other});
  exact.tiers = {kExact, kInfix};
  EXPECT_EQ(promoteApps(index, exact, Query("fidner"), kNoneRunning), 0u);
  EXPECT_EQ(exact.ids, (std::vector<std::int32_t>{file, other}));

  SearchResult twoTerms;
  EXPECT_EQ(promoteApps(index, twoTerms, Query("fidner x"), kNoneRunning), 0u);
  SearchResult notATypo;
  EXPECT_EQ(promoteApps(index, notATypo, Query("asfari"), kNoneRunning), 0u);
  EXPECT_TRUE(notATypo.ids.empty());
}

TEST_F(AppPromotion, ListedPutsTheChosenPathsFirst) {
  const std::int32_t a = add("/docs/a edit.txt");
  const std::int32_t b = add("/docs/b edit.txt");
  const std::int32_t c = add("/docs/c edit.txt");
  const std::int32_t editor = app("Editor");
  SearchResult result({c, a, b});
  // The second path is not in the index and the last one is not in the result; both are passed
  // over.
  const Strings chosen{"/docs/a edit.txt", "/docs/missing.txt", "/docs/b edit.txt", "/apps/Unlisted.desktop"};
  app("Unlisted");  // in the index, but not in the result
  const std::vector<std::int32_t> order = listed(index, result, Query("edit"), kNoneRunning, chosen);
  EXPECT_EQ(order, (std::vector<std::int32_t>{a, b, editor, c}));
  EXPECT_EQ(result.ids, (std::vector<std::int32_t>{editor, c, a, b}));  // the result keeps the promotion's order

  SearchResult plain({c, a, b});
  EXPECT_EQ(listed(index, plain, Query("zzz"), kNoneRunning, {}), (std::vector<std::int32_t>{c, a, b}));
}

TEST_F(AppPromotion, BringMovesOrInsertsOnePath) {
  const std::int32_t a = add("/docs/a.txt");
  const std::int32_t b = add("/docs/b.txt");
  const std::int32_t c = add("/docs/c.txt");
  // b stands here twice: only the first one is moved, and the later copy stays.
  std::vector<std::int32_t> list{a, b, c, b};
  EXPECT_TRUE(bring(index, "/docs/b.txt", list, false));
  EXPECT_EQ(list, (std::vector<std::int32_t>{b, a, c, b}));
  list = {a, b};
  // The last argument allows inserting: with false, a path not yet in the list changes nothing.
  EXPECT_FALSE(bring(index, "/docs/c.txt", list, false));
  EXPECT_EQ(list, (std::vector<std::int32_t>{a, b}));
  EXPECT_TRUE(bring(index, "/docs/c.txt", list, true));
  EXPECT_EQ(list, (std::vector<std::int32_t>{c, a, b}));
  // Even with inserting allowed, a path the index does not have is refused, and so is the root.
  EXPECT_FALSE(bring(index, "/docs/none.txt", list, true));
  EXPECT_FALSE(bring(index, "/", list, true));
  EXPECT_EQ(list, (std::vector<std::int32_t>{c, a, b}));
}

TEST_F(AppPromotion, KeysComeFromTheNameAndTheAliases) {
  const std::int32_t nautilus = add("/apps/org.gnome.Nautilus.DESKTOP");
  const AppKeys& keys = index.keys(nautilus);
  EXPECT_EQ(keys.path, "/apps/org.gnome.Nautilus.DESKTOP");
  // The name drops its extension, whatever its case, and is folded to lower case.
  EXPECT_EQ(keys.names.at(0).bytes, "org.gnome.nautilus");
  SearchResult before;
  EXPECT_EQ(promoteApps(index, before, Query("files"), kNoneRunning), 0u);

  // Aliases are looked up by the application's path; Files becomes a second name next to the one
  // from the file.
  index.setAppAliases({{"/apps/org.gnome.Nautilus.DESKTOP", {"Files"}}});
  EXPECT_EQ(index.keys(nautilus).names.size(), 2u);
  SearchResult after;
  EXPECT_EQ(promoteApps(index, after, Query("files"), kNoneRunning), 1u);

  // The same table again keeps the cached keys.
  const AppKeys* cached = &index.keys(nautilus);
  index.setAppAliases({{"/apps/org.gnome.Nautilus.DESKTOP", {"Files"}}});
  // Equal contents would not tell a kept entry from a rebuilt one, so the addresses are compared.
  EXPECT_EQ(&index.keys(nautilus), cached);
  // A changed table must drop the cached keys, or Files would go on matching after its alias is
  // gone.
  index.setAppAliases({});
  EXPECT_EQ(index.keys(nautilus).names.size(), 1u);
}

TEST_F(AppPromotion, DeletedAndRenumberedApplications) {
  const std::int32_t gone = app("Sound Old");
  app("Sound New");
  SearchResult first;
  EXPECT_EQ(promoteApps(index, first, Query("sound"), kNoneRunning), 2u);

  const std::int32_t deleted[] = {gone};
  // Before compact() runs, the promotion has to pass over the deleted entry by itself.
  index.markDeleted(deleted, true);
  SearchResult second;
  EXPECT_EQ(promoteApps(index, second, Query("sound"), kNoneRunning), 1u);
  EXPECT_EQ(paths(second.ids), (Strings{"/apps/Sound New.desktop"}));

  // Compaction renumbers entries; the keys cache follows.
  index.compact();
  SearchResult third;
  EXPECT_EQ(promoteApps(index, third, Query("sound"), kNoneRunning), 1u);
  EXPECT_EQ(paths(third.ids), (Strings{"/apps/Sound New.desktop"}));
  EXPECT_EQ(index.keys(third.ids.front()).path, "/apps/Sound New.desktop");
}

}  // namespace
}  // namespace sorvenix::core
