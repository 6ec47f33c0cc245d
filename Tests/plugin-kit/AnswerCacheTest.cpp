// The answer cache, on a clock the test sets: freshness, stale values,
// failing and cancelled fetches, keys, pruning and its file.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "Support/ScopedEnv.hpp"
#include "plugin-kit/Json.hpp"
#include "plugin-kit/helpers/AnswerCache.hpp"

namespace sorvenix::kit {
namespace {

// Gives a test its own folder, named after the process and the test, and empties it before and
// after so no entry leaks in from an earlier run. The caches it makes read the clock through this,
// so a Fixture has to outlive them and stay where it is; the tests declare it first.
struct Fixture {
  std::string folder = ::testing::TempDir() + "/kit-cache-" + std::to_string(::getpid()) + "-" +
                       ::testing::UnitTest::GetInstance()->current_test_info()->name();
  double now = 1000;
  Fixture() { std::filesystem::remove_all(folder); }
  ~Fixture() { std::filesystem::remove_all(folder); }
  AnswerCache<std::string> cache() {
    return AnswerCache<std::string>("forecast", folder, [this] { return now; });
  }
  // A missing file gives an empty string, since reading from the unopened stream ends at once.
  std::string fileText() {
    std::ifstream in(folder + "/forecast.json");
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
};

// The value is copied into the closure, but calls is kept as a pointer, so the counter must live
// as long as the fetch is used.
AnswerCache<std::string>::Fetch returning(std::string value, int* calls = nullptr) {
  return [value, calls] {
    if (calls) ++*calls;
    return value;
  };
}
const AnswerCache<std::string>::Fetch failing = []() -> std::string { throw std::runtime_error("offline"); };

TEST(AnswerCache, FreshUntilTheAgeReachesFresh) {
  Fixture f;
  auto cache = f.cache();
  EXPECT_EQ(cache.file(), f.folder + "/forecast.json");
  int calls = 0;
  EXPECT_EQ(cache.value("oslo", 60, nullptr, returning("rain", &calls)), "rain");  // folder made on save
  EXPECT_EQ(parseJSON(f.fileText()), parseJSON(R"({"oslo":{"value":"rain","fetched":1000,"used":1000}})"));
  // The age is 1059.9 - 1000 = 59.9, just under 60, so the fetch must not run: "snow" would show
  // up in the result and calls would reach 2. The read still moves used to 1059.9 in the file,
  // while fetched stays at 1000.
  f.now = 1059.9;
  EXPECT_EQ(cache.value("oslo", 60, nullptr, returning("snow", &calls)), "rain");
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(parseJSON(f.fileText()), parseJSON(R"({"oslo":{"value":"rain","fetched":1000,"used":1059.9}})"));
  // An age of exactly 60 is no longer fresh, so the old value goes to stale and the new one is
  // returned.
  f.now = 1060;
  std::optional<std::string> stale;
  EXPECT_EQ(cache.value(
                "oslo", 60, [&](const std::string& old) { stale = old; }, returning("snow", &calls)),
            "snow");
  EXPECT_EQ(stale, "rain");
  // The second half of the pair is the age, here 1060 - 1060 = 0, not the time of the fetch.
  EXPECT_EQ(cache.cached("oslo"), std::make_pair(std::string("snow"), 0.0));
}

TEST(AnswerCache, FailingFetches) {
  Fixture f;
  auto cache = f.cache();
  // No entry: the error reaches the caller, stale is not called, nothing is written.
  bool staleCalled = false;
  EXPECT_THROW(cache.value(
                   "k", 60, [&](const std::string&) { staleCalled = true; }, failing),
               std::runtime_error);
  EXPECT_FALSE(staleCalled);
  EXPECT_FALSE(std::filesystem::exists(cache.file()));

  cache.update("k", returning("old"));
  f.now = 2000;
  std::optional<std::string> stale;
  EXPECT_EQ(cache.value(
                "k", 60, [&](const std::string& old) { stale = old; }, failing),
            "old");
  EXPECT_EQ(stale, "old");
  // The age is 2000 - 1000 = 1000; had the failed fetch renewed the entry, it would be 0.
  EXPECT_EQ(cache.cached("k")->second, 1000);  // fetched unchanged

  // A cancellation always reaches the caller, after stale.
  stale.reset();
  EXPECT_THROW(
      cache.value(
          "k", 60, [&](const std::string& old) { stale = old; }, []() -> std::string { throw CancellationError(); }),
      CancellationError);
  EXPECT_EQ(stale, "old");
}

TEST(AnswerCache, KeysUpdatePruneAndRemove) {
  Fixture f;
  auto cache = f.cache();
  cache.update("C", returning("c"));  // used 1000
  f.now = 8190;
  cache.value("A", 60, nullptr, returning("a"));
  f.now = 8195;
  cache.value("B", 60, nullptr, returning("b"));
  f.now = 8200;
  // At 8200 the last uses lie 5 (B), 10 (A) and 7200 (C) back, so a limit of 3600 leaves out C,
  // and the most recently used key comes first.
  EXPECT_EQ(cache.keys(3600), (std::vector<std::string>{"B", "A"}));

  // update keeps the key's last use.
  f.now = 9000;
  cache.update("A", returning("a2"));
  EXPECT_EQ(parseJSON(f.fileText())->at("A"), parseJSON(R"({"value":"a2","fetched":9000,"used":8190})"));

  cache.remove("B");
  // The huge limit lets in every remaining entry whatever its age, so only removal or pruning can
  // make a key disappear here.
  EXPECT_EQ(cache.keys(1e9), (std::vector<std::string>{"A", "C"}));
  // At 9000 both entries were last used some time ago, A 810 back and C 8000 back, so a limit of 0
  // drops them. The file stays, holding an empty object.
  cache.prune(0);
  EXPECT_TRUE(cache.keys(1e9).empty());
  EXPECT_EQ(f.fileText(), "{}");
}

TEST(AnswerCache, DamagedFilesLoadEmpty) {
  Fixture f;
  std::filesystem::create_directories(f.folder);
  // In turn: an entry without used, a value of the wrong type, text that is no JSON, and JSON that
  // is not an object. Each has to read as no entry rather than throw.
  for (const char* text :
       {R"({"k":{"value":"v","fetched":1}})", R"({"k":{"value":5,"fetched":1,"used":1}})", "not json", "[]"}) {
    SCOPED_TRACE(text);
    // The temporary stream closes at the end of the statement, so the text is on disk before the
    // cache is made.
    std::ofstream(f.folder + "/forecast.json") << text;
    auto cache = f.cache();
    EXPECT_FALSE(cache.cached("k").has_value());
  }
  // An unknown member does not spoil an entry, and its age is counted from fetched, 1000 - 1 =
  // 999, not from used.
  std::ofstream(f.folder + "/forecast.json") << R"({"k":{"value":"v","fetched":1,"used":2,"extra":0}})";
  EXPECT_EQ(f.cache().cached("k"), std::make_pair(std::string("v"), 999.0));
}

// Saved and loaded again at the same moment of a real clock, an entry is
// no older than it was: its times come back from the file exactly.
TEST(AnswerCache, AnEntryReloadedAtTheSameClockHasAgeZero) {
  Fixture f;
  for (const double now : {1027299646.6366861, 1718000000.1234567, 1.5e9 + 1e-6, 4102444799.999999}) {
    SCOPED_TRACE(now);
    f.now = now;
    // Two separate temporary caches are used so that the second can only know the entry from the
    // file. A time written with too few digits would come back slightly different and give an age
    // other than 0.
    f.cache().update("k", returning("v"));
    EXPECT_EQ(f.cache().cached("k"), std::make_pair(std::string("v"), 0.0));
  }
}

TEST(AnswerCache, WithoutAFolderItLivesInTheCachesFolderUnderThePluginsIdentifier) {
  sorvenix::testing::ScopedEnv env;
  env.set("XDG_CACHE_HOME", "/cache");
  struct Case {
    const char* identifier;
    std::string file;
  };
  // A missing or empty identifier, "..", and one containing slashes all fall back to the same
  // default folder. The slash in the cache's own name is kept and makes a subfolder.
  for (const Case& c : std::vector<Case>{{nullptr, "/cache/sorvenix-plugin/w/forecast.json"},
                                         {"com.example.weather", "/cache/com.example.weather/w/forecast.json"},
                                         {"", "/cache/sorvenix-plugin/w/forecast.json"},
                                         {"..", "/cache/sorvenix-plugin/w/forecast.json"},
                                         {"a/../../etc", "/cache/sorvenix-plugin/w/forecast.json"}}) {
    SCOPED_TRACE(c.identifier ? c.identifier : "(none)");
    env.set("APP_SANDBOX_CONTAINER_ID", c.identifier);
    EXPECT_EQ(AnswerCache<std::string>("w/forecast").file(), c.file);
  }
}

}  // namespace
}  // namespace sorvenix::kit
