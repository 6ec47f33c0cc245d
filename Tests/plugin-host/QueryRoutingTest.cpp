// Routing typed lines to plug-ins: keyword words anywhere in the line (also
// with a full-width colon), text and filter words, automatic triggers, and
// the plug-in that answers a routed query.
#include <future>

#include "HostFixtures.hpp"

namespace sorvenix::host::testing {
namespace {

using Routed = PluginHost::Routed;

const std::string none = "\x01";  // a line that gives no route

class QueryRoutingTest : public HostTest {
 protected:
  // Enabled plug-ins with the keywords ask and 日程; setup is a third whose
  // required setting is empty; off is switched off.
  std::shared_ptr<PluginHost> keywordHost() {
    bundle("Ask.sorvenixplugin", pluginJSON("com.example.ask", keywordJSON("ask")));
    bundle("Cal.sorvenixplugin", pluginJSON("com.example.cal", keywordJSON("cal")));
    bundle("Setup.sorvenixplugin",
           pluginJSON("com.example.setup",
                      keywordJSON("setup") +
                          R"(,"settings":[{"key":"token","title":"API Key","type":"text","required":true},)"
                          R"({"key":"city","type":"text","required":true},)"
                          R"({"key":"unit","type":"text","required":true,"default":"C"}])"));
    bundle("Off.sorvenixplugin", pluginJSON("com.example.off", keywordJSON("off")));
    const auto host = create();
    host->setEnabled("com.example.off", false);
    host->setKeyword("日程", "com.example.cal");  // manifests declare ASCII keywords; users choose any
    return host;
  }

