/*
 * Pins down which JSON texts the action message records accept and the exact error wording for
 * those they reject. Each case pairs an input with an expectation: "=", a different JSON text, or
 * "!" followed by the message. Messages name the path to a bad member, so a second option without
 * a label is reported as options[1].label.
 */
#include "plugin-kit/protocol/ActionMessages.hpp"

#include <gtest/gtest.h>

#include "RecordCases.hpp"

namespace sorvenix::kit {
namespace {

using testing::expectRecordCases;

TEST(ActionMessages, Records) {
  expectRecordCases<ActionRunParams>({
      {R"({"action":"compress","paths":[],"runId":1})", "="},
      {R"({"action":"compress","paths":["/a","/b"],"input":"zip","runId":2})", "="},
      {R"({"action":"compress","runId":1})", "!invalid params: paths: expected an array, found nothing"},
      {R"({"action":"compress","paths":[],"runId":1e20})", "!invalid params: runId: expected an integer, found 1e+20"},
  });
  expectRecordCases<PanelUpdate>({
      {R"({"runId":1,"append":"50%"})", "="},
      {R"({"runId":1,"append":"a","replace":"b","status":"c"})", "="},
      {R"({"runId":1})", "="},
      {R"({"append":"a"})", "!invalid params: runId: expected an integer, found nothing"},
  });
  expectRecordCases<ConfirmParams>({
      {R"({"runId":3,"title":"Delete 2 files?","options":[]})", "="},
      {R"({"runId":3,"title":"t","message":"m","options":[{"id":"yes","label":"Delete","kind":"destructive"},)"
       R"({"id":"no","label":"Keep"}]})",
       "="},
      {R"({"runId":3,"title":"t"})", "!invalid params: options: expected an array, found nothing"},
      {R"({"runId":3,"title":"t","options":[{"id":"yes","label":"Y"},{"id":"no"}]})",
       "!invalid params: options[1].label: expected a string, found nothing"},
  });
  // A null option counts as absent, hence the expected {}, while null in place of the whole object
  // is an error.
  expectRecordCases<ConfirmResult>({
      {"{}", "="},
      {R"({"option":null})", "{}"},
      {R"({"option":"yes"})", "="},
      {"null", "!invalid params: expected an object, found null"},
  });
  // The same text in the second member and in the third must compare unequal.
  EXPECT_NE((PanelUpdate{1, "a"}), (PanelUpdate{1, std::nullopt, "a"}));
}

}  // namespace
}  // namespace sorvenix::kit
