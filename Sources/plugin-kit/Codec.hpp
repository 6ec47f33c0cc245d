// The record codec: every message record is written to and read from JSON
// through one table of its fields, never by hand.
//
// A record is a plain struct with a static member function jsonFields()
// returning a std::tuple of field(...) and flag(...) entries in declaration
// order. Every member has a default initializer, so that a record can be
// built from its leading fields (QueryParams{"text", 10}) or by designated
// initializers, the rest starting absent or empty, e.g.
//
//   struct QueryParams {
//     std::string text = {};
//     std::int64_t limit = 0;
//     bool isAuto = false;
//     static constexpr auto jsonFields() {
//       return std::tuple{field("text", &QueryParams::text), field("limit", &QueryParams::limit),
//                         flag("auto", &QueryParams::isAuto)};
//     }
//   };
//
// The rules, for every record alike:
//   - Keys are the field names, written in table order; readers ignore
//     unknown keys and take the keys in any order.
//   - A member of type std::optional<T> is an optional field: without a
//     value it is left out (never written as null); a missing key and null
//     both read as no value; a value of the wrong type fails. Every other
//     member is required: the key must be present, non-null, of the right
//     type. Nothing is defaulted while decoding.
//   - A flag(...) is a bool that travels as true or not at all: written only
//     when true; missing, null or false read as false.
//   - Collections (std::vector, std::set, std::map with string keys) are always
//     written, also when empty.
//   - Integers are exact and in range: std::int64_t takes 5, 5.0 and 1e3,
//     not 3.5, 2^63 or true; std::int32_t also checks its range. A boolean
//     is never a number. double takes any JSON number.
//   - An enumeration travels as its string (EnumStrings<E>); any other
//     string fails.
//   - NoParams writes {} and reads anything, also nothing; every other
//     record fails on null and on non-objects.
//   - Encoding fails (nothing is produced) when a double is not finite.
//     Strings are written by the wire writer: slashes unescaped, ill-formed
//     UTF-8 replaced by U+FFFD.
//   - Decoding failures throw RPCError::invalidParams("<where>: expected
//     <what>, found <what>"), e.g. "invalid params: items[1].path: expected
//     a string, found nothing" or "invalid params: expected an object, found
//     null" for the record itself.
//
// Threads: pure functions of their arguments.
#pragma once

#include <boost/json/array.hpp>
#include <boost/json/object.hpp>
#include <boost/json/string.hpp>
#include <boost/json/value.hpp>

#include <array>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <limits>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "Platform/Json/JsonWriter.hpp"
#include "plugin-kit/Json.hpp"
#include "plugin-kit/RPCError.hpp"

