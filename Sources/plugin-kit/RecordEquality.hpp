// Equality of records whose texts compare "as Unicode text": canonically
// equivalent strings are equal ("é" as one code point equals "e" followed by
// U+0301), numbers compare numerically (a NaN equals nothing), an absent
// optional equals only an absent one, lists compare element by element in
// order. Walks the record's field table (Codec.hpp), so a record states
//
//   friend bool operator==(const Item& a, const Item& b) { return unicodeEqual(a, b); }
//
// and gets every field compared, nested records included.
//
// Byte-equal strings are equal without normalising, and two ASCII strings
// are compared as bytes. A string that is not well-formed UTF-8 (a Linux
// file name may be anything) equals only the same bytes.
//
// Threads: pure functions.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "plugin-kit/Codec.hpp"

namespace sorvenix::kit {

// Canonical equivalence of two UTF-8 strings, as described above.
bool sameText(std::string_view a, std::string_view b);

struct UnicodeSame {
  bool operator()(const std::string& a, const std::string& b) const { return sameText(a, b); }
  template <class T>
  bool operator()(const std::optional<T>& a, const std::optional<T>& b) const {
    if (a.has_value() != b.has_value()) return false;
    return !a || (*this)(*a, *b);
  }
  template <class T>
  bool operator()(const std::vector<T>& a, const std::vector<T>& b) const {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
      if (!(*this)(a[i], b[i])) return false;
    }
    return true;
  }
  template <class T>
  bool operator()(const std::map<std::string, T>& a, const std::map<std::string, T>& b) const {
    if (a.size() != b.size()) return false;
    for (auto x = a.begin(), y = b.begin(); x != a.end(); ++x, ++y) {
      if (!sameText(x->first, y->first) || !(*this)(x->second, y->second)) return false;
    }
    return true;
  }
  // Records field by field, everything else (numbers, enumerations) by ==.
  template <class T>
  bool operator()(const T& a, const T& b) const;
};

// Requires: R is a record (Codec.hpp). Checked where it is used, not
// declared, so that a record's own operator== can call it.
template <class R>
bool unicodeEqual(const R& a, const R& b) {
  return std::apply([&](const auto&... entry) { return (entry.equal(a, b, UnicodeSame{}) && ...); }, R::jsonFields());
}

template <class T>
bool UnicodeSame::operator()(const T& a, const T& b) const {
  if constexpr (Record<T>) {
    return unicodeEqual(a, b);
  } else {
    return a == b;
  }
}

}  // namespace sorvenix::kit
