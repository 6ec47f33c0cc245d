// Numbers and dates written for people, in a locale's own way (ICU, CLDR
// data): "1,234" in English, "1.234" in German; dates from a template of the
// fields wanted ("MMM d yyyy HH:mm"), ordered, separated and named as the
// locale writes them.
//
// Locales are language tags ("en", "de-DE", "pt_BR"); a tag ICU cannot read
// gives the root locale's forms.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include <unicode/uversion.h>

U_NAMESPACE_BEGIN
class DateFormat;
U_NAMESPACE_END

namespace sorvenix::platform::localization {

// The whole number in the locale's default integer style, with its grouping
// separators. Thread-safe.
std::string groupedInteger(std::int64_t value, std::string_view locale);

// The same in the user's locale (preferredLanguage(), PreferredLanguage.hpp).
std::string groupedInteger(std::int64_t value);

// A date formatter made once from a template ("skeleton") and a locale, in
// the process's time zone (TZ, else the system's).
//
// Threads: format may be called from any thread; an internal lock serialises
// the ICU formatter, whose format changes its calendar as it works.
class TemplateDateFormat {
 public:
  TemplateDateFormat(std::string_view skeleton, std::string_view locale);
  ~TemplateDateFormat();
  TemplateDateFormat(const TemplateDateFormat&) = delete;
  TemplateDateFormat& operator=(const TemplateDateFormat&) = delete;

  // The moment `secondsSince1970` (UTC) written out; "" when the formatter
  // could not be made (ICU data missing).
  std::string format(double secondsSince1970) const;

 private:
  mutable std::mutex lock_;
  std::unique_ptr<icu::DateFormat> format_;  // guarded by lock_
};

}  // namespace sorvenix::platform::localization
