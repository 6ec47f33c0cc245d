// The localiser: translations from the host's table and the type-safe
// formatter, which no format (a third party's translation) can lead to read
// a missing argument.
#include <gtest/gtest.h>

#include <climits>

#include "plugin-kit/plugin/PluginText.hpp"

namespace sorvenix::kit {
namespace {

struct FormatCase {
  std::string format;
  std::vector<FormatArgument> arguments;
  std::string expected;
  std::string separator = ".";
};

TEST(LocalizedFormat, FormatsEachSpecifierAgainstItsArgument) {
  using A = std::vector<FormatArgument>;
  const std::vector<FormatCase> cases = {
      {"%@ notes.", A{std::int64_t{12}}, "12 notes."},
      {"%2$@ before %1$@", A{"a", "b"}, "b before a"},
      {"%2$d, %d, %d", A{std::int64_t{1}, std::int64_t{2}}, "2, 1, 2"},
      {"%.1f", A{2.5}, "2,5", ","},
      {"%@", A{2.5}, "2,5", ","},
      {"%f|%.0f|%.2f", A{2.5, 2.5, 1.005}, "2.500000|2|1.00"},
      {"%e %g %g", A{12345.678, 0.0001, 1e20}, "1.234568e+04 0.0001 1e+20"},
      {"%5d|%-5d|%05d|%+d|% d",
       A{std::int64_t{42}, std::int64_t{42}, std::int64_t{-42}, std::int64_t{3}, std::int64_t{3}},
       "   42|42   |-0042|+3| 3"},
      {"%u %lu", A{std::int64_t{-1}, std::uint64_t{7}}, "18446744073709551615 7"},
      {"%lld %ld %hhd %qd %zd", A{std::int64_t{1}, std::int64_t{2}, std::int64_t{3}, std::int64_t{4}, std::int64_t{5}},
       "1 2 3 4 5"},
      {"%s is %i", A{"x", 7.9}, "x is 7"},
      {"%d", A{1e300}, "9223372036854775807"},
      {"%.3s|%5s|%-3s|", A{"abcdef", "ab", "é"}, "abc|   ab|é  |"},
      {"%f", A{"text"}, "text"},
      {"100%% sure", A{std::int64_t{1}}, "100% sure"},
      // Missing arguments and specifiers that are not understood stay as written.
      {"%d items", A{}, "%d items"},
      {"%@ and %@", A{"x"}, "x and %@"},
      {"%3$@", A{"x"}, "%3$@"},
      {"%0$@ %n %*d %", A{std::int64_t{1}}, "%0$@ %n %*d %"},
      {"%p %x", A{std::int64_t{1}, std::int64_t{2}}, "%p %x"},
      // Surplus arguments are ignored; widths are bounded.
      {"%d", A{std::int64_t{1}, "extra"}, "1"},
      {"[%99999999999d]", A{std::int64_t{1}}, "[" + std::string(1023, ' ') + "1]"},
  };
  for (const FormatCase& c : cases) {
    SCOPED_TRACE(c.format);
    EXPECT_EQ(formatLocalized(c.format, c.arguments, c.separator), c.expected);
  }
}

TEST(PluginText, TranslatesThenFormatsInTheHostsLocale) {
  EXPECT_EQ(L("100%"), "100%");  // no arguments: not a format
  EXPECT_EQ(L("%@ notes.", 12), "12 notes.");
  EXPECT_EQ(L("%.1f", 2.5), "2.5");

  PluginText::set({{"%1$@ of %2$@", "%2$@ hat %1$@"}, {"Ready", "Bereit"}}, "de");
  EXPECT_EQ(L("Ready"), "Bereit");
  EXPECT_EQ(L("%1$@ of %2$@", 3, "Anna"), "Anna hat 3");
  EXPECT_EQ(L("%.1f MB", 2.5), "2,5 MB");
  EXPECT_EQ(L("%@ notes.", 12), "12 notes.");  // no translation: the key, formatted
  EXPECT_EQ(PluginText::translate("x").locale, "de");

  PluginText::set({}, "de-CH");
  EXPECT_EQ(L("%.1f", 2.5), "2.5");  // Swiss German writes a point
  PluginText::set({}, "not a language!");
  EXPECT_EQ(L("%.1f", 2.5), "2.5");
  PluginText::set({}, "en");
}

}  // namespace
}  // namespace sorvenix::kit
