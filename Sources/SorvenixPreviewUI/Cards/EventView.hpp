// The pieces of the event card that are texts: the display locale, the
// date leaf's names and the relative time of the pill (`away`), all through
// ICU.
#pragma once

#include "SorvenixPreviewUI/Preview/PreviewContent.hpp"

#include <unicode/locid.h>
#include <unicode/timezone.h>

#include <optional>
#include <string>

namespace sorvenix::preview {

// The look's language as a locale when there is one, else the user's.
icu::Locale displayLocale(const PreviewContent& content);

struct LeafTexts {
  std::string month;    // abbreviated, upper-cased ("MAY")
  std::string day;      // day of the month in Western digits ("7")
  std::string weekday;  // abbreviated ("Thu")
};

// The leaf of an event starting at `start` (seconds since 1970) in `zone`.
// Empty texts for an instant the calendar cannot hold.
LeafTexts leafTexts(double start, const icu::Locale& locale, const icu::TimeZone& zone);

// The relative time of the pill, seen at `now` in `zone`: nothing for a
// completed item or one without a start; for an all-day event the named
// day count between the two calendar days ("today", "tomorrow", "in 3
// days"); for an event under way the locale's word for now; otherwise the
// numeric time to the start in its largest non-zero unit, counted down to
// whole units ("in 2 hours", "10 minutes ago").
std::optional<std::string> away(const PreviewLook::Event& event, const icu::Locale& locale, double now,
                                const icu::TimeZone& zone);

}  // namespace sorvenix::preview
