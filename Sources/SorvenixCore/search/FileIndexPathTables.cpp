// Path tables: per entry, whether a path literal holds for the entry's full
// path, computed in one pass down the folder tree without building a path.
// Folders go first, on the calling thread (a folder's state must exist before
// its children's); files then in parallel, each resuming from its parent's
// state.

#include <algorithm>
#include <cassert>
#include <optional>

#include "Platform/Dispatch/ConcurrentPerform.hpp"
#include "Platform/Dispatch/ProcessorCount.hpp"
#include "Platform/Text/Text.hpp"
#include "SorvenixCore/query/CompiledQuery.hpp"
#include "SorvenixCore/index/FileIndex.hpp"
#include "SorvenixCore/search/Matcher.hpp"
#include "SorvenixCore/query/PathAutomata.hpp"
#include "SorvenixCore/base/SearchLoops.hpp"

namespace sorvenix::core {

namespace {

// The composed (NFC) raw bytes of every name that has a stored folded form,
// which is what a case-sensitive literal compares. Made once per table, so
// the per-entry passes only look names up.
class ComposedNames {
 public:
  explicit ComposedNames(const FileIndex& index) {
    at_.reserve(index.unicodeFoldedAt.size());
    for (const FoldedFormMap::Element& element : index.unicodeFoldedAt) {
      const std::string composed = platform::text::nfc(index.internedName(static_cast<std::uint32_t>(element.id)));
      at_.insert(element.id, FoldedFormMap::pack(bytes_.size(), composed.size()));
      bytes_ += composed;
    }
  }

  const std::uint64_t* find(std::uint32_t name) const { return at_.find(static_cast<std::int32_t>(name)); }
  std::string_view bytes(std::uint64_t packed) const {
    return std::string_view(bytes_).substr(FoldedFormMap::offsetOf(packed), FoldedFormMap::lengthOf(packed));
  }

 private:
  std::string bytes_;
  FoldedFormMap at_;
};

// The name bytes a literal's automaton reads for an entry: the composed raw
// name for a case-sensitive literal, else the stored folded form, else the
// raw bytes (whose capitals the automaton accepts as lower case).
struct NameSource {
  const NameView& view;
  const ComposedNames* composed;  // set for a case-sensitive literal

