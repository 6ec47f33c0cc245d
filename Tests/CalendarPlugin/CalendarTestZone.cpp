// Every test here reads dates in Berlin with English as the user's locale,
// whatever the machine's settings: the presenter, the plug-in and the store
// all take ICU's defaults.
#include <unicode/locid.h>
#include <unicode/timezone.h>

#include <cstdlib>

namespace {

const bool zoneFixed = [] {
  setenv("TZ", "Europe/Berlin", 1);
  icu::TimeZone::adoptDefault(icu::TimeZone::createTimeZone("Europe/Berlin"));
  UErrorCode status = U_ZERO_ERROR;
  icu::Locale::setDefault(icu::Locale("en_US"), status);
  return true;
}();

}  // namespace
