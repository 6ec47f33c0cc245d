// The marker's base64: the same text as coreutils base64 writes, and a
// decoder that takes exactly that spelling and nothing else.
#include "plugin-kit/preview/Base64.hpp"

#include <gtest/gtest.h>

#include <string>

#include "Support/ShellCommand.hpp"
#include "Support/TemporaryFolder.hpp"

namespace sorvenix::kit {
namespace {

TEST(Base64, EncodesAsCoreutilsDoes) {
  testing::TemporaryFolder folder;
  // Every length of the last group, and bytes of every high bit pattern.
  std::string bytes;
  for (int length = 0; length <= 8; ++length) {
    SCOPED_TRACE(length);
    const std::string path = folder.write("bytes", bytes);
    const auto expected = testing::runShellCommand("base64 -w0 " + testing::shellQuoted(path));
    ASSERT_EQ(expected.status, 0);
    EXPECT_EQ(base64::encode(bytes), expected.output);
    EXPECT_EQ(base64::decode(expected.output), bytes);
    bytes.push_back(static_cast<char>(0xFF - 37 * length));
  }
}

TEST(Base64, DecodesOnlyStrictText) {
  const struct {
    const char* text;
    std::optional<std::string> bytes;
  } cases[] = {
      {"", std::string()},      {"YQ==", "a"},
      {"YWI=", "ab"},           {"YWJj", "abc"},
      {"+/+/", "\xFB\xFF\xBF"}, {"YQ", std::nullopt},        // padding left out
      {"YQ=", std::nullopt},                                 // length not a multiple of four
      {"YWJj\n", std::nullopt},                              // line break
      {"YW Jj", std::nullopt},                               // white space
      {"YWJ\tj", std::nullopt}, {"YW-j", std::nullopt},      // the URL-safe alphabet is not this one
      {"YW_j", std::nullopt},   {"Y===", std::nullopt},      // a group of one digit
      {"====", std::nullopt},   {"YQ==YQ==", std::nullopt},  // padding before the end
      {"Y=Jj", std::nullopt},   {"YR==", std::nullopt},      // unused bits not zero
      {"YWJ=", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(base64::decode(c.text), c.bytes) << c.text;
  EXPECT_EQ(base64::decode(std::string_view("YWI=\0\0\0\0", 8)), std::nullopt);
}

}  // namespace
}  // namespace sorvenix::kit