  // The outcome of a query that fails before any plug-in is asked.
  PluginQueryOutcome failure(PluginHost& host, const Routed& routed) {
    std::promise<PluginQueryOutcome> promise;
    host.query(routed, 10, nullptr, [&](const PluginQueryOutcome& outcome) { promise.set_value(outcome); });
    return promise.get_future().get();
  }
};

TEST_F(QueryRoutingTest, KeywordWordsRouteFromAnywhereInTheLine) {
  const auto host = keywordHost();
  const std::set<std::string> keywords = host->modifiers();
  ASSERT_EQ(keywords, (std::set<std::string>{"ask", "日程", "setup"}));
  const struct {
    std::string line;
    std::string modifier;  // `none`: no route
    std::string text;
    std::string filter;
  } cases[] = {
      {"ask:weather today", "ask", "weather today", ""},
      {"ASK:Weather", "ask", "Weather", ""},
      {"today ask:weather", "ask", "weather today", ""},
      {"ask: report ext:pdf *.txt", "ask", "report", "ext:pdf *.txt"},
      {"ask:", "ask", "", ""},
      {"日程：明天", "日程", "明天", ""},
      {"日程：", "日程", "", ""},
      {"看 日程：明天", "日程", "明天 看", ""},
      {"看日程：明天", none, "", ""},
      {"foo:bar", none, "", ""},
      {"ext:pdf ask:report", "ask", "report", "ext:pdf"},
      // Quoted runs belong to their word; a quoted word is text even with a slash.
      {"ask:\"new york\" later", "ask", "new york later", ""},
      {"ask:x \"a/b\" !old", "ask", "x a/b", "!old"},
      // Full-width keyword colons, ideographic spaces and line breaks.
      {"ＡＳＫ：tea", none, "", ""},
      {"ask：tea", "ask", "tea", ""},
      {"看\u3000日程：明天\n后天", "日程", "明天 看 后天", ""},
      {"\"日程：明天\"", none, "", ""},
      {"off:x", none, "", ""},
      {"ask:a ask:b", "ask", "a ask:b", ""},
      {"Folder:docs ask:x Path:/tmp", "ask", "x", "Folder:docs Path:/tmp"},
  };
  for (const auto& c : cases) {
    const std::optional<Routed> routed = PluginHost::route(c.line, keywords);
    if (c.modifier == none) {
      EXPECT_FALSE(routed) << c.line << " went to " << routed->modifier;
      continue;
    }
    EXPECT_EQ(routed, (Routed{c.modifier, c.text, c.filter, false})) << c.line;
  }
}

TEST(QueryWordsTest, WordsAndTheirSplit) {
  const struct {
    std::string line;
    std::vector<std::string> words;
    std::string text;
    std::string filter;
  } cases[] = {
      {"", {}, "", ""},
      {" \t\n ", {}, "", ""},
      {"a  b\u3000c\u2029d", {"a", "b", "c", "d"}, "a b c d", ""},
      {"\"new york\" x", {"\"new york\"", "x"}, "new york x", ""},
      {"say \"a b", {"say", "\"a b"}, "say a b", ""},  // unclosed: to the end
      {"x\"y z\"w v", {"x\"y z\"w", "v"}, "xy zw v", ""},
      {"!old *.pdf a?c a/b x|y", {"!old", "*.pdf", "a?c", "a/b", "x|y"}, "", "!old *.pdf a?c a/b x|y"},
      {"EXT:pdf apps:x Dir:y caser: ext",
       {"EXT:pdf", "apps:x", "Dir:y", "caser:", "ext"},
       "caser: ext",
       "EXT:pdf apps:x Dir:y"},
      {"\"!x\" \"*\"", {"\"!x\"", "\"*\""}, "!x *", ""},
      // A mark on "!" makes another character; a mark on a space keeps it white space.
      {"!\u0301x e\u0301 \u0301y", {"!\u0301x", "e\u0301", "y"}, "!\u0301x e\u0301 y", ""},
      {"\r\nq", {"q"}, "q", ""},
  };
  for (const auto& c : cases) {
    const std::vector<std::string> words = PluginHost::tokens(c.line);
    EXPECT_EQ(words, c.words) << c.line;
    EXPECT_EQ(PluginHost::split(words), (PluginHost::SplitWords{c.text, c.filter})) << c.line;
  }
}

TEST(QueryWordsTest, FullWidthKeywordColons) {
  const std::set<std::string> keywords{"ask", "日程", "wétter"};
  const struct {
    std::string line;
    std::string mapped;
  } cases[] = {
      {"日程：明天", "日程:明天"},
      {"看日程：明天", "看日程：明天"},  // not after white space
      {"日程：a 日程：b x日程：c", "日程:a 日程:b x日程：c"},
      {"WÉTTER：heute", "WÉTTER:heute"},              // case ignored
      {"we\u0301tter：heute", "we\u0301tter:heute"},  // decomposed accent
      {"ask：x ／ｔｍｐ", "ask:x /ｔｍｐ"},           // the query language's own mapping
      {"\"日程：\" 日程：", "\"日程：\" 日程:"},
  };
  for (const auto& c : cases) EXPECT_EQ(PluginHost::halfwidthKeywords(c.line, keywords), c.mapped) << c.line;
}

TEST_F(QueryRoutingTest, AutomaticRoutingByTriggers) {
  bundle("W.sorvenixplugin",
         pluginJSON("com.example.w", R"(,"query":{"modifier":"wx","auto":true,"triggers":["","wetter"]})"));
  bundle("Any.sorvenixplugin",
         pluginJSON("com.example.any", R"(,"query":{"modifier":"any","auto":true,"triggers":[]})"));
  bundle("Empty.sorvenixplugin",
         pluginJSON("com.example.empty", R"(,"query":{"modifier":"empty","auto":true,"triggers":[""]})"));
  bundle("Manual.sorvenixplugin", pluginJSON("com.example.manual", keywordJSON("ask")));
  bundle("Setup.sorvenixplugin",
         pluginJSON("com.example.setup", R"(,"query":{"modifier":"setup","auto":true},)"
                                         R"("settings":[{"key":"token","type":"secret","required":true}])"));
  const auto host = create();

  const auto routes = [&](const std::string& line) {
    std::vector<std::string> summary;
    for (const Routed& routed : host->autoRouted(line)) {
      EXPECT_TRUE(routed.isAuto) << line;
      summary.push_back(routed.modifier + "|" + routed.text + "|" + routed.filter);
    }
    return summary;
  };
  using Lines = std::vector<std::string>;
  // Installed order: bundles sorted by path.
  EXPECT_EQ(routes("Wétter morgen"), (Lines{"any|Wétter morgen|", "wx|Wétter morgen|"}));
  EXPECT_EQ(routes("ＷＥＴＴＥＲ"), (Lines{"any|ＷＥＴＴＥＲ|", "wx|ＷＥＴＴＥＲ|"}));
  EXPECT_EQ(routes("rain"), (Lines{"any|rain|"}));
  EXPECT_EQ(routes("ext:pdf report"), (Lines{"any|report|ext:pdf"}));
  EXPECT_EQ(routes("ask:weather"), Lines{});  // holds a keyword
  EXPECT_EQ(routes("wetter wx:now"), Lines{});
  EXPECT_EQ(routes("*.pdf"), Lines{});  // no text
  EXPECT_EQ(routes(""), Lines{});

  // Once its secret is stored, the plug-in with the missing setting joins.
  host->setSettings({{"token", "s3cret"}}, "com.example.setup");
  EXPECT_EQ(routes("rain"), (Lines{"any|rain|", "setup|rain|"}));
  host->setEnabled("com.example.any", false);
  EXPECT_EQ(routes("rain"), (Lines{"setup|rain|"}));
}

TEST_F(QueryRoutingTest, AQueryWithoutAnAnsweringPluginFailsAtOnce) {
  const auto host = keywordHost();
  const struct {
    Routed routed;
    std::int64_t code;
    std::string message;
  } cases[] = {
      {{"off", "x", "", false}, -32601, "method not found: off:"},  // switched off after routing
      {{"nope", "", "", false}, -32601, "method not found: nope:"},
      {{"setup", "x", "", false},
       -32008,
       "needs its API Key, city \u2014 set \"settings\": {\"com.example.setup\": {\"token\": \"\u2026\", "
       "\"city\": \"\u2026\"}} in " +
           stateFile()},
  };
  for (const auto& c : cases) {
    const PluginQueryOutcome outcome = failure(*host, c.routed);
    ASSERT_TRUE(outcome.isFailure()) << c.routed.modifier;
    EXPECT_EQ(outcome.error().code(), c.code) << c.routed.modifier;
    EXPECT_EQ(outcome.error().message(), c.message) << c.routed.modifier;
    EXPECT_FALSE(outcome.error().data()) << c.routed.modifier;
  }
  EXPECT_FALSE(host->isRunning("com.example.setup"));
}

}  // namespace
}  // namespace sorvenix::host::testing
