// The parts of the file-event layer below the stream: ids, history ids,
// mount sorting, coalescing, the folder walk and the decoders' handling of
// overflows and damaged records.
#include <gtest/gtest.h>
#include <linux/fanotify.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <set>
#include <thread>

#include "Platform/FileEvents/EventCoalescer.hpp"
#include "Platform/FileEvents/EventIds.hpp"
#include "Platform/FileEvents/FanotifySource.hpp"
#include "Platform/FileEvents/FolderWalk.hpp"
#include "Platform/FileEvents/HistoryId.hpp"
#include "Platform/FileEvents/InotifySource.hpp"
#include "Platform/FileEvents/MountsBelow.hpp"
#include "Platform/FileEventsSupport.hpp"

namespace sorvenix::platform::fileevents {
namespace {

using namespace eventflag;
using sorvenix::testing::makeFile;
using sorvenix::testing::makeFolders;
using sorvenix::testing::TempTree;

// Gives the pieces beneath the stream prepared input and checks their results directly, with no
// EventStream running. The decoder tests build kernel records as byte strings, pass them to
// decode() and read the outcome from a RecordingSink, which copies each path because a string_view
// need not outlive the call. Inotify decoding has a second step: settle() runs after decode() and
// finishes what a record left open, such as a move without a destination. watchCount() shows how
// many folders are watched before and after. The remaining tests use temporary trees, literal
// mount tables or plain paths.
class RecordingSink : public EventSink {
 public:
  void event(std::string_view path, EventFlags flags) override { events.emplace_back(std::string(path), flags); }
  void log(std::string line) override { lines.push_back(std::move(line)); }
  std::vector<std::pair<std::string, EventFlags>> events;
  std::vector<std::string> lines;
};

// Wall-clock time in nanoseconds, for comparison with eventIdMoment(). The seconds are widened
// before the multiplication so that it is done in 64 bits.
std::int64_t realTimeNow() {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  return static_cast<std::int64_t>(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

TEST(EventIds, StrictlyRisingAcrossThreadsAndNamingTheMoment) {
  const std::int64_t before = realTimeNow();
  // One list per thread, so no lock is needed. All four exist before the first thread starts, so
  // the references the threads hold stay valid.
  std::vector<std::vector<EventId>> taken(4);
  std::vector<std::thread> threads;
  for (auto& ids : taken) {
    threads.emplace_back([&ids] {
      for (int i = 0; i < 20'000; ++i) ids.push_back(currentEventId());
    });
  }
  for (auto& t : threads) t.join();
  const std::int64_t after = realTimeNow();
  std::set<EventId> all;
  for (const auto& ids : taken) {
    EXPECT_TRUE(std::is_sorted(ids.begin(), ids.end()));
    all.insert(ids.begin(), ids.end());
  }
  // is_sorted() lets equal neighbours pass, and it looks at one thread at a time. Four threads
  // with 20'000 ids each leave 80'000 in the set only if no id was given out twice.
  EXPECT_EQ(all.size(), 80'000u);
  EXPECT_GE(eventIdMoment(*all.begin()), before);
  // Ids may run ahead of the clock by at most one nanosecond per id.
  EXPECT_LE(eventIdMoment(*all.rbegin()), after + 80'000);
  EXPECT_EQ(eventIdMoment(sinceNow), INT64_MAX);
}

TEST(HistoryId, FileSystemIdentity) {
  TempTree tree;
  makeFolders(tree / "a");
  const std::string id = historyId(tree.root);
  EXPECT_NE(id, "none");
  EXPECT_EQ(historyId(tree / "a"), id);
  EXPECT_EQ(historyId(tree / "missing"), "none");
  // Without a UUID entry: the statfs id, 16 hex digits.
  const std::string fsid = historyId(tree.root, tree.outside);
  EXPECT_EQ(fsid.size(), 16u);
  EXPECT_EQ(fsid.find_first_not_of("0123456789abcdef"), std::string::npos) << fsid;
}

TEST(HistoryId, UuidOfTheBlockDeviceHoldingThePath) {
  TempTree tree;
  struct stat st {};
  ASSERT_EQ(stat(tree.root.c_str(), &st), 0);
  const std::string devices = tree.base() + "/devices";
  makeFolders(devices);
  const std::string other = devices + "/other";
  const std::string mine = devices + "/mine";
  // mine gets the device number of the tree's own file system, other a different major number.
  // Making device nodes needs privileges, hence the skip.
  if (mknod(mine.c_str(), S_IFBLK | 0600, st.st_dev) != 0 ||
      mknod(other.c_str(), S_IFBLK | 0600, makedev(major(st.st_dev) + 1, 7)) != 0) {
    GTEST_SKIP() << "cannot make device nodes here: " << strerror(errno);
  }
  const std::string byUuid = tree.outside;
  // Relative targets resolve from the folder holding the link, so ../devices/other leads from
  // outside to the devices folder beside it. This entry and the dangling one must both be passed
  // over.
  ASSERT_EQ(symlink("../devices/other", (byUuid + "/1111-AAAA").c_str()), 0);
  ASSERT_EQ(symlink("../devices/mine", (byUuid + "/3f6c2a51-9d1e-4c7b-8a0f-2b9e5d4c1a77").c_str()), 0);
  ASSERT_EQ(symlink("../devices/absent", (byUuid + "/dangling").c_str()), 0);
  // The answer is the name of the link whose target has the matching device number, not anything
  // read from the device.
  EXPECT_EQ(historyId(tree.root, byUuid), "3f6c2a51-9d1e-4c7b-8a0f-2b9e5d4c1a77");
}

TEST(MountsBelow, SortsMountsUnderTheRootByTheScannersRule) {
  const std::string info =
      "27 1 254:0 / / rw - ext4 /dev/vda rw\n"
      "38 27 0:44 / /srv rw - ext4 /dev/sdg rw\n"  // the root itself
      "30 38 8:17 / /srv/data rw - ext4 /dev/sdb1 rw\n"
      "31 38 0:40 / /srv/tmp rw - tmpfs tmpfs rw\n"
      "32 38 8:17 /sub /srv/again rw - ext4 /dev/sdb1 rw\n"                     // bind of a folder
      "33 38 0:50 /@home /srv/home rw - btrfs /dev/sdc1 rw,subvol=/@home\n"     // a subvolume
      "39 38 0:50 /@data /srv/vol rw - btrfs /dev/sdc1 rw,subvol=/@data\n"      // another one
      "40 38 0:50 /@home/ana /srv/ana rw - btrfs /dev/sdc1 rw,subvol=/@home\n"  // bind
      "34 38 0:41 / /srv/my\\040disk rw shared:5 - xfs /dev/sdd rw\n"
      "35 27 8:49 / /elsewhere rw - ext4 /dev/sde rw\n"
      "36 38 0:42 / /srv/over rw - ext4 /dev/sdf rw\n"
      "37 36 0:43 / /srv/over rw - nfs server:/x rw\n"  // mounted over the last
      "garbage line\n";
  const dirlisting::MountTable table = dirlisting::MountTable::parse(info);
  const MountsBelow mounts = mountsBelow(table, "/srv");
  // In table order, with \040 decoded to the space in my disk. /srv, being the root itself, and
  // /elsewhere, lying outside it, belong to neither list.
  const std::vector<std::string> entered{"/srv/data", "/srv/home", "/srv/vol", "/srv/my disk"};
  EXPECT_EQ(mounts.entered, entered);
  // tmp is left out for its type. again and ana show folders of file systems already entered at
  // data and home. At over, the nfs mount on top decides, not the ext4 one it covers.
  const std::unordered_set<std::string> skipped{"/srv/tmp", "/srv/again", "/srv/ana", "/srv/over"};
  EXPECT_EQ(mounts.skipped, skipped);
  // From / the four entered above are joined by /srv and /elsewhere, which makes six.
  EXPECT_EQ(mountsBelow(table, "/").entered.size(), 6u);
}

TEST(EventCoalescer, OneEntryPerPathInOrderOfFirstReport) {
  EventCoalescer c(100);
  EXPECT_TRUE(c.empty());
  c.add("/r/a", itemCreated | itemIsFile);
  c.add("/r/b", itemCreated | itemIsDir);
  c.add("/r/a", itemRemoved | itemIsFile);
  c.add("/r/b", itemRenamed | itemIsDir);
  // Four reports become two entries. Flags for a path are joined and never cancel out, so a keeps
  // both itemCreated and itemRemoved, and the later report for a does not move it behind b.
  const std::vector<EventCoalescer::Entry> got = c.take("/r");
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].path, "/r/a");
  EXPECT_EQ(got[0].flags, itemCreated | itemRemoved | itemIsFile);
  EXPECT_EQ(got[1].path, "/r/b");
  EXPECT_EQ(got[1].flags, itemCreated | itemRenamed | itemIsDir);
  EXPECT_TRUE(c.empty());
  EXPECT_TRUE(c.take("/r").empty());
}

TEST(EventCoalescer, TooManyPathsAreDroppedAndSaidSo) {
  // With room for three, the fourth path discards 1, 2 and 3 and collecting starts again with 4
  // and 5. take() then puts an entry for the root in front, telling the receiver to scan the whole
  // tree.
  EventCoalescer c(3);
  for (const char* p : {"/r/1", "/r/2", "/r/3", "/r/4", "/r/5"}) c.add(p, itemCreated);
  // A path already held takes no further room, so this only adds a flag to 5.
  c.add("/r/5", itemRemoved);
  const std::vector<EventCoalescer::Entry> got = c.take("/r");
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[0].path, "/r");
  EXPECT_EQ(got[0].flags, userDropped | mustScanSubDirs);
  EXPECT_EQ(got[1].path, "/r/4");
  EXPECT_EQ(got[2].path, "/r/5");
  EXPECT_EQ(got[2].flags, itemCreated | itemRemoved);
  c.add("/r/6", itemCreated);
  EXPECT_EQ(c.take("/r").size(), 1u);  // the drop is reported once
}

TEST(FolderWalk, VisitsEveryFolderOnceWithoutFollowingLinks) {
  TempTree tree;
  std::set<std::string> expected{tree.root};
  // Forty folders e0 to e39 are spread over seven parents d0 to d6. The set drops repeated
  // parents, so 48 folders are expected with the root.
  for (int i = 0; i < 40; ++i) {
    const std::string folder = tree / ("d" + std::to_string(i % 7) + "/e" + std::to_string(i));
    makeFolders(folder);
    makeFile(folder + "/file");
    expected.insert(folder);
    expected.insert(parentPath(folder));
  }
  makeFolders(tree / "mnt/inside");  // stands for a mount point not to be entered
  // If links were followed, never would turn up among the visited folders.
  ASSERT_EQ(symlink(tree.outside.c_str(), (tree / "link").c_str()), 0);
  makeFolders(tree.outside + "/never");

  class Recorder : public FolderVisitor {
   public:
    bool visit(const std::string& path, int) override {
      // The lock allows visits to come from several threads at once.
      std::lock_guard lock(mutex);
      seen.push_back(path);
      return true;
    }
    std::mutex mutex;
    std::vector<std::string> seen;
  } recorder;
  walkFolders({tree.root}, {tree / "mnt"}, recorder);
  std::sort(recorder.seen.begin(), recorder.seen.end());
  // seen is a list and not a set, so a folder visited twice would make the two differ. mnt is
  // missing from expected, so the skipped folder itself must not be visited either.
  EXPECT_EQ(std::vector<std::string>(expected.begin(), expected.end()), recorder.seen);
}

TEST(FolderWalk, PathHelpers) {
  // / already ends in a slash, so joining must not add a second one, and the parent of /a is / and
  // not an empty string.
  EXPECT_EQ(childPath("/", "a"), "/a");
  EXPECT_EQ(childPath("/r", "a"), "/r/a");
  EXPECT_EQ(parentPath("/a"), "/");
  EXPECT_EQ(parentPath("/r/a/b"), "/r/a");
  struct Row {
    const char* path;
    const char* root;
    bool below;
  };
  // /rr begins with the text /r but is a sibling of it, so comparing prefixes alone would be
  // wrong.
  for (const Row& r : {Row{"/r", "/r", true}, Row{"/r/a", "/r", true}, Row{"/rr", "/r", false}, Row{"/", "/r", false},
                       Row{"/x", "/", true}, Row{"/", "/", true}}) {
    EXPECT_EQ(isAtOrBelow(r.path, r.root), r.below) << r.path << " in " << r.root;
  }
}

// --- decoders ----------------------------------------------------------------

std::string inotifyRecord(int wd, std::uint32_t mask, std::uint32_t cookie, std::string name) {
  inotify_event ev{};
  ev.wd = wd;
  ev.mask = mask;
  ev.cookie = cookie;
  // Pads with zero bytes to the next multiple of 16 and leaves room for at least one: 4 characters
  // become 16 bytes, and 16 become 32. An empty name stays empty, giving a len of 0.
  if (!name.empty()) name.resize((name.size() + 16) / 16 * 16, '\0');
  ev.len = static_cast<std::uint32_t>(name.size());
  std::string bytes(reinterpret_cast<const char*>(&ev), sizeof(ev));
  return bytes + name;
}

TEST(InotifyDecode, OverflowReportsKernelDroppedAndWatchesAgain) {
  TempTree tree;
  makeFolders(tree / "a/b");
  int error = 0;
  auto source = InotifySource::open(tree.root, {}, 0, &error);
  ASSERT_TRUE(source) << strerror(error);
  // open() has already watched the root, so these two bring the count to three.
  for (const char* f : {"a", "a/b"}) source->folder(tree / f);
  ASSERT_EQ(source->watchCount(), 3u);
  makeFolders(tree / "c");  // made while notifications were being lost

  RecordingSink sink;
  // An overflow belongs to no watch, so its descriptor is -1.
  const std::string overflow = inotifyRecord(-1, IN_Q_OVERFLOW, 0, "");
  source->decode(overflow.data(), overflow.size(), sink);
  source->settle(sink);
  ASSERT_EQ(sink.events.size(), 1u);
  EXPECT_EQ(sink.events[0], std::make_pair(tree.root, kernelDropped));
  EXPECT_EQ(sink.lines.size(), 1u);
  // The root, a, a/b and now c. The new folder is found by looking through the tree again and gets
  // no event of its own, as the single report for the root covers it.
  EXPECT_EQ(source->watchCount(), 4u);
}

TEST(InotifyDecode, FolderRenamedOutOfTheTreeLosesItsWatches) {
  TempTree tree;
  makeFolders(tree / "a/b/c");
  int error = 0;
  auto source = InotifySource::open(tree.root, {}, 0, &error);
  ASSERT_TRUE(source);
  for (const char* f : {"a", "a/b", "a/b/c"}) source->folder(tree / f);
  RecordingSink sink;
  // The watch descriptor of the root is the first one an instance hands out.
  const std::string movedFrom = inotifyRecord(1, IN_MOVED_FROM | IN_ISDIR, 77, "a");
  source->decode(movedFrom.data(), movedFrom.size(), sink);
  EXPECT_EQ(source->watchCount(), 4u);  // its destination may still follow
  // Without a partner the folder counts as gone from the tree. a, a/b and a/b/c lose their
  // watches, leaving the root's, and the move is reported at the old path.
  source->settle(sink);
  EXPECT_EQ(source->watchCount(), 1u);
  ASSERT_EQ(sink.events.size(), 1u);
  EXPECT_EQ(sink.events[0], std::make_pair(tree / "a", itemRenamed | itemIsDir));
}

TEST(InotifyDecode, DamagedRecordsAreNotRead) {
  TempTree tree;
  int error = 0;
  auto source = InotifySource::open(tree.root, {}, 0, &error);
  ASSERT_TRUE(source);
  RecordingSink sink;
  std::string truncated = inotifyRecord(1, IN_CREATE, 0, "name");
  // The header and the padded name take 16 bytes each. Cut to 29, the record promises 16 bytes of
  // name but has only 13.
  truncated.resize(truncated.size() - 3);
  source->decode(truncated.data(), truncated.size(), sink);
  const std::string unknownWatch = inotifyRecord(999, IN_CREATE, 0, "x");
  source->decode(unknownWatch.data(), unknownWatch.size(), sink);
  std::string unterminated = inotifyRecord(1, IN_CREATE, 0, "abc");
  // Overwrites the padding too, so the name has no terminating zero. It must then end where len
  // says, after 16 characters.
  std::fill(unterminated.begin() + sizeof(inotify_event), unterminated.end(), 'n');
  source->decode(unterminated.data(), unterminated.size(), sink);
  ASSERT_EQ(sink.events.size(), 1u);
  EXPECT_EQ(sink.events[0].first, tree / std::string(16, 'n'));
  // A set seed makes each run use the same bytes. Lengths range from 0 to 4095 and no result is
  // compared: decode() only has to get through them.
  std::mt19937 random(7);
  std::string noise(4096, '\0');
  for (int round = 0; round < 200; ++round) {
    for (char& c : noise) c = static_cast<char>(random());
    source->decode(noise.data(), random() % noise.size(), sink);
  }
}

class FanotifyDecode : public ::testing::Test {
 protected:
  void SetUp() override {
    int error = 0;
    source_ = FanotifySource::open(tree_.root, {}, &error);
    // Skipping in SetUp() keeps the test body from running, so the tests can use source_ without
    // checking it.
    if (!source_) GTEST_SKIP() << "fanotify is not available here: " << strerror(error);
  }
  std::string record(std::uint64_t mask, std::uint32_t eventLength, std::string info = "") {
    fanotify_event_metadata meta{};
    // 0 stands for the true length. Other values are written as given, so a record can claim a
    // length it does not have.
    meta.event_len = eventLength ? eventLength : static_cast<std::uint32_t>(sizeof(meta) + info.size());
    meta.vers = FANOTIFY_METADATA_VERSION;
    meta.metadata_len = sizeof(meta);
    meta.mask = mask;
    // The record names no open file, so decoding has no descriptor to deal with.
    meta.fd = FAN_NOFD;
    return std::string(reinterpret_cast<const char*>(&meta), sizeof(meta)) + info;
  }
  std::string nameInfo(std::uint8_t type, std::uint16_t length, std::uint32_t handleBytes) {
    fanotify_event_info_header header{type, 0, length};
    std::string info(reinterpret_cast<const char*>(&header), sizeof(header));
    info.append(8, '\0');  // fsid
    info.append(reinterpret_cast<const char*>(&handleBytes), 4);
    info.append(4, '\0');  // handle type
    // The fields so far take 20 bytes, and the rest is filled with n for handle and name. A length
    // of 24 leaves 4 bytes for a handle that claims 8, while 64 leaves 44, enough for both.
    info.resize(length, 'n');
    return info;
  }
  TempTree tree_;
  std::unique_ptr<FanotifySource> source_;
};

TEST_F(FanotifyDecode, OverflowReportsKernelDropped) {
  RecordingSink sink;
  const std::string overflow = record(FAN_Q_OVERFLOW, 0);
  source_->decode(overflow.data(), overflow.size(), sink);
  ASSERT_EQ(sink.events.size(), 1u);
  EXPECT_EQ(sink.events[0], std::make_pair(tree_.root, kernelDropped));
}

TEST_F(FanotifyDecode, DamagedRecordsAreNotRead) {
  RecordingSink sink;
  const std::string cases[] = {
      record(FAN_CREATE, 4),                                                         // shorter than its metadata
      record(FAN_CREATE, 4096),                                                      // longer than the buffer
      record(FAN_CREATE, 0, nameInfo(FAN_EVENT_INFO_TYPE_DFID_NAME, 40, 1u << 30)),  // huge handle
      record(FAN_CREATE, 0, nameInfo(FAN_EVENT_INFO_TYPE_DFID_NAME, 24, 8)),         // no room for a name
      record(FAN_CREATE, 0, nameInfo(FAN_EVENT_INFO_TYPE_DFID_NAME, 64, 8)),         // unknown file system
  };
  // Each record goes in by itself, so one that ends decoding early cannot hide the next.
  for (const std::string& bytes : cases) source_->decode(bytes.data(), bytes.size(), sink);
  std::string withInfo = record(FAN_CREATE, 0, nameInfo(FAN_EVENT_INFO_TYPE_DFID_NAME, 64, 8));
  // The length field starts two bytes into the info header, after type and padding. It now claims
  // at least 100 bytes where the event holds 64.
  withInfo[sizeof(fanotify_event_metadata) + 2] = 100;  // info longer than its event
  source_->decode(withInfo.data(), withInfo.size(), sink);
  // Random information records inside one event (one, since a record's
  // descriptor field must not name a descriptor the test owns).
  std::mt19937 random(11);
  std::string noise(4096, '\0');
  for (int round = 0; round < 200; ++round) {
    for (char& c : noise) c = static_cast<char>(random());
    const std::string head = record(FAN_CREATE | FAN_ONDIR, static_cast<std::uint32_t>(noise.size()));
    // Puts valid metadata over the start of the noise, with an event length equal to the whole
    // buffer. The random bytes behind it are then read as info records of one event.
    std::copy(head.begin(), head.end(), noise.begin());
    source_->decode(noise.data(), noise.size(), sink);
  }
  // A report of lost events is acceptable for such input, but a created file or folder is not.
  for (const auto& [path, flags] : sink.events) EXPECT_EQ(flags, kernelDropped) << path;
}

}  // namespace
}  // namespace sorvenix::platform::fileevents
