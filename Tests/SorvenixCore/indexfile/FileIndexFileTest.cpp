/*
 * Tests writing an index to disk and reading it back. FileImage builds files byte by byte without
 * the index's own writer, so a mistake made alike in saving and loading would still show;
 * sampleIndex builds an index through its normal operations for the round trips. The loader should
 * return null for a file whose core sections contradict each other, and load without the name
 * order if just the optional last sections are bad. The remaining tests cover saving: a failed
 * save must leave the old file as it was, and temporaries of dead writers are cleared away. Saving
 * needs the index lock, so each save is made under it.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <system_error>
#include <vector>

#include "SorvenixCore/index/FileIndex.hpp"
#include "Support/TemporaryFolder.hpp"

namespace sorvenix::core {
namespace {

using sorvenix::testing::TemporaryFolder;

// A file that cannot be opened reads as an empty string, so a missing file shows up as a failed
// comparison.
std::string readBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The stream is a temporary that closes at the end of the statement, so the bytes are written out
// before anyone reads the file.
void writeBytes(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc)
      .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Sorted because the file system lists names in no particular order.
std::vector<std::string> folderContents(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(folder)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// An index file written by hand, section by section, independently of the
// index's own writer. The default is a small sound index:
//   0 "/r" (root)   1 "a" folder   2 "É" file (folded "é")   3 "b" file, tombstoned
struct FileImage {
  // The length is given because the literal contains 0 bytes; without it the string would end
  // after the fourth character.
  std::string magic = std::string("SOR3\0\0\0\0", 8);
  std::uint64_t lastEventId = 77;
  std::string root = "/r";
  // Ten bytes: "/r" and its terminator take 3, "a" 2, "É" 3 and "b" 2. This gives the starts 0, 3,
  // 5 and 8 in the next field.
  std::string names = std::string("/r\0a\0\xc3\x89\0b\0", 10);
  std::vector<std::uint32_t> nameStart = {0, 3, 5, 8};
  // The 4 marks name 2 as having a stored folded form; the same bit appears in the flags of the
  // entry that uses it.
  std::vector<std::uint8_t> nameFlags = {0, 0, 4, 0};
  std::vector<std::uint32_t> nameId = {0, 1, 2, 3};
  std::vector<std::int32_t> parent = {-1, 0, 1, 1};
  // Bit 1 is a folder, 2 a tombstone and 4 a stored folded form, so the last entry is a deleted
  // file.
  std::vector<std::uint8_t> flags = {1, 1, 4, 2};
  std::string folded = "\xc3\xa9";
  std::vector<std::int32_t> keys = {2};
  // One value packs both numbers, the offset in the upper 32 bits and the length in the lower 32.
  // A plain 2 thus means the two bytes at the pool's start.
  std::vector<std::uint64_t> values = {2};  // offset 0, length 2
  std::string historyId = "uuid-1";
  // The name order and the mark after it are optional: leaving them unset ends the file after
  // section 11.
  std::optional<std::vector<std::uint32_t>> nameRank = std::vector<std::uint32_t>{3, 0, 2, 1};
  std::optional<std::vector<std::uint32_t>> mark = std::vector<std::uint32_t>{4};
  std::string trailing;
  // Changes the count that is written but not the data behind it, which is how a lying count is
  // made.
  std::map<int, std::int64_t> countOverride;  // section number (1-13) -> count written instead

  // Writes the magic and the event id, 16 bytes together, then the sections in fixed order, each
  // as an 8-byte count of elements followed by the elements. The order of the calls below is the
  // file format, and numbers are written in the machine's own byte order.
  std::string encode() const {
    std::string out = magic;
    out.append(reinterpret_cast<const char*>(&lastEventId), 8);
    int number = 0;
    auto section = [&](const void* data, std::size_t count, std::size_t width) {
      ++number;
      std::int64_t n = static_cast<std::int64_t>(count);
      if (auto it = countOverride.find(number); it != countOverride.end()) n = it->second;
      out.append(reinterpret_cast<const char*>(&n), 8);
      out.append(static_cast<const char*>(data), count * width);
    };
    section(root.data(), root.size(), 1);
    section(names.data(), names.size(), 1);
    section(nameStart.data(), nameStart.size(), 4);
    section(nameFlags.data(), nameFlags.size(), 1);
    section(nameId.data(), nameId.size(), 4);
    section(parent.data(), parent.size(), 4);
    section(flags.data(), flags.size(), 1);
    section(folded.data(), folded.size(), 1);
    section(keys.data(), keys.size(), 4);
    section(values.data(), values.size(), 8);
    section(historyId.data(), historyId.size(), 1);
    // A skipped section does not use up a number. Writing the mark without the ranks would
    // therefore put it in the place of section 12.
    if (nameRank) section(nameRank->data(), nameRank->size(), 4);
    if (mark) section(mark->data(), mark->size(), 4);
    return out + trailing;
  }
};

// Returns null when the loader rejects the bytes. Each call overwrites the same file in the test's
// folder.
std::unique_ptr<FileIndex> loadBytes(const TemporaryFolder& tmp, const std::string& bytes) {
  const std::string path = tmp / "index.bin";
  writeBytes(path, bytes);
  return FileIndex::load(path);
}

std::string saveToBytes(const FileIndex& index, const std::string& path) {
  std::lock_guard lock(index.lock);
  index.save(path);
  return readBytes(path);
}

TEST(FileIndexFile, HandWrittenFileLoadsAndSavesBackToTheSameBytes) {
  TemporaryFolder tmp;
  const FileImage image;
  auto index = loadBytes(tmp, image.encode());
  ASSERT_NE(index, nullptr);
  std::lock_guard lock(index->lock);
  EXPECT_EQ(index->root, "/r");
  EXPECT_EQ(index->lastEventId, 77u);
  EXPECT_EQ(index->historyId, "uuid-1");
  EXPECT_EQ(index->count(), 4);
  EXPECT_EQ(index->nameCount(), 4);
  // No section stores this number, so the loader must have counted the tombstones in the flags.
  EXPECT_EQ(index->deletedCount, 1);
  EXPECT_EQ(index->path(2), "/r/a/\xc3\x89");
  EXPECT_EQ(index->foldedName(2), "\xc3\xa9");
  EXPECT_EQ(index->rankedNames, 4);
  EXPECT_EQ(std::vector<std::uint32_t>(index->nameRank.begin(), index->nameRank.end()),
            (std::vector<std::uint32_t>{3, 0, 2, 1}));
  // The name table is rebuilt on first use: known names keep their ids.
  EXPECT_EQ(index->intern("b"), 3u);
  // The deleted entry's name is still known, so "b" keeps id 3 and the next free id is 4.
  EXPECT_EQ(index->intern("new"), 4u);

  // A second load, because interning "new" has changed the first index and its bytes would no
  // longer match.
  auto again = loadBytes(tmp, image.encode());
  std::lock_guard lockAgain(again->lock);
  again->save(tmp / "resaved.bin");
  EXPECT_EQ(readBytes(tmp / "resaved.bin"), image.encode());
}

// Starts from the sound image each time and breaks one thing. Damage to sections 1 to 11 costs the
// whole file, while damage to the order in sections 12 and 13 costs just the order.
TEST(FileIndexFile, DamagedFiles) {
  enum Outcome { rejected, loads, loadsWithoutOrder };
  struct Row {
    const char* what;
    std::function<void(FileImage&)> damage;
    Outcome outcome;
  };
  // Chosen to break careless size arithmetic. Half of it times a width of 4 is 2^64 - 4, which
  // wraps to -4 in 64 bits, so a check that multiplies first would accept the section.
  constexpr std::int64_t huge = std::numeric_limits<std::int64_t>::max();
  const Row rows[] = {
      {"sound", [](FileImage&) {}, loads},
      {"bad magic", [](FileImage& f) { f.magic[3] = '2'; }, rejected},
      {"bytes 4 to 7 set", [](FileImage& f) { f.magic[5] = 9; }, loads},
      {"negative count", [](FileImage& f) { f.countOverride[1] = -1; }, rejected},
      {"count past the end", [](FileImage& f) { f.countOverride[1] = 1000000; }, rejected},
      {"count times width overflows", [](FileImage& f) { f.countOverride[3] = huge / 2; }, rejected},
      {"largest count", [](FileImage& f) { f.countOverride[10] = huge; }, rejected},
      {"keys and values differ", [](FileImage& f) { f.values.push_back(0); }, rejected},
      {"repeated key",
       [](FileImage& f) {
         // Two folded forms for the same name would leave it open which one applies.
         f.keys = {2, 2};
         f.values = {2, 2};
       },
       rejected},
      {"key not a name", [](FileImage& f) { f.keys = {4}; }, rejected},
      {"negative key", [](FileImage& f) { f.keys = {-1}; }, rejected},
      {"keys out of order",
       [](FileImage& f) {
         // Keys need not be sorted, and two names may point at the same folded bytes; repetition
         // is what gets a file rejected.
         f.keys = {3, 2};
         f.values = {2, 2};
       },
       loads},
      {"folded form past its pool", [](FileImage& f) { f.values = {3}; }, rejected},
      {"folded offset past its pool", [](FileImage& f) { f.values = {(1ull << 32) | 2}; }, rejected},
      {"no names",
       [](FileImage& f) {
         // Both arrays are emptied together so that their lengths still agree and the missing
         // names are the reason for the rejection. The row without entries does the same with its
         // three arrays.
         f.nameStart.clear();
         f.nameFlags.clear();
       },
       rejected},
      {"nameFlags short", [](FileImage& f) { f.nameFlags.pop_back(); }, rejected},
      {"no entries",
       [](FileImage& f) {
         f.nameId.clear();
         f.parent.clear();
         f.flags.clear();
       },
       rejected},
      {"parent short", [](FileImage& f) { f.parent.pop_back(); }, rejected},
      {"flags long", [](FileImage& f) { f.flags.push_back(0); }, rejected},
      {"name start at the pool's end", [](FileImage& f) { f.nameStart[3] = 10; }, rejected},
      {"name id equal to the name count", [](FileImage& f) { f.nameId[3] = 4; }, rejected},
      {"root has a parent", [](FileImage& f) { f.parent[0] = 0; }, rejected},
      {"parent after its child", [](FileImage& f) { f.parent[2] = 3; }, rejected},
      {"parent is itself", [](FileImage& f) { f.parent[1] = 1; }, rejected},
      {"negative parent", [](FileImage& f) { f.parent[3] = -1; }, rejected},
      {"name starts out of order",
       [](FileImage& f) {
         // Every start still lies in the pool and no name id is wrong; the order alone gives it
         // away, since a name ends where the next one starts.
         f.nameStart = {0, 5, 3, 8};
       },
       rejected},
      {"first name not at 0", [](FileImage& f) { f.nameStart[0] = 1; }, rejected},
      {"name without its 0 byte", [](FileImage& f) { f.names[9] = 'x'; }, rejected},
      {"0 byte inside a name", [](FileImage& f) { f.names[1] = 0; }, rejected},
      {"boost bits",
       [](FileImage& f) {
         // The sound flags with 8, the boost bit, added to all but the root. The file loads, and
         // the loop below checks that the bit is gone.
         f.flags = {1, 9, 12, 10};
       },
       loads},
      {"ends after section 11",
       [](FileImage& f) {
         f.nameRank.reset();
         f.mark.reset();
       },
       loadsWithoutOrder},
      {"ends inside section 12",
       [](FileImage& f) {
         // Claims five ranks where four follow and the file ends. In an earlier section the same
         // mistake would reject the file.
         f.mark.reset();
         f.countOverride[12] = 5;
       },
       loadsWithoutOrder},
      {"mark 3", [](FileImage& f) { f.mark = {{3}}; }, loadsWithoutOrder},
      {"mark of two elements",
       [](FileImage& f) {
         // The section must hold exactly one element; a right value followed by another is not
         // accepted.
         f.mark = {{4, 4}};
       },
       loadsWithoutOrder},
      {"more ranks than names",
       [](FileImage& f) {
         f.nameRank = {{0, 1, 2, 3, 4}};
       },
       loadsWithoutOrder},
      {"rank not below the ranked count",
       [](FileImage& f) {
         // Four ranks must lie between 0 and 3, so a 4 would point past the end of the order.
         f.nameRank = {{0, 1, 2, 4}};
       },
       loadsWithoutOrder},
      {"fewer ranks than names",
       [](FileImage& f) {
         // A shorter order is fine: the first two names are ranked, their ranks lie below 2, and
         // rankedNames becomes 2.
         f.nameRank = {{1, 0}};
       },
       loads},
      {"bytes after section 13", [](FileImage& f) { f.trailing = "more"; }, loads},
  };
  TemporaryFolder tmp;
  for (const Row& r : rows) {
    FileImage image;
    r.damage(image);
    auto index = loadBytes(tmp, image.encode());
    if (r.outcome == rejected) {
      EXPECT_EQ(index, nullptr) << r.what;
      continue;
    }
    ASSERT_NE(index, nullptr) << r.what;
    std::lock_guard lock(index->lock);
    const std::size_t ranks = image.nameRank ? image.nameRank->size() : 0;
    // If the order was dropped, the count of ranked names must be 0, so that nothing reads ranks
    // that were not accepted.
    EXPECT_EQ(index->rankedNames, r.outcome == loads ? static_cast<std::int64_t>(ranks) : 0) << r.what;
    for (std::uint8_t f : index->flags) EXPECT_EQ(f & FileIndex::boostFlag, 0) << r.what;
    EXPECT_EQ(index->deletedCount, 1) << r.what;
  }

  const std::string sound = FileImage().encode();
  // One byte short of the 16 that the magic and the event id take.
  EXPECT_EQ(loadBytes(tmp, sound.substr(0, 15)), nullptr);
  EXPECT_EQ(loadBytes(tmp, ""), nullptr);
  EXPECT_EQ(FileIndex::load(tmp / "missing"), nullptr);
  EXPECT_EQ(FileIndex::load(tmp.path()), nullptr);  // a folder
}

// An index with folders, files, folded forms, tombstones, boosts and a name
// order, built through the index's own operations.
std::unique_ptr<FileIndex> sampleIndex(int folders) {
  auto index = std::make_unique<FileIndex>("/data/\xff root");
  std::lock_guard lock(index->lock);
  index->lastEventId = 0x1122334455667788ull;
  index->historyId = "5f1c-volume";
  NameBatch batch;
  std::vector<std::int32_t> dirs = {0};
  for (int i = 0; i < folders; ++i) {
    batch.reset();
    batch.add("Folder " + std::to_string(i), true, false);
    batch.add("\xc3\x89t\xc3\xa9 " + std::to_string(i % 7), false, false);  // "Été": folded form
    batch.add("readme.md", false, false);
    batch.add("caf\xe9", false, false);  // not UTF-8
    // At round i the list holds i + 1 folders, so the remainder is i itself and each folder lands
    // inside the one before. The result is a single deep chain, "Folder 1" in "Folder 0" and so
    // on.
    const std::int32_t first = index->append(batch, dirs[static_cast<std::size_t>(i) % dirs.size()]);
    dirs.push_back(first);
  }
  // With three or more folders this is "Folder 2", entry 9. The chain makes every later folder lie
  // below it, so they are tombstoned too. With one folder it is that folder.
  const std::int32_t gone = dirs[std::min<std::size_t>(3, dirs.size() - 1)];
  index->markDeleted(std::span<const std::int32_t>(&gone, 1), true);
  index->setBoost({{2, 2.5}, {6, 1.0}, {9, 3.0}});  // 9 is tombstoned: skipped
  // Filled by hand with the reverse of the name ids: with four names, the ranks are 3, 2, 1, 0. An
  // order that was lost or replaced by the plain id order would not compare equal.
  index->nameRank = Buffer<std::uint32_t>::zeroed(index->nameCount());
  for (std::int64_t i = 0; i < index->nameRank.count(); ++i) {
    index->nameRank[i] = static_cast<std::uint32_t>(index->nameRank.count() - 1 - i);
  }
  // Has to be set along with the ranks, as it says how many of them count.
  index->rankedNames = index->nameCount();
  return index;
}

TEST(FileIndexFile, SaveThenLoadGivesTheSameIndex) {
  TemporaryFolder tmp;
  auto index = sampleIndex(60);
  const std::string path = tmp / "new/folders/index.bin";  // created on the way
  const std::string bytes = saveToBytes(*index, path);
  // Nothing but the finished file may remain, so the temporary it was written to is gone.
  EXPECT_EQ(folderContents(tmp / "new/folders"), std::vector<std::string>{"index.bin"});

  auto loaded = FileIndex::load(path);
  ASSERT_NE(loaded, nullptr);
  std::lock_guard lockA(index->lock);
  std::lock_guard lockB(loaded->lock);
  // Compares element by element and includes the lengths, so a shorter array does not pass as
  // equal.
  auto same = [](const auto& a, const auto& b) { return std::equal(a.begin(), a.end(), b.begin(), b.end()); };
  EXPECT_EQ(loaded->root, index->root);
  EXPECT_EQ(loaded->lastEventId, index->lastEventId);
  EXPECT_EQ(loaded->historyId, index->historyId);
  EXPECT_TRUE(same(loaded->names, index->names));
  EXPECT_TRUE(same(loaded->nameStart, index->nameStart));
  EXPECT_TRUE(same(loaded->nameFlags, index->nameFlags));
  EXPECT_TRUE(same(loaded->nameId, index->nameId));
  EXPECT_TRUE(same(loaded->parent, index->parent));
  EXPECT_EQ(loaded->unicodeFolded, index->unicodeFolded);
  EXPECT_TRUE(loaded->unicodeFoldedAt == index->unicodeFoldedAt);
  EXPECT_FALSE(index->unicodeFoldedAt.empty());
  EXPECT_TRUE(std::ranges::equal(loaded->nameRank, index->nameRank));
  EXPECT_EQ(loaded->rankedNames, index->rankedNames);
  EXPECT_EQ(loaded->deletedCount, index->deletedCount);
  EXPECT_GT(loaded->deletedCount, 0);
  // Flags come back without the boost bit, and no boost table.
  ASSERT_EQ(loaded->flags.count(), index->flags.count());
  int boosted = 0;
  for (std::int64_t i = 0; i < index->flags.count(); ++i) {
    boosted += (index->flags[i] & FileIndex::boostFlag) != 0;
    // The saved bytes do contain the boost bits, and it is the loader that clears them. Boosts
    // belong to the running index; a bit without its table entry would be out of step.
    EXPECT_EQ(loaded->flags[i], index->flags[i] & ~FileIndex::boostFlag) << i;
  }
  // Entries 2 and 6. The tombstoned entry 9 was refused, and the check also shows that the loop
  // above had bits to compare.
  EXPECT_EQ(boosted, 2);
  EXPECT_TRUE(loaded->boost.empty());
  for (std::int32_t id = 0; id < index->count(); ++id) EXPECT_EQ(loaded->path(id), index->path(id));

  // Saving twice gives the same bytes; so does saving the loaded index, once
  // the original has no boosts either.
  index->save(path);
  EXPECT_EQ(readBytes(path), bytes);
  index->setBoost({});
  index->save(path);
  loaded->save(tmp / "again.bin");
  EXPECT_EQ(readBytes(tmp / "again.bin"), readBytes(path));
  // Clearing the boosts must change the file; otherwise the equality above would say nothing about
  // them.
  EXPECT_NE(readBytes(path), bytes);
}

// A file whose large sections each take several read pieces: damage where
// two pieces meet is found as surely as inside one.
TEST(FileIndexFile, DamageWherePiecesMeet) {
  // Four bytes each make 2,400,000, past the 2,097,152 of one piece, so the offsets, ids and
  // parents all span two pieces.
  constexpr std::uint32_t names = 600'000;  // offsets and ids fill more than one 2 MiB piece
  constexpr std::size_t poolSeam = std::size_t{2} << 20;
  // The seam as an index into 4-byte elements: element 524,288 is the first of the second piece.
  constexpr std::size_t offsetSeam = poolSeam / 4;
  FileImage large;
  large.names = std::string("/r\0", 3);
  large.nameStart = {0};
  large.nameFlags = {0};
  large.nameId = {0};
  large.parent = {-1};
  large.flags = {1};
  std::int64_t folders = 1;
  std::int64_t deleted = 0;
  for (std::uint32_t i = 1; i < names; ++i) {
    large.nameStart.push_back(static_cast<std::uint32_t>(large.names.size()));
    large.names += "name " + std::to_string(i);
    large.names += '\0';
    large.nameFlags.push_back(0);
    large.nameId.push_back(i);
    // Groups of three: entry 4 is a folder in the root, and 5 and 6 lie in it. Parents thus come
    // before their children, as the loader demands.
    large.parent.push_back(i % 3 == 1 ? 0 : static_cast<std::int32_t>(i - (i % 3 == 2 ? 1 : 2)));  // a folder
    const std::uint8_t f =
        static_cast<std::uint8_t>((i % 3 == 1 ? FileIndex::dirFlag : 0) | (i % 5 == 0 ? FileIndex::boostFlag : 0) |
                                  (i % 7 == 0 ? FileIndex::deletedFlag : 0));
    large.flags.push_back(f);
    // The expected totals are counted here, apart from the index, and compared after loading. A
    // folder counts if its tombstone bit is clear.
    folders += (f & (FileIndex::dirFlag | FileIndex::deletedFlag)) == FileIndex::dirFlag;
    deleted += (f & FileIndex::deletedFlag) != 0;
  }
  large.folded.clear();
  large.keys.clear();
  large.values.clear();
  large.nameRank.reset();
  large.mark.reset();
  ASSERT_GT(large.names.size(), 2 * poolSeam);
  // The name across the pool's first seam, and the byte inside it there.
  const std::size_t across = static_cast<std::size_t>(
      std::upper_bound(large.nameStart.begin(), large.nameStart.end(), poolSeam) - large.nameStart.begin() - 1);
  // If the byte at the seam is already a terminator, writing 0 there would change nothing, so the
  // byte before it is used.
  const std::size_t inside = large.names[poolSeam] == '\0' ? poolSeam - 1 : poolSeam;

  struct Row {
    const char* what;
    std::function<void(FileImage&)> damage;
  };
  // Each damage needs knowledge from both sides of a seam, or sits in a final, partly filled
  // piece. Swapping the offsets on either side of the seam leaves every value valid by itself;
  // comparing the last of one piece with the first of the next is the only way to notice. The name
  // id equals the name count, one more than the largest id allowed.
  const Row rows[] = {
      {"0 byte inside a name at the pool's seam", [&](FileImage& f) { f.names[inside] = 0; }},
      {"terminator missing at the pool's seam", [&](FileImage& f) { f.names[f.nameStart[across + 1] - 1] = 'x'; }},
      {"offsets fall across their seam",
       [&](FileImage& f) { std::swap(f.nameStart[offsetSeam - 1], f.nameStart[offsetSeam]); }},
      {"name id past the names in the last piece", [&](FileImage& f) { f.nameId.back() = names; }},
      {"parent after its child in the last piece", [&](FileImage& f) { f.parent[names - 10] = names - 2; }},
  };
  TemporaryFolder tmp;
  for (const Row& r : rows) {
    // A fresh copy for each row, so that every rejection is due to one damage.
    FileImage image = large;
    r.damage(image);
    EXPECT_EQ(loadBytes(tmp, image.encode()), nullptr) << r.what;
  }

  // The undamaged file must load; otherwise the rejections above could all have had some other
  // cause.
  auto index = loadBytes(tmp, large.encode());
  ASSERT_NE(index, nullptr);
  std::lock_guard lock(index->lock);
  EXPECT_EQ(index->deletedCount, deleted);
  EXPECT_EQ(index->liveFolderCount(), folders);
  for (std::int64_t i = 0; i < index->count(); ++i) ASSERT_EQ(index->flags[i] & FileIndex::boostFlag, 0) << i;
  EXPECT_EQ(index->name(names - 1), "name " + std::to_string(names - 1));
}

TEST(FileIndexFile, FlippedAndTruncatedFilesNeverCrashTheLoader) {
  TemporaryFolder tmp;
  const std::string bytes = saveToBytes(*sampleIndex(25), tmp / "sound.bin");
  // A fixed seed makes each run damage the same bits, so a failure can be repeated.
  std::mt19937_64 random(20240611);
  int loaded = 0;
  for (int round = 0; round < 400; ++round) {
    std::string damaged = bytes;
    const int flips = 1 + static_cast<int>(random() % 4);
    for (int i = 0; i < flips; ++i) {
      // Mostly in the counts and small sections at the front, where damage matters most.
      const std::size_t span = random() % 3 == 0 ? damaged.size() : std::min<std::size_t>(damaged.size(), 200);
      // Flips exactly one bit. About a third of the flips fall anywhere in the file and the rest
      // in its first 200 bytes.
      damaged[random() % span] ^= static_cast<char>(1u << (random() % 8));
    }
    // About one round in four also cuts the file to a shorter length, possibly to nothing.
    if (random() % 4 == 0) damaged.resize(random() % damaged.size());
    auto index = loadBytes(tmp, damaged);
    // Rejecting a damaged file is a correct answer; the checks below are for what was accepted.
    if (!index) continue;
    ++loaded;
    // Whatever loads holds together: every path and name can be read.
    std::lock_guard lock(index->lock);
    for (std::int32_t id = 0; id < index->count(); ++id) {
      EXPECT_FALSE(index->path(id).empty());
      (void)index->foldedName(index->nameId[id]);
    }
    for (std::uint32_t rank : index->nameRank) EXPECT_LT(rank, static_cast<std::uint64_t>(index->rankedNames));
  }
  // Without this the test could pass with every file rejected and the reading loop not run once.
  EXPECT_GT(loaded, 0);  // some damage (in names, flags or the tail) leaves a loadable file
}

TEST(FileIndexFile, FailedSaveKeepsTheOldFile) {
  TemporaryFolder tmp;
  auto small = sampleIndex(1);
  const std::string path = tmp / "index.bin";
  const std::string old = saveToBytes(*small, path);
  // Large enough that its file goes well beyond the 4096 bytes allowed below.
  auto large = sampleIndex(3000);
  std::lock_guard lock(large->lock);

  // The file system refuses to grow the file part-way through.
  struct sigaction ignore {
  }, previous{};
  // By default this signal ends the process when a write passes the limit. Ignored, it lets the
  // write fail with EFBIG, which save can report.
  ignore.sa_handler = SIG_IGN;
  sigaction(SIGXFSZ, &ignore, &previous);
  struct rlimit limit {
  }, saved{};
  getrlimit(RLIMIT_FSIZE, &saved);
  limit = saved;
  // Just the soft limit is lowered, because a process may raise that again up to its hard limit.
  limit.rlim_cur = 4096;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
  std::optional<std::system_error> failure;
  // Caught by hand so that the limit is lifted before any check runs; the limit applies to every
  // file of the process, including a log the test might write.
  try {
    large->save(path);
  } catch (const std::system_error& e) {
    failure = e;
  }
  setrlimit(RLIMIT_FSIZE, &saved);
  sigaction(SIGXFSZ, &previous, nullptr);
  ASSERT_TRUE(failure.has_value());
  EXPECT_EQ(failure->code().value(), EFBIG);
  EXPECT_EQ(readBytes(path), old);
  EXPECT_EQ(folderContents(tmp.path()), std::vector<std::string>{"index.bin"});  // no temporary file left

  // The destination is a folder: the rename fails.
  tmp.folder("taken/index.bin");
  // The data can be written in full here, and it is the last step that fails. The temporary must
  // be removed in this case too.
  EXPECT_THROW(large->save(tmp / "taken/index.bin"), std::system_error);
  EXPECT_EQ(folderContents(tmp / "taken"), std::vector<std::string>{"index.bin"});
  // A file stands where the folder should be.
  tmp.write("plain", "");
  // The parent folder cannot be created over a plain file, so this save fails before there is
  // anything to write.
  EXPECT_THROW(large->save(tmp / "plain/index.bin"), std::system_error);
}

// A save killed part-way leaves its temporary file behind, held by nobody;
// the next save removes it, and leaves alone what a live writer holds and
// every file of another name.
TEST(FileIndexFile, ASaveRemovesTemporariesThatKilledSavesLeft) {
  TemporaryFolder tmp;
  const std::string path = tmp / "index.bin";
  // Near misses of the temporary's name, which is the target's name, ".tmp-" and twelve lower-case
  // hex digits: no digits, eleven, thirteen with capitals, another file's prefix, and something
  // after the digits.
  const std::vector<std::string> kept = {"index.bin.tmp-", "index.bin.tmp-0123456789a", "index.bin.tmp-0123456789ABC",
                                         "other.bin.tmp-0123456789ab", "index.bin.tmp-0123456789ab.x"};
  for (const std::string& name : kept) tmp.write(name, "x");
  for (const char* name : {"index.bin.tmp-0123456789ab", "index.bin.tmp-ffffffffffff"}) {
    tmp.write(name, std::string(100000, 'x'));
  }
  const std::string held = tmp.write("index.bin.tmp-aaaaaaaaaaaa", "x");
  const int writer = open(held.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(writer, 0);
  // flock belongs to the open file, not to the process, so the save below meets this lock as if
  // another program held it.
  ASSERT_EQ(flock(writer, LOCK_EX), 0);

  auto index = sampleIndex(10);
  {
    std::lock_guard lock(index->lock);
    index->save(path);
  }
  std::vector<std::string> expected = kept;
  expected.push_back("index.bin");
  expected.push_back("index.bin.tmp-aaaaaaaaaaaa");
  std::sort(expected.begin(), expected.end());
  // The two abandoned files are gone, while the held one and the near misses are untouched.
  EXPECT_EQ(folderContents(tmp.path()), expected);
  EXPECT_NE(FileIndex::load(path), nullptr);

  // Once its writer is gone it is stale too.
  close(writer);
  {
    std::lock_guard lock(index->lock);
    index->save(path);
  }
  // Closing the descriptor released the lock, so the second save treats the file as abandoned; the
  // first save had to leave it.
  std::erase(expected, "index.bin.tmp-aaaaaaaaaaaa");
  EXPECT_EQ(folderContents(tmp.path()), expected);
}

}  // namespace
}  // namespace sorvenix::core
