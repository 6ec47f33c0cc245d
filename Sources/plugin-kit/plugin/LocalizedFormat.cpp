/*
 * Expands a printf-like format without handing it to the C library. formatLocalized copies literal
 * text and lets parseSpec turn each specifier into a Spec; render then picks a conversion from
 * both the specifier and the kind of argument, and padNumber or padText applies the width. Numbers
 * are written by std::to_chars, which ignores the locale, so the decimal separator is put in
 * afterwards.
 */
#include "plugin-kit/plugin/LocalizedFormat.hpp"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <limits>
#include <optional>
#include <vector>

namespace sorvenix::kit {
namespace {

// Widths and precisions come from outside (translations): bounded so that a
// format cannot make us allocate without end.
constexpr std::size_t maxWidth = 1024;
constexpr std::size_t maxPrecision = 400;

struct Spec {
  std::optional<std::size_t> position;  // from %n$, counted from 0
  bool left = false, plus = false, space = false, zero = false;
  std::size_t width = 0;
  // Absent differs from 0: without it real numbers get 6 digits and texts stay whole, while 0 asks
  // for no decimals or an empty text.
  std::optional<std::size_t> precision;
  char conversion = 0;
};

bool isConversion(char c) { return std::string_view("@diufFeEgGs").find(c) != std::string_view::npos; }

// Reads digits at format[i...], capped at limit; nothing when there are none.
std::optional<std::size_t> readNumber(std::string_view format, std::size_t& i, std::size_t limit) {
  if (i >= format.size() || format[i] < '0' || format[i] > '9') return std::nullopt;
  std::size_t value = 0;
  while (i < format.size() && format[i] >= '0' && format[i] <= '9') {
    // Capping at every digit keeps the product from overflowing, yet all digits are consumed:
    // "99999" with limit 1024 goes 9, 99, 999, 1024, 1024.
    value = std::min(limit, value * 10 + static_cast<std::size_t>(format[i] - '0'));
    ++i;
  }
  return value;
}

// Parses the specifier after the '%' at format[start]; on success i is past
// its conversion character.
std::optional<Spec> parseSpec(std::string_view format, std::size_t start, std::size_t& i) {
  Spec spec;
  i = start + 1;
  {
    // Digits are a position only if '$' follows, so they are read with a separate index. In "%05d"
    // no '$' comes, i stays put, and the same characters are read again as the flag 0 and the
    // width 5.
    std::size_t j = i;
    const auto number = readNumber(format, j, 1u << 20);
    if (number && j < format.size() && format[j] == '$') {
      // Positions count from 1; 0 would wrap around in the subtraction below.
      if (*number == 0) return std::nullopt;
      spec.position = *number - 1;
      i = j + 1;
    }
  }
  for (; i < format.size(); ++i) {
    const char c = format[i];
    if (c == '-')
      spec.left = true;
    else if (c == '+')
      spec.plus = true;
    else if (c == ' ')
      spec.space = true;
    else if (c == '0')
      spec.zero = true;
    else if (c == '#')
      continue;
    else
      break;
  }
  spec.width = readNumber(format, i, maxWidth).value_or(0);
  if (i < format.size() && format[i] == '.') {
    ++i;
    // A point without digits means precision 0, as in "%.f".
    spec.precision = readNumber(format, i, maxPrecision).value_or(0);
  }
  while (i < format.size() && std::string_view("hlqzjtL").find(format[i]) != std::string_view::npos) ++i;
  if (i >= format.size() || !isConversion(format[i])) return std::nullopt;
  spec.conversion = format[i++];
  return spec;
}

std::string replaceDecimalPoint(std::string number, std::string_view separator) {
  const auto dot = number.find('.');
  if (dot != std::string::npos) number.replace(dot, 1, separator);
  return number;
}

template <class... Args>
std::string chars(Args... args) {
  // Large enough for the longest fixed form: a sign, 309 integer digits of the largest double, a
  // point and maxPrecision decimals make 711 characters.
  char buffer[maxPrecision + 400];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, args...);
  if (result.ec != std::errc()) return "?";
  return std::string(buffer, result.ptr);
}

// The plain form (%@): integers in full, real numbers in their shortest form.
std::string plain(const FormatArgument& argument, std::string_view separator) {
  // The cases follow the order of FormatArgument: signed, unsigned, real, text.
  switch (argument.index()) {
    case 0:
      return chars(std::get<0>(argument));
    case 1:
      return chars(std::get<1>(argument));
    case 2:
      return replaceDecimalPoint(chars(std::get<2>(argument)), separator);
    default:
      return std::get<3>(argument);
  }
}

std::optional<double> asDouble(const FormatArgument& argument) {
  switch (argument.index()) {
    case 0:
      return static_cast<double>(std::get<0>(argument));
    case 1:
      return static_cast<double>(std::get<1>(argument));
    case 2:
      return std::get<2>(argument);
    default:
      return std::nullopt;
  }
}

// A real number cut toward zero into the integer range.
std::int64_t truncated(double value) {
  if (std::isnan(value)) return 0;
  // The bound is 2^63, the first double above the range. Casting a value outside the range is
  // undefined behaviour, so both ends are clamped first.
  if (value >= 9.2233720368547758e18) return std::numeric_limits<std::int64_t>::max();
  if (value <= -9.2233720368547758e18) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(value);
}

// Digits and sign of an integer conversion; nothing for a text.
std::optional<std::string> integerText(const FormatArgument& argument, bool isUnsigned) {
  switch (argument.index()) {
    case 0: {
      const std::int64_t value = std::get<0>(argument);
      // The cast wraps modulo 2^64: -1 under %u gives 18446744073709551615.
      return isUnsigned ? chars(static_cast<std::uint64_t>(value)) : chars(value);
    }
    case 1:
      return chars(std::get<1>(argument));
    case 2: {
      const std::int64_t value = truncated(std::get<2>(argument));
      return isUnsigned ? chars(static_cast<std::uint64_t>(value)) : chars(value);
    }
    default:
      return std::nullopt;
  }
}

std::string realText(double value, const Spec& spec, std::string_view separator) {
  const int precision = static_cast<int>(spec.precision.value_or(6));
  std::string text;
  switch (spec.conversion) {
    case 'f':
    case 'F':
      text = chars(value, std::chars_format::fixed, precision);
      break;
    case 'e':
    case 'E':
      text = chars(value, std::chars_format::scientific, precision);
      break;
    default:
      text = chars(value, std::chars_format::general, std::max(precision, 1));
      break;
  }
  if (spec.conversion >= 'A' && spec.conversion <= 'Z') {
    // Covers the exponent letter as well as "inf" and "nan", and runs before the separator goes
    // in, so that is left as given.
    std::transform(text.begin(), text.end(), text.begin(), [](char c) { return c >= 'a' && c <= 'z' ? c - 32 : c; });
  }
  return replaceDecimalPoint(std::move(text), separator);
}

std::size_t codePoints(std::string_view text) {
  // Counts the bytes that are not UTF-8 continuation bytes (10xxxxxx), so a two-byte "é" counts
  // once.
  return static_cast<std::size_t>(std::count_if(text.begin(), text.end(), [](char c) { return (c & 0xC0) != 0x80; }));
}

// At most count code points of text.
std::string firstCodePoints(const std::string& text, std::size_t count) {
  std::size_t seen = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Cuts where the code point after the last wanted one begins, never inside a character: with
    // count 1, "éa" is cut at byte 2.
    if ((text[i] & 0xC0) != 0x80 && seen++ == count) return text.substr(0, i);
  }
  return text;
}

