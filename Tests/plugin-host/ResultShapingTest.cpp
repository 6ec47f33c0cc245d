// What of a plug-in's answer is shown: its own answers under its address,
// items only when shared, files within its access, and the routed filter
// applied to files as a file search would apply it.
#include <sys/stat.h>

#include "HostFixtures.hpp"

namespace sorvenix::host::testing {
namespace {

using kit::ResultItem;

ResultItem answer(const std::string& path, const std::string& kind) {
  return ResultItem{.path = path, .answer = kit::Answer{.kind = kind, .title = "t"}};
}
ResultItem file(const std::string& path) { return ResultItem{.path = path}; }

std::vector<std::string> pathsOf(const std::vector<ResultItem>& results) {
  std::vector<std::string> paths;
  for (const ResultItem& result : results) paths.push_back(result.path);
  return paths;
}

TEST(AnswerAddressTest, OwnAnswersGetTheirFullAddress) {
  const std::vector<ResultItem> given{file("answer:7"), file("answer:a b/é"), file("answer://other/1"),
                                      file("answer:"),  file("/x/answer:1"),  file("item://p/1")};
  EXPECT_EQ(pathsOf(PluginHost::answersAddressed(given, "weather")),
            (std::vector<std::string>{"answer://weather/7", "answer://weather/a%20b%2F%C3%A9", "answer://other/1",
                                      "answer://weather/", "/x/answer:1", "item://p/1"}));
}

class ResultShapingTest : public HostTest {
 protected:
  ResultShapingTest() {
    files_ = folder_.folder("files");
    std::filesystem::create_directories(files_ + "/docs/sub");
    for (const char* name : {"docs/a.pdf", "docs/b.txt", "docs/sub/c.pdf", "outside.pdf"}) {
      std::ofstream(files_ + "/" + name) << "x";
    }
    inside_ = files_ + "/docs";
  }

  // A provider of notes (shareable) and memos (not), and readers of its
  // items: c1 asks for notes and is allowed, c2 asks for every kind and is
  // not, c3 asks for memos and is allowed. weather reads files in docs.
  std::shared_ptr<PluginHost> sharingHost() {
    bundle("Notes.sorvenixplugin",
           pluginJSON("com.example.notes", R"(,"provides":[{"kind":"note","title":"Note","shareable":true},)"
                                           R"({"kind":"memo","title":"Memo"}])"));
    const auto reader = [&](const std::string& id, const std::string& kinds) {
      const std::string keyword = id == "com.example.c1" ? "ca" : id == "com.example.c2" ? "cb" : "cc";
      bundle(id + ".sorvenixplugin",
             pluginJSON(id, R"(,"query":{"modifier":")" + keyword +
                                R"("},"provides":[{"kind":"forecast","title":"Forecast","answers":true}],)"
                                R"("access":{"text":true,"items":[)" +
                                kinds + R"(],"read":[")" + inside_ + R"("]})"));
    };
    reader("com.example.c1", R"("note")");
    reader("com.example.c2", R"("*")");
    reader("com.example.c3", R"("memo")");
    HostState state;
    state.shared = std::map<std::string, HostState::Ids>{{"com.example.notes", {"com.example.c1", "com.example.c3"}}};
    writeHostState(plugins_, state);
    const auto host = create();
    host->itemRegistry()->apply(kit::ItemsChangedParams{.upsert = {{.id = "n1", .kind = "note", .title = "N1"},
                                                                   {.id = "n2", .kind = "note", .title = "N2"},
                                                                   {.id = "m1", .kind = "memo", .title = "M1"},
                                                                   {.id = "m2", .kind = "memo", .title = "M2"}},
                                                        .remove = {},
                                                        .all = true},
                                "com.example.notes");
    return host;
  }

  std::vector<std::string> shown(PluginHost& host, const std::string& reader, const std::vector<ResultItem>& given,
                                 const std::string& filter = "") {
    const auto plugin = installed(reader);
    const PluginHost::Routed routed{plugin.manifest.query->modifier, "x", filter, false};
    return pathsOf(host.shown(PluginHost::answersAddressed(given, reader), plugin, routed));
  }

  std::string files_;
  std::string inside_;
};