namespace sorvenix::kit {

// ---- Where a decoding failure lies: a chain of frames on the stack.

struct DecodePath {
  const DecodePath* parent = nullptr;
  std::string_view key;   // the member's key; empty for an array element
  std::size_t index = 0;  // the element's index
};

// "items[1].path"; empty for the top level.
std::string describePath(const DecodePath* at);

// Throws RPCError::invalidParams("<path>: <problem>") ("<problem>" alone at
// the top level).
[[noreturn]] void failDecoding(const DecodePath* at, std::string_view problem);

// Throws for a value of the wrong kind: "expected <expected>, found <found>".
[[noreturn]] void failDecoding(const DecodePath* at, std::string_view expected, const boost::json::value* found);

// The integer a JSON number stands for exactly, when it lies in [min, max]:
// 5, 5.0 and 1e3 give 5, 5 and 1000; 3.5, 2^63 and non-numbers give nothing.
std::optional<std::int64_t> exactInteger(const boost::json::value& json, std::int64_t min, std::int64_t max);

// ---- The codec of each kind of value.

template <class T, class = void>
struct Codec;  // undefined: a type without a codec is no record

template <class T>
concept Record = requires {
  T::jsonFields();
};

// Enumerations that travel as strings specialise this with
//   static constexpr std::array<std::pair<E, std::string_view>, N> cases{...};
template <class E>
struct EnumStrings;

template <class E>
concept StringEnum = std::is_enum_v<E> && requires {
  EnumStrings<E>::cases;
};

template <class T>
concept Codable = requires(const T& value, T& target, std::string& out, const boost::json::value& json) {
  { Codec<T>::encode(value, out) } -> std::same_as<bool>;
  Codec<T>::decode(json, target, static_cast<const DecodePath*>(nullptr));
};

// Appends the JSON text of value to out. Returns false, leaving out as it
// was, when the value cannot be encoded (a non-finite double).
template <class T>
bool encodeInto(const T& value, std::string& out) {
  const std::size_t mark = out.size();
  if (Codec<T>::encode(value, out)) return true;
  out.resize(mark);
  return false;
}

// The JSON text of value; nothing when it cannot be encoded.
template <class T>
std::optional<std::string> encode(const T& value) {
  std::string out;
  if (!Codec<T>::encode(value, out)) return std::nullopt;
  return out;
}

// Decodes json into a T. Errors: throws RPCError::invalidParams.
template <class T>
T decode(const boost::json::value& json) {
  T value{};
  Codec<T>::decode(json, value, nullptr);
  return value;
}

// Decodes params as a T; no params read as null (so only NoParams accepts
// them). Errors: throws RPCError::invalidParams.
template <class T>
T decode(const std::optional<boost::json::value>& json) {
  static const boost::json::value null;
  return decode<T>(json ? *json : null);
}

// Parses text and decodes it; no text reads as null. Errors: throws
// RPCError::invalidParams, also for text that is not JSON.
template <class T>
T decodeText(std::optional<std::string_view> text);

// ---- Field tables.

namespace codec_detail {

template <class T>
struct IsOptional : std::false_type {};
template <class T>
struct IsOptional<std::optional<T>> : std::true_type {};

inline void writeKey(std::string_view key, std::string& out, bool& first) {
  if (!first) out.push_back(',');
  first = false;
  out.push_back('"');
  out.append(key);  // keys are plain ASCII names; nothing to escape
  out.append("\":", 2);
}

}  // namespace codec_detail

template <class R, class M>
struct Field {
  std::string_view key;
  M R::*member;

  bool encode(const R& record, std::string& out, bool& first) const {
    const M& value = record.*member;
    if constexpr (codec_detail::IsOptional<M>::value) {
      if (!value) return true;
      codec_detail::writeKey(key, out, first);
      return Codec<typename M::value_type>::encode(*value, out);
    } else {
      codec_detail::writeKey(key, out, first);
      return Codec<M>::encode(value, out);
    }
  }

  void decode(const boost::json::object& object, R& record, const DecodePath* at) const {
    const boost::json::value* json = object.if_contains(key);
    const DecodePath here{at, key, 0};
    if constexpr (codec_detail::IsOptional<M>::value) {
      if (json == nullptr || json->is_null()) {
        (record.*member).reset();
        return;
      }
      typename M::value_type value{};
      Codec<typename M::value_type>::decode(*json, value, &here);
      record.*member = std::move(value);
    } else {
      if (json == nullptr || json->is_null()) failDecoding(&here, Codec<M>::expected, json);
      Codec<M>::decode(*json, record.*member, &here);
    }
  }

  bool equal(const R& a, const R& b, auto&& same) const { return same(a.*member, b.*member); }
};

template <class R>
struct Flag {
  std::string_view key;
  bool R::*member;

  bool encode(const R& record, std::string& out, bool& first) const {
    if (!(record.*member)) return true;
    codec_detail::writeKey(key, out, first);
    out.append("true", 4);
    return true;
  }

  void decode(const boost::json::object& object, R& record, const DecodePath* at) const {
    const boost::json::value* json = object.if_contains(key);
    if (json == nullptr || json->is_null()) {
      record.*member = false;
      return;
    }
    const DecodePath here{at, key, 0};
    if (!json->is_bool()) failDecoding(&here, "a boolean", json);
    record.*member = json->get_bool();
  }

  bool equal(const R& a, const R& b, auto&&) const { return a.*member == b.*member; }
};

// A field named key; optional when M is a std::optional, else required.
template <class R, class M>
constexpr Field<R, M> field(std::string_view key, M R::*member) {
  return {key, member};
}

// A bool that travels as true or not at all.
template <class R>
constexpr Flag<R> flag(std::string_view key, bool R::*member) {
  return {key, member};
}

// ---- Codecs.

template <Record R>
struct Codec<R> {
  static constexpr std::string_view expected = "an object";

