/*
 * Checks how FileIndex turns path strings into entry ids. lookupDirs matches folder names by their
 * folded form, lookupPaths resolves the parent in that way and then matches the last name by its
 * canonical form, and children lists live entries by parent. Both look-ups return a map keyed by
 * the query text, and a path that is absent has no key. Fixed cases pin down single rules; a
 * randomised test then grows, tombstones and compacts an index and compares every answer with
 * BruteForce, which works from the entry arrays.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <mutex>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

#include "Platform/Text/Text.hpp"
#include "SorvenixCore/index/FileIndex.hpp"
#include "SorvenixCore/IndexFixtures.hpp"

namespace sorvenix::core {
namespace {

using testing::addEntry;
using testing::TreeBuilder;
using Found = std::unordered_map<std::string, std::int32_t>;

Found dirs(FileIndex& index, std::vector<std::string> paths) { return index.lookupDirs(paths); }
Found files(FileIndex& index, std::vector<std::string> paths) { return index.lookupPaths(paths); }

TEST(DirKey, IsSeededFnv1aOfTheLoweredName) {
  // Published FNV-1a vectors: below the root the key is the plain hash.
  EXPECT_EQ(nameTableHash(""), 0xcbf29ce484222325ull);
  EXPECT_EQ(nameTableHash("a"), 0xaf63dc4c8601ec8cull);
  EXPECT_EQ(nameTableHash("foobar"), 0x85944171f73967e8ull);
  EXPECT_EQ(FileIndex::dirKey(0, "foobar"), 0x85944171f73967e8ull);
  EXPECT_EQ(FileIndex::dirKey(0, "FooBar"), 0x85944171f73967e8ull);
  // The parent id goes into the starting value: 7 times the multiplier, then XOR with the FNV
  // offset basis. For parent 0 the product is zero and the plain basis remains, which is why keys
  // directly below the root equal the plain hash.
  std::uint64_t seed = 7ull * 0x9E3779B97F4A7C15ull ^ 0xCBF29CE484222325ull;
  for (char c : std::string("ab")) seed = (seed ^ static_cast<unsigned char>(c)) * 0x100000001B3ull;
  EXPECT_EQ(FileIndex::dirKey(7, "aB"), seed);
  EXPECT_NE(FileIndex::dirKey(-1, "a"), FileIndex::dirKey(0, "a"));
}

TEST(LookupDirs, ResolvesPathsBelowTheRoot) {
  struct Case {
    const char* root;
    const char* query;
    const char* expected;  // relative folder the query names; nullptr when absent
  };
  const Case cases[] = {
      {"/", "/", ""},
      {"/", "/Users", "Users"},
      {"/", "Users", "Users"},
      {"/", "/users/ANN", "Users/ann"},
      {"/", "//Users///ann/", "Users/ann"},
      {"/", "/Users/ann/notes.txt", nullptr},  // a file
      {"/", "/Users/bob", nullptr},
      {"/", "/Users/caf\xc3\xa9", "Users/Cafe\xcc\x81"},  // composed meets decomposed
      {"/", "/Users/CAF\xc3\x89", "Users/Cafe\xcc\x81"},
      {"/Volumes/Data", "/Volumes/Data", ""},
      {"/Volumes/Data", "/Volumes/Data/", ""},
      {"/Volumes/Data", "/Volumes/Data/x", "x"},
      {"/Volumes/Data", "/Volumes/Database", nullptr},
      {"/Volumes/Data", "/Volumes/Database/x", nullptr},
      {"/Volumes/Data", "/Volumes", nullptr},
      {"/Volumes/Data", "/volumes/data/x", nullptr},  // the root compares exactly
  };
  for (const Case& c : cases) {
    // The root is fixed at construction, so each case gets its own index, and no case can be
    // answered from what an earlier look-up left behind.
    FileIndex index(c.root);
    std::lock_guard guard(index.lock);
    TreeBuilder tree(index);
    for (const char* p : {"Users/", "Users/ann/", "Users/ann/notes.txt", "Users/Cafe\xcc\x81/", "x/"}) tree.add(p);
    const Found found = dirs(index, {c.query});
    if (c.expected == nullptr) {
      EXPECT_TRUE(found.empty()) << c.root << " " << c.query;
    } else {
      ASSERT_EQ(found.size(), 1u) << c.root << " " << c.query;
      // Results are keyed by the query as written, so "//Users///ann/" has to be fetched under
      // that same spelling.
      EXPECT_EQ(found.at(c.query), tree[c.expected]) << c.root << " " << c.query;
    }
  }
}

TEST(LookupDirs, TombstonedFoldersAndTheirReplacements) {
  FileIndex index("/");
  std::lock_guard guard(index.lock);
  TreeBuilder tree(index);
  const std::int32_t old = tree.add("p/q/");
  tree.add("p/gone/");
  EXPECT_EQ(dirs(index, {"/p/q"}).at("/p/q"), old);  // keys built with the old folder live
  index.markDeleted(std::vector<std::int32_t>{old, tree["p/gone"]}, true);
  // The look-up above ran while the old folder was live, so anything kept from it has to be
  // rejected now.
  EXPECT_TRUE(dirs(index, {"/p/q", "/p/gone"}).empty());
  // The new folder has the same parent and name as the tombstoned one and therefore the same
  // dirKey; the live entry has to win.
  const std::int32_t renewed = addEntry(index, tree["p"], "q", true);
  EXPECT_EQ(dirs(index, {"/p/q"}).at("/p/q"), renewed);
  EXPECT_TRUE(dirs(index, {"/p/gone"}).empty());
  // A folder appended below a tombstoned one names nothing that exists.
  addEntry(index, old, "stale", true);
  EXPECT_TRUE(dirs(index, {"/p/q/stale"}).empty());
}

TEST(LookupDirs, FoldedNamesakesGoToTheExactScan) {
  FileIndex index("/");
  std::lock_guard guard(index.lock);
  TreeBuilder tree(index);
  const std::int32_t upper = tree.add("Foo/");
  const std::int32_t lower = tree.add("foo/");
  tree.add("Foo/in-upper/");
  // Foo and foo lower to the same text under one parent, so their keys are equal. The lower id
  // answers for the bare folder, yet "/Foo/In-Lower" must still reach the child of foo, so
  // stopping at the first namesake would lose it.
  const std::int32_t inLower = tree.add("foo/in-lower/");
  for (int round = 0; round < 2; ++round) {  // the second round is served from the cache
    const Found found = dirs(index, {"/foo", "/FOO", "/foo/in-lower", "/Foo/In-Lower", "/foo/none"});
    EXPECT_EQ(found.at("/foo"), upper);
    EXPECT_EQ(found.at("/FOO"), upper);
    EXPECT_EQ(found.at("/foo/in-lower"), inLower);
    EXPECT_EQ(found.at("/Foo/In-Lower"), inLower);
    EXPECT_FALSE(found.contains("/foo/none"));
  }
  // A cached id is verified: once it is tombstoned the other namesake is found.
  index.markDeleted(std::vector<std::int32_t>{upper}, true);
  EXPECT_EQ(dirs(index, {"/foo"}).at("/foo"), lower);
}

TEST(LookupDirs, IncrementalAndBulkKeyingAgree) {
  // Folders appended after the keys were first built: 20,000 go in one by
  // one, 20,001 take the sorted merge; four rounds of 20,000 pass the
  // 65,536-key merge of the incremental path.
  for (const int perRound : {20'000, 20'001}) {
    // Four rounds of 20,000 reach 80,000 folders, past the 65,536 mark, while the sorted merge
    // needs a single round.
    const int rounds = perRound == 20'000 ? 4 : 1;
    FileIndex index("/");
    std::lock_guard guard(index.lock);
    const std::int32_t top = addEntry(index, 0, "top", true);
    EXPECT_EQ(dirs(index, {"/top"}).at("/top"), top);
    std::vector<std::string> paths;
    std::vector<std::int32_t> ids;
    for (int r = 0; r < rounds; ++r) {
      NameBatch batch;
      for (int i = 0; i < perRound; ++i) batch.add("d" + std::to_string(r) + "-" + std::to_string(i), true, false);
      const std::int32_t first = index.append(batch, top);
      // Sampling i = 0, 997, up to 19,940 gives 21 queries a round. The lists are not cleared, so
      // later rounds ask for the earlier folders again, and the capital D makes each query depend
      // on folding.
      for (int i = 0; i < perRound; i += 997) {
        paths.push_back("/top/D" + std::to_string(r) + "-" + std::to_string(i));
        ids.push_back(first + i);
      }
      const Found found = index.lookupDirs(paths);
      ASSERT_EQ(found.size(), paths.size()) << perRound;
      for (std::size_t k = 0; k < paths.size(); ++k) EXPECT_EQ(found.at(paths[k]), ids[k]) << paths[k];
    }
  }
}

TEST(LookupDirs, CompactionRenumbersWhatLookupsReturn) {
  FileIndex index("/");
  std::lock_guard guard(index.lock);
  TreeBuilder tree(index);
  tree.add("a/");
  tree.add("Dup/");
  tree.add("dup/");  // makes a cached exact-scan result
  const std::int32_t keep = tree.add("k/x/");
  const Found before = dirs(index, {"/k/x", "/dup"});
  EXPECT_EQ(before.at("/k/x"), keep);
  // Both removed folders come before the others, so the survivors get new ids and a result cached
  // earlier would name the wrong entry.
  index.markDeleted(std::vector<std::int32_t>{tree["a"], tree["Dup"]}, true);
  index.compact();
  const Found after = dirs(index, {"/k/x", "/dup", "/a"});
  ASSERT_TRUE(after.contains("/k/x"));
  // The ids have changed, so the check goes through the path rather than comparing with keep.
  EXPECT_EQ(index.path(after.at("/k/x")), "/k/x");
  EXPECT_EQ(index.path(after.at("/dup")), "/dup");
  EXPECT_FALSE(after.contains("/a"));
}

TEST(LookupPaths, ResolvesFilesAndFoldersByExactName) {
  FileIndex index("/");
  std::lock_guard guard(index.lock);
  TreeBuilder tree(index);
  const std::int32_t notes = tree.add("Users/ann/notes.txt");
  const std::int32_t ann = tree["Users/ann"];
  const std::int32_t decomposed = tree.add("Users/ann/Cafe\xcc\x81");
  const std::int32_t bad = tree.add("Users/ann/x\xff");
  const std::int32_t gone = tree.add("Users/ann/gone");
  index.markDeleted(std::vector<std::int32_t>{gone}, true);
  const Found found =
      files(index, {"/Users/ann/notes.txt", "/users/ANN/notes.txt", "/Users/ann/NOTES.txt", "/Users/ann", "/Users/ann/",
                    "/", "Users", "/Users/ann/Caf\xc3\xa9", "/Users/ann/x\xff", "/Users/ann/x\xfe", "/Users/ann/gone"});
  EXPECT_EQ(found.at("/Users/ann/notes.txt"), notes);
  EXPECT_EQ(found.at("/users/ANN/notes.txt"), notes);  // the parent folds, the name does not
  EXPECT_FALSE(found.contains("/Users/ann/NOTES.txt"));
  EXPECT_EQ(found.at("/Users/ann"), ann);
  EXPECT_EQ(found.at("/Users/ann/"), ann);
  // The root has no name inside a parent, so lookupPaths leaves it out, although lookupDirs does
  // answer "/".
  EXPECT_FALSE(found.contains("/"));
  EXPECT_FALSE(found.contains("Users"));                      // no parent
  EXPECT_EQ(found.at("/Users/ann/Caf\xc3\xa9"), decomposed);  // canonically equivalent
  EXPECT_EQ(found.at("/Users/ann/x\xff"), bad);
  // Undecodable names compare byte for byte: U+FFFD does not make them equal.
  EXPECT_FALSE(found.contains("/Users/ann/x\xfe"));
  EXPECT_FALSE(found.contains("/Users/ann/gone"));

  // Same name twice in one folder: the later entry wins.
  const std::int32_t twin = addEntry(index, ann, "notes.txt", false);
  EXPECT_EQ(files(index, {"/Users/ann/notes.txt"}).at("/Users/ann/notes.txt"), twin);
}

TEST(Children, ListsLiveChildrenInIdOrder) {
  FileIndex index("/");
  std::lock_guard guard(index.lock);
  TreeBuilder tree(index);
  const std::int32_t a = tree.add("a/");
  const std::int32_t a1 = tree.add("a/1");
  const std::int32_t b = tree.add("b/");
  const std::int32_t a2 = tree.add("a/2/");
  const std::int32_t a3 = tree.add("a/3");
  const std::int32_t empty = tree.add("e/");
  tree.add("b/dead");
  // b stays live but loses its only child, which gives a live folder with nothing live in it.
  index.markDeleted(std::vector<std::int32_t>{b}, false);
  index.markDeleted(std::vector<std::int32_t>{a3}, true);

  EXPECT_TRUE(index.children(std::vector<std::int32_t>{}).empty());
  // a is listed twice but must come back once with its children not repeated. b and empty have no
  // live children and get no key, so the map has one element.
  const auto kids = index.children(std::vector<std::int32_t>{b, a, empty, a});
  EXPECT_EQ(kids.size(), 1u);
  EXPECT_EQ(kids.at(a), (std::vector<std::int32_t>{a1, a2}));
  const auto fromRoot = index.children(std::vector<std::int32_t>{0});
  EXPECT_EQ(fromRoot.at(0), (std::vector<std::int32_t>{a, b, empty}));
}

// ---- randomised comparison with a brute-force path map ----

// The folded, A-Z-lowered name of an entry, as the keys compare it.
std::string loweredFolded(const FileIndex& index, std::int32_t id) {
  std::string s(index.internedFoldedName(index.nameId[id]));
  for (char& c : s) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  }
  return s;
}

// Valid names are compared in NFC, so a letter followed by a combining accent equals the composed
// letter. Invalid bytes are returned unchanged, which keeps "x\xff" and "x\xfe" apart.
std::string canonical(std::string_view name) {
  return platform::text::isValidUTF8(name) ? platform::text::nfc(name) : std::string(name);
}

// Gives reference answers for lookupDirs and lookupPaths. The folder map is a snapshot taken at
// construction, while file reads the index arrays directly, so a new object is needed after each
// append, deletion or compaction; an old one would mix outdated folder ids with current entries.
class BruteForce {
 public:
  explicit BruteForce(const FileIndex& index) : index_(index) {
    for (std::int32_t e = 0; e < index.count(); ++e) {
      if (!alive(e)) continue;
      if (index.isDir(e)) folderByKey_.try_emplace(foldedChain(e), e);  // lowest id first
    }
  }

  // Removes the root prefix and builds from the rest the same key that foldedChain builds for an
  // entry. The prefix must end at a slash or at the end of the path, so with root "/srv/data" the
  // query "/srv/datax" finds nothing.
  std::optional<std::int32_t> dir(const std::string& path) const {
    std::string relative;
    if (index_.root == "/") {
      relative = path;
    } else if (path == index_.root || path.starts_with(index_.root + "/")) {
      relative = path.substr(index_.root.size());
    } else {
      return std::nullopt;
    }
    std::string key;
    std::size_t i = 0;
    while (i < relative.size()) {
      std::size_t j = relative.find('/', i);
      if (j == std::string::npos) j = relative.size();
      // Empty components are skipped, so "//a///b/" gives \x01a\x01b and a path of slashes alone
      // gives the empty key, which is the root's chain. The \x01 keeps names apart: without it
      // "ab/c" and "a/bc" would share a key.
      if (j > i) key += "\x01" + FileIndex::fold(relative.substr(i, j - i));
      i = j + 1;
    }
    auto it = folderByKey_.find(key);
    if (it == folderByKey_.end()) return std::nullopt;
    return it->second;
  }

  // Strips trailing slashes, resolves the parent through dir, then scans for a live entry with the
  // wanted name. The parent part therefore ignores case, but the last name does not.
  std::optional<std::int32_t> file(const std::string& path) const {
    std::string trimmed = path;
    while (trimmed.size() > 1 && trimmed.back() == '/') trimmed.pop_back();
    const std::size_t slash = trimmed.rfind('/');
    if (slash == std::string::npos || trimmed == "/") return std::nullopt;
    std::string parentPath = trimmed.substr(0, slash);
    while (parentPath.size() > 1 && parentPath.back() == '/') parentPath.pop_back();
    // For "/a" the cut leaves an empty parent, which stands for "/". Under another root that
    // parent lies outside the index, and dir returns nothing.
    if (parentPath.empty()) parentPath = "/";
    const auto parent = dir(parentPath);
    if (!parent) return std::nullopt;
    const std::string want = canonical(trimmed.substr(slash + 1));
    std::optional<std::int32_t> found;
    // Children have higher ids than their parent, so the scan can start right after it. It runs to
    // the end without stopping, because among equal names the highest id counts here, unlike the
    // lowest one for folders.
    for (std::int32_t e = *parent + 1; e < index_.count(); ++e) {
      if (index_.parent[e] == *parent && !(index_.flags[e] & FileIndex::deletedFlag) &&
          canonical(index_.nameBytes(e)) == want) {
        found = e;  // the last one wins
      }
    }
    return found;
  }

 private:
  // The whole chain has to be checked, since an entry appended below a tombstoned folder carries
  // no deleted flag of its own.
  bool alive(std::int32_t e) const {
    for (std::int32_t cur = e; cur > 0; cur = index_.parent[cur]) {
      if (index_.flags[cur] & FileIndex::deletedFlag) return false;
    }
    return true;
  }
  // Names are collected from the entry upwards and joined in reverse, so the key reads from the
  // top down as in dir: Users/Ann gives \x01users\x01ann.
  std::string foldedChain(std::int32_t e) const {
    std::vector<std::string> parts;
    for (std::int32_t cur = e; cur > 0; cur = index_.parent[cur]) parts.push_back(loweredFolded(index_, cur));
    std::string key;
    for (auto it = parts.rbegin(); it != parts.rend(); ++it) key += "\x01" + *it;
    return key;
  }

  const FileIndex& index_;
  std::map<std::string, std::int32_t> folderByKey_;
};

TEST(PathLookupRandomised, AgreesWithBruteForce) {
  // Several names are meant to collide: "a" with "A", the composed with the decomposed accent, and
  // the two spellings of \xc3\x85r. "\xff" is not valid UTF-8, so it takes the byte-for-byte
  // route. With only eleven names, repeats within a folder are common.
  const std::vector<std::string> alphabet{
      "a", "A", "b", "caf\xc3\xa9", "CAFE\xcc\x81", "x y", "\xff", "\xc3\x85r", "\xc3\xa5r", "Straße", "n1"};
  for (const std::string root : {"/", "/srv/data"}) {
    // The seed is the root's length, 1 or 9, so the generator yields the same sequence on every
    // run.
    std::mt19937 random(root.size());
    FileIndex index(root);
    std::lock_guard guard(index.lock);
    std::vector<std::int32_t> folders{0};

    // Each listing appends one to five entries below a random known folder, about two in three of
    // them folders. New folders join the pool, so the tree gets deeper. Tombstoned ones are not
    // taken out, which is how later entries land below them.
    auto grow = [&](int listings) {
      for (int l = 0; l < listings; ++l) {
        const std::int32_t parent = folders[random() % folders.size()];
        NameBatch batch;
        const int n = 1 + static_cast<int>(random() % 5);
        for (int k = 0; k < n; ++k) batch.add(alphabet[random() % alphabet.size()], random() % 3 != 0, false);
        const std::int32_t first = index.append(batch, parent);
        for (int k = 0; k < n; ++k) {
          if (batch.isDir[k]) folders.push_back(first + k);
        }
      }
    };
    // Asks for the path of every entry, live or not, plus variants in capitals or with a trailing
    // slash, 200 random paths that may not exist, the root, and the root with an "x" added.
    auto queries = [&]() {
      std::vector<std::string> out;
      for (std::int32_t e = 1; e < index.count(); ++e) {
        std::string p = index.path(e);
        out.push_back(p);
        if (e % 3 == 0) {
          std::string upper = p;
          for (char& c : upper) {
            if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
          }
          // The root compares exactly, so its original spelling is put back: "/SRV/DATA/A" becomes
          // "/srv/data/A". For "/" capitals change nothing and the path is used as it is.
          out.push_back(upper.substr(0, root.size()) == root ? upper : root + upper.substr(root.size()));
        }
        if (e % 5 == 0) out.push_back(p + "/");
      }
      for (int k = 0; k < 200; ++k) {
        // Each component brings its own slash, so the prefix is empty for the root "/"; otherwise
        // these paths would start with two slashes.
        std::string p = root == "/" ? "" : root;
        const int depth = 1 + static_cast<int>(random() % 4);
        for (int d = 0; d < depth; ++d) p += "/" + alphabet[random() % alphabet.size()];
        out.push_back(p);
      }
      out.push_back(root);
      out.push_back(root + "x");
      return out;
    };
    // BruteForce is rebuilt on every call because the index has changed since the last phase. A
    // query missing from a result map is turned into nullopt, so finding too much fails just like
    // finding too little.
    auto check = [&](const char* phase) {
      const std::vector<std::string> paths = queries();
      const Found gotDirs = index.lookupDirs(paths);
      const Found gotFiles = index.lookupPaths(paths);
      const BruteForce brute(index);
      for (const std::string& p : paths) {
        const auto d = brute.dir(p);
        const auto f = brute.file(p);
        EXPECT_EQ(gotDirs.contains(p) ? std::optional(gotDirs.at(p)) : std::nullopt, d) << phase << " dirs " << p;
        EXPECT_EQ(gotFiles.contains(p) ? std::optional(gotFiles.at(p)) : std::nullopt, f) << phase << " paths " << p;
      }
    };

    grow(300);
    {
      // The first few small look-ups pass over the entries instead of
      // keying every folder; they answer as the keys do.
      const std::vector<std::string> early = queries();
      const BruteForce brute(index);
      // Takes at most 4 * 64 = 256 queries in groups of 64, which keeps every call small; the last
      // group may be shorter.
      for (std::size_t at = 0; at < std::min<std::size_t>(early.size(), 4 * 64); at += 64) {
        const std::vector<std::string> some(early.begin() + at, early.begin() + std::min(early.size(), at + 64));
        const Found got = index.lookupDirs(some);
        for (const std::string& p : some) {
          EXPECT_EQ(got.contains(p) ? std::optional(got.at(p)) : std::nullopt, brute.dir(p)) << "early " << p;
        }
      }
    }
    check("built");
    grow(100);
    check("grown");
    std::vector<std::int32_t> doomed;
    // The draw covers 1 to count - 1, so the root is never chosen. An id may come up twice, which
    // markDeleted has to accept.
    for (int k = 0; k < 40; ++k) doomed.push_back(1 + static_cast<std::int32_t>(random() % (index.count() - 1)));
    index.markDeleted(doomed, true);
    grow(100);  // also below tombstoned folders
    check("tombstoned");
    index.compact();
    // Compaction renumbers the entries, so the collected folder ids no longer fit; grow would use
    // wrong parents unless the pool were rebuilt from the index.
    folders.clear();
    for (std::int32_t e = 0; e < index.count(); ++e) {
      if (index.isDir(e)) folders.push_back(e);
    }
    check("compacted");
    grow(100);
    check("grown after compaction");
  }
}

}  // namespace
}  // namespace sorvenix::core
