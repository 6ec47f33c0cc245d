// Well-formed JSON numbers too large for a double: the nearest double of
// each is infinite, which no JSON text can carry, so the one reader refuses
// them and every file or line that holds one is read as damaged. Shared by
// the reader's tests and those of the stores that read JSON files.
#pragma once

#include <string>
#include <vector>

namespace sorvenix::testing {

inline std::vector<std::string> numbersBeyondDouble() {
  return {
      "1e400",
      "-1e400",
      "1.7976931348623159e308",  // past the midpoint between DBL_MAX and 2^1024
      "1" + std::string(400, '0'),
      "-" + std::string(400, '9'),
      "0." + std::string(400, '0') + "1e800",  // small digits, large exponent
  };
}

}  // namespace sorvenix::testing
