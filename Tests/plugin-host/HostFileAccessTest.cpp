// The host's file access for plug-ins: read roots and the user's switches,
// "host.files" and "host.text", shared items, deliveries to running indexers.
#include <gtest/gtest.h>

#include <boost/json/parse.hpp>

#include <future>
#include <mutex>
#include <thread>

#include "HostFixtures.hpp"
#include "IndexedTree.hpp"
#include "Platform/Dispatch/ProcessorCount.hpp"
#include "plugin-kit/protocol/ItemAddress.hpp"
#include "plugin-kit/protocol/PluginProtocol.hpp"

namespace sorvenix::host::testing {
namespace {

// Checks what the host lets a plug-in read: folders from its manifest, folders the user added,
// files granted one by one, and items shared by other plug-ins. Tests write a manifest, create the
// host with make(), then call it directly or through a running process. The index, its readiness
// and the sharing rules are supplied by the tests as members or functions the host calls back.
// Deliveries to indexers land in a list instead of the real feed, and a test empties that list
// before the step it examines. Answers given through callbacks are turned into blocking calls with
// a promise.
kit::Params json(const std::string& text) { return boost::json::parse(text); }

// Deliveries the host hands to the file feed.
struct Deliveries {
  // The sink can be called from the host's threads while the test reads, so both sides take this
  // lock.
  std::mutex mutex;
  std::vector<std::pair<std::string, FileDelivery>> list;
  FileDeliverySink sink() {
    // Keeps the plug-in id and the delivery and drops the process. It captures this object, which
    // must therefore stay in place while the host can still deliver.
    return [this](const std::string& id, const std::shared_ptr<PluginProcess>&, FileDelivery delivery) {
      std::lock_guard guard(mutex);
      list.emplace_back(id, std::move(delivery));
    };
  }
  std::vector<std::pair<std::string, FileDelivery>> taken() {
    std::lock_guard guard(mutex);
    // Leaves the list empty, so each call returns what came since the previous one.
    return std::exchange(list, {});
  }
};

class HostFileAccessTest : public HostTest {
 protected:
  HostFileAccessTest() {
    // Resolved because the host stores and compares resolved paths; a temporary folder reached
    // through a link would otherwise never equal the expected values.
    home_ = PluginFileAccess::resolvePath(folder_.folder("home"));
    docs_ = PluginFileAccess::resolvePath(folder_.folder("home/docs"));
    notes_ = PluginFileAccess::resolvePath(folder_.folder("home/notes"));
  }

  std::shared_ptr<PluginHost> make() {
    // The functions read the members at the time of the call, so a test may change the index or
    // the readiness after the host exists. There is no exclusion rule.
    auto files =
        std::make_shared<PluginFileAccess>([this] { return index_; }, nullptr, [this] { return ready_.load(); });
    // Built-in plug-ins are offered only if a test has made their folder.
    host_ = PluginHost::create(
        plugins_, std::filesystem::exists(builtInFolders().bundles) ? std::optional(builtInFolders()) : std::nullopt,
        files, secrets_, "1.2.0", "en", log_.sink());
    // Must be set before a test does anything that delivers, or the changes would go to the real
    // feed.
    host_->deliverFiles = deliveries_.sink();
    return host_;
  }

  // The extra text goes inside the "access" object, not beside it, so it needs its own leading
  // comma, as in ,"items":["note"].
  std::string reader(const std::string& more = "") {
    return ",\"indexer\":{\"kinds\":[\"txt\"]},\"access\":{\"read\":[\"" + docs_ + "\"],\"text\":true" + more + "}";
  }

