/*
 * Parses one JSON text into a Boost.JSON value through a handler of its own. basic_parser checks
 * grammar and depth and reports each piece to ExactHandler, which pushes finished values on a
 * value_stack; the end of an array or object folds its elements into one value. Number text passes
 * through NumberText, so that a double can be taken from its digits. JsonReader::read clears
 * parser, stack and number text before each use, since a failed text may leave them half filled.
 */
#include "Platform/Json/JsonReader.hpp"

#include <boost/json/basic_parser_impl.hpp>
#include <boost/json/value_stack.hpp>

#include "Platform/Json/NumberText.hpp"

namespace sorvenix::platform::json {
namespace {

namespace bj = boost::json;

}  // namespace

// Outside the anonymous namespace: JsonReader::Parser, a class of the
// header's, is a parser of this handler, and a class with a base (or member)
// of file-local type would differ from one translation unit to another.
namespace reading {

// Builds the value as Boost.JSON's own parser does, except for the doubles:
// those come from the number's text.
struct ExactHandler {
  // basic_parser takes these four limits from its handler and fails a text that exceeds one.
  static constexpr std::size_t max_object_size = bj::object::max_size();
  static constexpr std::size_t max_array_size = bj::array::max_size();
  static constexpr std::size_t max_key_size = bj::string::max_size();
  static constexpr std::size_t max_string_size = bj::string::max_size();

  bj::value_stack stack;
  NumberText number;

  bool on_document_begin(bj::error_code&) { return true; }
  bool on_document_end(bj::error_code&) { return true; }
  bool on_object_begin(bj::error_code&) { return true; }
  bool on_object_end(std::size_t n, bj::error_code&) {
    // Takes the top n key and value pairs off the stack: {"a":1,"b":2} has pushed a key, 1, a key
    // and 2 by now, and n is 2.
    stack.push_object(n);
    return true;
  }
  bool on_array_begin(bj::error_code&) { return true; }
  bool on_array_end(std::size_t n, bj::error_code&) {
    stack.push_array(n);
    return true;
  }
  bool on_key_part(bj::string_view s, std::size_t, bj::error_code&) {
    // Pieces gathered here are joined with the last one by push_key, as those of a string are by
    // push_string.
    stack.push_chars(s);
    return true;
  }
  bool on_key(bj::string_view s, std::size_t, bj::error_code&) {
    stack.push_key(s);
    return true;
  }
  bool on_string_part(bj::string_view s, std::size_t, bj::error_code&) {
    stack.push_chars(s);
    return true;
  }
  bool on_string(bj::string_view s, std::size_t, bj::error_code&) {
    stack.push_string(s);
    return true;
  }
  bool on_number_part(bj::string_view s, bj::error_code&) {
    number.part(s);
    return true;
  }
  bool on_int64(std::int64_t i, bj::string_view last, bj::error_code&) {
    // As an integer, zero has no sign, so "-0" can be told from "0" only by its text.
    if (number.negativeZero(i, last)) {
      stack.push_double(-0.0);
    } else {
      stack.push_int64(i);
    }
    return true;
  }
  bool on_uint64(std::uint64_t u, bj::string_view, bj::error_code&) {
    // An integer above the int64 range, such as 9223372036854775808, is already exact; its text is
    // dropped so that it cannot run into the next number.
    number.clear();
    stack.push_uint64(u);
    return true;
  }
  bool on_double(double approximate, bj::string_view last, bj::error_code& ec) {
    const std::optional<double> exact = number.exactDouble(approximate, last);
    if (!exact) {
      // A handler that returns false must also set the error, which stops the parser and makes
      // read return nothing.
      ec = bj::error::exponent_overflow;
      return false;
    }
    stack.push_double(*exact);
    return true;
  }
  bool on_bool(bool b, bj::error_code&) {
    stack.push_bool(b);
    return true;
  }
  bool on_null(bj::error_code&) {
    stack.push_null();
    return true;
  }
  bool on_comment_part(bj::string_view, bj::error_code&) { return true; }
  bool on_comment(bj::string_view, bj::error_code&) { return true; }
};

}  // namespace reading

namespace {

bj::parse_options strict(std::size_t maxDepth) {
  bj::parse_options options;  // strict by default
  options.max_depth = maxDepth;
  return options;
}

}  // namespace

struct JsonReader::Parser : bj::basic_parser<reading::ExactHandler> {
  explicit Parser(std::size_t maxDepth) : bj::basic_parser<reading::ExactHandler>(strict(maxDepth)) {}
};

JsonReader::JsonReader(std::size_t maxDepth) : parser_(std::make_unique<Parser>(maxDepth)) {}

// Defined here, where Parser is complete, as unique_ptr needs to delete it.
JsonReader::~JsonReader() = default;

std::optional<boost::json::value> JsonReader::read(std::string_view text) {
  Parser& parser = *parser_;
  parser.reset();
  // Resetting the parser does not touch its handler, so the handler's state is cleared separately.
  parser.handler().stack.reset();
  parser.handler().number.clear();
  bj::error_code error;
  // false says that no more text follows, so a number at the very end is complete. For "1 2" the
  // parser stops before the 2 without an error, which is why the count used is compared with the
  // size.
  const std::size_t used = parser.write_some(false, text.data(), text.size(), error);
  if (error || used != text.size() || !parser.done()) return std::nullopt;
  // release needs exactly one finished value on the stack, which done() has just confirmed.
  return parser.handler().stack.release();
}

std::optional<boost::json::value> readJSON(std::string_view text, std::size_t maxDepth) {
  return JsonReader(maxDepth).read(text);
}

}  // namespace sorvenix::platform::json