// Sign flags and padding around a number's text.
std::string padNumber(std::string digits, const Spec& spec) {
  std::string sign;
  // The sign is split off so that zeros can go between it and the digits: -5 with "%04d" becomes
  // "-005".
  if (!digits.empty() && (digits[0] == '-' || digits[0] == '+')) {
    sign = digits.substr(0, 1);
    digits.erase(0, 1);
  } else if (spec.plus) {
    sign = "+";
  } else if (spec.space) {
    sign = " ";
  }
  const std::size_t length = sign.size() + codePoints(digits);
  if (length >= spec.width) return sign + digits;
  const std::size_t fill = spec.width - length;
  if (spec.left) return sign + digits + std::string(fill, ' ');
  // Zeros are used only before a digit; "inf" and "nan" are filled with spaces. The left flag has
  // already won over zero above.
  if (spec.zero && std::isdigit(static_cast<unsigned char>(digits.empty() ? 'x' : digits[0]))) {
    return sign + std::string(fill, '0') + digits;
  }
  return std::string(fill, ' ') + sign + digits;
}

std::string padText(std::string text, const Spec& spec) {
  // The cut comes before the measuring, so the width applies to what is left of the text.
  if (spec.precision) text = firstCodePoints(text, *spec.precision);
  const std::size_t length = codePoints(text);
  if (length >= spec.width) return text;
  const std::string fill(spec.width - length, ' ');
  return spec.left ? text + fill : fill + text;
}

