#include "SorvenixCore/search/MatchedNames.hpp"

#include <algorithm>

namespace sorvenix::core {

MatchedNames::MatchedNames(std::int64_t count, std::int64_t chunks)
    : count_(count), bits_(count), chunks_(static_cast<std::size_t>(chunks)) {}

void MatchedNames::add(std::int64_t chunk, std::uint32_t name, std::uint8_t tier, bool caseExact) {
  bits_.set(name);
  chunks_[static_cast<std::size_t>(chunk)].grades.push_back({name, tier, caseExact});
}

void MatchedNames::addLater(std::uint32_t name, std::uint8_t tier, bool caseExact) {
  bits_.set(name);
  later_.push_back({name, tier, caseExact});
}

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
  std::vector<ChunkGrades>().swap(chunks_);
  auto byName = [](const Grade& a, const Grade& b) { return a.name < b.name; };
  std::sort(later_.begin(), later_.end(), byName);

  tiers_.reserve(scanned.size() + later_.size());
  caseExact_.reserve(scanned.size() + later_.size());
  auto s = scanned.begin();
  auto l = later_.begin();
  while (s != scanned.end() || l != later_.end()) {
    const bool fromScan = l == later_.end() || (s != scanned.end() && s->name < l->name);
    // A name graded twice (its bit set once) keeps the later grade.
    if (!fromScan && s != scanned.end() && s->name == l->name) ++s;
    const Grade& g = fromScan ? *s++ : *l++;
    tiers_.push_back(g.tier);
    caseExact_.push_back(g.caseExact ? 1 : 0);
  }
  std::vector<Grade>().swap(later_);

  const std::int64_t words = NameBits::wordCount(count_);
  before_ = ScratchBytes(words * static_cast<std::int64_t>(sizeof(std::uint32_t)), 0);
  auto* before = reinterpret_cast<std::uint32_t*>(before_.data());
  const std::uint64_t* bits = bits_.words();
  std::uint32_t set = 0;
  for (std::int64_t w = 0; w < words; ++w) {
    before[w] = set;
    if (bits[w] != 0) set += static_cast<std::uint32_t>(std::popcount(bits[w]));
  }
}

void MatchedNames::release() {
  bits_ = NameBits();
  before_.release();
  std::vector<std::uint8_t>().swap(tiers_);
  std::vector<std::uint8_t>().swap(caseExact_);
}

}  // namespace sorvenix::core
