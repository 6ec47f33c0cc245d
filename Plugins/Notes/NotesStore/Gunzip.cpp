#include "Notes/NotesStore/Gunzip.hpp"

#include <zlib.h>

#include <algorithm>
#include <climits>
#include <cstdint>

namespace sorvenix::notes::NoteStore {
namespace {

constexpr unsigned flagHeaderCRC = 0x02;
constexpr unsigned flagExtra = 0x04;
constexpr unsigned flagName = 0x08;
constexpr unsigned flagComment = 0x10;

// DEFLATE cannot expand by more than 1032 to 1 (a 258-byte match in two
// bits), so a buffer this large never cuts what `data` inflates to.
std::size_t inflatedBound(std::size_t data) {
  constexpr std::size_t ratio = 1032, slack = 1024;
  return data > (SIZE_MAX - slack) / ratio ? SIZE_MAX : data * ratio + slack;
}

// Inflates raw DEFLATE `data` into `out` (its size is the room), returning
// how many bytes were made, or nullopt when the data does not decode. Input
// that ends before the end of the stream gives what it made up to there.
std::optional<std::size_t> inflateRaw(std::string_view data, std::string& out) {
  z_stream stream{};
  if (inflateInit2(&stream, -MAX_WBITS) != Z_OK) return std::nullopt;
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = static_cast<uInt>(out.size());
  std::size_t fed = 0;
  int status = Z_OK;
  while (status == Z_OK && stream.avail_out > 0) {
    if (stream.avail_in == 0 && fed < data.size()) {
      const std::size_t chunk = std::min<std::size_t>(data.size() - fed, UINT_MAX);
      stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data() + fed));
      stream.avail_in = static_cast<uInt>(chunk);
      fed += chunk;
    }
    status = inflate(&stream, Z_NO_FLUSH);
  }
  const std::size_t made = out.size() - stream.avail_out;
  inflateEnd(&stream);
  // Z_BUF_ERROR: no progress was possible, the input ran out early.
  if (status != Z_OK && status != Z_STREAM_END && status != Z_BUF_ERROR) return std::nullopt;
  return made;
}

}  // namespace

std::optional<std::string> gunzip(std::string_view body) {
  const std::size_t n = body.size();
  if (n <= 18) return std::nullopt;
  const auto byte = [&](std::size_t i) -> unsigned { return static_cast<unsigned char>(body[i]); };
  if (byte(0) != 0x1F || byte(1) != 0x8B || byte(2) != 8) return std::nullopt;

  const unsigned flags = byte(3);
  std::size_t position = 10;
  const auto pastZero = [&] {
    const std::size_t zero = position < n ? body.find('\0', position) : std::string_view::npos;
    position = (zero == std::string_view::npos ? n : zero) + 1;
  };
  if (flags & flagExtra) position = 12 + (byte(10) | byte(11) << 8);
  if (flags & flagName) pastZero();
  if (flags & flagComment) pastZero();
  if (flags & flagHeaderCRC) position += 2;
  const std::size_t dataEnd = n - 8;
  if (position >= dataEnd) return std::nullopt;

  const std::uint32_t isize = byte(n - 4) | byte(n - 3) << 8 | byte(n - 2) << 16 | std::uint32_t(byte(n - 1)) << 24;
  const std::size_t room = std::max<std::size_t>(isize, 64) + 16;
  const std::string_view data = body.substr(position, dataEnd - position);
  std::string out(std::min({room, maxOutput, inflatedBound(data.size())}), '\0');
  const auto made = inflateRaw(data, out);
  if (!made || *made == 0) return std::nullopt;
  out.resize(*made);
  return out;
}

}  // namespace sorvenix::notes::NoteStore