std::string render(const Spec& spec, const FormatArgument& argument, std::string_view separator) {
  switch (spec.conversion) {
    case 'd':
    case 'i':
    case 'u': {
      auto digits = integerText(argument, spec.conversion == 'u');
      if (!digits) return padText(plain(argument, separator), spec);
      if (spec.precision) {
        const bool negative = (*digits)[0] == '-';
        const std::size_t have = digits->size() - (negative ? 1 : 0);
        // For integers the precision is a minimum number of digits, not counting the sign: -5 with
        // "%.3d" has one digit, so two zeros go in at index 1, giving "-005".
        if (have < *spec.precision) digits->insert(negative ? 1 : 0, *spec.precision - have, '0');
      }
      return padNumber(std::move(*digits), spec);
    }
    case 'f':
    case 'F':
    case 'e':
    case 'E':
    case 'g':
    case 'G': {
      const auto value = asDouble(argument);
      if (!value) return padText(plain(argument, separator), spec);
      return padNumber(realText(*value, spec, separator), spec);
    }
    default: {
      Spec text = spec;
      if (argument.index() != 3) text.precision.reset();  // a number is never cut
      return padText(plain(argument, separator), text);
    }
  }
}

}  // namespace

std::string formatLocalized(std::string_view format, std::span<const FormatArgument> arguments,
                            std::string_view decimalSeparator) {
  std::string out;
  out.reserve(format.size() + 16);
  std::size_t next = 0;  // the next sequential argument
  std::size_t i = 0;
  while (i < format.size()) {
    const std::size_t percent = format.find('%', i);
    if (percent == std::string_view::npos) {
      out.append(format.substr(i));
      break;
    }
    out.append(format.substr(i, percent - i));
    // Tested before parsing, because '%' is not a conversion character and parseSpec would refuse
    // it.
    if (percent + 1 < format.size() && format[percent + 1] == '%') {
      out.push_back('%');
      i = percent + 2;
      continue;
    }
    std::size_t end = percent;
    const auto spec = parseSpec(format, percent, end);
    if (!spec) {
      // Only the percent sign is consumed; what follows is scanned again as ordinary text. "50%
      // off" comes through unchanged, since 'o' after the space flag is no conversion.
      out.push_back('%');
      i = percent + 1;
      continue;
    }
    // A positional specifier does not advance the sequential count: in "%2$@ %@" the second
    // specifier takes the first argument.
    const std::size_t index = spec->position ? *spec->position : next++;
    if (index < arguments.size()) {
      out += render(*spec, arguments[index], decimalSeparator);
    } else {
      out.append(format.substr(percent, end - percent));
    }
    i = end;
  }
  return out;
}

}  // namespace sorvenix::kit
