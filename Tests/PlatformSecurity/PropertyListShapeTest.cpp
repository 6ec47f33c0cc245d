// Binary property lists whose tree, as libplist would copy it reference by
// reference, is not linear in the file: refused before libplist converts
// them, by the parse every reader of property lists goes through, in an
// executable's embedded Info.plist and by sorvenix-codesign, which says
// why and ends. Lists that share values as writers share them still read.
#include <boost/json/serialize.hpp>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include "Platform/Security/Signatures/EmbeddedInfo.hpp"
#include "Platform/Security/Signatures/PropertyList.hpp"
#include "SecurityFixtures.hpp"
#include "Support/BinaryPlists.hpp"

namespace sorvenix::platform::security {
namespace {

using sorvenix::testing::BinaryPlist;
using sorvenix::testing::TemporaryFolder;

std::string selfHolding() {
  BinaryPlist plist;
  plist.array({0});
  return plist.bytes(0);
}

std::string chain(std::size_t length) {
  BinaryPlist plist;
  std::size_t last = plist.boolean(true);
  for (std::size_t i = 0; i < length; ++i) last = plist.array({last});
  return plist.bytes(last);
}

// A dictionary whose `uses` values are all one string of `bytes` bytes.
std::string sharedString(std::size_t bytes, std::size_t uses) {
  BinaryPlist plist;
  const std::size_t value = plist.ascii(std::string(bytes, 'v'));
  std::vector<std::size_t> keys, values;
  for (std::size_t i = 0; i < uses; ++i) {
    keys.push_back(plist.ascii("k" + std::to_string(i)));
    values.push_back(value);
  }
  return plist.bytes(plist.dictionary(keys, values));
}

TEST(PropertyListShape, TreesThatWouldNotBeLinearInTheFileAreRefused) {
  const TemporaryFolder folder;
  const struct {
    const char* name;
    std::string bytes;
    const char* reason;
  } cases[] = {
      {"an array holding the one before it twice, 58 times", sorvenix::testing::doublingPlist(58),
       "the property list, its shared values copied at each use, would hold more than "},
      {"an array holding itself", selfHolding(), "the property list holds an array or dictionary inside itself"},
      {"a chain of 600 arrays", chain(600), "the property list nests deeper than 512 levels"},
      {"one 64 KiB string as the value of 1000 keys", sharedString(64 << 10, 1000),
       "the property list's strings and data, copied at each use, come to more than"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string error;
    EXPECT_FALSE(propertyListDictionary(c.bytes, UnsupportedValues::reject, error));
    EXPECT_NE(error.find(c.reason), std::string::npos) << error;

    // The Info.plist of a plug-in's executable.
    const std::string executable = sorvenix::testing::makeExecutable(folder, "program", std::nullopt);
    ASSERT_TRUE(sorvenix::testing::embedInfo(executable, c.bytes));
    const int fd = ::open(executable.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    EXPECT_FALSE(readEmbeddedInfo(fd));
    ::close(fd);

    const std::string entitlements = folder.write("entitlements.plist", c.bytes);
    const sorvenix::testing::ChildResult signing = sorvenix::testing::runChild(
        {SORVENIX_CODESIGN_PROGRAM, "--sign", "-", "--entitlements", entitlements, executable}, "");
    EXPECT_TRUE(signing.exitedWith(1)) << signing.err;
    EXPECT_NE(signing.err.find(entitlements + ": " + c.reason), std::string::npos) << signing.err;
  }
}

// Writers store an equal value once and refer to it from each place (some
// an array used twice): such sharing copies little and is read.
TEST(PropertyListShape, ValuesSharedAsWritersShareThemAreRead) {
  std::string error;
  const std::optional<boost::json::object> strings =
      propertyListDictionary(sharedString(16, 1000), UnsupportedValues::reject, error);
  ASSERT_TRUE(strings) << error;
  EXPECT_EQ(strings->size(), 1000u);
  EXPECT_EQ(strings->at("k999").as_string(), std::string(16, 'v'));

  BinaryPlist plist;
  const std::size_t list = plist.array({plist.ascii("x"), plist.ascii("y")});
  const std::string twice = plist.bytes(plist.dictionary({plist.ascii("a"), plist.ascii("b")}, {list, list}));
  const std::optional<boost::json::object> arrays = propertyListDictionary(twice, UnsupportedValues::reject, error);
  ASSERT_TRUE(arrays) << error;
  EXPECT_EQ(boost::json::serialize(*arrays), R"({"a":["x","y"],"b":["x","y"]})");
}

}  // namespace
}  // namespace sorvenix::platform::security
