// The system's own user-visible texts in the user's language.
//
// Every such text is written in the code in English, with a comment for
// translators, and looked up through `localized`:
//
//   localized("Keyword", "A plugin's permissions: the word that calls it")
//   localized("protocol {0} isn't supported (this Sorvenix speaks 1)",
//             "Plugin check: an unknown protocol number", {std::to_string(n)})
//
// The English text is the key and the fallback: a text without a
// translation, or with an empty one, comes back in English. Inserted values
// stand in the text as {0}, {1}, ... (a translation may reorder them);
// numbers are inserted as integers by the caller. Values go in unchanged and
// are never read as placeholders themselves; a brace that is not a
// placeholder stays as written.
//
// Translations are message catalogs, one per language, in the folder
// share/sorvenix/messages beside the program's own folder (the program's
// "bin/../share/sorvenix/messages"): "<language>.json", one JSON object from
// English text to translated text. The catalog used is the one that fits the
// preferred language best (PreferredLanguage.hpp); English needs none. A
// catalog that cannot be read or is not such an object is not used.
//
// Threads: a Localizer is immutable once made and may be shared; current()
// is made once, on first use, in a thread-safe way.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>
#include <unordered_map>

namespace sorvenix::platform::localization {

// `text` with each {n} replaced by values[n] when there is such a value.
std::string fillPlaceholders(std::string_view text, std::initializer_list<std::string_view> values);

class Localizer {
 public:
  using Table = std::unordered_map<std::string, std::string>;

  // English only.
  Localizer() = default;
  Localizer(std::string language, Table table) : language_(std::move(language)), table_(std::move(table)) {}

  // The catalog of `folder` that fits `preferred` best, or English when no
  // catalog fits better than English or the chosen one is unusable.
  static Localizer fromFolder(const std::string& folder, std::string_view preferred);

  // The process's localizer: the program's catalogs, preferredLanguage().
  static const Localizer& current();

  // The language of the texts, "en" for English.
  const std::string& language() const { return language_; }

  // The translation of `english`, else `english` itself.
  std::string text(std::string_view english) const;

  // The same with the values filled in.
  std::string text(std::string_view english, std::initializer_list<std::string_view> values) const;

 private:
  std::string language_ = "en";
  Table table_;
};

// Localizer::current().text(english); `comment` is for translators only.
std::string localized(std::string_view english, std::string_view comment);
std::string localized(std::string_view english, std::string_view comment,
                      std::initializer_list<std::string_view> values);

}  // namespace sorvenix::platform::localization
