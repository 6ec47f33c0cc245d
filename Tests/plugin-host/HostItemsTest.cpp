// The host's view of published items and answers: shown items, who provides
// an address, the item search, the item requests forwarded to a running
// test-plugin, and sharing between plug-ins.
#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "HostFixtures.hpp"
#include "plugin-kit/protocol/ItemAddress.hpp"

namespace sorvenix::host::testing {
namespace {

// Starts with a comma because pluginJSON appends it after the fields it already wrote. The three
// kinds differ on purpose: note is shareable and declared not personal, memo leaves both out and
// so gets the defaults, and weather marks itself as answers, so it takes no part in the stored
// items.
const std::string notesProvides = R"(,"provides":[{"kind":"note","title":"Notes","shareable":true,"personal":false},)"
                                  R"({"kind":"memo","title":"Memos"},)"
                                  R"({"kind":"weather","title":"Weather","answers":true,"shareable":true}])";

kit::Item stored(std::string id, std::string kind, std::string title) {
  return kit::Item{.id = std::move(id), .kind = std::move(kind), .title = std::move(title)};
}

// Sets upsert alone; the other members of the change keep their defaults.
kit::ItemsChangedParams upsert(std::vector<kit::Item> items) {
  return kit::ItemsChangedParams{.upsert = std::move(items)};
}

// What an item request's completion got, waited for.
template <class Outcome>
struct Awaited {
  std::promise<Outcome> promise;
  // Must stay declared after the promise: members are initialised in declaration order, and this
  // initialiser calls into the promise.
  std::future<Outcome> future = promise.get_future();
  // The completion holds a bare pointer to this object, so the object has to stay in place until
  // the request has completed. A second call would throw, since a promise takes one value.
  std::function<void(Outcome)> completion() {
    return [this](Outcome outcome) { promise.set_value(std::move(outcome)); };
  }
  // Polls without waiting, so true right after a request means that its completion has already
  // run.
  bool ready() { return future.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }
  // Blocks with no time limit and uses the future up, so call it once per request.
  Outcome get() { return future.get(); }
};

// Joins code and message into one string to compare, so code -32602 with message "invalid params:
// x" reads "-32602 invalid params: x".
std::string errorText(const kit::RPCError& error) { return std::to_string(error.code()) + " " + error.message(); }

class HostItemsTest : public HostTest {
 protected:
  const std::string notes = "com.example.notes";
  std::string address(const std::string& id) const { return kit::ItemAddress::make(notes, id); }
};

// Looks up stored items, answers and foreign addresses on one host, first with the provider
// enabled and then switched off. The bundle holds a manifest alone, so everything here has to work
// without a plug-in process.
TEST_F(HostItemsTest, StoredItemsNeedAnEnabledProviderThatDeclaresTheirKind) {
  bundle("notes.sorvenixplugin", pluginJSON(notes, keywordJSON("notes") + notesProvides));
  const auto host = create();
  // Goes straight to the registry, past the kind check that itemsChanged makes. That is how an
  // item of the undeclared kind "gone" gets stored at all.
  host->itemRegistry()->apply(
      upsert({stored("n1", "note", "Shopping list"), stored("m1", "memo", "Call"), stored("g1", "gone", "Old")}),
      notes);

  const auto shown = host->item(address("n1"));
  ASSERT_TRUE(shown);
  EXPECT_EQ(shown->address, address("n1"));
  EXPECT_EQ(shown->item.title, "Shopping list");
  EXPECT_EQ(shown->provider.id(), notes);
  EXPECT_EQ(shown->kind.kind, "note");
  EXPECT_EQ(shown->symbol, std::nullopt);
  EXPECT_FALSE(shown->isAnswer());
  // The count covers what is stored, not what is shown: g1 counts although its kind is not
  // declared.
  EXPECT_EQ(host->itemCount(notes), 3u);

  const std::string answer = kit::ItemAddress::makeAnswer(notes, "7");
  // One row per kind of address. An item counts as personal unless its declared kind says
  // otherwise, so n1 is the one row with false; unknown ids, unknown plug-ins and plain file paths
  // are treated as personal too.
  const struct {
    std::string address;
    bool shown;
    bool personal;
    std::optional<std::string> sourceId;
  } cases[] = {
      {address("n1"), true, false, "n1"},
      {address("m1"), true, true, "m1"},           // the kind does not say: personal
      {address("g1"), false, true, std::nullopt},  // a kind no longer declared
      {address("zz"), false, true, std::nullopt},
      {answer, false, true, "7"},  // answers: their plug-in, whatever the kind
      {kit::ItemAddress::makeAnswer("com.example.none", "7"), false, true, std::nullopt},
      {"/home/user/file.txt", false, true, std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(host->item(c.address).has_value(), c.shown) << c.address;
    EXPECT_EQ(host->isPersonal(c.address), c.personal) << c.address;
    const auto source = host->source(c.address);
    // Reduces the source to an optional id, so that rows with no source compare against nullopt in
    // the same way.
    EXPECT_EQ(source ? std::optional(source->id) : std::nullopt, c.sourceId) << c.address;
    if (source) {
      EXPECT_EQ(source->provider.id(), notes);
    }
    // The lookups above must not start the provider as a side effect.
    EXPECT_FALSE(host->isProviderRunning(c.address)) << c.address;
  }

  // Switched off, the provider shows nothing and answers no request; the
  // completion runs before the call returns.
  host->setEnabled(notes, false);
  EXPECT_FALSE(host->item(address("n1")));
  // The same answer address had a source in the table above, so it is the switch that takes it
  // away.
  EXPECT_FALSE(host->source(answer));
  const std::string invalid = "-32602 invalid params: " + address("n1");
  Awaited<std::variant<kit::HostTextResult, kit::RPCError>> text;
  host->text(address("n1"), 100, text.completion());
  // Asserted before get(), which would otherwise block forever if the completion never ran.
  ASSERT_TRUE(text.ready());
  EXPECT_EQ(errorText(std::get<kit::RPCError>(text.get())), invalid);
  Awaited<std::variant<std::string, kit::RPCError>> preview;
  host->preview(address("n1"), preview.completion());
  ASSERT_TRUE(preview.ready());
  EXPECT_EQ(errorText(std::get<kit::RPCError>(preview.get())), invalid);
  // Opening yields no value, so an empty optional would mean success; value() below throws in that
  // case and fails the test.
  Awaited<std::optional<kit::RPCError>> open;
  host->openItem(address("n1"), open.completion());
  ASSERT_TRUE(open.ready());
  EXPECT_EQ(errorText(open.get().value()), invalid);
}

TEST_F(HostItemsTest, AnswersAreShownWithTheirSymbolWhenTheirKindIsDeclared) {
  bundle("notes.sorvenixplugin", pluginJSON(notes, keywordJSON("notes") + notesProvides));
  const auto host = create();
  // Without a kind the result carries no answer at all, which is the first refusal tested below.
  const auto result = [&](std::string path, std::optional<std::string> kind) {
    kit::ResultItem item{.path = std::move(path)};
    if (kind)
      item.answer = kit::Answer{
          .kind = *kind, .title = "Sunny", .subtitle = "18°", .symbol = "sun.max", .url = "https://example.com/w"};
    return item;
  };
  const std::string path = kit::ItemAddress::makeAnswer(notes, "7");
  // Four refusals, one cause each: no answer attached, a stored item's address in place of an
  // answer's, a kind the manifest does not declare, and an address that names no plug-in.
  EXPECT_FALSE(host->answer(result(path, std::nullopt)));
  EXPECT_FALSE(host->answer(result(kit::ItemAddress::make(notes, "7"), "weather")));
  EXPECT_FALSE(host->answer(result(path, "rain")));
  EXPECT_FALSE(host->answer(result("answer:7", "weather")));

  const auto shown = host->answer(result(path, "weather"));
  ASSERT_TRUE(shown);
  EXPECT_TRUE(shown->isAnswer());
  EXPECT_EQ(shown->symbol, "sun.max");
  EXPECT_EQ(shown->kind.kind, "weather");
  // The id comes out of the address, because the answer itself carries none. The symbol is not
  // part of the item; it sits beside it in what is shown.
  EXPECT_EQ(shown->item, (kit::Item{.id = "7",
                                    .kind = "weather",
                                    .title = "Sunny",
                                    .subtitle = "18°",
                                    .modified = std::nullopt,
                                    .url = "https://example.com/w"}));
}

TEST_F(HostItemsTest, TheItemSearchCoversEnabledProvidersOfStoredKinds) {
  bundle("1.sorvenixplugin", pluginJSON(notes, notesProvides));
  bundle("2.sorvenixplugin", pluginJSON("com.example.off", R"(,"provides":[{"kind":"note","title":"N"}])"));
  bundle("3.sorvenixplugin",
         pluginJSON("com.example.sky",
                    keywordJSON("sky") + R"(,"provides":[{"kind":"weather","title":"W","answers":true}])"));
  const auto host = create();
  host->setEnabled("com.example.off", false);
  const auto registry = host->itemRegistry();
  registry->apply(upsert({stored("a", "note", "Team meeting notes"), stored("b", "note", "Meeting")}), notes);
  registry->apply(upsert({stored("c", "note", "Meeting")}), "com.example.off");
  // The kind is declared for answers, so this item stays out of the search even though its
  // provider is enabled and the registry holds it.
  registry->apply(upsert({stored("d", "weather", "Meeting")}), "com.example.sky");
  // The order is by match, not by storing: b, titled just "Meeting", comes before a, which was
  // stored first.
  EXPECT_EQ(host->items("meeting", 10), (std::vector<std::string>{address("b"), address("a")}));
  // The limit cuts after ranking, so one result means the best one.
  EXPECT_EQ(host->items("meeting", 1), (std::vector<std::string>{address("b")}));
  EXPECT_TRUE(host->items("   ", 10).empty());
  // File searches and questions to a plug-in search no items, whatever they hold.
  for (const std::string line : {"meeting *.pdf", "meeting !old", "ext:pdf meeting", "meeting ext：pdf", "sky:meeting",
                                 "meeting sky:", "SKY:meeting"}) {
    // The filters and the keyword count at either end of the line. The full-width colon works like
    // the plain one, and "SKY:" like "sky:".
    EXPECT_TRUE(host->items(line, 10).empty()) << line;
  }
  // Quotes keep a word from reading as a filter; it is still searched.
  EXPECT_EQ(host->items("\"meeting\"", 10), (std::vector<std::string>{address("b"), address("a")}));
}

// A pair exists when the provider declares at least one shareable stored kind that the consumer's
// access asks for. The test lists the pairs first, then changes decisions and checks what is
// logged, kept in the state and saved.
TEST_F(HostItemsTest, SharingPairsAndDecisions) {
  // Installed in this order (bundles sort by path). Readers of items may
  // provide answers only.
  const std::string p = "com.example.p", q = "com.example.q", star = "com.example.star", t = "com.example.t";
  bundle("1.sorvenixplugin", pluginJSON(p, R"(,"provides":[{"kind":"note","title":"N","shareable":true},)"
                                           R"({"kind":"todo","title":"T","shareable":true},)"
                                           R"({"kind":"weather","title":"W","answers":true,"shareable":true},)"
                                           R"({"kind":"secret","title":"S"}])" +
                                               keywordJSON("pp")));
  bundle("2.sorvenixplugin", pluginJSON(q, R"(,"provides":[{"kind":"memo","title":"M","shareable":true}])"));
  bundle("3.sorvenixplugin",
         pluginJSON(star, R"(,"provides":[{"kind":"weather","title":"W","answers":true,"shareable":true}],)"
                          R"("access":{"read":[],"items":["*"],"text":true})" +
                              keywordJSON("st")));
  bundle("4.sorvenixplugin", pluginJSON(t, R"(,"access":{"read":[],"items":["todo","memo","weather"],"text":true})"));
  bundle("5.sorvenixplugin", pluginJSON("com.example.none"));
  const auto host = create();
  // Stops here if a manifest was refused, and prints the host's log, since the pair lists below
  // would then differ for a reason that is hard to see.
  ASSERT_EQ(host->plugins()->size(), 5u) << ::testing::PrintToString(log_.lines());

  const auto pairs = [&](const std::optional<std::string>& provider, const std::optional<std::string>& consumer) {
    std::vector<std::string> lines;
    for (const auto& sharing : host->sharings(provider, consumer)) {
      std::string line = sharing.provider.id() + " > " + sharing.consumer.id() + ":";
      for (const auto& kind : sharing.kinds) line += " " + kind.kind;
      line += sharing.allowed ? " allowed" : "";
      line += sharing.decided ? " decided" : "";
      lines.push_back(line);
    }
    return lines;
  };
  EXPECT_EQ(pairs(std::nullopt, std::nullopt),
            (std::vector<std::string>{p + " > " + star + ": note todo", p + " > " + t + ": todo",
                                      q + " > " + star + ": memo", q + " > " + t + ": memo"}));
  EXPECT_EQ(pairs(p, std::nullopt),
            (std::vector<std::string>{p + " > " + star + ": note todo", p + " > " + t + ": todo"}));
  EXPECT_EQ(pairs(std::nullopt, t), (std::vector<std::string>{p + " > " + t + ": todo", q + " > " + t + ": memo"}));
  // The one kind star provides is answers, so it has nothing to share.
  EXPECT_TRUE(pairs(star, std::nullopt).empty());
  // q declares no access, so it is not a consumer.
  EXPECT_TRUE(pairs(p, q).empty());

  // Refusing a pair never allowed still records the decision.
  host->setSharing(p, t, false);
  host->setSharing(p, star, true);
  host->setSharing(p, star, true);
  host->setEnabled(star, false);  // switched off, still paired
  EXPECT_EQ(pairs(p, std::nullopt), (std::vector<std::string>{p + " > " + star + ": note todo allowed decided",
                                                              p + " > " + t + ": todo decided"}));
  // Allowing the same pair twice is logged twice; a repeat is not swallowed.
  EXPECT_EQ(log_.count([&](const std::string& line) { return line == "items of " + p + " shared with " + star; }), 2u);
  EXPECT_TRUE(log_.contains("items of " + p + " no longer shared with " + t));

  // Taking the last consumer away keeps the provider's empty set; all is saved.
  host->setSharing(p, star, false);
  const auto state = host->state();
  // The key p remains with no consumers. Decisions are kept apart from it, as "provider consumer"
  // joined by a space, so a refused pair still counts as decided.
  EXPECT_EQ(state.shared, (std::map<std::string, HostState::Ids>{{p, {}}}));
  EXPECT_EQ(state.decided, (HostState::Ids{p + " " + star, p + " " + t}));
  // Lets go of the first host before the next one loads from the same folder, so the decisions
  // compared below come from what was saved.
  host_.reset();
  EXPECT_EQ(create()->state().decided, state.decided);
}

TEST_F(HostItemsTest, PublishedItemsReachTheRegistryAndAllowedReadersAndAreSavedOnStop) {
  const std::string reader = "com.example.reader";
  bundle("1.sorvenixplugin", pluginJSON(notes, notesProvides));
  bundle("2.sorvenixplugin", pluginJSON(reader, R"(,"access":{"read":[],"items":["note"],"text":true})"));
  const auto host = create();
  // itemsChanged takes the manifest of the sender, so the test can publish in the plug-in's name
  // with no process behind it.
  const PluginManifest provider = installed(notes).manifest;
  host->itemsChanged(kit::ItemsChangedParams{.upsert = {stored("n1", "note", "Shopping"), stored("u1", "unknown", "X"),
                                                        stored("m1", "memo", "Call")}},
                     provider);
  EXPECT_EQ(host->itemCount(notes), 2u) << "kinds the provider does not declare are not stored";
  EXPECT_TRUE(host->item(address("n1")));

  // Declaring access to a kind is not enough; the pair has to be allowed as well.
  EXPECT_FALSE(host->canRead(address("n1"), reader));
  host->setSharing(notes, reader, true);
  EXPECT_TRUE(host->canRead(address("n1"), reader));
  EXPECT_FALSE(host->canRead(address("m1"), reader)) << "memo is not shareable";
  const auto readable = host->readableItems(installed(reader).manifest);
  ASSERT_EQ(readable.size(), 1u);
  EXPECT_EQ(readable[0].path, address("n1"));

  // Stopping everything writes what still waits for the delayed save.
  host->stopAll();
  // Each provider's items are saved in a file named after its id.
  const auto file = plugins_ + "/Items/" + notes + ".json";
  ASSERT_TRUE(std::filesystem::exists(file));
  // With the old host gone, the count of 2 can only come from that file.
  host_.reset();
  EXPECT_EQ(create()->itemCount(notes), 2u);
}

// Polls `body` until it gives true, for up to 20 s.
bool eventually(const std::function<bool()>& body) {
  // 400 tries with 50 ms between them make the 20 s, not counting the time spent in the body,
  // which must bear being called many times.
  for (int tries = 0; tries < 400; ++tries) {
    if (body()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  // One last try, so that the final sleep is not wasted.
  return body();
}

// Declares the settings through which a test steers test-plugin. previewBytes is a text setting,
// so the number is passed as a string.
const std::string previewSettings =
    R"(,"settings":[{"key":"previewBytes","type":"text"},{"key":"text","type":"text"},{"key":"indexer","type":"bool"}])";

// Runs two real plug-ins that differ in the size of the preview they return, one exactly at the
// host's limit and one a single byte above it.
TEST_F(HostItemsTest, RequestsReachTheProviderAndItsRepliesAreChecked) {
  runnable("com.example.fits", R"(,"provides":[{"kind":"note","title":"N"}])" + previewSettings);
  runnable("com.example.big", R"(,"provides":[{"kind":"note","title":"N"}])" + previewSettings);
  const auto host = create();
  host->setSettings({{"previewBytes", std::to_string(PluginHost::maxPreviewBytes)}, {"text", "naïve"}},
                    "com.example.fits");
  host->setSettings({{"previewBytes", std::to_string(PluginHost::maxPreviewBytes + 1)}}, "com.example.big");
  // Answer addresses reach their plug-in without a stored item.
  const std::string fits = kit::ItemAddress::makeAnswer("com.example.fits", "1");
  const std::string big = kit::ItemAddress::makeAnswer("com.example.big", "1");

  Awaited<std::variant<std::string, kit::RPCError>> whole;
  host->preview(fits, whole.completion());
  // The limit is inclusive: a preview of exactly maxPreviewBytes arrives whole.
  EXPECT_EQ(std::get<std::string>(whole.get()).size(), PluginHost::maxPreviewBytes);
  Awaited<std::variant<std::string, kit::RPCError>> tooBig;
  host->preview(big, tooBig.completion());
  // A preview over the limit turns into an error and is not cut short, unlike text. The provider
  // keeps running afterwards.
  EXPECT_EQ(errorText(std::get<kit::RPCError>(tooBig.get())), "-32601 method not found: a preview this big");
  EXPECT_TRUE(host->isProviderRunning(big));

  // "naïve": the cut never splits the two bytes of "ï".
  const struct {
    // In UTF-8 "naïve" takes 6 bytes, with "ï" at the third and fourth. A limit of 3 would end
    // inside it, so the text falls back to the 2 bytes "na"; 4 keeps it whole; 100 exceeds the
    // length, so nothing is cut.
    std::int64_t maxBytes;
    std::string text;
    bool truncated;
  } cuts[] = {{3, "na", true}, {4, "naï", true}, {100, "naïve", false}};
  for (const auto& cut : cuts) {
    Awaited<std::variant<kit::HostTextResult, kit::RPCError>> text;
    host->text(fits, cut.maxBytes, text.completion());
    const auto outcome = text.get();
    // Asserted first because std::get throws when the variant holds the error.
    ASSERT_TRUE(std::holds_alternative<kit::HostTextResult>(outcome)) << cut.maxBytes;
    EXPECT_EQ(std::get<kit::HostTextResult>(outcome).text, cut.text);
    EXPECT_EQ(std::get<kit::HostTextResult>(outcome).truncated, cut.truncated) << cut.maxBytes;
  }

  // The plug-in's own error comes back as it sent it.
  Awaited<std::optional<kit::RPCError>> open;
  host->openItem(fits, open.completion());
  EXPECT_EQ(errorText(open.get().value()), "-32601 method not found: items.open");
}

TEST_F(HostItemsTest, ARunningConsumerIsToldOfEachDecision) {
  const std::string provider = "com.example.p", consumer = "com.example.reader";
  // The provider is a manifest alone; deciding about a pair does not need its process.
  bundle("p.sorvenixplugin", pluginJSON(provider, R"(,"provides":[{"kind":"note","title":"N","shareable":true}])"));
  runnable(consumer, R"(,"access":{"read":[],"items":["note"],"text":true})" + previewSettings);
  const auto host = create();
  host->setSettings({{"indexer", "true"}}, consumer);
  // The consumer's "items.text" answers the feed lines it has seen.
  const auto seen = [&] {
    Awaited<std::variant<kit::HostTextResult, kit::RPCError>> text;
    // Addresses the consumer itself through an answer address, which needs no stored item. An
    // error comes back as text, so a failed poll shows up in the test's message.
    host->text(kit::ItemAddress::makeAnswer(consumer, "seen"), 100'000, text.completion());
    const auto outcome = text.get();
    return std::holds_alternative<kit::HostTextResult>(outcome) ? std::get<kit::HostTextResult>(outcome).text
                                                                : errorText(std::get<kit::RPCError>(outcome));
  };
  // Besides finding the feed empty, this first request starts the consumer and waits for its
  // reply, so it is already running when the decisions below are made.
  EXPECT_EQ(seen(), "");
  host->setSharing(provider, consumer, true);
  host->setSharing(provider, consumer, true);
  // The consumer is told asynchronously, hence the polling. Allowing twice gives two resyncs, as a
  // repeated decision is passed on too.
  EXPECT_TRUE(eventually([&] { return seen() == "resync items\nresync items\n"; })) << seen();
  host->setSharing(provider, consumer, false);
  EXPECT_TRUE(eventually([&] {
    // Withdrawing the permission sends no resync but the removal of the provider's whole folder
    // address, which covers all its items at once.
    return seen() == "resync items\nresync items\nchanged removed " + kit::ItemAddress::folder(provider) + "\n";
  })) << seen();
}

}  // namespace
}  // namespace sorvenix::host::testing