  static bool encode(const R& record, std::string& out) {
    out.push_back('{');
    bool first = true;
    const bool ok =
        std::apply([&](const auto&... entry) { return (entry.encode(record, out, first) && ...); }, R::jsonFields());
    if (!ok) return false;
    out.push_back('}');
    return true;
  }

  static void decode(const boost::json::value& json, R& record, const DecodePath* at) {
    const boost::json::object* object = json.if_object();
    if (object == nullptr) failDecoding(at, expected, &json);
    std::apply([&](const auto&... entry) { (entry.decode(*object, record, at), ...); }, R::jsonFields());
  }
};

// A record without fields: written as {}, read from anything.
struct NoParams {
  friend bool operator==(const NoParams&, const NoParams&) = default;
};

template <>
struct Codec<NoParams> {
  static constexpr std::string_view expected = "anything";
  static bool encode(const NoParams&, std::string& out) {
    out.append("{}", 2);
    return true;
  }
  static void decode(const boost::json::value&, NoParams&, const DecodePath*) {}
};

template <>
struct Codec<std::string> {
  static constexpr std::string_view expected = "a string";
  static bool encode(const std::string& value, std::string& out) {
    return platform::json::writeString(value, out, platform::json::wireOptions);
  }
  static void decode(const boost::json::value& json, std::string& value, const DecodePath* at) {
    const boost::json::string* s = json.if_string();
    if (s == nullptr) failDecoding(at, expected, &json);
    value.assign(s->data(), s->size());
  }
};

template <>
struct Codec<bool> {
  static constexpr std::string_view expected = "a boolean";
  static bool encode(bool value, std::string& out) {
    out += value ? "true" : "false";
    return true;
  }
  static void decode(const boost::json::value& json, bool& value, const DecodePath* at) {
    if (!json.is_bool()) failDecoding(at, expected, &json);
    value = json.get_bool();
  }
};

template <>
struct Codec<double> {
  static constexpr std::string_view expected = "a number";
  static bool encode(double value, std::string& out) { return platform::json::writeDouble(value, out); }
  static void decode(const boost::json::value& json, double& value, const DecodePath* at) {
    switch (json.kind()) {
      case boost::json::kind::double_:
        value = json.get_double();
        return;
      case boost::json::kind::int64:
        value = static_cast<double>(json.get_int64());
        return;
      case boost::json::kind::uint64:
        value = static_cast<double>(json.get_uint64());
        return;
      default:
        failDecoding(at, expected, &json);
    }
  }
};

template <class I>
struct Codec<I, std::enable_if_t<std::is_integral_v<I> && std::is_signed_v<I> && !std::is_same_v<I, bool>>> {
  static constexpr std::string_view expected = sizeof(I) == 8 ? "an integer" : "a 32-bit integer";
  static_assert(sizeof(I) == 8 || sizeof(I) == 4, "records hold 64- or 32-bit integers");
  static bool encode(I value, std::string& out) {
    platform::json::writeInteger(value, out);
    return true;
  }
  static void decode(const boost::json::value& json, I& value, const DecodePath* at) {
    const auto exact = exactInteger(json, std::numeric_limits<I>::min(), std::numeric_limits<I>::max());
    if (!exact) failDecoding(at, expected, &json);
    value = static_cast<I>(*exact);
  }
};

template <class T>
struct Codec<std::vector<T>> {
  static constexpr std::string_view expected = "an array";
  static bool encode(const std::vector<T>& values, std::string& out) {
    out.push_back('[');
    for (std::size_t i = 0; i < values.size(); ++i) {
      if (i != 0) out.push_back(',');
      if (!Codec<T>::encode(values[i], out)) return false;
    }
    out.push_back(']');
    return true;
  }
  static void decode(const boost::json::value& json, std::vector<T>& values, const DecodePath* at) {
    const boost::json::array* array = json.if_array();
    if (array == nullptr) failDecoding(at, expected, &json);
    values.clear();
    values.reserve(array->size());
    for (std::size_t i = 0; i < array->size(); ++i) {
      const DecodePath here{at, {}, i};
      T value{};
      Codec<T>::decode((*array)[i], value, &here);
      values.push_back(std::move(value));
    }
  }
};

// A set travels as an array in its own order; reading collapses repeats.
template <class T>
struct Codec<std::set<T>> {
  static constexpr std::string_view expected = "an array";
  static bool encode(const std::set<T>& values, std::string& out) {
    out.push_back('[');
    bool first = true;
    for (const T& value : values) {
      if (!first) out.push_back(',');
      first = false;
      if (!Codec<T>::encode(value, out)) return false;
    }
    out.push_back(']');
    return true;
  }
  static void decode(const boost::json::value& json, std::set<T>& values, const DecodePath* at) {
    std::vector<T> list;
    Codec<std::vector<T>>::decode(json, list, at);
    values = std::set<T>(std::make_move_iterator(list.begin()), std::make_move_iterator(list.end()));
  }
};

template <class T>
struct Codec<std::map<std::string, T>> {
  static constexpr std::string_view expected = "an object";
  static bool encode(const std::map<std::string, T>& values, std::string& out) {
    out.push_back('{');
    bool first = true;
    for (const auto& [key, value] : values) {
      if (!first) out.push_back(',');
      first = false;
      platform::json::writeString(key, out, platform::json::wireOptions);
      out.push_back(':');
      if (!Codec<T>::encode(value, out)) return false;
    }
    out.push_back('}');
    return true;
  }
  static void decode(const boost::json::value& json, std::map<std::string, T>& values, const DecodePath* at) {
    const boost::json::object* object = json.if_object();
    if (object == nullptr) failDecoding(at, expected, &json);
    values.clear();
    for (const auto& member : *object) {
      const std::string_view key(member.key().data(), member.key().size());
      const DecodePath here{at, key, 0};
      T value{};
      Codec<T>::decode(member.value(), value, &here);
      values.insert_or_assign(std::string(key), std::move(value));
    }
  }
};

// Any JSON value, kept as parsed; written by the wire writer.
template <>
struct Codec<boost::json::value> {
  static constexpr std::string_view expected = "a JSON value";
  static bool encode(const boost::json::value& value, std::string& out) {
    return platform::json::writeCompact(value, out, platform::json::wireOptions);
  }
  static void decode(const boost::json::value& json, boost::json::value& value, const DecodePath*) { value = json; }
};

// ---- String enumerations.

template <StringEnum E>
constexpr std::optional<std::string_view> rawValue(E value) {
  for (const auto& [item, name] : EnumStrings<E>::cases) {
    if (item == value) return name;
  }
  return std::nullopt;
}

// The case whose string equals name exactly (case-sensitive).
template <StringEnum E>
constexpr std::optional<E> fromRawValue(std::string_view name) {
  for (const auto& [item, text] : EnumStrings<E>::cases) {
    if (text == name) return item;
  }
  return std::nullopt;
}

namespace codec_detail {
// "expected one of "a", "b", found "c"" for an unknown case.
[[noreturn]] void failEnum(const DecodePath* at, const std::string_view* names, std::size_t count,
                           std::string_view found);
}  // namespace codec_detail

template <StringEnum E>
struct Codec<E> {
  static constexpr std::string_view expected = "a string";
  static bool encode(E value, std::string& out) {
    const auto name = rawValue(value);
    if (!name) return false;
    out.push_back('"');
    out.append(*name);
    out.push_back('"');
    return true;
  }
  static void decode(const boost::json::value& json, E& value, const DecodePath* at) {
    const boost::json::string* s = json.if_string();
    if (s == nullptr) failDecoding(at, expected, &json);
    const std::string_view name(s->data(), s->size());
    if (const auto found = fromRawValue<E>(name)) {
      value = *found;
      return;
    }
    constexpr auto& cases = EnumStrings<E>::cases;
    std::array<std::string_view, std::tuple_size_v<std::remove_cvref_t<decltype(cases)>>> names{};
    for (std::size_t i = 0; i < names.size(); ++i) names[i] = cases[i].second;
    codec_detail::failEnum(at, names.data(), names.size(), name);
  }
};

// ---- Out-of-line templates.

template <class T>
T decodeText(std::optional<std::string_view> text) {
  if (!text) return decode<T>(boost::json::value());
  const auto parsed = parseJSON(*text);
  if (!parsed) throw RPCError::invalidParams("the data is not valid JSON");
  return decode<T>(*parsed);
}

}  // namespace sorvenix::kit
