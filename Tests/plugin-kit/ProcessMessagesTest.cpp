/*
 * Runs the process messages through decoding and encoding as tables of JSON text and expected
 * outcome. An outcome of "=" means the text comes back unchanged, one starting with "!" gives the
 * error, and other text is what encoding must yield. The last test covers equality of server specs
 * instead.
 */
#include "plugin-kit/protocol/ProcessMessages.hpp"

#include <gtest/gtest.h>

#include "RecordCases.hpp"

namespace sorvenix::kit {
namespace {

using testing::expectRecordCases;

TEST(ProcessMessages, Records) {
  expectRecordCases<ProcessStartParams>({
      {R"({"launch":"claude"})", "="},
      {R"({"launch":"claude","cwd":"~/Projects"})", "="},
      {R"({"cwd":"/"})", "!invalid params: launch: expected a string, found nothing"},
  });
  // sorvenixMCP may be absent, but once present its own members are required: an empty args array
  // passes, an absent one fails under the path sorvenixMCP.args.
  expectRecordCases<ProcessStartResult>({
      {R"({"handle":1,"command":"/usr/bin/claude","cwd":"/home/ana"})", "="},
      {R"({"handle":1,"command":"/usr/bin/claude","cwd":"/home/ana","sorvenixMCP":{"name":"sorvenix",)"
       R"("command":"/usr/bin/sorvenix-cli","args":["mcp"]}})",
       "="},
      {R"({"handle":1,"command":"c","cwd":"/","sorvenixMCP":{"name":"s","command":"c","args":[]}})", "="},
      {R"({"handle":1,"command":"c","cwd":"/","sorvenixMCP":{"name":"s","command":"c"}})",
       "!invalid params: sorvenixMCP.args: expected an array, found nothing"},
  });
  // Empty lines and a trailing carriage return are part of the output and must survive.
  expectRecordCases<ProcessOutputParams>({
      {R"({"handle":2,"lines":["a","","ok\r"]})", "="},
      {R"({"handle":2})", "!invalid params: lines: expected an array, found nothing"},
  });
  // 2147483648 is one past the signed 32-bit maximum. 4294967296 is 2^32, which plain truncation
  // would turn into status 0.
  expectRecordCases<ProcessExitedParams>({
      {R"({"handle":2,"status":143})", "="},
      {R"({"handle":2,"status":-1})", "="},
      {R"({"handle":2,"status":4294967296})", "!invalid params: status: expected a 32-bit integer, found 4294967296"},
      {R"({"handle":2,"status":2147483648})", "!invalid params: status: expected a 32-bit integer, found 2147483648"},
  });
  expectRecordCases<ProcessWriteParams>({{R"({"handle":2,"text":"hello"})", "="}});
  expectRecordCases<ProcessHandleParams>({{R"({"handle":3})", "="}, {R"({"handle":3,"x":1})", R"({"handle":3})"}});
}

TEST(ProcessMessages, ServerSpecsCompareTextsAsUnicode) {
  // The same é as one code point here and as e plus a combining accent below: the bytes differ, so
  // a bytewise comparison would fail.
  const MCPServerSpec composed{"sorvenix", "/opt/caf\xC3\xA9/sorvenix-cli", {"mcp"}};
  EXPECT_EQ(composed, (MCPServerSpec{"sorvenix", "/opt/cafe\xCC\x81/sorvenix-cli", {"mcp"}}));
  EXPECT_NE(composed, (MCPServerSpec{"sorvenix", "/opt/caf\xC3\xA9/sorvenix-cli", {"mcp", "x"}}));
}

}  // namespace
}  // namespace sorvenix::kit
