// Links in card text: what the scanner takes as a link, where it ends, and
// how long links are shown; the wrapping layout of tag chips; colour
// strings.
#include "LayoutProbe.hpp"

#include "SorvenixPreviewUI/Cards/LinkedText.hpp"
#include "SorvenixPreviewUI/Cards/Tint.hpp"
#include "SorvenixPreviewUI/Layout/Flow.hpp"

#include "Platform/Text/Text.hpp"

#include <gtest/gtest.h>

namespace sorvenix::preview {
namespace {

struct Link {
  std::string shown;  // the run's text
  std::string url;
  bool operator==(const Link&) const = default;
  friend void PrintTo(const Link& l, std::ostream* os) { *os << "{" << l.shown << " -> " << l.url << "}"; }
};

std::vector<Link> linksOf(const AttributedText& a) {
  std::vector<Link> out;
  for (const TextLink& l : a.links) out.push_back({a.text.substr(l.begin, l.end - l.begin), l.url});
  return out;
}

TEST(LinkedText, FindsWebLinksOnly) {
  struct Case {
    const char* name;
    std::string text;
    std::vector<Link> links;
  } cases[] = {
      {"plain link", "See https://example.com/a for more.", {{"https://example.com/a", "https://example.com/a"}}},
      {"sentence punctuation is not part of it",
       "Read http://example.com/x.",
       {{"http://example.com/x", "http://example.com/x"}}},
      {"brackets opened inside stay, others go",
       "(see https://en.example.org/wiki/A_(b)), ok",
       {{"https://en.example.org/wiki/A_(b)", "https://en.example.org/wiki/A_(b)"}}},
      {"query and fragment belong to it",
       "http://a.org/p?q=1&r=2#top!",
       {{"http://a.org/p?q=1&r=2#top", "http://a.org/p?q=1&r=2#top"}}},
      {"www hosts are links once the text has http",
       "www.example.com/x and http://a.org",
       {{"www.example.com/x", "http://www.example.com/x"}, {"http://a.org", "http://a.org"}}},
      {"www alone gives no link", "Visit www.example.com today", {}},
      {"capital HTTP only gives no link", "HTTP://EXAMPLE.COM/PAGE", {}},
      {"capital scheme beside a real link stays plain",
       "HTTP://EXAMPLE.COM and http://a.org",
       {{"http://a.org", "http://a.org"}}},
      {"an e-mail stays plain", "Write to ana@www.example.com or see http://a.org", {{"http://a.org", "http://a.org"}}},
      {"mailto and other schemes stay plain",
       "mailto:ana@example.com ftp://x.org http://a.org",
       {{"http://a.org", "http://a.org"}}},
      {"a scheme without a host is no link", "http:// and https://?q", {}},
      {"a link inside a word is no link", "xhttp://a.org", {}},
      {"quotes and angle brackets end it",
       "\"http://a.org/x\" <https://b.org>",
       {{"http://a.org/x", "http://a.org/x"}, {"https://b.org", "https://b.org"}}},
      {"non-ASCII paths are kept",
       "http://de.example.org/wiki/M\u00FCller\u3002",
       {{"http://de.example.org/wiki/M\u00FCller", "http://de.example.org/wiki/M\u00FCller"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const AttributedText a = linked::attributed(c.text);
    EXPECT_EQ(a.text, c.text);
    EXPECT_EQ(linksOf(a), c.links);
  }
}

TEST(LinkedText, LongRunsShowTheirShortForm) {
  // "https://example.com/" is 20 characters; the path makes up the rest.
  const std::string of46 = "https://example.com/" + std::string(26, 'p');
  const std::string of47 = of46 + "q";
  const std::string withWww = "https://www.example.com/" + std::string(29, 'a');  // a 30-character path
  struct Case {
    std::string url;
    std::string shown;
  } cases[] = {
      {of46, of46},
      {of47, "example.com/ppppppppppppppp\u2026"},
      {withWww, "example.com/aaaaaaaaaaaaaaa\u2026"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    const AttributedText a = linked::attributed("Go to " + c.url + " now");
    EXPECT_EQ(linksOf(a), (std::vector<Link>{{c.shown, c.url}}));
    EXPECT_EQ(a.text, "Go to " + c.shown + " now");
  }
  // Two long links: the ranges of both follow the replacements.
  const AttributedText two = linked::attributed(of47 + " and " + withWww + ".");
  EXPECT_EQ(linksOf(two), (std::vector<Link>{{"example.com/ppppppppppppppp\u2026", of47},
                                             {"example.com/aaaaaaaaaaaaaaa\u2026", withWww}}));
}

TEST(LinkedText, ShortForm) {
  struct Case {
    const char* url;
    const char* shown;
  } cases[] = {
      {"https://example.com/", "example.com"},
      {"https://example.com", "example.com"},
      {"https://www.example.com/abcd?q=xy", "example.com/abcd?q=xy"},
      {"https://shop.www.example.com/", "shop.www.example.com"},
      {"https://example.com/abcdefghijklm?q=x", "example.com/abcdefghijklm?q=x"},       // 18 characters
      {"https://example.com/abcdefghijklmn?q=x", "example.com/abcdefghijklmn?\u2026"},  // 19
      {"https://example.com/caf%C3%A9", "example.com/caf\u00E9"},
      {"https://ana:secret@example.com:8443/x", "example.com/x"},
      {"http://[::1]:8080/", "::1"},
  };
  for (const auto& c : cases) {
    const auto url = parseWebURL(c.url);
    ASSERT_TRUE(url.has_value()) << c.url;
    EXPECT_EQ(linked::shortened(*url), c.shown) << c.url;
  }
}

TEST(LinkedText, VeryLongTextIsCutByCharacters) {
  std::string text;
  for (int i = 0; i < 40001; ++i) text += "e\u0301";  // one character, three bytes
  const AttributedText a = linked::attributed(text);
  EXPECT_EQ(platform::text::graphemeCount(a.text), 40001u);
  EXPECT_EQ(a.text, text.substr(0, 40000 * 3) + "\u2026");
  const std::string exact = text.substr(0, 40000 * 3);
  EXPECT_EQ(linked::attributed(exact).text, exact);
}

TEST(Flow, PlacesChildrenOnLines) {
  using testing::fixed;
  auto placed = std::make_shared<testing::Placed>();
  const View three = flow(6, {fixed(40, 20, placed), fixed(40, 20, placed), fixed(30, 20, placed)});
  LayoutContext context;
  EXPECT_EQ(context.size(three, {100.0, std::nullopt}, {}), (Size{86, 46}));
  EXPECT_EQ(testing::placeIn(three, {86, 46}, placed),
            (std::vector<Rect>{{0, 0, 40, 20}, {46, 0, 40, 20}, {0, 26, 30, 20}}));
  // Without a width everything stays on one line.
  EXPECT_EQ(context.size(three, {}, {}), (Size{122, 20}));

  // A child wider than the line starts a line of its own and is offered
  // the whole width; the first child of a line is never moved.
  const View wide =
      flow(6, {fixed(40, 20, placed), testing::flexible(300, 10, 0, testing::kInf, placed), fixed(30, 20, placed)});
  EXPECT_EQ(testing::placeIn(wide, {100, 62}, placed),
            (std::vector<Rect>{{0, 0, 40, 20}, {0, 26, 100, 10}, {0, 42, 30, 20}}));
  EXPECT_EQ(context.size(flow(6, {}), {100.0, std::nullopt}, {}), (Size{0, 0}));
}

TEST(Tint, HexColours) {
  const std::optional<Rgb3> orange = Rgb3{1.0f, 128 / 255.0f, 0.0f};
  struct Case {
    std::optional<std::string> text;
    std::optional<Rgb3> colour;
  } cases[] = {
      {"#FF8000", orange},        {"#ff8000", orange},       {"FF8000", std::nullopt},  {"#F80", std::nullopt},
      {"#FF80000", std::nullopt}, {"#FF80G0", std::nullopt}, {"#+F8000", std::nullopt}, {std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(rgbFromHex(c.text), c.colour) << c.text.value_or("(none)");
  // Without a desktop portal the accent colour is the default one, and
  // items without a usable tint take it.
  EXPECT_EQ(accentColour(), kDefaultAccent);
  EXPECT_EQ(itemTint("#F00"), kDefaultAccent);
  EXPECT_EQ(itemTint("#FF0000"), (Rgb3{1, 0, 0}));
}

}  // namespace
}  // namespace sorvenix::preview
