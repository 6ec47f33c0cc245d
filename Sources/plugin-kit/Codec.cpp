/*
 * Holds the codec's non-template parts: exact integer conversion and the building of decoding
 * errors. The failure helpers add their detail to a problem text and end in the two-argument
 * failDecoding(), which puts the path in front and throws. The path comes from DecodePath frames
 * linked through parent pointers, so it is turned into text only when decoding fails.
 */
#include "plugin-kit/Codec.hpp"

#include <cmath>
#include <vector>

#include "plugin-kit/Json.hpp"

namespace sorvenix::kit {

std::string describePath(const DecodePath* at) {
  std::vector<const DecodePath*> frames;
  // Frames link from the innermost outwards, so they are collected first and then walked in
  // reverse. The frames path, 1, items come out as "items[1].path": the dot is added only before a
  // key that has something ahead of it.
  for (const DecodePath* frame = at; frame != nullptr; frame = frame->parent) frames.push_back(frame);
  std::string path;
  for (auto it = frames.rbegin(); it != frames.rend(); ++it) {
    const DecodePath& frame = **it;
    if (frame.key.empty()) {
      path += "[" + std::to_string(frame.index) + "]";
    } else {
      if (!path.empty()) path.push_back('.');
      path.append(frame.key);
    }
  }
  return path;
}

void failDecoding(const DecodePath* at, std::string_view problem) {
  std::string text = describePath(at);
  if (!text.empty()) text += ": ";
  text.append(problem);
  throw RPCError::invalidParams(text);
}

void failDecoding(const DecodePath* at, std::string_view expected, const boost::json::value* found) {
  std::string problem = "expected ";
  problem.append(expected);
  problem += ", found ";
  problem += describeJSON(found);
  failDecoding(at, problem);
}

std::optional<std::int64_t> exactInteger(const boost::json::value& json, std::int64_t min, std::int64_t max) {
  std::int64_t value;
  switch (json.kind()) {
    case boost::json::kind::int64:
      value = json.get_int64();
      break;
    case boost::json::kind::uint64:
      // Checked before the cast, which would otherwise turn a value above the signed maximum into
      // a negative one.
      if (json.get_uint64() > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
      value = static_cast<std::int64_t>(json.get_uint64());
      break;
    case boost::json::kind::double_: {
      const double d = json.get_double();
      // [-2^63, 2^63): both bounds are exact doubles; NaN fails both tests.
      if (!(d >= -9223372036854775808.0 && d < 9223372036854775808.0) || d != std::trunc(d)) return std::nullopt;
      // Converting a double outside the target's range is undefined behaviour, so this must follow
      // the range test.
      value = static_cast<std::int64_t>(d);
      break;
    }
    default:
      return std::nullopt;
  }
  // Narrower types are held to their limits here: 3000000000 fits in 64 bits but fails against a
  // maximum of 2147483647.
  if (value < min || value > max) return std::nullopt;
  return value;
}

namespace codec_detail {

void failEnum(const DecodePath* at, const std::string_view* names, std::size_t count, std::string_view found) {
  std::string problem = "expected one of ";
  for (std::size_t i = 0; i < count; ++i) {
    if (i != 0) problem += ", ";
    problem += "\"";
    problem.append(names[i]);
    problem += "\"";
  }
  problem += ", found ";
  // Outside input: quote a short string, never a long one.
  if (found.size() <= 64) {
    platform::json::writeString(found, problem, platform::json::wireOptions);
  } else {
    problem += "a string of " + std::to_string(found.size()) + " bytes";
  }
  failDecoding(at, problem);
}

}  // namespace codec_detail
}  // namespace sorvenix::kit
