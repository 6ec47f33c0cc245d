// Brute-force answers to queries, for comparing the searches with: every
// live entry but the root, one by one, in id order.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "Platform/Text/Text.hpp"
#include "SorvenixCore/query/CompiledQuery.hpp"
#include "SorvenixCore/index/FileIndex.hpp"
#include "SorvenixCore/search/Matcher.hpp"

namespace sorvenix::core::testing {

// The entries that every clause of the query holds for, decided by the
// matcher without path tables (each path literal on the entry's path bytes),
// in id order. Requires: lock held.
inline SearchResult matcherOracle(FileIndex& index, const Query& query) {
  const CompiledQuery compiled(query);
  Matcher matcher(compiled, index);
  const AppCache& apps = index.installedApps();
  matcher.useApps(apps.places, apps.state);
  SearchResult result;
  index.withNameView([&](const NameView& view) {
    for (std::int64_t e = 1; e < index.count(); ++e) {
      if (!(index.flags[e] & FileIndex::deletedFlag)) matcher.record(e, view, index, result);
    }
    return 0;
  });
  return result;
}

// Every name's folded and composed (NFC) forms, by name id, computed
// independently of the index's stored forms. Requires: lock held.
struct NameForms {
  std::vector<std::string> folded;
  std::vector<std::string> composed;

  explicit NameForms(const FileIndex& index) {
    for (std::int64_t j = 0; j < index.nameCount(); ++j) {
      const std::string_view name = index.internedName(static_cast<std::uint32_t>(j));
      const bool ascii = std::all_of(name.begin(), name.end(), [](char c) { return (c & 0x80) == 0; });
      folded.push_back(FileIndex::fold(name));
      composed.push_back(ascii ? std::string(name) : platform::text::nfc(name));
    }
  }
};

// The plain-word semantics written out: every folded term occurs in the
// folded name; the tier comes from the first term's first occurrence in the
// folded name; the case flag says whether every case term occurs in the
// composed raw name. Requires: lock held; the text is a plain query; forms
// made after the last change of the index.
inline SearchResult plainOracle(FileIndex& index, const NameForms& forms, std::string_view text) {
  const Query query(text);
  std::vector<std::string> terms;
  for (const auto& clause : query.clauses) terms.push_back(clause.front().folded);
  const std::vector<std::string> caseTerms = query.caseTerms();
  SearchResult result;
  if (terms.empty()) return result;
  for (std::int64_t e = 1; e < index.count(); ++e) {
    if (index.flags[e] & FileIndex::deletedFlag) continue;
    const std::string& f = forms.folded[index.nameId[e]];
    bool all = true;
    for (const std::string& t : terms) all = all && f.find(t) != std::string::npos;
    if (!all) continue;
    result.ids.push_back(static_cast<std::int32_t>(e));
    result.tiers.push_back(rawValue(matchTier(f, f.find(terms.front()), terms.front().size())));
    if (!caseTerms.empty()) {
      const std::string& raw = forms.composed[index.nameId[e]];
      bool exact = true;
      for (const std::string& t : caseTerms) exact = exact && raw.find(t) != std::string::npos;
      result.caseExact.push_back(exact);
    }
  }
  return result;
}

inline void expectSameResult(const SearchResult& got, const SearchResult& expected, const std::string& context) {
  EXPECT_EQ(got.ids, expected.ids) << context;
  EXPECT_EQ(got.tiers, expected.tiers) << context;
  EXPECT_EQ(got.caseExact, expected.caseExact) << context;
}

// Whether `part` is a subset of `whole` with ids ascending, each id with the
// tier and case flag the whole result gives it.
inline ::testing::AssertionResult isAscendingSubset(const SearchResult& part, const SearchResult& whole) {
  std::size_t w = 0;
  for (std::size_t i = 0; i < part.ids.size(); ++i) {
    if (i > 0 && part.ids[i] <= part.ids[i - 1]) return ::testing::AssertionFailure() << "not ascending at " << i;
    while (w < whole.ids.size() && whole.ids[w] != part.ids[i]) ++w;
    if (w == whole.ids.size()) return ::testing::AssertionFailure() << "id " << part.ids[i] << " is not a match";
    if (!part.tiers.empty() && part.tiers[i] != whole.tiers[w]) {
      return ::testing::AssertionFailure() << "tier differs for " << part.ids[i];
    }
    if (!part.caseExact.empty() && part.caseExact[i] != whole.caseExact[w]) {
      return ::testing::AssertionFailure() << "case flag differs for " << part.ids[i];
    }
  }
  if (part.tiers.size() != (whole.tiers.empty() ? 0 : part.ids.size()) ||
      part.caseExact.size() != (whole.caseExact.empty() ? 0 : part.ids.size())) {
    return ::testing::AssertionFailure() << "tiers or case flags missing";
  }
  return ::testing::AssertionSuccess();
}

}  // namespace sorvenix::core::testing
