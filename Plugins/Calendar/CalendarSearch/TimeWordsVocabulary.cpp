// The phrase tables. Phrases are stored as the parser searches them: lower
// case, diacritics kept, NFC. Composed blocks join each prefix to each unit
// with nothing between (the English prefixes carry their own space); a
// listed block is a block whose one unit is empty.
#include "CalendarSearch/TimeWords.hpp"

#include "Platform/Text/Text.hpp"

#include <algorithm>
#include <array>
#include <unordered_set>

namespace sorvenix::calendar::TimeWords {

namespace {

// The front part of a phrase and how many periods it moves away from the current one: 0 is the
// current period, 1 the next, -1 the one before. In a listed block text is the entire phrase. The
// view owns nothing, so it must point at a string literal.
struct Prefix {
  std::string_view text;
  int offset;
};

// Stands for the product of its two lists: each prefix joined to each unit makes one row with the
// prefix's offset and this make. The 17 Chinese prefixes and 5 week units, for example, give 85
// rows.
struct Block {
  std::vector<Prefix> prefixes;
  std::vector<std::string_view> units;
  PeriodBuilder make;
};

// These lists are filled when the program's statics are constructed, and blocks() copies them on
// the first call of spans(). That call must therefore not come from another file's static
// initialisation, which may run earlier.
const std::vector<Prefix> chineseThis = {{"本", 0}, {"这", 0}, {"這", 0}, {"这个", 0}, {"這個", 0}};
// A doubled character moves two periods: 下周 has offset 1, 下下周 offset 2. The last-period list
// mirrors this with negative offsets.
const std::vector<Prefix> chineseNext = {{"下", 1},   {"下个", 1},   {"下個", 1},
                                         {"下下", 2}, {"下下个", 2}, {"下下個", 2}};
const std::vector<Prefix> chineseLast = {{"上", -1},   {"上个", -1},   {"上個", -1},
                                         {"上上", -2}, {"上上个", -2}, {"上上個", -2}};
const std::vector<Prefix> japanesePeriods = {{"今", 0}, {"来", 1}, {"再来", 2}, {"先", -1}, {"先々", -2}};
// The trailing space belongs to the prefix, since composed() puts nothing between prefix and unit.
// "past " gives every unit offset -1 at first; makeRecent() then gives two of its phrases another
// builder.
const std::vector<Prefix> englishPrefixes = {{"this ", 0}, {"next ", 1}, {"last ", -1}, {"past ", -1}};

// Keeps the order of the lists and of their entries. It takes pointers because an initializer_list
// cannot hold references.
std::vector<Prefix> joined(std::initializer_list<const std::vector<Prefix>*> lists) {
  std::vector<Prefix> out;
  for (const auto* list : lists) out.insert(out.end(), list->begin(), list->end());
  return out;
}

// Makes the unit alone a phrase for the current period: joined to "weekend" it gives "weekend"
// with offset 0.
const std::vector<Prefix> noPrefix = {{"", 0}};

// A listed block: every phrase with its own offset.
Block listed(std::vector<Prefix> phrases, PeriodBuilder make) { return Block{std::move(phrases), {""}, make}; }

// A listed block whose phrases all carry offset 0.
Block listedAtZero(std::initializer_list<std::string_view> phrases, PeriodBuilder make) {
  std::vector<Prefix> rows;
  for (std::string_view phrase : phrases) rows.push_back({phrase, 0});
  return listed(std::move(rows), make);
}

// Block order carries meaning: when two blocks compose the same phrase, dropRepeatedPhrases()
// keeps the row of the earlier block. A new block that repeats a phrase with another offset or
// builder is therefore ignored without notice.
std::vector<Block> blocks() {
  const std::vector<Prefix> chinese = joined({&chineseThis, &chineseNext, &chineseLast});
  // Only units that name a period by themselves get the empty prefix. 周末 alone is this weekend,
  // but a bare 周 or 月 would turn any text holding that character into a time phrase, so those
  // units use the list without it.
  const std::vector<Prefix> chineseWithBare = joined({&noPrefix, &chineseThis, &chineseNext, &chineseLast});
  const std::vector<Prefix> englishWithBare = joined({&noPrefix, &englishPrefixes});
  return {
      // Chinese, simplified and traditional.
      {chinese, {"周", "週", "星期", "礼拜", "禮拜"}, week},
      {chineseWithBare, {"周末", "週末"}, weekend},
      {chinese, {"月"}, month},
      {chineseWithBare, {"月底", "月末"}, monthEnd},
      {chineseWithBare, {"月初"}, monthStart},
      {{{"今", 0}, {"明", 1}, {"后", 2}, {"後", 2}, {"去", -1}, {"前", -2}}, {"年"}, year},
      listedAtZero({"最近一周", "最近一週", "最近7天", "最近七天", "过去一周", "過去一週", "近一周"}, recent(7)),
      listedAtZero({"最近一个月", "最近一個月", "最近30天", "过去一个月", "過去一個月", "近一个月"}, recent(30)),
      // Japanese.
      {japanesePeriods, {"週"}, week},
      {{{"", 0}, {"今", 0}, {"今週", 0}, {"来週", 1}, {"先週", -1}}, {"週末"}, weekend},
      {japanesePeriods, {"月"}, month},
      {{{"今", 0}, {"来", 1}, {"先", -1}}, {"年"}, year},
      {{{"今月", 0}, {"来月", 1}, {"先月", -1}}, {"末"}, monthEnd},
      // English.
      {englishPrefixes, {"week"}, week},
      {englishWithBare, {"weekend"}, weekend},
      {englishPrefixes, {"month"}, month},
      {englishPrefixes, {"year"}, year},
      listed({{"end of the month", 0}, {"end of month", 0}, {"end of this month", 0}, {"end of next month", 1}},
             monthEnd),
      listedAtZero({"past 7 days", "last 7 days"}, recent(7)),
      listedAtZero({"past 30 days", "last 30 days"}, recent(30)),
      // German.
      listed({{"diese woche", 0},
              {"nächste woche", 1},
              {"kommende woche", 1},
              {"übernächste woche", 2},
              {"letzte woche", -1},
              {"vorige woche", -1},
              {"vergangene woche", -1}},
             week),
      listed({{"wochenende", 0},
              {"dieses wochenende", 0},
              {"am wochenende", 0},
              {"nächstes wochenende", 1},
              {"kommendes wochenende", 1},
              {"letztes wochenende", -1}},
             weekend),
      listed({{"diesen monat", 0},
              {"dieser monat", 0},
              {"nächsten monat", 1},
              {"nächster monat", 1},
              {"kommenden monat", 1},
              {"letzten monat", -1},
              {"letzter monat", -1},
              {"vorigen monat", -1}},
             month),
      listed(
          {{"dieses jahr", 0}, {"nächstes jahr", 1}, {"kommendes jahr", 1}, {"letztes jahr", -1}, {"voriges jahr", -1}},
          year),
      listed({{"monatsende", 0}, {"ende des monats", 0}, {"ende nächsten monats", 1}}, monthEnd),
      listedAtZero({"letzte 7 tage", "letzten 7 tage", "letzten 7 tagen"}, recent(7)),
      listedAtZero({"letzte 30 tage", "letzten 30 tage", "letzten 30 tagen"}, recent(30)),
      // Spanish.
      listed({{"esta semana", 0},
              {"la semana que viene", 1},
              {"semana que viene", 1},
              {"la próxima semana", 1},
              {"próxima semana", 1},
              {"la semana pasada", -1},
              {"semana pasada", -1}},
             week),
      listed({{"fin de semana", 0},
              {"el fin de semana", 0},
              {"este fin de semana", 0},
              {"el próximo fin de semana", 1},
              {"próximo fin de semana", 1},
              {"el fin de semana que viene", 1},
              {"el fin de semana pasado", -1},
              {"fin de semana pasado", -1}},
             weekend),
      listed({{"este mes", 0},
              {"el mes que viene", 1},
              {"mes que viene", 1},
              {"el próximo mes", 1},
              {"próximo mes", 1},
              {"el mes pasado", -1},
              {"mes pasado", -1}},
             month),
      listed({{"este año", 0},
              {"el año que viene", 1},
              {"año que viene", 1},
              {"el próximo año", 1},
              {"próximo año", 1},
              {"el año pasado", -1},
              {"año pasado", -1}},
             year),
      listedAtZero({"fin de mes", "final de mes", "a fin de mes", "el fin de mes"}, monthEnd),
      listedAtZero({"últimos 7 días", "los últimos 7 días"}, recent(7)),
      listedAtZero({"últimos 30 días", "los últimos 30 días"}, recent(30)),
  };
}

// Rows come out in block order, then by prefix, then by unit. From the prefix "next " and the unit
// "week" comes the row "next week" with offset 1 and the builder week. Each row owns its phrase,
// so the blocks may go afterwards.
std::vector<SpanRow> composed() {
  std::vector<SpanRow> rows;
  for (const Block& block : blocks())
    for (const Prefix& prefix : block.prefixes)
      for (std::string_view unit : block.units) {
        std::string phrase(prefix.text);
        phrase += unit;
        rows.push_back({std::move(phrase), prefix.offset, block.make});
      }
  return rows;
}

// "past week" and "past month" are runs of days, not calendar periods;
// "past weekend" and "past year" stay periods.
void makeRecent(std::vector<SpanRow>& rows) {
  for (SpanRow& row : rows) {
    // Compares the whole phrase, not its beginning; a test for the beginning would also catch
    // "past weekend".
    if (row.phrase == "past week") row.make = recent(7);
    if (row.phrase == "past month") row.make = recent(30);
  }
}

// The Japanese blocks repeat 週末 and 今年 of the Chinese ones, with the
// same meaning; the first row of a phrase stays.
void dropRepeatedPhrases(std::vector<SpanRow>& rows) {
  std::unordered_set<std::string> seen;
  // insert() reports false in second when the phrase is already in the set, and that row is
  // erased. The lambda holds seen by reference, so copies the algorithm makes of it still share
  // one set.
  std::erase_if(rows, [&](const SpanRow& row) { return !seen.insert(row.phrase).second; });
}

// Longest first, so that a phrase wins over the shorter ones inside it
// (下个月底 over 下个月, "next weekend" over "weekend").
void sortLongestFirst(std::vector<SpanRow>& rows) {
  // Each length is counted once and kept beside its row, instead of again in every comparison.
  // Graphemes are counted, not bytes: 下个月底 has length 4, though it takes 12 bytes in UTF-8.
  std::vector<std::pair<std::size_t, SpanRow>> keyed;
  keyed.reserve(rows.size());
  // std::move is only a cast here. The row is emptied inside emplace_back, after its phrase has
  // been counted, whatever the order of the arguments.
  for (SpanRow& row : rows) keyed.emplace_back(platform::text::graphemeCount(row.phrase), std::move(row));
  // Stable, so phrases of equal length stay in block order.
  std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
  rows.clear();
  for (auto& [length, row] : keyed) rows.push_back(std::move(row));
}

// Offsets are in days from today. Nothing sorts these rows, so a word that contains another has to
// stand before it by hand: "übermorgen" before "morgen", "pasado mañana" before "mañana",
// "anteayer" before "ayer". The array size must follow the number of rows: a size too large leaves
// empty phrases at the end, one too small does not compile.
constexpr std::array<MissedDay, 17> missedDayRows = {{
    {"今早", 0},
    {"今晚", 0},
    {"今夜", 0},
    {"明早", 1},
    {"明晚", 1},
    {"昨晚", -1},
    {"明朝", 1},
    {"übermorgen", 2},
    {"vorgestern", -2},
    {"heute", 0},
    {"morgen", 1},
    {"gestern", -1},
    {"pasado mañana", 2},
    {"anteayer", -2},
    {"hoy", 0},
    {"mañana", 1},
    {"ayer", -1},
}};

}  // namespace

// Built on the first call and then shared. The language lets one thread build a local static while
// others wait, and the reference stays valid until the program ends. Sorting comes last, so only
// the rows that remain are counted.
const std::vector<SpanRow>& spans() {
  static const std::vector<SpanRow> table = [] {
    std::vector<SpanRow> rows = composed();
    makeRecent(rows);
    dropRepeatedPhrases(rows);
    sortLongestFirst(rows);
    return rows;
  }();
  return table;
}

// The view points at a constant array with static storage, so callers may keep it.
std::span<const MissedDay> missedDays() { return missedDayRows; }

}  // namespace sorvenix::calendar::TimeWords
