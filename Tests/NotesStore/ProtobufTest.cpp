/*
 * Checks the protobuf reader on messages assembled byte by byte. The scan hands each varint or
 * length-delimited field to a callback, steps over fixed-width fields, and stops at the first
 * malformed one while keeping what it has already reported. The lookups pick fields by number and
 * wire type together, so fields that share a number but not a type do not mix.
 */
#include "Notes/NotesStore/Protobuf.hpp"

#include "NotesStore/NoteBodies.hpp"

#include <gtest/gtest.h>

namespace sorvenix::notes {
namespace {

using testing::bytesField;
using testing::varint;
using testing::varintField;

// What a scan visits, one entry per call: "N=value" or "N:'payload'".
std::vector<std::string> visited(std::string_view message) {
  std::vector<std::string> seen;
  // Returning true each time lets the scan run on, so the list ends only where the input ends or
  // goes wrong. A call with neither a value nor a payload would show up as '?'.
  Protobuf::scan(
      message, [&](std::uint64_t number, std::optional<std::uint64_t> value, std::optional<std::string_view> payload) {
        seen.push_back(std::to_string(number) +
                       (value ? "=" + std::to_string(*value) : ":'" + std::string(payload.value_or("?")) + "'"));
        return true;
      });
  return seen;
}

TEST(Protobuf, ScanVisitsVarintAndLengthFieldsUntilTheInputGoesWrong) {
  // A key is the field number shifted left by three, with the wire type in the low bits: 3 << 3 |
  // 1 is 25, a field of eight bytes. The 0xFF filler would read as a broken varint if the skip
  // were too short.
  const std::string fixed64 = varint(3 << 3 | 1) + std::string(8, '\xFF');
  const std::string fixed32 = varint(4 << 3 | 5) + std::string(4, '\xFF');
  const std::string start = varintField(1, 150) + fixed64 + bytesField(2, "hi") + fixed32;
  const std::vector<std::string> startSeen = {"1=150", "2:'hi'"};
  // Ten bytes with the continuation bit set and then a final one make eleven, one more than a
  // 64-bit varint may take.
  const std::string elevenByteKey = std::string(10, '\x80') + '\x01';
  struct Case {
    const char* what;
    std::string message;
    std::vector<std::string> seen;
  };
  // Most bad rows put the broken field 6 after a good start, and expect just the start to be seen.
  // The group and unknown wire type rows add a valid field 1 after it, which would appear as "1=1"
  // if the scan carried on. In the largest key, clearing the low three bits gives wire type 0 and
  // leaves UINT64_MAX >> 3 as the number.
  const std::vector<Case> cases = {
      {"every wire type that is read or skipped", start + varintField(5, 0), {"1=150", "2:'hi'", "5=0"}},
      {"an empty payload", bytesField(7, ""), {"7:''"}},
      {"the largest field number and value",
       varint(UINT64_MAX & ~std::uint64_t{7}) + varint(UINT64_MAX),
       {std::to_string(UINT64_MAX >> 3) + "=" + std::to_string(UINT64_MAX)}},
      {"an eleven-byte key ends the scan", start + elevenByteKey + varint(0), startSeen},
      {"an eleven-byte value ends the scan", start + varint(6 << 3) + elevenByteKey, startSeen},
      {"a varint cut by the end", start + varint(6 << 3) + "\x80", startSeen},
      {"a key cut by the end", start + "\xFF", startSeen},
      {"a payload reaching past the end", start + varint(6 << 3 | 2) + varint(5) + "abcd", startSeen},
      {"a length beyond 2^63 - 1", start + varint(6 << 3 | 2) + varint(std::uint64_t{1} << 63) + "abcd", startSeen},
      {"a group start", start + varint(6 << 3 | 3) + varintField(1, 1), startSeen},
      {"a group end", start + varint(6 << 3 | 4) + varintField(1, 1), startSeen},
      {"wire type 6", start + varint(6 << 3 | 6) + varintField(1, 1), startSeen},
      {"wire type 7", start + varint(6 << 3 | 7) + varintField(1, 1), startSeen},
      {"a fixed field cut by the end", start + varint(6 << 3 | 1) + "abc", startSeen},
  };
  for (const Case& c : cases) EXPECT_EQ(visited(c.message), c.seen) << c.what;
}

TEST(Protobuf, LookupsTakeTheFieldsOfTheirNumberAndWireType) {
  const std::string message =
      bytesField(5, "one") + varintField(5, 7) + bytesField(2, "x") + bytesField(5, "two") + varintField(6, 1);
  EXPECT_EQ(Protobuf::fields(5, message, false), (std::vector<std::string_view>{"one", "two"}));
  // With true as the last argument the lookup ends at the first match, so "two" is left out.
  EXPECT_EQ(Protobuf::fields(5, message, true), (std::vector<std::string_view>{"one"}));
  EXPECT_EQ(Protobuf::fields(9, message, false), std::vector<std::string_view>{});
  EXPECT_EQ(Protobuf::field(5, message), "one");
  EXPECT_EQ(Protobuf::field(6, message), std::nullopt);  // a varint, not a payload
  EXPECT_EQ(Protobuf::number(5, message), 7u);           // the payloads numbered 5 are passed over
  EXPECT_EQ(Protobuf::number(2, message), std::nullopt);
  EXPECT_EQ(Protobuf::number(6, message), 1u);
}

}  // namespace
}  // namespace sorvenix::notes
