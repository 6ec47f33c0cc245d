// Note bodies written by the tests: protocol-buffers messages in the shape
// of a note, and gzip streams with any header fields, made with zlib.
#pragma once

#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace sorvenix::notes::testing {

inline std::string varint(std::uint64_t value) {
  std::string out;
  do {
    const auto low = static_cast<unsigned char>(value & 0x7F);
    value >>= 7;
    out.push_back(static_cast<char>(value ? low | 0x80 : low));
  } while (value);
  return out;
}

inline std::string varintField(std::uint64_t number, std::uint64_t value) {
  return varint(number << 3) + varint(value);
}

inline std::string bytesField(std::uint64_t number, std::string_view payload) {
  return varint(number << 3 | 2) + varint(payload.size()) + std::string(payload);
}

// One attribute run: its length in UTF-16 units, its paragraph style type
// (none: no style), and the done mark of a checklist item (none: no item).
struct Run {
  std::uint64_t length;
  std::optional<std::uint64_t> style = std::nullopt;
  std::optional<std::uint64_t> done = std::nullopt;
};

inline std::string runMessage(const Run& run) {
  std::string out = varintField(1, run.length);
  if (run.style) {
    std::string style = varintField(1, *run.style);
    if (run.done) style += bytesField(5, varintField(2, *run.done));
    out += bytesField(2, style);
  }
  return out;
}

// The body message of a note with `text` and `runs`, with a few of the
// fields real bodies carry beside them.
inline std::string noteMessage(std::string_view text, const std::vector<Run>& runs) {
  std::string note = bytesField(2, text);
  for (const Run& run : runs) note += bytesField(5, runMessage(run));
  note += bytesField(9, "\x08\x01");
  const std::string document = varintField(2, 0) + bytesField(3, note);
  return varintField(1, 0) + bytesField(2, document);
}

// The header of a gzip stream; a flag is set for each field present.
struct GzipHeader {
  std::optional<std::string> extra = std::nullopt;
  std::optional<std::string> name = std::nullopt;
  std::optional<std::string> comment = std::nullopt;
  bool headerCRC = false;
  unsigned char reservedFlags = 0;                    // ORed into the flags byte
  std::optional<std::uint32_t> isize = std::nullopt;  // in place of the true size
};

inline std::string rawDeflate(std::string_view data, int level = Z_DEFAULT_COMPRESSION) {
  z_stream stream{};
  deflateInit2(&stream, level, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
  std::string out(deflateBound(&stream, data.size()), '\0');
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  stream.avail_in = static_cast<uInt>(data.size());
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = static_cast<uInt>(out.size());
  deflate(&stream, Z_FINISH);
  out.resize(stream.total_out);
  deflateEnd(&stream);
  return out;
}

// Raw DEFLATE data of `size` copies of `byte`, made without holding them.
inline std::string rawDeflateRun(char byte, std::size_t size) {
  z_stream stream{};
  deflateInit2(&stream, 1, Z_DEFLATED, -MAX_WBITS, 8, Z_RLE);
  const std::string chunk(1 << 20, byte);
  std::string out;
  char buffer[1 << 16];
  for (std::size_t left = size;;) {
    const std::size_t part = std::min(left, chunk.size());
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(chunk.data()));
    stream.avail_in = static_cast<uInt>(part);
    left -= part;
    const int flush = left == 0 ? Z_FINISH : Z_NO_FLUSH;
    do {
      stream.next_out = reinterpret_cast<Bytef*>(buffer);
      stream.avail_out = sizeof buffer;
      deflate(&stream, flush);
      out.append(buffer, sizeof buffer - stream.avail_out);
    } while (stream.avail_out == 0);
    if (left == 0) break;
  }
  deflateEnd(&stream);
  return out;
}

inline void appendLittleEndian(std::string& out, std::uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>(value >> (8 * i) & 0xFF));
}

inline std::uint32_t crc(std::string_view bytes) {
  return static_cast<std::uint32_t>(
      crc32(0, reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uInt>(bytes.size())));
}

inline std::string gzip(std::string_view data, const GzipHeader& header = {}) {
  unsigned char flags = header.reservedFlags;
  if (header.headerCRC) flags |= 0x02;
  if (header.extra) flags |= 0x04;
  if (header.name) flags |= 0x08;
  if (header.comment) flags |= 0x10;
  std::string out = {'\x1F', '\x8B', '\x08', static_cast<char>(flags)};
  appendLittleEndian(out, 1700000000, 4);  // modification time
  out += {'\x00', '\x03'};                 // extra flags, operating system (Unix)
  if (header.extra) {
    appendLittleEndian(out, static_cast<std::uint32_t>(header.extra->size()), 2);
    out += *header.extra;
  }
  if (header.name) out += *header.name + '\0';
  if (header.comment) out += *header.comment + '\0';
  if (header.headerCRC) appendLittleEndian(out, crc(out) & 0xFFFF, 2);
  out += rawDeflate(data);
  appendLittleEndian(out, crc(data), 4);
  appendLittleEndian(out, header.isize.value_or(static_cast<std::uint32_t>(data.size())), 4);
  return out;
}

}  // namespace sorvenix::notes::testing
