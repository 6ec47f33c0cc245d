// Reading the Info.plist that objcopy embedded in an executable, and
// refusing damaged files without reading outside them.
#include "Platform/Security/Signatures/EmbeddedInfo.hpp"
#include "Platform/Security/Signatures/PropertyList.hpp"
#include "SecurityFixtures.hpp"

#include <boost/json/parse.hpp>
#include <elf.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <functional>

namespace sorvenix::platform::security {
namespace {

using sorvenix::testing::embedInfo;
using sorvenix::testing::infoPlist;
using sorvenix::testing::makeExecutable;
using sorvenix::testing::runChild;
using sorvenix::testing::TemporaryFolder;

// Keeps two outcomes apart: nullopt when the file cannot be opened or yields no dictionary, and
// "<no id>" when a dictionary was read but has no string identifier. A damaged file that still
// yields some dictionary therefore fails a test that expects nullopt.
std::optional<std::string> bundleIdOf(const std::string& path) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  const std::optional<boost::json::object> info = readEmbeddedInfo(fd);
  // Closed before the first return that depends on the result, so no path leaks the descriptor.
  close(fd);
  if (!info) return std::nullopt;
  const boost::json::value* id = info->if_contains("CFBundleIdentifier");
  if (!id || !id->is_string()) return std::string("<no id>");
  return std::string(id->get_string());
}

// Rewrites the ELF header of the file at `path` through `edit`.
void editHeader(const std::string& path, const std::function<void(Elf64_Ehdr&)>& edit) {
  // The file must hold at least a full header of 64 bytes, because memcpy checks nothing. Only the
  // header bytes change, so the file keeps its size.
  std::string bytes = TemporaryFolder::read(path);
  Elf64_Ehdr header;
  std::memcpy(&header, bytes.data(), sizeof header);
  edit(header);
  std::memcpy(bytes.data(), &header, sizeof header);
  // The stream is a temporary, destroyed at the end of this statement, so the bytes are flushed
  // before the caller reads the file again.
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

TEST(EmbeddedInfoTest, ReadsXmlAndBinaryPropertyLists) {
  TemporaryFolder folder;
  EXPECT_EQ(bundleIdOf(makeExecutable(folder, "xml", "com.example.xml")), "com.example.xml");

  const std::string binary = makeExecutable(folder, "binary", std::nullopt);
  // Python writes the binary list, so the reader is checked against an independent writer. The
  // date under "When" has no JSON form, yet it must not cost the caller the identifier.
  const sorvenix::testing::ChildResult plist =
      runChild({"/usr/bin/python3", "-c",
                "import plistlib,sys; sys.stdout.buffer.write(plistlib.dumps({'CFBundleIdentifier':'com.example.bin',"
                "'When':__import__('datetime').datetime(2024,1,1)}, fmt=plistlib.FMT_BINARY))"},
               "");
  ASSERT_TRUE(plist.exitedWith(0)) << plist.err;
  ASSERT_TRUE(embedInfo(binary, plist.out));
  EXPECT_EQ(bundleIdOf(binary), "com.example.bin");
}

TEST(EmbeddedInfoTest, DamagedOrForeignFilesHaveNone) {
  TemporaryFolder folder;
  const std::string good = makeExecutable(folder, "good", "com.example.good");
  // Shows that the undamaged file reads, without which a nullopt from the damaged copies would
  // prove nothing.
  ASSERT_EQ(bundleIdOf(good), "com.example.good");
  const std::size_t size = std::filesystem::file_size(good);

  // The header edits each aim at one bounds check. A section table at size - 10 starts inside the
  // file, but its first 64-byte entry runs over the end. At ~0ull - 8 the sum of offset and length
  // wraps: 2^64 - 9 plus 64 gives 55, which looks small enough to fit. A count of 0xffff needs
  // 4,194,240 bytes of table. A names index equal to e_shnum is one past the last valid index.
  const std::vector<std::pair<const char*, std::function<void(const std::string&)>>> damages = {
      {"no section",
       [](const std::string& p) {
         std::filesystem::copy_file(SANDBOX_PROBE, p, std::filesystem::copy_options::overwrite_existing);
       }},
      {"cut in half", [size](const std::string& p) { std::filesystem::resize_file(p, size / 2); }},
      {"cut inside the header", [](const std::string& p) { std::filesystem::resize_file(p, 20); }},
      {"empty", [](const std::string& p) { std::filesystem::resize_file(p, 0); }},
      {"not ELF", [](const std::string& p) { std::ofstream(p, std::ios::trunc) << "#!/bin/sh\necho hi\n"; }},
      {"section table past the end",
       [size](const std::string& p) { editHeader(p, [size](Elf64_Ehdr& h) { h.e_shoff = size - 10; }); }},
      {"section table offset overflowing",
       [](const std::string& p) { editHeader(p, [](Elf64_Ehdr& h) { h.e_shoff = ~0ull - 8; }); }},
      {"huge section count", [](const std::string& p) { editHeader(p, [](Elf64_Ehdr& h) { h.e_shnum = 0xffff; }); }},
      {"names index out of range",
       [](const std::string& p) { editHeader(p, [](Elf64_Ehdr& h) { h.e_shstrndx = h.e_shnum; }); }},
      {"wrong entry size", [](const std::string& p) { editHeader(p, [](Elf64_Ehdr& h) { h.e_shentsize = 1; }); }},
      {"the section twice",
       [](const std::string& p) {
         // objcopy refuses a second section of one name: add it under another and rename it in place.
         runChild({"/usr/bin/objcopy", "--add-section", ".sorvenix_infx=" + p, p}, "");
         std::string bytes = TemporaryFolder::read(p);
         // Both names are 14 characters long, so nothing in the file moves and its ELF offsets
         // stay valid. If the added name were missing, find would return npos and replace would
         // throw, so the case cannot pass unnoticed.
         bytes.replace(bytes.find(".sorvenix_infx"), 14, ".sorvenix_info");
         std::ofstream(p, std::ios::binary | std::ios::trunc) << bytes;
       }},
      {"not a property list",
       [](const std::string& p) {
         // Starts again from the plain probe so that the text below becomes the only embedded
         // section. It mentions the expected identifier, so a reader that merely searched for it
         // would be caught.
         std::filesystem::copy_file(SANDBOX_PROBE, p, std::filesystem::copy_options::overwrite_existing);
         embedInfo(p, "CFBundleIdentifier = com.example.good");
       }},
  };
  for (const auto& [name, damage] : damages) {
    SCOPED_TRACE(name);
    const std::string copy = folder / "copy";
    // Each round overwrites the same path with the good file, so damages do not add up.
    std::filesystem::copy_file(good, copy, std::filesystem::copy_options::overwrite_existing);
    damage(copy);
    EXPECT_EQ(bundleIdOf(copy), std::nullopt);
  }
}

TEST(PropertyListTest, ConvertsWhatJsonCanHoldAndNamesWhatItCannot) {
  // Two values here have no JSON form: the data at names[1] and the date at nested.when.
  const std::string plist =
      "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict>"
      "<key>flag</key><true/><key>count</key><integer>3</integer><key>ratio</key><real>0.5</real>"
      "<key>names</key><array><string>a</string><data>AAAA</data><string>b</string></array>"
      "<key>nested</key><dict><key>when</key><date>2024-01-01T00:00:00Z</date></dict>"
      "</dict></plist>";
  std::string error;
  const std::optional<boost::json::object> lenient = propertyListDictionary(plist, UnsupportedValues::leaveOut, error);
  ASSERT_TRUE(lenient) << error;
  // Leaving out the data closes the gap, so "b" moves from index 2 to 1. The nested dictionary
  // stays as an empty object although its only value is gone.
  EXPECT_EQ(*lenient, boost::json::parse(R"({"flag":true,"count":3,"ratio":0.5,"names":["a","b"],"nested":{}})"));
  EXPECT_FALSE(propertyListDictionary(plist, UnsupportedValues::reject, error));
  // The index is zero-based and counts the original array. Of the two unsupported values, the one
  // that comes first in the document is named.
  EXPECT_EQ(error, "the value of names[1] has no JSON form");

  // Leniency covers values inside the dictionary only: an array at the top, or empty input, fails
  // even with leaveOut.
  EXPECT_FALSE(propertyListDictionary("<plist><array/></plist>", UnsupportedValues::leaveOut, error));
  EXPECT_FALSE(propertyListDictionary("", UnsupportedValues::leaveOut, error));
}

}  // namespace
}  // namespace sorvenix::platform::security
