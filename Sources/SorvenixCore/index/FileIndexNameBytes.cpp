// The name and path bytes of an entry, as matching reads them.

#include <algorithm>

#include "Platform/Text/Text.hpp"
#include "SorvenixCore/base/Ascii.hpp"
#include "SorvenixCore/index/FileIndexRecord.hpp"

namespace sorvenix::core {

// The flag and the stored form are looked up by name id, not entry id, so entries sharing a name
// share one folded form. A flagged name without a stored form falls through to ASCII lowering.
void FileIndexRecord::appendFoldedName(std::int64_t id, std::string& into) const {
  const std::uint32_t n = nameId[id];
  if (nameFlags[n] & unicodeFlag) {
    if (const std::uint64_t* v = unicodeFoldedAt.find(static_cast<std::int32_t>(n))) {
      into.append(reinterpret_cast<const char*>(unicodeFolded.data()) + FoldedFormMap::offsetOf(*v),
                  FoldedFormMap::lengthOf(*v));
      return;
    }
  }
  appendLoweredASCII(nameBytes(id), into);
}

// Keeps the case. Only flagged names pay for NFC normalization; the others are copied byte for
// byte.
void FileIndexRecord::appendRawName(std::int64_t id, std::string& into) const {
  if (flags[id] & unicodeFlag) {
    into += platform::text::nfc(nameBytes(id));
  } else {
    into += nameBytes(id);
  }
}

std::string FileIndexRecord::foldedName(std::int64_t id) const {
  std::string s;
  appendFoldedName(id, s);
  return s;
}

std::string FileIndexRecord::rawName(std::int64_t id) const {
  std::string s;
  appendRawName(id, s);
  return s;
}

void FileIndexRecord::appendPathBytes(std::int64_t id, bool folded, std::string& into) const {
  const std::size_t start = into.size();
  // A root of "/" adds nothing here, because each name below brings its own leading "/".
  if (root != "/") {
    if (folded) {
      fold(root, into);
    } else {
      into += root;
    }
  }
  // Names are written leaf first, each reversed and followed by "/"; one
  // reversal of the whole then gives "/outermost/.../leaf" without a stack.
  const std::size_t names = into.size();
  // Climbs the parent links and stops at entry 0, whose path is the root text written above. For
  // a/bc the loop appends "cb/" and then "a/", and the final reversal turns "cb/a/" into "/a/bc".
  for (std::int64_t e = id; e > 0; e = parent[e]) {
    const std::size_t at = into.size();
    if (folded) {
      appendFoldedName(e, into);
    } else {
      appendRawName(e, into);
    }
    // Reversing each name here cancels the final reversal, so multi-byte characters keep their
    // byte order.
    std::reverse(into.begin() + static_cast<std::ptrdiff_t>(at), into.end());
    into.push_back('/');
  }
  std::reverse(into.begin() + static_cast<std::ptrdiff_t>(names), into.end());
  // Nothing was appended, as for entry 0 under root "/", so the path is "/" itself.
  if (into.size() == start) into.push_back('/');
}

std::string FileIndexRecord::pathBytes(std::int64_t id, bool folded) const {
  std::string s;
  appendPathBytes(id, folded, s);
  return s;
}

}  // namespace sorvenix::core