  std::string_view operator()(std::int64_t e) const {
    const std::uint32_t name = view.ids[static_cast<std::size_t>(e)];
    if (!composed) return view.foldedName(name);
    if (view.flags[static_cast<std::size_t>(e)] & FileIndex::unicodeFlag) {
      if (const std::uint64_t* packed = composed->find(name)) return composed->bytes(*packed);
    }
    return view.name(name);
  }
};

// The root path's bytes as the literal compares them.
std::string rootBytes(const std::string& root, bool caseSensitive) {
  return caseSensitive ? root : FileIndex::fold(root);
}

// The two passes. follow(parentState, parentFlag, name, flag) returns the
// state after "/" and the name, and sets the entry's flag.
template <typename State, typename Follow>
std::vector<std::uint8_t> tablePasses(const FileIndex& index, const NameSource& nameOf, State rootState, bool rootFlag,
                                      const Follow& follow, const std::function<bool()>& isCancelled) {
  const std::int64_t n = index.count();
  std::vector<std::uint8_t> flags(static_cast<std::size_t>(n), 0);
  std::vector<State> states(static_cast<std::size_t>(n), State{});
  if (n == 0) return flags;
  states[0] = rootState;
  flags[0] = rootFlag;
  const std::int32_t* parent = index.parent.data();
  const std::uint8_t* entryFlags = index.flags.data();

  for (std::int64_t e = 1; e < n; ++e) {
    if (!(entryFlags[e] & FileIndex::dirFlag)) continue;
    if (pollsAt(e) && cancelled(isCancelled)) return flags;
    const std::int32_t p = parent[e];
    if (p < 0) continue;
    bool flag = false;
    states[static_cast<std::size_t>(e)] =
        follow(states[static_cast<std::size_t>(p)], flags[static_cast<std::size_t>(p)] != 0, nameOf(e), flag);
    flags[static_cast<std::size_t>(e)] = flag;
  }

  const std::int64_t chunks = std::max<std::int64_t>(
      1, std::min<std::int64_t>(4 * std::int64_t{platform::activeProcessorCount()}, n / entriesPerPoll));
  platform::concurrentPerform(chunks, [&](std::int64_t a) {
    if (cancelled(isCancelled)) return;
    const std::int64_t end = chunkEnd(a, n, chunks);
    for (std::int64_t e = chunkStart(a, n, chunks); e < end; ++e) {
      if (entryFlags[e] & FileIndex::dirFlag) continue;
      const std::int32_t p = parent[e];
      if (p < 0) continue;
      // Only a folder's flag is final here; a parent that is not a folder
      // (never so in a sound index) passes nothing on.
      const bool parentFlag = (entryFlags[p] & FileIndex::dirFlag) && flags[static_cast<std::size_t>(p)] != 0;
      bool flag = false;
      follow(states[static_cast<std::size_t>(p)], parentFlag, nameOf(e), flag);
      flags[static_cast<std::size_t>(e)] = flag;
    }
  });
  return flags;
}

}  // namespace

std::vector<std::uint8_t> FileIndex::pathTable(const Query::Literal& literal,
                                               const std::function<bool()>& isCancelled) const {
  const bool caseSensitive = literal.caseSensitive;
  const SubstringAutomaton automaton(caseSensitive ? literal.raw : literal.folded, !caseSensitive);
  using State = SubstringAutomaton::State;

  State rootState = automaton.start();
  bool rootFlag = false;
  if (root != "/") rootState = automaton.run(rootState, rootBytes(root, caseSensitive), rootFlag);

  std::optional<ComposedNames> composed;
  if (caseSensitive) composed.emplace(*this);
  return withNameView([&](const NameView& view) {
    const NameSource names{view, composed ? &*composed : nullptr};
    // An occurrence anywhere above an entry holds for the entry too.
    auto follow = [&](State s, bool parentFlag, std::string_view name, bool& flag) {
      bool seen = parentFlag;
      s = automaton.child(s, name, seen);
      flag = seen;
      return s;
    };
    return tablePasses(*this, names, rootState, rootFlag, follow, isCancelled);
  });
}

std::vector<std::uint8_t> FileIndex::pathGlobTable(const Query::Literal& literal,
                                                   const std::function<bool()>& isCancelled) const {
  assert(literal.glob);
  const bool caseSensitive = literal.caseSensitive;
  const std::vector<Query::Pattern> noPieces;
  const std::vector<Query::Pattern>& pieces = literal.glob ? *literal.glob : noPieces;

  if (GlobAutomaton::positions(pieces) > GlobAutomaton::maxPositions) {
    // Too long for one word of positions: decide every path as the matcher
    // does without tables. Slow, but callers never get here (the compiler
    // gives such globs no table).
    Query::Literal text = literal;
    text.negated = false;
    text.kind = Query::Kind::all;
    text.extensions.reset();
    Query one;
    one.clauses = {{text}};
    const CompiledQuery compiled(one);
    const Matcher matcher(compiled, *this);
    std::vector<std::uint8_t> flags(static_cast<std::size_t>(count()), 0);
    std::string path;
    for (std::int64_t e = root == "/" ? 1 : 0; e < count(); ++e) {
      if (pollsAt(e) && cancelled(isCancelled)) break;
      path.clear();
      appendPathBytes(e, !caseSensitive, path);
      flags[static_cast<std::size_t>(e)] =
          matcher.text(compiled.literals.front(), reinterpret_cast<const std::uint8_t*>(path.data()),
                       static_cast<std::int64_t>(path.size()), false);
    }
    return flags;
  }

  const GlobAutomaton automaton(pieces, !caseSensitive);
  using State = GlobAutomaton::State;
  State rootState = automaton.start();
  bool rootFlag = false;
  if (root != "/") {
    State carry = 0;
    rootState = automaton.run(rootState, rootBytes(root, caseSensitive), carry);
    rootFlag = automaton.accepts(rootState);
  }

  std::optional<ComposedNames> composed;
  if (caseSensitive) composed.emplace(*this);
  return withNameView([&](const NameView& view) {
    const NameSource names{view, composed ? &*composed : nullptr};
    // Only the whole path counts: a folder's match says nothing of its children.
    auto follow = [&](State s, bool, std::string_view name, bool& flag) {
      s = automaton.child(s, name);
      flag = automaton.accepts(s);
      return s;
    };
    return tablePasses(*this, names, rootState, rootFlag, follow, isCancelled);
  });
}

}  // namespace sorvenix::core
