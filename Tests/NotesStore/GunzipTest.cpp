/*
 * Gives gunzip streams whose header fields and claimed size are set at will, or that are damaged
 * by hand, and checks which of three results follows: the whole data, a leading part of it, or
 * nullopt. The system's gzip program is the second opinion, reading what the helper writes and
 * writing what gunzip reads. Bodies that claim or hold far too much are tried in a child process
 * with limited memory, so a failure there does not take the test run down.
 */
#include "Notes/NotesStore/Gunzip.hpp"

#include "NotesStore/NoteBodies.hpp"
#include "Support/ShellCommand.hpp"
#include "Support/TemporaryFolder.hpp"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <functional>

namespace sorvenix::notes {
namespace {

using NoteStore::gunzip;
using sorvenix::testing::runShellCommand;
using sorvenix::testing::shellQuoted;
using sorvenix::testing::TemporaryFolder;
using testing::gzip;
using testing::GzipHeader;

// The numbers change from line to line (0, 919, 838, ...), so the text does not shrink to almost
// nothing, yet it is the same in each run. The last line is cut to give exactly `size` bytes.
std::string sampleText(std::size_t size) {
  std::string text;
  for (std::size_t i = 0; text.size() < size; ++i) text += "line " + std::to_string(i * 7919 % 1000) + " of a note\n";
  text.resize(size);
  return text;
}

TEST(Gunzip, HeaderFieldsArePassedOverAsTheirFlagsSay) {
  const std::string data = sampleText(300);
  struct Case {
    const char* what;
    GzipHeader header;
    bool toolReadsIt;  // gzip itself refuses reserved flag bits
  };
  // The fixed header takes 10 bytes and the extra field a 2-byte length before its content, so 6
  // bytes of it put the data at 10 + 2 + 6 = 18. That string is given its size because it contains
  // a zero byte.
  const Case cases[] = {
      {"no optional fields", {}, true},
      {"a file name", {.name = "Shopping list.txt"}, true},
      {"an extra field of 6 bytes: data from byte 18", {.extra = std::string("AB\x02\0\x01\x02", 6)}, true},
      {"a comment", {.comment = "from a test"}, true},
      {"a header CRC", {.headerCRC = true}, true},
      {"every field", {.extra = "xy\0\0", .name = "n\xC3\xA9", .comment = "c", .headerCRC = true}, true},
      {"reserved flag bits", {.reservedFlags = 0xE0}, false},
  };
  TemporaryFolder tmp;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string body = gzip(data, c.header);
    EXPECT_EQ(gunzip(body), data);
    if (c.toolReadsIt) {
      const std::string file = tmp.write("body.gz", body);
      EXPECT_EQ(runShellCommand("gzip -dc " + shellQuoted(file)).output, data);
    }
  }
}

TEST(Gunzip, WhatTheGzipProgramWritesReadsBack) {
  TemporaryFolder tmp;
  const std::string data = sampleText(5000);
  const std::string file = tmp.write("Shopping list.txt", data);
  const auto packed = runShellCommand("gzip -N -9 -c " + shellQuoted(file));
  ASSERT_EQ(packed.status, 0);
  // Also makes the index below valid; 18 bytes are the bare header of 10 and trailer of 8.
  ASSERT_GT(packed.output.size(), 18u);
  EXPECT_EQ(packed.output[3] & 0x08, 0x08) << "gzip -N stores the file name";
  EXPECT_EQ(gunzip(packed.output), data);
}

TEST(Gunzip, BodiesThatAreNoGzipStreamGiveNothing) {
  const std::string good = gzip("a short note");
  std::string wrongMagic = good;
  wrongMagic[1] = '\x8C';
  std::string wrongMethod = good;
  wrongMethod[2] = '\x07';
  std::string badData = good;
  badData.replace(10, 4, "\xFF\xFF\xFF\xFF");  // block type 3 is reserved
  // A name with no terminating zero, and an extra field longer than the
  // body, run into the trailer.
  std::string unterminatedName = good.substr(0, 10) + std::string(good.size() - 10, 'n');
  unterminatedName[3] = '\x08';
  std::string longExtra = good;
  // Flag 0x04 announces an extra field, and the bytes FF 00 give it a little-endian length of 255,
  // more than the whole body has.
  longExtra[3] = '\x04';
  longExtra[10] = '\xFF';
  longExtra[11] = '\x00';
  const std::pair<const char*, std::string> cases[] = {
      {"empty", ""},
      {"18 bytes", good.substr(0, 18)},
      {"wrong magic", wrongMagic},
      {"method other than 8", wrongMethod},
      {"data that does not decode", badData},
      {"a name running into the trailer", unterminatedName},
      {"an extra field running into the trailer", longExtra},
      {"a stream that inflates to nothing", gzip("")},
      {"plain text", "just some text that is long enough"},
  };
  for (const auto& [what, body] : cases) EXPECT_EQ(gunzip(body), std::nullopt) << what;
}

TEST(Gunzip, OutputIsCutAtTheSizeTheTrailerClaimsPlusSpare) {
  const std::string data = sampleText(200);
  struct Case {
    std::uint32_t isize;
    std::size_t kept;
  };
  // The limit is the claim, raised to 64 if smaller, plus 16: a claim of 10 keeps 64 + 16 = 80
  // bytes, and 100 keeps 116.
  const Case cases[] = {
      {10, 80},                             // at least 64, plus 16
      {0, 80},    {100, 116},  {184, 200},  // exactly the data
      {200, 200}, {5000, 200},              // a larger claim gives what the data holds
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.isize);
    EXPECT_EQ(gunzip(gzip(data, {.isize = c.isize})), data.substr(0, c.kept));
  }
}

