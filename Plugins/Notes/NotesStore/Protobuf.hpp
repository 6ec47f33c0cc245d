// A reader of the protocol-buffers wire format, enough to walk a message
// whose schema the caller knows: each call scans a message from its start.
//
// The message is outside input: a field that runs past the end, a varint of
// more than 10 bytes, a length beyond 2^63 - 1, a group (wire types 3 and 4)
// or wire types 6 and 7 end the scan quietly; the fields before count.
// Payloads are views into the scanned message and live as long as it does.
// Pure and thread-safe.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace sorvenix::notes::Protobuf {

// Reads the varint at `position` and moves past it; nullopt, with
// `position` unspecified, when it needs a byte past the end or an eleventh.
std::optional<std::uint64_t> readVarint(std::string_view bytes, std::size_t& position);

// Calls visit(number, value, payload) for each varint field (value set,
// payload nullopt) and each length-delimited field (payload set, value
// nullopt) of `message`, in order, while visit answers true. 64- and 32-bit
// fields are passed over.
template <class Visitor>
void scan(std::string_view message, Visitor&& visit) {
  std::size_t position = 0;
  while (position < message.size()) {
    const auto key = readVarint(message, position);
    if (!key) return;
    const std::uint64_t number = *key >> 3;
    switch (*key & 7) {
      case 0: {
        const auto value = readVarint(message, position);
        if (!value || !visit(number, value, std::optional<std::string_view>())) return;
        break;
      }
      case 1:
        position += 8;
        break;
      case 2: {
        const auto length = readVarint(message, position);
        if (!length || *length > std::uint64_t{INT64_MAX} || *length > message.size() - position) return;
        const std::string_view payload = message.substr(position, *length);
        position += *length;
        if (!visit(number, std::optional<std::uint64_t>(), std::optional<std::string_view>(payload))) return;
        break;
      }
      case 5:
        position += 4;
        break;
      default:
        return;
    }
  }
}

// The payloads of the length-delimited fields numbered `field`, in order;
// only the first when `first` is true.
std::vector<std::string_view> fields(std::uint64_t field, std::string_view message, bool first);

// The payload of the first length-delimited field numbered `field`.
std::optional<std::string_view> field(std::uint64_t field, std::string_view message);

// The value of the first varint field numbered `field`; length-delimited
// fields of that number are passed over.
std::optional<std::uint64_t> number(std::uint64_t field, std::string_view message);

}  // namespace sorvenix::notes::Protobuf
