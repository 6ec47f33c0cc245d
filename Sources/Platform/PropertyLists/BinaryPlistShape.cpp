#include "Platform/PropertyLists/BinaryPlistShape.hpp"

#include <algorithm>
#include <cstdint>
#include <vector>

namespace sorvenix::platform::plist {
namespace {

// The layout of the format: "bplist00", the objects, the table of their
// offsets, and a trailer of 32 bytes: 6 unused, the size of an offset, the
// size of a reference, then, as 8-byte big-endian numbers, the count of
// objects, the index of the top object and the offset of the table.
constexpr std::size_t headerBytes = 8;
constexpr std::size_t trailerBytes = 32;

std::uint64_t bigEndian(const unsigned char* at, std::size_t size) {
  std::uint64_t value = 0;
  for (std::size_t i = 0; i < size; ++i) value = value << 8 | at[i];
  return value;
}

// One object as the walk needs it: its members' references, and the bytes
// its copy holds.
struct Object {
  std::uint64_t references = 0;  // members of an array or set; keys and values of a dictionary
  std::size_t referencesAt = 0;  // offset of the first
  std::uint64_t payload = 0;     // bytes of a string or data
};

class Objects {
 public:
  // False when the trailer and the offset table do not fit the file.
  bool open(std::string_view bytes) {
    data_ = reinterpret_cast<const unsigned char*>(bytes.data());
    if (bytes.size() < headerBytes + trailerBytes + 1) return false;
    const unsigned char* trailer = data_ + bytes.size() - trailerBytes;
    offsetSize_ = trailer[6];
    referenceSize_ = trailer[7];
    count_ = bigEndian(trailer + 8, 8);
    top_ = bigEndian(trailer + 16, 8);
    table_ = bigEndian(trailer + 24, 8);
    const std::uint64_t tableEnd = bytes.size() - trailerBytes;
    if (offsetSize_ < 1 || offsetSize_ > 8 || referenceSize_ < 1 || referenceSize_ > 8) return false;
    if (count_ == 0 || top_ >= count_ || table_ < headerBytes || table_ >= tableEnd) return false;
    return count_ <= (tableEnd - table_) / offsetSize_;
  }

  std::uint64_t count() const { return count_; }
  std::uint64_t top() const { return top_; }
  std::size_t referenceSize() const { return referenceSize_; }
  std::uint64_t reference(std::uint64_t at) const { return bigEndian(data_ + at, referenceSize_); }

  // The object `index` (< count()), or nullopt when it is none libplist reads.
  std::optional<Object> at(std::uint64_t index) const {
    std::uint64_t p = bigEndian(data_ + table_ + index * offsetSize_, offsetSize_);
    if (p < headerBytes || p >= table_) return std::nullopt;
    const unsigned kind = data_[p] >> 4;
    std::uint64_t count = data_[p] & 0x0F;
    ++p;
    const bool counted = kind == 0x4 || kind == 0x5 || kind == 0x6 || kind == 0xA || kind == 0xC || kind == 0xD;
    if (counted && count == 0x0F) {
      // The count follows as an integer object.
      if (p >= table_ || data_[p] >> 4 != 0x1 || (data_[p] & 0x0F) > 3) return std::nullopt;
      const std::size_t size = std::size_t{1} << (data_[p] & 0x0F);
      if (++p + size > table_) return std::nullopt;
      count = bigEndian(data_ + p, size);
      p += size;
    }
    const std::uint64_t room = table_ - p;
    Object object;
    switch (kind) {
      case 0x0:  // null, false, true
        return count == 0x0 || count == 0x8 || count == 0x9 ? std::optional(object) : std::nullopt;
      case 0x1:  // integer
      case 0x2:  // real
        return count <= 4 && (std::uint64_t{1} << count) <= room ? std::optional(object) : std::nullopt;
      case 0x3:  // date
        return count == 3 && room >= 8 ? std::optional(object) : std::nullopt;
      case 0x4:  // data
      case 0x5:  // ASCII string
        object.payload = count;
        return count <= room ? std::optional(object) : std::nullopt;
      case 0x6:  // UTF-16 string
        object.payload = count * 2;
        return count <= room / 2 ? std::optional(object) : std::nullopt;
      case 0x8:  // UID
        return count + 1 <= room ? std::optional(object) : std::nullopt;
      case 0xA:    // array
      case 0xC:    // set
      case 0xD: {  // dictionary: keys, then values
        const std::uint64_t references = kind == 0xD ? count * 2 : count;
        if (count > room / referenceSize_ || references > room / referenceSize_) return std::nullopt;
        object.references = references;
        object.referencesAt = static_cast<std::size_t>(p);
        return object;
      }
      default:
        return std::nullopt;
    }
  }

