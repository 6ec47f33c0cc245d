#include "SorvenixCore/search/PathLiteralStates.hpp"

#include "Platform/Text/Text.hpp"
#include "SorvenixCore/base/Ascii.hpp"
#include "SorvenixCore/index/FileIndex.hpp"

namespace sorvenix::core {

namespace {

constexpr std::uint64_t seenBit = std::uint64_t{1} << 32;

}  // namespace

PathLiteralStates::PathLiteralStates(const FileIndex& index, const Query::Literal& literal)
    : caseSensitive_(literal.caseSensitive) {
  const std::string rootBytes = caseSensitive_ ? index.root : FileIndex::fold(index.root);
  const bool hasRoot = index.root != "/";
  if (literal.glob) {
    glob_.emplace(*literal.glob, !caseSensitive_);
    GlobAutomaton::State s = glob_->start();
    if (hasRoot) {
      GlobAutomaton::State carry = 0;
      s = glob_->run(s, rootBytes, carry);
    }
    root_ = s;
  } else {
    substring_.emplace(caseSensitive_ ? literal.raw : literal.folded, !caseSensitive_);
    bool seen = false;
    SubstringAutomaton::State s = substring_->start();
    if (hasRoot) s = substring_->run(s, rootBytes, seen);
    root_ = static_cast<std::uint32_t>(s) | (seen ? seenBit : 0);
  }
}

PathLiteralStates::PathLiteralStates(const FileIndex& index, const Query::Literal& literal, NameBits endNames)
    : PathLiteralStates(index, literal) {
  endNames_ = std::move(endNames);
  textBytes_ = static_cast<std::int64_t>((caseSensitive_ ? literal.raw : literal.folded).size());
}

std::string PathLiteralStates::endPiece(const Query::Literal& literal) {
  if (literal.glob) return {};
  const std::string& text = literal.caseSensitive ? literal.raw : literal.folded;
  const std::size_t slash = text.rfind('/');
  return loweredASCII(slash == std::string::npos ? text : std::string_view(text).substr(slash + 1));
}

PathLiteralStates::Packed PathLiteralStates::follow(Packed state, std::string_view name) const {
  if (glob_) return glob_->child(state, name);
  bool seen = (state & seenBit) != 0;
  const auto s = substring_->child(static_cast<SubstringAutomaton::State>(state & 0xFFFF'FFFF), name, seen);
  return static_cast<std::uint32_t>(s) | (seen ? seenBit : 0);
}

bool PathLiteralStates::flag(Packed state) const { return glob_ ? glob_->accepts(state) : (state & seenBit) != 0; }

PathLiteralStates::Walker::Walker(const PathLiteralStates& states, const FileIndex& index, const NameView& view)
    : states_(states), index_(index), view_(view), slots_(1024) {}

namespace {

std::size_t slotOf(std::int32_t folder, std::size_t mask) {
  return static_cast<std::size_t>((static_cast<std::uint64_t>(folder) * 0x9E37'79B9'7F4A'7C15) >> 32) & mask;
}

}  // namespace

const std::uint64_t* PathLiteralStates::Walker::known(std::int32_t folder) const {
  const std::size_t mask = slots_.size() - 1;
  for (std::size_t i = slotOf(folder, mask);; i = (i + 1) & mask) {
    if (slots_[i].folder == folder) return &slots_[i].state;
    if (slots_[i].folder == 0) return nullptr;
  }
}

void PathLiteralStates::Walker::keep(std::int32_t folder, std::uint64_t state) {
  if (2 * (used_ + 1) > slots_.size()) {
    std::vector<Slot> old(slots_.size() * 2);
    old.swap(slots_);
    used_ = 0;
    for (const Slot& slot : old) {
      if (slot.folder != 0) keep(slot.folder, slot.state);
    }
  }
  const std::size_t mask = slots_.size() - 1;
  std::size_t i = slotOf(folder, mask);
  while (slots_[i].folder != 0 && slots_[i].folder != folder) i = (i + 1) & mask;
  if (slots_[i].folder == 0) ++used_;
  slots_[i] = {folder, state};
}

// The name bytes the automaton reads, as the path bytes hold them: the
// folded form (raw bytes, whose capitals the automaton takes as lower case,
// where there is none), or for a case-sensitive literal the composed raw name.
std::string_view PathLiteralStates::Walker::nameOf(std::int64_t e) {
  const std::uint32_t name = view_.ids[static_cast<std::size_t>(e)];
  if (!states_.caseSensitive_) return view_.foldedName(name);
  if (!(view_.flags[static_cast<std::size_t>(e)] & FileIndex::unicodeFlag)) return view_.name(name);
  composed_ = platform::text::nfc(view_.name(name));
  return composed_;
}

bool PathLiteralStates::Walker::endsAt(std::int64_t e) {
  // An occurrence ending in e's name begins at most the text's length
  // before the end of the path above it.
  const std::int32_t* parent = index_.parent.data();
  above_.clear();
  std::int64_t bytes = 0;
  std::int32_t p = parent[e];
  for (; p > 0 && bytes < states_.textBytes_; p = parent[p]) {
    above_.push_back(p);
    bytes += 1 + static_cast<std::int64_t>(nameOf(p).size());
  }
  const SubstringAutomaton& automaton = *states_.substring_;
  bool seen = false;
  // From the root the root path's state; from a folder below it the start.
  auto s = p > 0 ? automaton.start() : static_cast<SubstringAutomaton::State>(states_.root_ & 0xFFFF'FFFF);
  for (auto folder = above_.rbegin(); folder != above_.rend(); ++folder) s = automaton.child(s, nameOf(*folder), seen);
  automaton.child(s, nameOf(e), seen);
  return seen;
}

bool PathLiteralStates::Walker::endsAtKept(std::int64_t e) {
  const auto key = static_cast<std::int32_t>(e);
  if (const std::uint64_t* kept = known(key)) return *kept != 0;
  const bool ends = endsAt(e);
  keep(key, ends ? 1 : 0);
  return ends;
}

bool PathLiteralStates::Walker::holdsByEnds(std::int64_t e) {
  if (states_.root_ & seenBit) return true;
  const std::int32_t* parent = index_.parent.data();
  const std::uint64_t* endWords = states_.endNames_.words();
  auto endsHere = [&](std::int64_t x) {
    return NameBits::test(endWords, view_.ids[static_cast<std::size_t>(x)]) && endsAtKept(x);
  };
  if (endsHere(e)) return true;
  // Up to a folder met lately or one where an occurrence ends; what the
  // folders on the way give their contents is kept (entries that share
  // folders come close together).
  if (recent_.empty()) recent_.assign(recentSlots, 0);
  chain_.clear();
  bool holds = false;
  for (std::int32_t p = parent[e]; p > 0; p = parent[p]) {
    const std::uint64_t slot = recent_[slotOf(p, recentSlots - 1)];
    if (slot >> 1 == static_cast<std::uint64_t>(p)) {
      holds = (slot & 1) != 0;
      break;
    }
    chain_.push_back(p);
    if (endsHere(p)) {
      holds = true;
      break;
    }
  }
  for (const std::int32_t folder : chain_) {
    recent_[slotOf(folder, recentSlots - 1)] = static_cast<std::uint64_t>(folder) << 1 | (holds ? 1 : 0);
  }
  return holds;
}

bool PathLiteralStates::Walker::holds(std::int64_t e) {
  if (states_.endNames_.words()) return holdsByEnds(e);
  const std::int32_t* parent = index_.parent.data();
  // Up to the root or a folder met before; then down, keeping each state.
  chain_.clear();
  Packed state = states_.root_;
  for (std::int32_t p = parent[e]; p > 0; p = parent[p]) {
    if (const std::uint64_t* kept = known(p)) {
      state = *kept;
      break;
    }
    chain_.push_back(p);
  }
  for (auto folder = chain_.rbegin(); folder != chain_.rend(); ++folder) {
    state = states_.follow(state, nameOf(*folder));
    keep(*folder, state);
  }
  // A text seen above the entry holds for it whatever its name.
  if (!states_.glob_ && (state & seenBit)) return true;
  return states_.flag(states_.follow(state, nameOf(e)));
}

}  // namespace sorvenix::core
