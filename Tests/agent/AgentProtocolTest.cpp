/*
 * Checks the records exchanged with agents as JSON, apart from the service that answers them. The
 * tests build or decode a record directly, so they need no index, plug-in or file. They cover the
 * exact text an encoded record gives, the input that decoding refuses with an error, the values
 * the accessors settle on when a number is absent or out of range, and the code and message of two
 * errors.
 */
#include <gtest/gtest.h>

#include "agent/AgentProtocol.hpp"

namespace sorvenix::agent {
namespace {

TEST(AgentProtocolTest, RecordsLeaveAbsentFieldsOutAndReadNullAsAbsent) {
  AgentSearchResult result{3, 0, {AgentFile{"/a", "file"}}, std::nullopt};
  EXPECT_EQ(kit::encode(result), R"({"total":3,"offset":0,"items":[{"path":"/a","kind":"file"}]})");
  result.items[0] = AgentFile{"/a b/c.txt", "file", 12, 1700000000.25, 1700000001.5, "s", "t", "u"};
  result.note = "n";
  EXPECT_EQ(kit::encode(result),
            R"({"total":3,"offset":0,"items":[{"path":"/a b/c.txt","kind":"file","size":12,"modified":1700000000.25,)"
            R"("lastUsed":1700000001.5,"snippet":"s","title":"t","subtitle":"u"}],"note":"n"})");
  EXPECT_EQ(kit::decodeText<AgentSearchResult>(*kit::encode(result)).items[0], result.items[0]);

  // Null and a missing key both read as absent, and the unknown key "other" is passed over instead
  // of refused.
  const auto params = kit::decodeText<AgentSearchParams>(R"({"query":"x","limit":null,"offset":null,"other":1})");
  EXPECT_EQ(params.limit, std::nullopt);
  EXPECT_EQ(params.offset, std::nullopt);
  EXPECT_EQ(kit::encode(AgentRecentParams{}), "{}");
}

TEST(AgentProtocolTest, RequiredFieldsAndTypesAreChecked) {
  for (const char* bad : {R"({"limit":5})", R"({"query":5})", R"({"query":"x","limit":"10"})",
                          R"({"query":"x","limit":1.5})", "null", "[]"}) {
    SCOPED_TRACE(bad);
    EXPECT_THROW(kit::decodeText<AgentSearchParams>(bad), kit::RPCError);
  }
  EXPECT_THROW(kit::decodeText<AgentTextParams>(R"({"maxChars":100})"), kit::RPCError);
  EXPECT_NO_THROW(kit::decodeText<AgentRecentParams>("{}"));
}

TEST(AgentProtocolTest, DefaultsAndBounds) {
  struct Case {
    std::optional<std::int64_t> given;
    std::int64_t searchLimit, searchOffset, days, recentLimit, maxChars;
  };
  // A given 0 is clamped, not taken as absent: the search limit becomes 1, where an absent one
  // becomes 50. Only the search offset has no upper bound here, so 10,000,000 stays as it is.
  const Case cases[] = {
      {std::nullopt, 50, 0, 7, 30, 20'000},
      {0, 1, 0, 1, 1, 100},
      {-3, 1, 0, 1, 1, 100},
      {10, 10, 10, 10, 10, 100},
      {1000, 500, 1000, 365, 500, 1000},
      {10'000'000, 500, 10'000'000, 365, 500, 500'000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.given ? std::to_string(*c.given) : "absent");
    const AgentSearchParams search{"q", c.given, c.given};
    EXPECT_EQ(search.pageLimit(), c.searchLimit);
    EXPECT_EQ(search.pageOffset(), c.searchOffset);
    const AgentRecentParams recent{c.given, c.given, std::nullopt};
    EXPECT_EQ(recent.lookBackDays(), c.days);
    EXPECT_EQ(recent.fileLimit(), c.recentLimit);
    EXPECT_EQ((AgentTextParams{"/x", c.given}.charLimit()), c.maxChars);
  }
}

TEST(AgentProtocolTest, Errors) {
  EXPECT_EQ(AgentProtocol::accessOff().code(), -32010);
  EXPECT_EQ(AgentProtocol::accessOff().message(), "agent access is off");
  // The name has braces like a format placeholder, and must come through in the message unchanged.
  const kit::RPCError notAllowed = AgentProtocol::notAllowed("~/a {0}.txt");
  EXPECT_EQ(notAllowed.code(), -32011);
  EXPECT_EQ(notAllowed.message(),
            "~/a {0}.txt isn't available to agents (missing, excluded, or in a protected folder)");
}

}  // namespace
}  // namespace sorvenix::agent
