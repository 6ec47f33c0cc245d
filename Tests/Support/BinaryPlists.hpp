// Binary property lists laid out object by object, for shapes that no
// writer makes: shared arrays, cycles, long chains, one string used
// thousands of times. References take refSize bytes, offsets four.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace sorvenix::testing {

class BinaryPlist {
 public:
  explicit BinaryPlist(std::size_t refSize = 2) : refSize_(refSize) {}

  // Each adds one object and returns its index.
  std::size_t boolean(bool value) { return add(std::string(1, value ? '\x09' : '\x08')); }
  std::size_t ascii(std::string_view text) { return add(counted(0x5, text.size()) + std::string(text)); }
  std::size_t array(const std::vector<std::size_t>& members) {
    std::string bytes = counted(0xA, members.size());
    for (const std::size_t member : members) bytes += reference(member);
    return add(std::move(bytes));
  }
  std::size_t dictionary(const std::vector<std::size_t>& keys, const std::vector<std::size_t>& values) {
    std::string bytes = counted(0xD, keys.size());
    for (const std::size_t key : keys) bytes += reference(key);
    for (const std::size_t value : values) bytes += reference(value);
    return add(std::move(bytes));
  }

  // The file, with `top` as its top object.
  std::string bytes(std::size_t top) const {
    std::string out = "bplist00";
    std::vector<std::uint64_t> offsets;
    for (const std::string& object : objects_) {
      offsets.push_back(out.size());
      out += object;
    }
    const std::uint64_t table = out.size();
    for (const std::uint64_t offset : offsets) out += bigEndian(offset, 4);
    out += std::string(6, '\0');
    out += static_cast<char>(4);
    out += static_cast<char>(refSize_);
    out += bigEndian(objects_.size(), 8) + bigEndian(top, 8) + bigEndian(table, 8);
    return out;
  }

 private:
  static std::string bigEndian(std::uint64_t value, std::size_t size) {
    std::string out(size, '\0');
    for (std::size_t i = size; i-- > 0; value >>= 8) out[i] = static_cast<char>(value & 0xFF);
    return out;
  }

  // A marker with its count, the count following as an integer when large.
  static std::string counted(unsigned kind, std::size_t count) {
    if (count < 15) return std::string(1, static_cast<char>(kind << 4 | count));
    return std::string(1, static_cast<char>(kind << 4 | 0xF)) + '\x13' + bigEndian(count, 8);
  }

  std::string reference(std::size_t index) const { return bigEndian(index, refSize_); }

  std::size_t add(std::string bytes) {
    objects_.push_back(std::move(bytes));
    return objects_.size() - 1;
  }

  std::size_t refSize_;
  std::vector<std::string> objects_;
};

// An array holding the one before it twice, `levels` times over, above
// one boolean: a file of a few hundred bytes whose tree, each reference
// copied, has 2^levels leaves.
inline std::string doublingPlist(std::size_t levels) {
  BinaryPlist plist(1);
  std::size_t last = plist.boolean(true);
  for (std::size_t i = 0; i < levels; ++i) last = plist.array({last, last});
  return plist.bytes(last);
}

}  // namespace sorvenix::testing
