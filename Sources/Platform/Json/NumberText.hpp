// NumberText: the numbers of a JSON text read exactly, for the handlers of
// Boost.JSON's basic_parser (JsonReader.hpp and the readers built on the
// same parser).
//
// Boost.JSON 1.81 converts a number with a fraction or an exponent with an
// error of up to one unit in the last place; here it is read again from its
// text as the nearest double (std::from_chars), which Boost.JSON hands over
// in parts when the number spans them. "-0" is the double -0 (the writer's
// form of it). A number too small for a double is a zero of its sign; one
// too large for it (whose nearest double would be infinite: 1e400, a
// 400-digit integer) has no value, and the handler fails the text, since no
// JSON text could carry it again.
//
// Threads: one per parser, used by the thread that parses.
#pragma once

#include <boost/json/string_view.hpp>

#include <cstdint>
#include <optional>
#include <string>

namespace sorvenix::platform::json {

class NumberText {
 public:
  // A part of a number that continues in a later event.
  void part(boost::json::string_view text) { parts_.append(text.data(), text.size()); }

  // Whether the integer `value`, whose last part is `last`, is written "-0".
  bool negativeZero(std::int64_t value, boost::json::string_view last);

  // The double nearest to the number whose last part is `last`, of which
  // `approximate` is Boost.JSON's reading; nothing when that double would
  // be infinite.
  std::optional<double> exactDouble(double approximate, boost::json::string_view last);

  // Forgets a number's parts (a number that ended as any other integer).
  void clear() { parts_.clear(); }

 private:
  std::string parts_;  // empty when the number came whole
};

}  // namespace sorvenix::platform::json