 private:
  const unsigned char* data_ = nullptr;
  std::size_t offsetSize_ = 0;
  std::size_t referenceSize_ = 0;
  std::uint64_t count_ = 0;
  std::uint64_t top_ = 0;
  std::uint64_t table_ = 0;
};

// What a tree below one object holds; saturating at `cap`.
struct Expansion {
  std::uint64_t nodes = 0;
  std::uint64_t payload = 0;
  std::size_t depth = 0;  // of containers, the object's own included
};

std::uint64_t saturatingAdd(std::uint64_t a, std::uint64_t b, std::uint64_t cap) {
  return a >= cap || b >= cap || a + b >= cap ? cap : a + b;
}

}  // namespace

std::optional<std::string> binaryPlistRefusal(std::string_view bytes) {
  Objects objects;
  if (!objects.open(bytes)) return "not a property list";
  // A tree has a node per reference and one more: never more than the file's bytes.
  const std::uint64_t maxNodes = bytes.size();
  const std::uint64_t maxPayload = maxExpandedBytes(bytes.size());
  const auto count = static_cast<std::size_t>(objects.count());
  // Each object's tree, worked out once however often it is used.
  enum class State : unsigned char { unseen, open, done };
  std::vector<State> states(count, State::unseen);
  std::vector<Expansion> expansions(count);
  // The objects being worked out, each with its next member: the containers
  // from the top down to the one at hand, no more than the nesting allowed.
  struct Open {
    std::uint64_t index;
    Object object;
    std::uint64_t next = 0;
    Expansion sum = {};
  };
  std::vector<Open> path;
  const auto enter = [&](std::uint64_t index) -> std::optional<std::string> {
    const std::optional<Object> object = objects.at(index);
    if (!object) return "not a property list";
    if (path.size() >= maxBinaryPlistDepth && object->references > 0) {
      return "the property list nests deeper than " + std::to_string(maxBinaryPlistDepth) + " levels";
    }
    states[index] = State::open;
    path.push_back({index, *object, 0, {1, object->payload, object->references > 0 ? std::size_t{1} : 0}});
    return std::nullopt;
  };
  if (std::optional<std::string> refusal = enter(objects.top())) return refusal;
  while (!path.empty()) {
    Open& open = path.back();
    if (open.next < open.object.references) {
      const std::uint64_t member = objects.reference(open.object.referencesAt + open.next * objects.referenceSize());
      ++open.next;
      if (member >= count) return "not a property list";
      if (states[member] == State::open) return "the property list holds an array or dictionary inside itself";
      if (states[member] == State::unseen) {
        if (std::optional<std::string> refusal = enter(member)) return refusal;
        continue;
      }
      const Expansion& below = expansions[member];
      if (path.size() + below.depth > maxBinaryPlistDepth) {
        return "the property list nests deeper than " + std::to_string(maxBinaryPlistDepth) + " levels";
      }
      open.sum.nodes = saturatingAdd(open.sum.nodes, below.nodes, maxNodes + 1);
      open.sum.payload = saturatingAdd(open.sum.payload, below.payload, maxPayload + 1);
      open.sum.depth = std::max(open.sum.depth, below.depth + 1);
      continue;
    }
    // Every member is worked out: the object is, and counts in its parent.
    const std::uint64_t index = open.index;
    expansions[index] = open.sum;
    states[index] = State::done;
    path.pop_back();
    if (!path.empty()) {
      // The parent takes the member in at its next turn (done now).
      --path.back().next;
    }
  }
  const Expansion& tree = expansions[static_cast<std::size_t>(objects.top())];
  if (tree.nodes > maxNodes) {
    return "the property list, its shared values copied at each use, would hold more than " + std::to_string(maxNodes) +
           " values";
  }
  if (tree.payload > maxPayload) {
    return "the property list's strings and data, copied at each use, come to more than " + std::to_string(maxPayload) +
           " bytes";
  }
  return std::nullopt;
}

}  // namespace sorvenix::platform::plist
