/*
 * Finds fields by number on top of scan, whose visitors here answer false once they have what was
 * asked for, so the rest of the message is not read.
 */
#include "Notes/NotesStore/Protobuf.hpp"

namespace sorvenix::notes::Protobuf {

std::optional<std::uint64_t> readVarint(std::string_view bytes, std::size_t& position) {
  std::uint64_t value = 0;
  // Ten bytes at most, the low seven bits of each, least significant first: AC 02 gives 0x2C + (2
  // << 7) = 44 + 256 = 300.
  for (unsigned shift = 0; shift < 70; shift += 7) {
    if (position >= bytes.size()) return std::nullopt;
    const auto byte = static_cast<unsigned char>(bytes[position++]);
    value |= std::uint64_t{byte & 0x7Fu} << shift;
    if ((byte & 0x80) == 0) return value;
  }
  return std::nullopt;
}

std::vector<std::string_view> fields(std::uint64_t field, std::string_view message, bool first) {
  std::vector<std::string_view> found;
  scan(message, [&](std::uint64_t number, std::optional<std::uint64_t>, std::optional<std::string_view> payload) {
    if (number == field && payload) found.push_back(*payload);
    return !(first && !found.empty());
  });
  return found;
}

std::optional<std::string_view> field(std::uint64_t field, std::string_view message) {
  const auto found = fields(field, message, true);
  if (found.empty()) return std::nullopt;
  return found.front();
}

std::optional<std::uint64_t> number(std::uint64_t field, std::string_view message) {
  std::optional<std::uint64_t> found;
  scan(message, [&](std::uint64_t number, std::optional<std::uint64_t> value, std::optional<std::string_view>) {
    if (number == field && value) found = value;
    // A varint of 0 counts as found, since the optional is tested and not its value.
    return !found;
  });
  return found;
}

}  // namespace sorvenix::notes::Protobuf
