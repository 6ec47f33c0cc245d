/*
 * Gathers the grades a scan appends per chunk, merges them with the grades added later into three
 * parallel arrays in name order, and on request derives a bit set with running counts from them.
 * The order is add() and addLater(), then finish(), then the arrays or lookup(), and release()
 * last. lookup() hands out bare pointers into these members, so release() ends their use.
 */
#include "SorvenixCore/search/MatchedNames.hpp"

#include <algorithm>

namespace sorvenix::core {

MatchedNames::MatchedNames(std::int64_t count, std::int64_t chunks)
    : count_(count), chunks_(static_cast<std::size_t>(chunks)) {}

void MatchedNames::finish() {
  // The chunks' grades, one chunk after another, are in name order already.
  std::vector<Grade> scanned;
  if (chunks_.size() == 1) {
    scanned = std::move(chunks_.front().grades);
  } else {
    std::size_t total = 0;
    for (const ChunkGrades& chunk : chunks_) total += chunk.grades.size();
    scanned.reserve(total);
    for (const ChunkGrades& chunk : chunks_) scanned.insert(scanned.end(), chunk.grades.begin(), chunk.grades.end());
  }
  // Swapping with an empty vector gives the storage back before the merged arrays are reserved;
  // clear() would keep the capacity.
  std::vector<ChunkGrades>().swap(chunks_);
  auto byName = [](const Grade& a, const Grade& b) { return a.name < b.name; };
  std::sort(later_.begin(), later_.end(), byName);

  names_.reserve(scanned.size() + later_.size());
  tiers_.reserve(scanned.size() + later_.size());
  caseExact_.reserve(scanned.size() + later_.size());
  auto s = scanned.begin();
  auto l = later_.begin();
  while (s != scanned.end() || l != later_.end()) {
    // The strict comparison sends a tie to the later side, and the scan's copy is skipped. Scanned
    // names 3, 7 and later names 5, 7 give 3, 5, 7, with 7 graded by the later one.
    const bool fromScan = l == later_.end() || (s != scanned.end() && s->name < l->name);
    // A name graded twice (its bit set once) keeps the later grade.
    if (!fromScan && s != scanned.end() && s->name == l->name) ++s;
    const Grade& g = fromScan ? *s++ : *l++;
    names_.push_back(g.name);
    tiers_.push_back(g.tier);
    caseExact_.push_back(g.caseExact ? 1 : 0);
  }
  std::vector<Grade>().swap(later_);
}

MatchedNames::Lookup MatchedNames::lookup() {
  if (!looked_) makeLookup();
  return {bits_.words(), reinterpret_cast<const std::uint32_t*>(before_.data()), tiers_.data(), caseExact_.data()};
}

void MatchedNames::makeLookup() {
  looked_ = true;
  bits_ = NameBits(count_);
  for (const std::uint32_t name : names_) bits_.set(name);
  const std::int64_t words = NameBits::wordCount(count_);
  before_ = ScratchBytes(words * static_cast<std::int64_t>(sizeof(std::uint32_t)), 0);
  auto* before = reinterpret_cast<std::uint32_t*>(before_.data());
  const std::uint64_t* bits = bits_.words();
  std::uint32_t set = 0;
  for (std::int64_t w = 0; w < words; ++w) {
    // Stored before this word's own bits are added: words with 3, 0 and 2 set bits get 0, 3 and 3.
    before[w] = set;
    if (bits[w] != 0) set += static_cast<std::uint32_t>(std::popcount(bits[w]));
  }
}

void MatchedNames::release() {
  looked_ = false;
  bits_ = NameBits();
  before_.release();
  std::vector<std::uint32_t>().swap(names_);
  std::vector<std::uint8_t>().swap(tiers_);
  std::vector<std::uint8_t>().swap(caseExact_);
}

}  // namespace sorvenix::core