  std::string home_, docs_, notes_;
  // Null until a test assigns one; tests about switches and item changes do without it.
  std::shared_ptr<core::FileIndex> index_;
  // Atomic because the host may ask for readiness from a thread of its own.
  std::atomic<bool> ready_{true};
  Deliveries deliveries_;
};

TEST_F(HostFileAccessTest, SwitchesDecideTheRootsAndAreStoredResolved) {
  bundle("r.sorvenixplugin", pluginJSON("com.example.r", reader()));
  folder_.link("home/notes-link", notes_);
  auto host = make();
  const auto manifest = installed("com.example.r").manifest;
  EXPECT_EQ(host->roots(manifest), std::vector<std::string>{docs_});

  // Three folders go in and two are stored: the link resolves to the notes folder, which is
  // already there. The docs folder stays, although the manifest grants it too, so the log counts
  // 2.
  host->setAddedFolders("com.example.r", {notes_, home_ + "/notes-link", docs_});
  EXPECT_EQ(host->addedFolders("com.example.r"), (std::vector<std::string>{notes_, docs_}));
  EXPECT_TRUE(log_.contains("folders added for com.example.r: 2"));
  EXPECT_EQ(host->roots(manifest), (std::vector<std::string>{docs_, notes_, docs_}));  // repeats kept

  // Switching off hides the roots without forgetting the added folders; switching on again brings
  // back the same list.
  host->setReadsFiles("com.example.r", false);
  EXPECT_TRUE(host->roots(manifest).empty());
  EXPECT_TRUE(log_.contains("files no longer readable by com.example.r"));
  host->setReadsFiles("com.example.r", true);
  EXPECT_EQ(host->roots(manifest), (std::vector<std::string>{docs_, notes_, docs_}));
  EXPECT_TRUE(log_.contains("files readable by com.example.r"));

  host->setAddedFolders("com.example.r", {});
  EXPECT_TRUE(log_.contains("folders added for com.example.r: 0"));
  // An empty list removes the entry instead of storing an empty one.
  EXPECT_FALSE(host->state().addedFolders->contains("com.example.r"));
  // Read back from disk: after off and on again the id is gone from the stored set, which remains
  // as an empty set.
  EXPECT_EQ(readHostState(plugins_).state.filesOff, HostState::Ids{});

  // Not installed, or reading no folders: ignored without a line.
  host->setAddedFolders("com.example.none", {notes_});
  EXPECT_FALSE(log_.contains("folders added for com.example.none: 1"));
}

TEST_F(HostFileAccessTest, LaunchOnlyAccessIsAFilesSourceWithoutFolders) {
  PluginManifest launching;
  launching.access = PluginManifest::Access{};
  // One launch entry, even with nothing filled in, makes a files source. Adding folders needs more
  // than that, since there is no read access to extend.
  launching.access->launch = std::vector<PluginManifest::Launch>{PluginManifest::Launch{}};
  EXPECT_TRUE(PluginHost::hasFilesSource(launching));
  EXPECT_FALSE(PluginHost::canAddFolders(launching));
  PluginManifest none;
  EXPECT_FALSE(PluginHost::hasFilesSource(none));
}

TEST_F(HostFileAccessTest, HostFilesClampsTheLimitAndNeedsOne) {
  bundle("r.sorvenixplugin", pluginJSON("com.example.r", reader()));
  // The index is filled by hand, so ten thousand files needn't exist on disk.
  index_ = std::make_shared<core::FileIndex>(home_);
  {
    // Held for as long as entries are appended, as the index is shared with its readers.
    std::lock_guard guard(index_->lock);
    core::NameBatch batch;
    batch.add("docs", true, false);
    // Entry 0 is the root, so "docs" becomes entry 1, and the files in the next batch name 1 as
    // their parent.
    index_->append(batch, 0);
    batch.reset();
    // Five more than the cap of 10,000, so that the cap and not the supply of files ends the
    // largest page.
    for (int i = 0; i < 10'005; ++i) batch.add("f" + std::to_string(i) + ".txt", false, false);
    index_->append(batch, 1);
  }
  auto host = make();
  const auto manifest = installed("com.example.r").manifest;
  // Numbers out of range are pulled in, not refused: 0 and -3 become 1, and 50,000 becomes 10,000.
  EXPECT_EQ(host->hostFiles(json(R"({"limit":0})"), manifest).files.size(), 1u);
  EXPECT_EQ(host->hostFiles(json(R"({"limit":-3})"), manifest).files.size(), 1u);
  EXPECT_EQ(host->hostFiles(json(R"({"limit":50000})"), manifest).files.size(), 10'000u);
  // No limit, a limit of the wrong type, and parameters that aren't an object get the same error;
  // a default is not assumed.
  for (const char* bad : {R"({})", R"({"limit":"5"})", R"([])"}) {
    try {
      host->hostFiles(json(bad), manifest);
      ADD_FAILURE() << bad;
    } catch (const kit::RPCError& error) {
      EXPECT_EQ(error, kit::RPCError::invalidParams("host.files")) << bad;
    }
  }
  EXPECT_THROW(host->hostFiles(std::nullopt, manifest), kit::RPCError);
}

TEST_F(HostFileAccessTest, SharedItemsComeOnTheLastPageAndWithoutRootsEvenBeforeTheIndexIsReady) {
  bundle("r.sorvenixplugin", pluginJSON("com.example.r", reader(",\"items\":[\"note\"]")));
  bundle("p.sorvenixplugin",
         pluginJSON("com.example.p", R"(,"provides":[{"kind":"note","title":"Notes","shareable":true}])"));
  folder_.write("home/docs/a.txt", "a");
  index_ = indexTree(home_);
  auto host = make();
  const auto provider = installed("com.example.p");
  // The host holds this function: a raw pointer, not the shared one, or the
  // host would hold itself.
  host->sharedItems.sharings = [provider, self = host.get()](const std::optional<std::string>&,
                                                             const std::optional<std::string>&) {
    // The reader is looked up on each call, because it is the host that knows the installed
    // plug-ins. The provider was copied beforehand.
    return std::vector<SharedItemSource::Sharing>{
        {provider, *self->plugin("com.example.r"), *provider.manifest.provides, true}};
  };
  host->sharedItems.items = [](const std::string&) {
    return std::vector<kit::Item>{{.id = "n 1", .kind = "note", .modified = 5.0}, {.id = "t", .kind = "todo"}};
  };
  const auto manifest = installed("com.example.r").manifest;
  const std::string item = kit::ItemAddress::make("com.example.p", "n 1");

  // A page of one is filled by the file, so the item has to wait; the cursor tells the plug-in
  // that more follows.
  const auto first = host->hostFiles(json(R"({"limit":1})"), manifest);
  ASSERT_EQ(first.files.size(), 1u);
  EXPECT_EQ(first.files[0].path, docs_ + "/a.txt");
  ASSERT_TRUE(first.cursor);
  // The item arrives once the files are used up, and the missing cursor marks the end.
  const auto last = host->hostFiles(json(R"({"limit":1,"cursor":")" + *first.cursor + R"("})"), manifest);
  ASSERT_EQ(last.files.size(), 1u);
  EXPECT_EQ(last.files[0], (kit::HostFile{.path = item, .modified = 5.0}));
  EXPECT_FALSE(last.cursor);

  // With roots to search, an index that isn't ready is an error, since a partial answer would look
  // complete.
  ready_ = false;
  EXPECT_THROW(host->hostFiles(json(R"({"limit":1})"), manifest), kit::RPCError);
  host->setReadsFiles("com.example.r", false);
  // With files switched off there are no roots, so neither the index nor the cursor matters: the
  // unready index and the junk cursor are both passed over and the item comes at once.
  const auto itemsOnly = host->hostFiles(json(R"({"limit":1,"cursor":"junk"})"), manifest);
  ASSERT_EQ(itemsOnly.files.size(), 1u);
  EXPECT_EQ(itemsOnly.files[0].path, item);
  EXPECT_FALSE(itemsOnly.cursor);
}

// Blocks until the host has answered. The callback refers to the local promise, so it must run
// exactly once: without an answer the wait would not end, and a second one would throw. An empty
// string stands for no parameters at all, which differs from "{}".
kit::Outcome textOutcome(PluginHost& host, const std::string& params, const PluginManifest& manifest) {
  std::promise<kit::Outcome> promise;
  auto future = promise.get_future();
  host.hostText(params.empty() ? std::nullopt : json(params), manifest,
                [&promise](const kit::Outcome& outcome) { promise.set_value(outcome); });
  return future.get();
}

TEST_F(HostFileAccessTest, HostTextNeedsTheDeclarationFirstThenRootsOrGrants) {
  bundle("r.sorvenixplugin", pluginJSON("com.example.r", reader()));
  bundle("q.sorvenixplugin", pluginJSON("com.example.q", R"(,"access":{"read":[")" + docs_ + R"("]})"));
  folder_.write("home/docs/a.txt", "in docs");
  folder_.write("home/notes/b.txt", "handed over");
  auto host = make();
  const auto reading = installed("com.example.r").manifest;
  const auto silent = installed("com.example.q").manifest;

  const auto refused = kit::RPCError::denied("plugin.json doesn't declare access.text");
  // A good path, an empty object, no parameters and an item address all get the same refusal, so
  // the declaration is checked before the parameters are looked at. Otherwise "{}" would give the
  // invalid-parameters error, as it does below for a plug-in that declares text access.
  for (const std::string& params :
       std::vector<std::string>{R"({"path":")" + docs_ + R"(/a.txt"})", std::string("{}"), std::string(),
                                std::string(R"({"path":"item://com.example.p/1"})")}) {
    const auto outcome = textOutcome(*host, params, silent);
    ASSERT_FALSE(outcome.isSuccess()) << params;
    EXPECT_EQ(outcome.error(), refused) << params;
  }
  EXPECT_EQ(textOutcome(*host, "{}", reading).error(), kit::RPCError::invalidParams("host.text"));
  EXPECT_EQ(textOutcome(*host, R"({"path":")" + docs_ + R"(/a.txt"})", reading).value<kit::HostTextResult>().text,
            "in docs");

  const std::string handed = notes_ + "/b.txt";
  // The file exists but lies outside the roots, so it is denied until the grant below names it.
  EXPECT_EQ(textOutcome(*host, R"({"path":")" + handed + R"("})", reading).error().code(), -32003);
  // Grants are asked for by plug-in id and name single files; the folder around them stays closed.
  host->sharedItems.granted = [handed](const std::string& id) {
    return id == "com.example.r" ? std::vector<std::string>{handed} : std::vector<std::string>{};
  };
  EXPECT_EQ(textOutcome(*host, R"({"path":")" + handed + R"("})", reading).value<kit::HostTextResult>().text,
            "handed over");
  // An item address is judged by sharing, not by roots, and its error says so.
  EXPECT_EQ(textOutcome(*host, R"({"path":"item://com.example.p/1"})", reading).error(),
            kit::RPCError::denied("item://com.example.p/1 isn't shared with this plugin"));
}

TEST_F(HostFileAccessTest, SwitchingFilesOffARunningIndexerRemovesEveryRootAsAFolder) {
  runnable("com.example.r", reader() + R"(,"settings":[])");
  auto host = make();
  host->setAddedFolders("com.example.r", {notes_});
  // Clears what adding the folder sent, and the call after the start clears what starting sent, so
  // the next list holds the effect of the switch alone.
  deliveries_.taken();
  ASSERT_TRUE(running(*host, installed("com.example.r")));
  deliveries_.taken();

  host->setReadsFiles("com.example.r", false);
  auto sent = deliveries_.taken();
  // One delivery carries both removals, manifest root first and added folder second. Marked as
  // folders, they let the indexer drop everything below without a line per file.
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].first, "com.example.r");
  EXPECT_EQ(sent[0].second.changes,
            (std::vector<kit::FileChange>{{.path = docs_, .change = kit::FileChange::Kind::removed, .folder = true},
                                          {.path = notes_, .change = kit::FileChange::Kind::removed, .folder = true}}));

  host->setReadsFiles("com.example.r", true);
  sent = deliveries_.taken();
  ASSERT_EQ(sent.size(), 1u);
  // On the way back the host doesn't list the files; it tells the indexer to start over and gives
  // "files" as the reason.
  EXPECT_EQ(sent[0].second.resync, "files");
}

TEST_F(HostFileAccessTest, ItemChangesReachReadersByKindAndRemovalsReachAll) {
  const std::string provides =
      R"(,"provides":[{"kind":"note","title":"N","shareable":true},{"kind":"todo","title":"T","shareable":true}])";
  bundle("p.sorvenixplugin", pluginJSON("com.example.p", provides));
  runnable("com.example.n", reader(",\"items\":[\"note\"]"));
  runnable("com.example.t", reader(",\"items\":[\"todo\"]"));
  auto host = make();
  const auto provider = installed("com.example.p");
  const auto notes = installed("com.example.n"), todos = installed("com.example.t");
  ASSERT_TRUE(running(*host, notes));
  ASSERT_TRUE(running(*host, todos));
  const auto kinds = *provider.manifest.provides;
  host->sharedItems.sharings = [=](const std::optional<std::string>&, const std::optional<std::string>&) {
    return std::vector<SharedItemSource::Sharing>{{provider, notes, {kinds[0]}, true},
                                                  {provider, todos, {kinds[1]}, true}};
  };
  std::optional<kit::ItemsChangedParams> applied;
  // Reports everything it is given as really changed, and keeps a copy that shows what was left
  // after the host's own filter.
  host->sharedItems.apply = [&](const kit::ItemsChangedParams& change, const std::string&) {
    applied = change;
    return SharedItemSource::Applied{change.upsert, change.remove};
  };
  std::vector<std::string> told;
  host->onItemsChange = [&](const std::string& id) { told.push_back(id); };
  deliveries_.taken();

  // Of three items one is good; the one with an empty id and the one of undeclared kind "mail" are
  // dropped and counted together in the log as 2.
  host->itemsChanged({.upsert = {{.id = "1", .kind = "note"}, {.id = "", .kind = "note"}, {.id = "x", .kind = "mail"}},
                      .remove = {"9"}},
                     provider.manifest);
  EXPECT_TRUE(log_.contains("com.example.p: 2 items of kinds plugin.json doesn't declare, ignored"));
  ASSERT_TRUE(applied);
  EXPECT_EQ(applied->upsert.size(), 1u);
  const kit::FileChange changed{.path = "item://com.example.p/1", .change = kit::FileChange::Kind::modified};
  const kit::FileChange removed{.path = "item://com.example.p/9", .change = kit::FileChange::Kind::removed};
  auto sent = deliveries_.taken();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].first, "com.example.n");
  EXPECT_EQ(sent[0].second.changes, (std::vector<kit::FileChange>{changed, removed}));
  EXPECT_EQ(sent[1].first, "com.example.t");
  EXPECT_EQ(sent[1].second.changes, std::vector<kit::FileChange>{removed});
  EXPECT_EQ(told, std::vector<std::string>{"com.example.p"});

  // One folder removal of the provider's address covers its items, so they needn't be listed.
  host->itemsGone("com.example.p");
  sent = deliveries_.taken();
  ASSERT_EQ(sent.size(), 2u);
  for (const auto& [id, delivery] : sent) {
    EXPECT_EQ(delivery.changes,
              (std::vector<kit::FileChange>{
                  {.path = "item://com.example.p", .change = kit::FileChange::Kind::removed, .folder = true}}));
  }
}

TEST_F(HostFileAccessTest, AnItemsTextComesCutToTheReadersLimit) {
  // Far longer than the limit of 10 asked for below, so the cut is sure to happen.
  const std::string reason(300, 'r');
  runnable("com.example.p", R"(,"indexer":{"kinds":["txt"]},"access":{"read":[")" + docs_ +
                                R"("]},"provides":[{"kind":"note","title":"N","shareable":true}],)"
                                R"("settings":[{"key":"indexer","type":"bool"}])");
  bundle("r.sorvenixplugin", pluginJSON("com.example.r", reader(",\"items\":[\"note\"]")));
  // Written before the host is made, which reads it at creation: it switches the provider's
  // indexer on and records that its items are shared with the reader.
  folder_.write("Plugins/state.json", R"({"disabled":[],"settings":{"com.example.p":{"indexer":"true"}},)"
                                      R"("shared":{"com.example.p":["com.example.r"]}})");
  auto host = make();
  const auto provider = installed("com.example.p");
  host->sharedItems.item = [provider](const std::string&) {
    return std::optional(
        SharedItemSource::Found{{.id = "1", .kind = "note"}, provider, (*provider.manifest.provides)[0]});
  };
  const auto process = running(*host, provider);
  ASSERT_TRUE(process);
  // The provider's answer to "items.text" is what it has been told: make it long.
  process->connection()->notify(kit::PluginProtocol::filesResync, kit::ResyncParams{reason});
  std::string seen;
  // A notification has no reply, so the text is asked for until the reason shows up: at most 200
  // tries, with 10 ms between them and no pause before the first.
  for (int tries = 0; tries < 200 && seen.find(reason) == std::string::npos; ++tries) {
    if (tries > 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    seen = process->connection()
               ->request<kit::HostTextResult>(kit::PluginProtocol::itemsText, kit::ItemParams{"x"},
                                              kit::RPCConnection::Seconds(10))
               .text;
  }
  // A text of 10 characters or fewer would pass uncut and prove nothing.
  ASSERT_GT(seen.size(), 10u);

  std::promise<kit::Outcome> promise;
  host->itemText(kit::ItemAddress::make("com.example.p", "1"), installed("com.example.r").manifest, 10,
                 [&promise](const kit::Outcome& outcome) { promise.set_value(outcome); });
  const auto result = promise.get_future().get().value<kit::HostTextResult>();
  // The beginning of the text is kept, and the flag tells the reader that there was more.
  EXPECT_EQ(result.text, seen.substr(0, 10));
  EXPECT_TRUE(result.truncated);
}