TEST(Gunzip, ACutStreamGivesWhatItInflatesTo) {
  const std::string data = sampleText(20000);
  const std::string whole = gzip(data);
  const std::string trailer = whole.substr(whole.size() - 8);
  for (const std::size_t kept : {std::size_t{300}, whole.size() / 2, whole.size() - 8 - 40}) {
    SCOPED_TRACE(kept);
    // The original trailer is put back, so the claimed size stays 20000 and only the compressed
    // data is short.
    const auto out = gunzip(whole.substr(0, kept) + trailer);
    ASSERT_TRUE(out);
    EXPECT_GT(out->size(), 0u);
    EXPECT_LT(out->size(), data.size());
    EXPECT_EQ(*out, data.substr(0, out->size()));
  }
  // Cut inside the first block's code tables, it inflates to nothing.
  EXPECT_EQ(gunzip(whole.substr(0, 30) + trailer), std::nullopt);
}

// Linux reports VmSize in kB, hence the factor of 1024.
std::size_t virtualMemorySize() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("VmSize:", 0) == 0) return std::stoull(line.substr(7)) * 1024;
  }
  return 0;
}

// Runs `check` in a child process whose address space may grow by 256 MiB
// at most, so that a buffer sized from a damaged claim fails there rather
// than take the machine's memory. True when the child answered true.
bool holdsWithLittleMemory(const std::function<bool()>& check) {
  const pid_t child = fork();
  if (child < 0) return false;
  // The limit applies to the child alone. A failed allocation arrives as an exception and counts
  // as false, and _exit skips the exit handlers and buffered output inherited from the parent.
  if (child == 0) {
    const rlim_t limit = virtualMemorySize() + (std::size_t{256} << 20);
    const rlimit space{limit, limit};
    bool ok = setrlimit(RLIMIT_AS, &space) == 0;
    try {
      ok = ok && check();
    } catch (...) {
      ok = false;
    }
    _exit(ok ? 0 : 1);
  }
  int status = 0;
  return waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

TEST(Gunzip, ABodyClaimingFourGibibytesDoesNotGetThem) {
  const std::string data = sampleText(1000);
  const std::string body = gzip(data, {.isize = 0xFFFFFFFF});
  EXPECT_TRUE(holdsWithLittleMemory([&] { return gunzip(body) == data; }));
}

// The run is 1 MiB longer than maxOutput and the trailer claims almost 4 GiB, so only the cap can
// end the output at maxOutput.
TEST(Gunzip, NoBodyInflatesPastTheCap) {
  // 65 MiB of one byte compress to about 65 KB.
  const std::string body = gzip("").substr(0, 10) + testing::rawDeflateRun('z', NoteStore::maxOutput + (1 << 20)) +
                           std::string(4, '\0') + "\xFF\xFF\xFF\xFF";
  EXPECT_TRUE(holdsWithLittleMemory([&] {
    const auto out = gunzip(body);
    return out && out->size() == NoteStore::maxOutput && out->find_first_not_of('z') == std::string::npos;
  }));
}

}  // namespace
}  // namespace sorvenix::notes
