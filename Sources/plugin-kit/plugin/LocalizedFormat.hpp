// A printf-style formatter that cannot be misled by its format: every
// specifier is checked against the arguments actually given, so a format
// from a third party (a translation file) can neither read a missing
// argument nor treat a number as a pointer.
//
// Specifiers: %@ (any argument in its plain form), %d %i (integers), %u
// (unsigned), %f %e %g (real numbers; precision 6 unless given), %s (text),
// %% (a percent sign); with flags (- + space 0 #), a width and a precision
// (%.2f), length modifiers (h hh l ll q z j t L, accepted and ignored), and
// positional arguments (%1$@, %2$d) that may be mixed with sequential ones.
// An argument of another kind than its specifier expects is converted (a
// real number for %d is cut toward zero, a number for %s is written as %@
// would); a specifier without its argument, and one that is not understood,
// is kept literally; surplus arguments are ignored. Real numbers use the
// given decimal separator; texts are written as they are.
//
// Threads: pure functions.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>

namespace sorvenix::kit {

using FormatArgument = std::variant<std::int64_t, std::uint64_t, double, std::string>;

std::string formatLocalized(std::string_view format, std::span<const FormatArgument> arguments,
                            std::string_view decimalSeparator);

// The argument form of a value: integers, real numbers, texts; a bool is an
// integer (0 or 1).
template <class T>
FormatArgument formatArgument(const T& value) {
  if constexpr (std::is_floating_point_v<T>) {
    return static_cast<double>(value);
  } else if constexpr (std::is_integral_v<T> && std::is_unsigned_v<T> && !std::is_same_v<T, bool>) {
    return static_cast<std::uint64_t>(value);
  } else if constexpr (std::is_integral_v<T>) {
    return static_cast<std::int64_t>(value);
  } else {
    static_assert(std::is_convertible_v<const T&, std::string_view>, "L takes numbers and texts");
    return std::string(std::string_view(value));
  }
}

}  // namespace sorvenix::kit
