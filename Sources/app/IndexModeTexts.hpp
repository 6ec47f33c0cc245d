// User-visible texts of index mode (usage, search summary, "more" line) are
// localisable: the English text is the key and the fallback, and the comment
// for translators begins "sorvenix-cli: ". The program carries no
// translations, so every text is its own English key.
#pragma once

#include <string_view>

namespace sorvenix::app {

// The text for the current locale; the English text itself.
constexpr std::string_view localized(std::string_view english, std::string_view /*translatorComment*/) {
  return english;
}

}  // namespace sorvenix::app
