#include "Platform/Text/GraphemeCounter.hpp"

#include "Platform/Text/Text.hpp"

namespace sorvenix::platform::text {
namespace {

// The bytes before a last sequence that the next piece may still finish: a
// lead byte followed by fewer continuation bytes than it announces. Left
// alone, the repair would turn it into U+FFFD too soon.
std::size_t finishedLength(std::string_view bytes) {
  for (std::size_t back = 1; back <= 3 && back <= bytes.size(); ++back) {
    const auto byte = static_cast<unsigned char>(bytes[bytes.size() - back]);
    if ((byte & 0xC0) == 0x80) continue;  // a continuation: look further back
    const std::size_t length = byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : byte >= 0xC0 ? 2 : 1;
    return length > back ? bytes.size() - back : bytes.size();
  }
  return bytes.size();
}

// The last code points of a cluster too long to keep, as many as fit in
// GraphemeCounter::keptClusterEndBytes and still make one cluster together.
// Requires: `cluster` is valid UTF-8.
std::string clusterEnd(std::string_view cluster) {
  std::size_t from = cluster.size() - GraphemeCounter::keptClusterEndBytes;
  for (;;) {
    while ((static_cast<unsigned char>(cluster[from]) & 0xC0) == 0x80) ++from;
    // A single code point is always one cluster: the loop ends there at the latest.
    if (graphemeCount(cluster.substr(from)) == 1) return std::string(cluster.substr(from));
    ++from;
  }
}

}  // namespace

void GraphemeCounter::add(std::string_view bytes) {
  if (bytes.empty()) return;
  pending_.append(bytes);
  const std::size_t finished = finishedLength(pending_);
  std::string text = repairUTF8(std::string_view(pending_).substr(0, finished));
  if (text.empty()) return;
  // Every boundary before the last one stays a boundary whatever follows;
  // the last cluster may grow, so it waits for the next piece.
  const std::size_t last = graphemeBoundaryAtOrBelow(text, text.size() - 1);
  counted_ += graphemeCount(std::string_view(text).substr(0, last));
  text.erase(0, last);
  if (text.size() > maxHeldClusterBytes) text = clusterEnd(text);
  text.append(pending_, finished);
  pending_ = std::move(text);
}

std::size_t GraphemeCounter::count() const { return counted_ + graphemeCount(pending_); }

}  // namespace sorvenix::platform::text
