/*
 * Keeps one translation table for the whole process, along with its language and decimal
 * separator. set replaces all three under one lock and translate copies them out under the same
 * lock, so a lookup never mixes two languages.
 */
#include "plugin-kit/plugin/PluginText.hpp"

#include <unicode/dcfmtsym.h>
#include <unicode/locid.h>

#include <mutex>

namespace sorvenix::kit::PluginText {
namespace {

std::string decimalSeparatorOf(std::string_view language) {
  UErrorCode status = U_ZERO_ERROR;
  icu::Locale locale =
      icu::Locale::forLanguageTag(icu::StringPiece(language.data(), static_cast<int32_t>(language.size())), status);
  if (U_FAILURE(status)) {
    // ICU calls do nothing when handed a status that already holds a failure, so it is cleared
    // before the fallback to English.
    status = U_ZERO_ERROR;
    locale = icu::Locale("en");
  }
  const icu::DecimalFormatSymbols symbols(locale, status);
  if (U_FAILURE(status)) return ".";
  std::string separator;
  symbols.getConstSymbol(icu::DecimalFormatSymbols::kDecimalSeparatorSymbol).toUTF8String(separator);
  return separator.empty() ? "." : separator;
}

struct State {
  std::mutex lock;
  // Guarded by lock:
  StringMap table;
  std::string locale = "en";
  std::string decimalSeparator = decimalSeparatorOf("en");
};

State& state() {
  // Never deleted, so lookups made while the process exits still find a live lock and table.
  static auto* made = new State();
  return *made;
}

}  // namespace

Translation translate(std::string_view key) {
  State& s = state();
  std::lock_guard guard(s.lock);
  const auto found = s.table.find(std::string(key));
  return {found == s.table.end() ? std::string(key) : found->second, s.locale, s.decimalSeparator};
}

void set(StringMap table, std::string_view language) {
  std::string separator = decimalSeparatorOf(language);  // ICU work outside the lock
  State& s = state();
  std::lock_guard guard(s.lock);
  s.table = std::move(table);
  s.locale = std::string(language);
  s.decimalSeparator = std::move(separator);
}

}  // namespace sorvenix::kit::PluginText