// The plug-in is built as users build theirs and bounded as a plain build
// bounds it: fifty threads, each with its stack and many with an arena of
// malloc's own, must fit.
TEST_F(HostFileAccessTest, FiftyTextRequestsAtOnceAllCompleteOnTwoProcessors) {
  // Set before the host exists, so that whatever it sizes by the processor count sees two.
  // Requests that held a thread each while waiting on one another would then get stuck.
  platform::setProcessorCountForTesting(2);
  folder_.write("home/docs/a.txt", "some text");
  runnable("com.example.r", reader() + R"(,"settings":[{"key":"readText","type":"text"}])", USER_BUILT_TEST_PLUGIN);
  // Tells the plug-in which file to read; it must be in place before the process starts.
  folder_.write("Plugins/state.json",
                R"({"disabled":[],"settings":{"com.example.r":{"readText":")" + docs_ + R"(/a.txt"}}})");
  auto host = make();
  // Replaces the limit the tests otherwise run with, and must come before the start to apply to
  // this process.
  host->maxPluginMemory = HostOptions::plainMaxPluginMemory;
  const auto process = running(*host, installed("com.example.r"));
  ASSERT_TRUE(process);
  // The limit of 100 is above the 50 answers expected, so it can't hide a missing or extra one.
  // The long timeout leaves a slow machine room, while a deadlock still ends the test.
  const auto result = process->connection()->request<kit::QueryResult>(
      kit::PluginProtocol::query, kit::QueryParams{.text = "read 50", .limit = 100}, kit::RPCConnection::Seconds(60));
  ASSERT_EQ(result.items.size(), 50u);
  // Each title is the content of the file, so an item with a failed read would be noticed and not
  // merely counted.
  for (const auto& item : result.items) EXPECT_EQ(item.answer->title, "some text");
}

}  // namespace
}  // namespace sorvenix::host::testing
