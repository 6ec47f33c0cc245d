// ItemAddress: the string addresses of what plug-ins publish and answer.
//
//   item address:   "item://"   + plug-in id + "/" + encoded id
//   answer address: "answer://" + plug-in id + "/" + encoded id
//
// The plug-in part is never encoded or decoded. The id part is
// percent-encoded byte by byte: ASCII letters, digits and "-", ".", "_",
// "~" stay; every other byte becomes "%" and two uppercase hexadecimal
// digits (Python's urllib.parse.quote(id, safe='-._~')). An id that is not
// well-formed UTF-8 is inserted unencoded. Decoding turns "%" and two hex
// digits (either case) into that byte; it fails, leaving the id as written,
// when a "%" lacks its two digits or the bytes are not well-formed UTF-8.
// "+" stays "+".
//
// Prefix tests are exact and case-sensitive. A plug-in id holding "/" does
// not survive making and parsing.
//
// Threads: pure functions.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace sorvenix::kit::ItemAddress {

inline constexpr std::string_view scheme = "item://";
inline constexpr std::string_view answerScheme = "answer://";
// What a plug-in puts before its own answer ids, before the host addresses them.
inline constexpr std::string_view answerPrefix = "answer:";

struct Parsed {
  std::string plugin;
  std::string id;
  friend bool operator==(const Parsed&, const Parsed&) = default;
};

std::string make(std::string_view plugin, std::string_view id);
std::string makeAnswer(std::string_view plugin, std::string_view id);

// (plugin, id) of an item address; nothing for every other string, also
// when the plug-in part or the id part is empty.
std::optional<Parsed> parse(std::string_view address);

// The same for an item address or an answer address ("answer:" + id, a
// plug-in's own answer path, is neither).
std::optional<Parsed> parseAny(std::string_view address);

bool isItem(std::string_view s);    // starts with "item://"
bool isAnswer(std::string_view s);  // starts with "answer:" (an answer path or address)

// "item://" + plugin, without a "/": every item address of that plug-in
// starts with it followed by "/".
std::string folder(std::string_view plugin);

// The id percent-encoded as above; unencoded when it is not well-formed UTF-8.
std::string encodeId(std::string_view id);

// The id percent-decoded; nothing when decoding fails.
std::optional<std::string> decodeId(std::string_view encoded);

}  // namespace sorvenix::kit::ItemAddress
