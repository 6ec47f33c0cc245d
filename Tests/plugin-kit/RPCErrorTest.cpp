/*
 * Pins the codes, texts, equality and JSON form of the errors that plugin calls fail with, and the
 * writing back of arbitrary JSON values. The first test builds each error through its factory; the
 * later ones turn ordinary exceptions into errors and send both errors and values through encode
 * and decodeText. The expected codes and texts are spelled out as literals, so a change to either
 * shows up here.
 */
#include "plugin-kit/RPCError.hpp"

#include <gtest/gtest.h>

#include <boost/json/parse.hpp>

#include "plugin-kit/JSONValue.hpp"
#include "plugin-kit/RPCErrorRecord.hpp"

namespace sorvenix::kit {
namespace {

TEST(RPCError, NamedErrorsHaveTheirCodesAndTexts) {
  struct Case {
    RPCError error;
    std::int64_t code;
    const char* message;
  };
  const Case cases[] = {
      {RPCError::methodNotFound("items.preview"), -32601, "method not found: items.preview"},
      {RPCError::invalidParams("query"), -32602, "invalid params: query"},
      {RPCError::internalError("boom"), -32603, "boom"},
      {RPCError::timedOut(), -32001, "timed out"},
      {RPCError::closed(), -32002, "connection closed"},
      {RPCError::denied(""), -32003, "denied: "},
      {RPCError::noText(""), -32004, "no text: "},
      {RPCError::notReady(), -32005, "the index isn't ready yet"},
      {RPCError::cursorExpired(), -32006, "the index changed; list again from the start"},
      {RPCError::notInstalled("ffmpeg"), -32007, "not installed: ffmpeg"},
      {RPCError::needsSetup("Set an API key first."), -32008, "Set an API key first."},
      {RPCError::cancelled(), -32800, "cancelled"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.error.code(), c.code) << c.message;
    EXPECT_EQ(c.error.message(), c.message);
    EXPECT_FALSE(c.error.data());
    // what() joins message and code, so closed() reads "connection closed (-32002)".
    EXPECT_EQ(std::string(c.error.what()), std::string(c.message) + " (" + std::to_string(c.code) + ")");
  }
  EXPECT_STREQ(RPCError::methodNotFound("items.preview").what(), "method not found: items.preview (-32601)");
}

TEST(RPCError, EqualityIgnoresDataAndOtherFailuresBecomeInternalErrors) {
  EXPECT_EQ(RPCError(1, "m", "[1]"), RPCError(1, "m", "{}"));
  EXPECT_FALSE(RPCError::closed() == RPCError(-32002, "closed"));
  // A foreign exception keeps only its what() text and takes code -32603; an RPCError passes
  // through with its own code.
  EXPECT_EQ(RPCError::from(std::runtime_error("disk full")), RPCError::internalError("disk full"));
  EXPECT_EQ(RPCError::from(RPCError::denied("x")), RPCError::denied("x"));
}

TEST(RPCError, RecordFormHasExactlyCodeAndMessage) {
  RPCError closed = RPCError::closed();
  // Data is set first to show that encoding leaves it out.
  closed.setData("[1]");
  EXPECT_EQ(encode(closed), R"({"code":-32002,"message":"connection closed"})");
  EXPECT_EQ(decodeText<RPCError>(R"({"code":5,"message":"m","data":1})"), RPCError(5, "m"));
  EXPECT_FALSE(decodeText<RPCError>(R"({"code":5,"message":"m","data":1})").data());
  try {
    // Without the "message" key decoding must throw; ADD_FAILURE catches a silent success.
    decodeText<RPCError>(R"({"code":5})");
    ADD_FAILURE();
  } catch (const RPCError& error) {
    EXPECT_EQ(error.message(), "invalid params: message: expected a string, found nothing");
  }
}

TEST(JSONValue, WritesParsedValuesBack) {
  // 18446744073709551615 is 2^64 - 1, which neither a signed 64-bit integer nor a double can hold
  // exactly.
  const auto parsed = boost::json::parse(R"({"a":[1,2.5,true,null,"x"],"b":18446744073709551615})");
  EXPECT_EQ(encode(JSONValue(parsed)), R"({"a":[1,2.5,true,null,"x"],"b":18446744073709551615})");
  EXPECT_EQ(encode(JSONValue()), "null");
  // 1e308 * 10 overflows to infinity, which JSON cannot express, so encode returns no text.
  EXPECT_FALSE(encode(JSONValue(boost::json::value(1e308 * 10))));
}

}  // namespace
}  // namespace sorvenix::kit
