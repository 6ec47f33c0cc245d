// The one JSON writer of the system: every JSON text that a program writes
// (settings files, protocol messages, records) comes from here.
//
// Boost.JSON's own serialiser writes 1.0 as "1E0", a parsed 1e400 as the
// invalid "Infinity" and copies ill-formed UTF-8 through. This writer writes
// compactly (no whitespace), keeps object members in their stored order,
// writes doubles in their shortest round-trip form (1.0 as "1", 0.1 as
// "0.1"), escapes control characters (so a text never holds a raw line
// break) and refuses what JSON cannot hold: a non-finite double fails the
// whole text. Ill-formed UTF-8 in a string either fails the text (files the
// system keeps for itself) or is replaced by U+FFFD, one per maximal
// ill-formed subpart (the wire, where a peer must always get valid JSON).
//
// All functions are pure and thread-safe. On failure `out` holds a partial
// text; callers that keep `out` cut it back to its old size.
#pragma once

#include <boost/json/value.hpp>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace sorvenix::platform::json {

enum class InvalidUTF8 { fail, replace };

struct WriteOptions {
  // Writes "/" as "\/" inside strings (readers accept both forms).
  bool escapeSlash = false;
  InvalidUTF8 invalidUTF8 = InvalidUTF8::fail;
};

// How messages between processes are written: slashes unescaped,
// ill-formed UTF-8 replaced.
inline constexpr WriteOptions wireOptions{false, InvalidUTF8::replace};

// Appends the compact text of `value` to `out`. Returns false when the value
// holds a non-finite double, or a string (key or value) that is not
// well-formed UTF-8 while options.invalidUTF8 is fail.
bool writeCompact(const boost::json::value& value, std::string& out, const WriteOptions& options = {});

// Appends `s` as a JSON string, quotes included. Returns false only for
// ill-formed UTF-8 under InvalidUTF8::fail.
bool writeString(std::string_view s, std::string& out, const WriteOptions& options = {});

// How many leading bytes of `s` writeString writes within `budget` bytes,
// its quotes included: the longest prefix that ends before the first
// character (a UTF-8 sequence, an escape) the budget cannot take.
std::size_t writablePrefix(std::string_view s, std::size_t budget, const WriteOptions& options = {});

void writeInteger(std::int64_t n, std::string& out);
void writeUnsigned(std::uint64_t n, std::string& out);

// Appends the shortest text that reads back as exactly `d`. Returns false,
// appending nothing, when `d` is not finite.
bool writeDouble(double d, std::string& out);

}  // namespace sorvenix::platform::json
