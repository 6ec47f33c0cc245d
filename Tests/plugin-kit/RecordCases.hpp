// Tables of JSON texts run through a record's decoder and encoder.
#pragma once

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <string_view>

#include "plugin-kit/Codec.hpp"

namespace sorvenix::kit::testing {

// What a text becomes as record R: "=" when it decodes and encodes back to
// itself, the encoded text when that differs, or "!" and the error message
// when it does not decode.
struct RecordCase {
  std::string_view input;
  std::string_view expected;
};

template <class R>
std::string throughRecord(std::string_view input) {
  try {
    const auto encoded = encode(decodeText<R>(input));
    if (!encoded) return "unencodable";
    return *encoded == input ? "=" : *encoded;
  } catch (const RPCError& error) {
    return "!" + error.message();
  }
}

template <class R>
void expectRecordCases(std::initializer_list<RecordCase> cases) {
  for (const auto& c : cases) EXPECT_EQ(throughRecord<R>(c.input), c.expected) << c.input;
}

}  // namespace sorvenix::kit::testing