TEST_F(ResultShapingTest, OwnAnswersSharedItemsAndFilesWithinTheRoots) {
  const auto host = sharingHost();
  const std::string c1 = "com.example.c1";
  const std::vector<ResultItem> given{
      answer("answer:7", "forecast"),
      answer("answer:8", "other"),                      // a kind it does not provide
      file("answer:9"),                                 // no answer record
      answer("answer://com.example.c2/1", "forecast"),  // another plug-in's answer
      file("item://com.example.notes/n1"),
      file("item://com.example.notes/m1"),  // memos are not shareable
      file("item://com.example.gone/n1"),
      file(inside_ + "/a.pdf"),
      file(inside_ + "/missing.pdf"),
      file(files_ + "/outside.pdf"),
      file(inside_ + "/sub/../a.pdf"),  // kept as given
      file("relative/a.pdf"),
  };
  EXPECT_EQ(shown(*host, c1, given),
            (std::vector<std::string>{"answer://com.example.c1/7", "item://com.example.notes/n1", inside_ + "/a.pdf",
                                      inside_ + "/sub/../a.pdf"}));
  EXPECT_TRUE(
      log_.contains("com.example.c1: 8 of 12 results not shown (gone, outside its access, or excluded), "
                    "like answer://com.example.c1/8"));

  // Sharing needs a shareable kind, a reader that asks for it and the user's consent.
  const struct {
    std::string reader;
    std::string address;
    bool shown;
  } sharing[] = {
      {"com.example.c1", "item://com.example.notes/n2", true},
      {"com.example.c2", "item://com.example.notes/n2", false},  // not allowed by the user
      {"com.example.c3", "item://com.example.notes/n2", false},  // asks for memos only
      {"com.example.c3", "item://com.example.notes/m2", false},  // memos are never shared
  };
  for (const auto& c : sharing) {
    EXPECT_EQ(shown(*host, c.reader, {file(c.address)}).size(), c.shown ? 1u : 0u) << c.reader << " " << c.address;
  }

  // Unvalidated, files pass as given; items and answers are still checked.
  host->validatesResults = false;
  EXPECT_EQ(shown(*host, c1, {file(files_ + "/outside.pdf"), file("relative"), answer("answer:8", "other")}),
            (std::vector<std::string>{files_ + "/outside.pdf", "relative"}));
}

TEST_F(ResultShapingTest, AFilterKeepsMatchingFilesOnly) {
  const auto host = sharingHost();
  const std::vector<ResultItem> given{answer("answer:7", "forecast"), file("item://com.example.notes/n1"),
                                      file(inside_ + "/a.pdf"), file(inside_ + "/b.txt")};
  EXPECT_EQ(shown(*host, "com.example.c1", given, "ext:pdf"), (std::vector<std::string>{inside_ + "/a.pdf"}));
  // A filter that parses to nothing is no filter.
  EXPECT_EQ(shown(*host, "com.example.c1", given, " ").size(), 4u);
}

TEST_F(ResultShapingTest, FilterWordsMeanWhatTheyMeanInAFileSearch) {
  const std::string docs = inside_;
  const std::vector<ResultItem> given{
      file(docs + "/a.pdf"),  file(docs + "/b.txt"), file(docs + "/sub/"), file(docs + "/sub/c.pdf"),
      file("/nowhere/x.pdf"), file("rel/y.pdf"),     file("z.pdf"),        file("/"),
      file(docs + "//a.pdf")};
  const struct {
    std::string filter;
    std::vector<std::string> kept;
  } cases[] = {
      {"", pathsOf(given)},
      {"ext:pdf", {docs + "/a.pdf", docs + "/sub/c.pdf", "/nowhere/x.pdf", "rel/y.pdf", docs + "//a.pdf"}},
      {"folder:", {docs + "/sub/"}},
      {"file: !pdf", {docs + "/b.txt"}},
      {"*.txt|sub", {docs + "/b.txt", docs + "/sub/"}},
      {"sub/c", {docs + "/sub/c.pdf"}},
      {"rel/", {"rel/y.pdf"}},
      {"nothing-like-it", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(pathsOf(PluginHost::filter(given, c.filter)), c.kept) << c.filter;
}

}  // namespace
}  // namespace sorvenix::host::testing
