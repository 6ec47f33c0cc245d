/*
 * Turns integers and dates into locale-styled text through ICU. Both paths parse the language tag
 * into an ICU locale first, work in UTF-16 and convert to UTF-8 at the end. ICU calls do nothing
 * once their status holds a failure, so a chain of them can be checked afterwards. An integer that
 * cannot be formatted comes back as plain digits, while a date formatter that cannot be made stays
 * null and yields empty text.
 */
#include "Platform/Localization/Formatted.hpp"

#include "Platform/Localization/PreferredLanguage.hpp"

#include <unicode/datefmt.h>
#include <unicode/dtptngen.h>
#include <unicode/locid.h>
#include <unicode/numberformatter.h>
#include <unicode/smpdtfmt.h>

namespace sorvenix::platform::localization {
namespace {

icu::Locale localeOf(std::string_view tag) {
  std::string written(tag);
  for (char& c : written) {
    // BCP 47 separates subtags with hyphens, so "pt_BR" is parsed as "pt-BR".
    if (c == '_') c = '-';
  }
  UErrorCode status = U_ZERO_ERROR;
  icu::Locale locale = icu::Locale::forLanguageTag(written, status);
  if (U_FAILURE(status) || locale.isBogus()) return icu::Locale::getRoot();
  return locale;
}

std::string utf8(const icu::UnicodeString& text) {
  std::string out;
  text.toUTF8String(out);
  return out;
}

}  // namespace

std::string groupedInteger(std::int64_t value, std::string_view locale) {
  UErrorCode status = U_ZERO_ERROR;
  const icu::number::FormattedNumber formatted =
      icu::number::NumberFormatter::withLocale(localeOf(locale)).formatInt(value, status);
  const icu::UnicodeString text = formatted.toString(status);
  if (U_FAILURE(status)) return std::to_string(value);
  return utf8(text);
}

std::string groupedInteger(std::int64_t value) { return groupedInteger(value, preferredLanguage()); }

TemplateDateFormat::TemplateDateFormat(std::string_view skeleton, std::string_view locale) {
  const icu::Locale icuLocale = localeOf(locale);
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::DateTimePatternGenerator> generator(
      icu::DateTimePatternGenerator::createInstance(icuLocale, status));
  if (U_FAILURE(status)) return;
  const icu::UnicodeString pattern = generator->getBestPattern(
      icu::UnicodeString::fromUTF8(icu::StringPiece(skeleton.data(), static_cast<int32_t>(skeleton.size()))), status);
  if (U_FAILURE(status)) return;
  auto format = std::make_unique<icu::SimpleDateFormat>(pattern, icuLocale, status);
  if (U_FAILURE(status)) return;
  // Stored only after every step has succeeded, so a non-null format_ is ready for use.
  format_ = std::move(format);
}

TemplateDateFormat::~TemplateDateFormat() = default;

std::string TemplateDateFormat::format(double secondsSince1970) const {
  std::lock_guard guard(lock_);
  if (!format_) return {};
  icu::UnicodeString text;
  // UDate counts milliseconds: 1.5 seconds is passed as 1500.
  format_->format(static_cast<UDate>(secondsSince1970 * 1000.0), text);
  return utf8(text);
}

}  // namespace sorvenix::platform::localization
