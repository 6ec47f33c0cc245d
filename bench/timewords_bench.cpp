// Cost of parsing one calendar query: 1,000 mixed queries in English,
// German, Spanish, simplified and traditional Chinese and Japanese, with
// table phrases, detector dates, single days, day counts and no phrase at
// all. Each query is timed alone over several rounds; prints the median and
// the 99th percentile in microseconds per query.
#include "CalendarSearch/TimeWords.hpp"

#include <unicode/calendar.h>
#include <unicode/timezone.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "Timing.hpp"

namespace calendar = sorvenix::calendar;

namespace {

// The pool queries() draws one language's queries from. Neither list may be empty, because their
// sizes are the divisors in next().
struct Language {
  std::vector<const char*> phrases;  // "" stands for a query without a phrase
  std::vector<const char*> words;
};

const std::vector<Language> languages = {
    {{"next week", "this weekend", "past 30 days", "end of the month", "tomorrow", "next friday", "march 15",
      "in 3 days", "", ""},
     {"lunch", "dentist", "standup", "review", "flight", "Dinner with Ana", "team sync", "budget"}},
    {{"nächste Woche", "am Wochenende", "letzten 30 Tagen", "Monatsende", "übermorgen", "heute", "morgen",
      "vorige Woche", "", ""},
     {"Zahnarzt", "Besprechung", "Mittagessen", "Geburtstag", "Arzttermin", "Teamrunde", "Flug"}},
    {{"la semana que viene", "el fin de semana", "los últimos 7 días", "fin de mes", "mañana", "pasado mañana", "hoy",
      "el mes pasado", "", ""},
     {"almuerzo", "dentista", "reunión", "cumpleaños", "vuelo", "cena con Ana"}},
    {{"下周", "这个周末", "最近30天", "下个月底", "明晚", "3天后", "三天后", "15号", "", ""},
     {"会议", "午饭", "牙医", "生日", "航班", "周报"}},
    {{"下週", "這個週末", "過去一個月", "上個月", "明早", "十天前", "20號", "今年", "", ""},
     {"會議", "午餐", "牙醫", "生日", "航班", "週報"}},
    {{"来週", "今週末", "先月", "来月末", "今夜", "再来週", "先々週", "今年", "", ""},
     {"会議", "ランチ", "歯医者", "誕生日", "出張", "定例"}},
};

// A fixed sequence of queries: a phrase before, after or between words.
std::vector<std::string> queries(std::size_t count) {
  std::vector<std::string> out;
  // The fixed seed gives the same queries on every run, so figures from different runs measure the
  // same work.
  unsigned state = 12345;
  const auto next = [&](std::size_t n) {
    // The generator relies on unsigned arithmetic wrapping, modulo 2^32 for a 32-bit unsigned. The
    // shift below drops the low bits, which repeat after short periods. The first step gives
    // 3554416254, which is 54236 after the shift, and 54236 % 10 picks phrase 6, "march 15".
    state = state * 1103515245u + 12345u;
    return static_cast<std::size_t>((state >> 16) % n);
  };
  for (std::size_t i = 0; i < count; ++i) {
    const Language& l = languages[i % languages.size()];
    const std::string phrase = l.phrases[next(l.phrases.size())];
    const std::string word = l.words[next(l.words.size())];
    // The separating spaces stay when the phrase is empty, so the parser also gets queries with
    // leading, trailing or doubled spaces.
    switch (next(3)) {
      case 0:
        out.push_back(phrase + " " + word);
        break;
      case 1:
        out.push_back(word + " " + phrase);
        break;
      default:
        out.push_back(word + " " + phrase + " " + l.words[next(l.words.size())]);
        break;
    }
  }
  return out;
}

// Takes the samples by value, so sorting leaves the caller's order alone. The rank is rounded down
// without interpolation: for 20,000 samples and p = 0.99, 0.99 * 19,999 = 19,799.01 picks index
// 19,799.
double percentile(std::vector<double> samples, double p) {
  std::sort(samples.begin(), samples.end());
  return samples[static_cast<std::size_t>(p * static_cast<double>(samples.size() - 1))];
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::atoi(argv[1]) : sorvenix::bench::sized(20, 1);
  UErrorCode status = U_ZERO_ERROR;
  // createInstance adopts the time zone, so only the calendar needs an owner here. A fixed zone
  // and locale keep the results independent of the machine's settings.
  const std::unique_ptr<icu::Calendar> cal(
      icu::Calendar::createInstance(icu::TimeZone::createTimeZone("Europe/Berlin"), icu::Locale("de_DE"), status));
  if (U_FAILURE(status)) {
    std::fprintf(stderr, "bench-timewords: no ICU calendar: %s\n", u_errorName(status));
    return 1;
  }
  const std::vector<std::string> list = queries(sorvenix::bench::sized<std::size_t>(1000, 200));
  // A fixed Wednesday, 09:00 UTC, so relative phrases do not shift with the day of the run.
  const auto now = calendar::Date(std::chrono::sys_days(std::chrono::year(2024) / 3 / 13)) + std::chrono::hours(9);

  std::size_t ranged = 0;
  // This untimed pass also runs each query once before the measurement, which keeps one-time setup
  // triggered by these queries out of the samples.
  for (const std::string& q : list) ranged += calendar::TimeWords::parse(q, now, *cal).range.has_value();

  std::vector<double> samples;
  samples.reserve(list.size() * static_cast<std::size_t>(rounds));
  for (int r = 0; r < rounds; ++r) {
    for (const std::string& q : list) {
      const auto t0 = std::chrono::steady_clock::now();
      const calendar::TimeWords::ParsedQuery parsed = calendar::TimeWords::parse(q, now, *cal);
      // The clock stops before the result is inspected and destroyed, so neither counts.
      const auto t1 = std::chrono::steady_clock::now();
      if (parsed.words.size() > 64) std::abort();  // keeps the call
      samples.push_back(std::chrono::duration<double, std::micro>(t1 - t0).count());
    }
  }
  std::printf("parse_us_p50: %.2f\n", percentile(samples, 0.50));
  std::printf("parse_us_p99: %.2f\n", percentile(samples, 0.99));
  std::printf("queries_with_range: %zu\n", ranged);
  return 0;
}
