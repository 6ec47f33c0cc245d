// The one JSON reader of the system: every JSON text that a program reads
// (protocol lines, records, settings and cache files) is parsed here.
//
// The grammar is Boost.JSON's strict one (no comments, trailing commas,
// ill-formed UTF-8 or byte-order mark), integers stay exact (int64, else
// uint64), and nesting deeper than `maxDepth` fails the text, so that hostile
// input cannot exhaust the stack of code that walks a parsed value.
//
// Numbers with a fraction or an exponent are read as the double nearest to
// their decimal text (std::from_chars). Boost.JSON 1.81 converts such
// numbers on its own with an error of up to one unit in the last place, so
// about one in seven doubles that JsonWriter wrote in their shortest form
// would read back as a neighbour; read here, every one reads back bit for
// bit. A number too large for a double (1e400, -1e400,
// 1.7976931348623159e308, an integer of 400 digits: its nearest double would
// be infinite) fails the text, as JsonWriter could never write it again: a
// settings file holding one reads as damaged instead of blocking every later
// write. A number too small for a double reads as a zero of its sign. "-0"
// reads as the double -0 (the writer's form of it); every other number
// without a fraction or an exponent stays an integer.
//
// Threads: a JsonReader is used by one thread at a time; it keeps its
// working memory from text to text. readJSON is a pure function.
#pragma once

#include <boost/json/value.hpp>

#include <cstddef>
#include <memory>
#include <optional>
#include <string_view>

namespace sorvenix::platform::json {

class JsonReader {
 public:
  explicit JsonReader(std::size_t maxDepth);
  ~JsonReader();
  JsonReader(const JsonReader&) = delete;
  JsonReader& operator=(const JsonReader&) = delete;

  // The one JSON value of any kind (a bare scalar included) that `text`
  // holds, or nothing when the text is not exactly one well-formed value
  // within the depth limit.
  std::optional<boost::json::value> read(std::string_view text);

 private:
  struct Parser;
  std::unique_ptr<Parser> parser_;
};

// The same with a reader made for this one text.
std::optional<boost::json::value> readJSON(std::string_view text, std::size_t maxDepth);

}  // namespace sorvenix::platform::json
