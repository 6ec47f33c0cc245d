/*
 * Checks how the JSON records of a plug-in's life cycle are decoded, encoded and compared. Most
 * tests hand a table to expectRecordCases, where a case is an input text and its outcome: "=" when
 * encoding gives the input back, another JSON text when it comes back changed, and "!" followed by
 * the error message when decoding fails. The last test builds records directly to compare them and
 * to check their encoded text. Together the tables fix which fields may be left out, and that a
 * null for such a field is read as absent and is not written again.
 */
#include "plugin-kit/protocol/LifecycleMessages.hpp"

#include <gtest/gtest.h>

#include "RecordCases.hpp"

namespace sorvenix::kit {
namespace {

using testing::expectRecordCases;

TEST(LifecycleMessages, InitializeRecords) {
  // protocol, hostVersion and settings are required. Power may be left out as a whole, but once
  // given it needs both of its fields. An error names the path to the bad value, such as
  // settings.n.
  expectRecordCases<InitializeParams>({
      {R"({"protocol":1,"hostVersion":"1.2","settings":{"apiKey":"s3cret","city":"Oslo"},)"
       R"("power":{"onBattery":true,"saveEnergy":false},"capabilities":["results.cache","panel"],)"
       R"("language":"de","strings":{"Hello":"Hallo"}})",
       "="},
      {R"({"protocol":1,"hostVersion":"1","settings":{}})", "="},
      {R"({"protocol":1,"hostVersion":"1","settings":{},"power":null,"language":null})",
       R"({"protocol":1,"hostVersion":"1","settings":{}})"},
      {R"({"protocol":1,"hostVersion":"1"})", "!invalid params: settings: expected an object, found nothing"},
      {R"({"protocol":1,"hostVersion":"1","settings":{"n":1}})",
       "!invalid params: settings.n: expected a string, found 1"},
      {R"({"protocol":1.5,"hostVersion":"1","settings":{}})",
       "!invalid params: protocol: expected an integer, found 1.5"},
      {R"({"protocol":1,"hostVersion":"1","settings":{},"power":{"onBattery":true}})",
       "!invalid params: power.saveEnergy: expected a boolean, found nothing"},
      {R"({"protocol":1,"hostVersion":"1","settings":{},"capabilities":"all"})",
       "!invalid params: capabilities: expected an array, found a string"},
  });
  // An empty capability list stays an empty list and is not dropped, and a name such as "custom"
  // passes through unchanged.
  expectRecordCases<InitializeResult>({
      {R"({"protocol":1})", "="},
      {R"({"protocol":1,"capabilities":[]})", "="},
      {R"({"protocol":2,"capabilities":["files.resync","custom"]})", "="},
      {"{}", "!invalid params: protocol: expected an integer, found nothing"},
  });
}

TEST(LifecycleMessages, StateAndRequestRecords) {
  // Numbers are not taken for booleans: 0 is an error, not false.
  expectRecordCases<PowerParams>({
      {R"({"onBattery":false,"saveEnergy":true})", "="},
      {R"({"onBattery":0,"saveEnergy":true})", "!invalid params: onBattery: expected a boolean, found 0"},
  });
  expectRecordCases<SettingsParams>(
      {{R"({"settings":{"a":"b"}})", "="}, {"null", "!invalid params: expected an object, found null"}});
  // An empty reason is still a string and is accepted; a missing one is not.
  expectRecordCases<RefreshParams>(
      {{R"({"reason":""})", "="}, {"{}", "!invalid params: reason: expected a string, found nothing"}});
  expectRecordCases<ResyncParams>(
      {{R"({"reason":"overflow"})", "="}, {"{}", "!invalid params: reason: expected a string, found nothing"}});
  // The id to cancel is an integer, and "7" is not converted to one. The command id below is the
  // reverse: a string, for which 3 is refused.
  expectRecordCases<CancelParams>(
      {{R"({"id":7})", "="}, {R"({"id":"7"})", "!invalid params: id: expected an integer, found a string"}});
  expectRecordCases<CommandRunParams>(
      {{R"({"id":"sync"})", "="}, {R"({"id":3})", "!invalid params: id: expected a string, found 3"}});
  // The message may be left out, but the result itself has to be an object, so null does not stand
  // for an empty one.
  expectRecordCases<CommandRunResult>({
      {"{}", "="},
      {R"({"message":"Done."})", "="},
      {"null", "!invalid params: expected an object, found null"},
  });
}

TEST(LifecycleMessages, ReportRecords) {
  // Errors inside an array carry the index, as in items[0].value.
  expectRecordCases<StatusParams>({
      {R"({"items":[{"label":"Notes","value":"12"},{"label":"Access","value":"denied","tone":"warning"}]})", "="},
      {R"({"items":[],"disabled":[]})", "="},
      {R"({"items":[],"disabled":null})", R"({"items":[]})"},
      {R"({"items":[{"label":"a"}]})", "!invalid params: items[0].value: expected a string, found nothing"},
      {R"({"disabled":["x"]})", "!invalid params: items: expected an array, found nothing"},
  });
  // A number counts as an integer by its value, not its spelling: 10.0 is read and written back as
  // 10, while 3.5 is refused.
  expectRecordCases<ProgressParams>({
      {R"({"done":3})", "="},
      {R"({"done":3,"total":null,"message":"indexing"})", R"({"done":3,"message":"indexing"})"},
      {R"({"done":3.5})", "!invalid params: done: expected an integer, found 3.5"},
      {R"({"done":3,"total":10.0})", R"({"done":3,"total":10})"},
  });
  expectRecordCases<LogParams>({
      {R"({"level":"info","message":"read 12 notes"})", "="},
      {R"({"level":"info"})", "!invalid params: message: expected a string, found nothing"},
  });
}

TEST(LifecycleMessages, StatusEqualityTellsAbsentFromEmpty) {
  const StatusItem plain{"Notes", "12"};
  const StatusItem warned{"Notes", "12", "warning"};
  EXPECT_NE(plain, warned);
  EXPECT_EQ(warned, (StatusItem{"Notes", "12", "warning"}));
  // The outer braces are the record and the inner ones its items; disabled is not given here and
  // is an empty list in the next record.
  const StatusParams absent{{plain}};
  const StatusParams empty{{plain}, std::vector<std::string>{}};
  EXPECT_NE(absent, empty);
  EXPECT_EQ(encode(absent), R"({"items":[{"label":"Notes","value":"12"}]})");
  EXPECT_EQ(encode(empty), R"({"items":[{"label":"Notes","value":"12"}],"disabled":[]})");
  // Decoding keeps the difference too: a "disabled":[] in the text becomes an empty list, not an
  // absent one.
  EXPECT_EQ(decodeText<StatusParams>(R"({"items":[],"disabled":[]})"), (StatusParams{{}, std::vector<std::string>{}}));
  EXPECT_NE((PowerParams{true, false}), (PowerParams{true, true}));
}

}  // namespace
}  // namespace sorvenix::kit
