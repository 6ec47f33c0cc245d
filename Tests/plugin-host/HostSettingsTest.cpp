// Keywords, switches and settings of the host, and the reload pass that
// builds the list they act on.
#include "HostFixtures.hpp"
#include "plugin-host/PluginError.hpp"

namespace sorvenix::host::testing {
namespace {

// Returns the text of the PluginError that the body throws, or "no error" when it returns
// normally, so a refusal that fails to happen shows up as a plain string mismatch. An exception of
// another type is not caught here and fails the test.
std::string errorOf(const std::function<void()>& body) {
  try {
    body();
  } catch (const PluginError& error) {
    return error.what();
  }
  return "no error";
}

TEST(KeywordTest, AKeywordIsOneWordOfLettersAndDigitsStartingWithALetter) {
  // The length limit is pinned from both sides: 20 letters pass, 21 do not. A trailing colon is
  // refused here, although setKeyword accepts one, because it strips the colon before it checks
  // the word.
  const struct {
    std::string text;
    bool keyword;
  } cases[] = {
      {"ask", true},
      {"Ask2", true},
      {std::string(20, 'a'), true},
      {"日程", true},
      {"wétter", true},
      {"", false},
      {"2ask", false},
      {"a-b", false},
      {"a b", false},
      {std::string(21, 'a'), false},
      {"ask:", false},
  };
  for (const auto& c : cases) EXPECT_EQ(PluginHost::isKeyword(c.text), c.keyword) << c.text;
}

using HostKeywordTest = HostTest;

TEST_F(HostKeywordTest, ChoosingKeywords) {
  bundle("A.sorvenixplugin", pluginJSON("com.example.a", keywordJSON("ask")));
  // The action's modifier "bx" is there for the refusals below: a keyword must not clash with
  // another plug-in's action modifier either.
  bundle("B.sorvenixplugin",
         pluginJSON("com.example.b", keywordJSON("bee") + R"(,"actions":[{"id":"x","title":"X","modifier":"bx"}])"));
  bundle("C.sorvenixplugin", pluginJSON("com.example.c"));
  const auto host = create();

  // Spaces, case and the colon are normalized before the comparison, so " ASK: " becomes "ask",
  // which the plug-in already has.
  host->setKeyword(" ASK: ", "com.example.a");  // the same word: nothing to save
  EXPECT_FALSE(std::filesystem::exists(stateFile()));

  host->setKeyword("Frage\xEF\xBC\x9A", "com.example.a");  // a full-width colon after it
  // The chosen word replaces "ask" in this set instead of joining it. "bx" is absent because
  // action modifiers are not listed here, yet it still counts as taken below.
  EXPECT_EQ(host->modifiers(), (std::set<std::string>{"frage", "bee"}));
  // Holds the manifest's own keyword while a chosen one stands in for it; it is empty again once
  // the choice is withdrawn, as the end of this test checks.
  EXPECT_EQ(host->plugin("com.example.a")->declaredKeyword, "ask");
  EXPECT_EQ(host->state().keywords, (HostState::Values{{"com.example.a", "frage"}}));

  // No bundle here declares "ext", so that word is held by the host itself. "ask" stays reserved
  // for its plug-in even while "frage" is in use, which keeps the later return to it free of
  // clashes. A plug-in without a keyword and an unknown id get the same kind of answer.
  const struct {
    std::optional<std::string> keyword;
    std::string id;
    std::string error;
  } refusals[] = {
      {"ext", "com.example.a",
       "Invalid plugin: \u201C"
       "ext:\u201D is already in use"},
      {"bee", "com.example.a",
       "Invalid plugin: \u201C"
       "bee:\u201D is already in use"},
      {"bx", "com.example.a",
       "Invalid plugin: \u201C"
       "bx:\u201D is already in use"},
      {"ask", "com.example.b",
       "Invalid plugin: \u201C"
       "ask:\u201D is already in use"},  // a's declared one
      {"two words", "com.example.a",
       "Invalid plugin: A keyword is one word: letters and digits, starting with a letter"},
      {"x", "com.example.c", "Invalid plugin: com.example.c has no keyword"},
      {"x", "com.example.none", "Invalid plugin: com.example.none has no keyword"},
  };
  for (const auto& r : refusals) {
    EXPECT_EQ(errorOf([&] { host->setKeyword(r.keyword, r.id); }), r.error) << r.keyword.value_or("");
  }
  // A refused call leaves the stored choices as they were: the earlier "frage" survives and no
  // other id gains an entry.
  EXPECT_EQ(host->state().keywords, (HostState::Values{{"com.example.a", "frage"}}));

  host->setKeyword("日程", "com.example.a");
  EXPECT_TRUE(host->modifiers().contains("日程"));
  host->setKeyword(std::nullopt, "com.example.a");  // back to the declared one, the entry removed
  EXPECT_EQ(host->modifiers(), (std::set<std::string>{"ask", "bee"}));
  EXPECT_EQ(host->state().keywords, HostState::Values{});
  EXPECT_FALSE(host->plugin("com.example.a")->declaredKeyword);
}

TEST_F(HostKeywordTest, AChosenKeywordThatAnEarlierPluginHoldsStaysStoredButUnused) {
  bundle("A.sorvenixplugin", pluginJSON("com.example.a", keywordJSON("ask")));
  bundle("B.sorvenixplugin", pluginJSON("com.example.b", keywordJSON("bee")));
  // The stored choice has to be on disk before create(), which reads it. The bundle in A comes
  // first and takes "ask", so the second plug-in falls back to its declared "bee".
  folder_.write("Plugins/state.json", R"({"disabled":[],"settings":{},"keywords":{"com.example.b":"ask"}})");
  const auto host = create();
  const auto b = host->plugin("com.example.b");
  EXPECT_EQ(b->manifest.query->modifier, "bee");
  EXPECT_FALSE(b->declaredKeyword);

  // The new word is compared with the keyword in use, not with the stored one. Nothing changes,
  // and the unused "ask" stays in the state.
  host->setKeyword("bee", "com.example.b");  // already the current keyword
  EXPECT_EQ(host->state().keywords, (HostState::Values{{"com.example.b", "ask"}}));
}

using HostSwitchTest = HostTest;

TEST_F(HostSwitchTest, APluginThatNeedsANewerHostCannotBeSwitchedOn) {
  bundle("N.sorvenixplugin", pluginJSON("com.example.new", R"(,"minimumHost":"9.0")"));
  const auto host = create("1.2.0");
  EXPECT_TRUE(log_.contains("plugin com.example.new 1.0 doesn't fit Sorvenix 1.2.0 (needsNewer(\"9.0\")): off"));
  const auto entry = host->plugin("com.example.new");
  ASSERT_TRUE(entry);
  EXPECT_FALSE(entry->enabled);
  EXPECT_EQ(entry->compatibility, PluginManifest::Compatibility::needsNewer("9.0"));

  // The request is ignored without an exception: the entry stays off and no state file is written.
  host->setEnabled("com.example.new", true);
  EXPECT_FALSE(host->plugin("com.example.new")->enabled);
  EXPECT_FALSE(std::filesystem::exists(stateFile()));
}

TEST_F(HostSwitchTest, SwitchingABuiltInPluginMovesItBetweenTheTwoSets) {
  const std::string builtIn = folder_.folder("BuiltIn");
  // On by its manifest alone: at first neither set names the plug-in.
  bundle("S.sorvenixplugin", pluginJSON("com.example.s", R"(,"enabledByDefault":true)"), builtIn);
  const auto host = create("1.2.0", PluginHost::BuiltInFolders{builtIn, folder_ / "bin"});
  EXPECT_TRUE(host->plugin("com.example.s")->enabled);
  // A built-in plug-in's program comes from the second of the two folders, not from inside its
  // bundle.
  EXPECT_EQ(host->plugin("com.example.s")->executable(), folder_ / "bin/plugin");

  host->setEnabled("com.example.s", false);
  EXPECT_EQ(host->state().disabled, (std::set<std::string>{"com.example.s"}));
  EXPECT_EQ(host->state().enabledBuiltIns, std::set<std::string>{});
  EXPECT_FALSE(host->plugin("com.example.s")->enabled);

  host->setEnabled("com.example.s", true);
  EXPECT_EQ(host->state().disabled, std::set<std::string>{});
  // Switching back on is recorded explicitly, even though the manifest's default is already on.
  // The id is in one set at a time.
  EXPECT_EQ(host->state().enabledBuiltIns, (std::set<std::string>{"com.example.s"}));
}

TEST_F(HostSwitchTest, AnInstalledCopyOfABuiltInPluginIsRemoved) {
  const std::string builtIn = folder_.folder("BuiltIn");
  bundle("S.sorvenixplugin", pluginJSON("com.example.s"), builtIn);  // off by default
  const std::string copy = bundle("S.sorvenixplugin", pluginJSON("com.example.s"));
  const auto host = create("1.2.0", PluginHost::BuiltInFolders{builtIn, folder_ / "bin"});
  // Creating the host is enough to delete the copy; no reload or switch is needed.
  EXPECT_FALSE(std::filesystem::exists(copy));
  EXPECT_TRUE(log_.contains("plugin com.example.s is built in now: the installed copy is removed"));
  ASSERT_EQ(host->plugins()->size(), 1u);
  EXPECT_TRUE(host->plugins()->front().builtIn);
  EXPECT_TRUE(host->plugins()->front().enabled);  // the copy was on, so the built-in one is
  EXPECT_EQ(host->state().enabledBuiltIns, (std::set<std::string>{"com.example.s"}));
}

using HostSettingsTest = HostTest;

// Three kinds of setting: required with a default, required without one, and optional. Of these,
// only "token" counts as missing while nothing is stored.
const std::string requiredSettingsJSON =
    R"(,"settings":[{"key":"city","type":"text","required":true,"default":"Bern"},)"
    R"({"key":"token","type":"secret","required":true},{"key":"units","type":"choice","options":["c","f"]}])";

TEST_F(HostSettingsTest, SecretsLiveOnlyInTheSecretStore) {
  bundle("W.sorvenixplugin", pluginJSON("com.example.w", requiredSettingsJSON));
  folder_.write("Plugins/state.json", R"({"disabled":[],"settings":{"com.example.w":{"units":"f"}}})");
  const auto host = create();
  // Only stored values are returned; the default "Bern" for "city" is not filled in.
  EXPECT_EQ(host->settings("com.example.w"), (PluginHost::SettingValues{{"units", "f"}}));
  std::vector<std::string> missing;
  for (const auto& setting : host->missingSettings("com.example.w")) missing.push_back(setting.key);
  EXPECT_EQ(missing, std::vector<std::string>{"token"});  // city has a default

  // The given values replace the stored ones as a whole: "units" is not among them, so its "f" is
  // gone afterwards.
  host->setSettings({{"city", ""}, {"token", "s3cret"}}, "com.example.w");
  EXPECT_EQ(secrets_->secret("token", "com.example.w"), "s3cret");
  EXPECT_EQ(host->state().settings.at("com.example.w"), (HostState::Values{{"city", ""}}));
  EXPECT_EQ(TemporaryFolder::read(stateFile()).find("s3cret"), std::string::npos);
  // Reading joins both places again: "city" from the state and "token" from the secret store.
  EXPECT_EQ(host->settings("com.example.w"), (PluginHost::SettingValues{{"city", ""}, {"token", "s3cret"}}));
  missing.clear();
  for (const auto& setting : host->missingSettings("com.example.w")) missing.push_back(setting.key);
  EXPECT_EQ(missing, std::vector<std::string>{"city"});  // the user stored an empty value

  // An empty secret is removed from the store, whereas an empty text value is kept as an empty
  // string.
  host->setSettings({{"token", ""}}, "com.example.w");
  EXPECT_FALSE(secrets_->secret("token", "com.example.w"));
}

// A text setting that an update made secret, or a secret written into the
// file by hand: the value leaves the file for the secret store.
TEST_F(HostSettingsTest, ASettingThatBecameSecretLeavesTheStateFileForTheSecretStore) {
  bundle("W.sorvenixplugin", pluginJSON("com.example.w", requiredSettingsJSON));
  folder_.write("Plugins/state.json",
                R"({"disabled":[],"settings":{"com.example.w":{"token":"was-text","units":"c"}}})");
  // The move happens while the host is being created, before any setting is read or changed
  // through it.
  const auto host = create();
  EXPECT_EQ(TemporaryFolder::read(stateFile()).find("was-text"), std::string::npos);
  EXPECT_EQ(secrets_->secret("token", "com.example.w"), "was-text");
  EXPECT_EQ(host->settings("com.example.w"), (PluginHost::SettingValues{{"token", "was-text"}, {"units", "c"}}));
}

TEST_F(HostSettingsTest, WithoutASecretStoreASecretInTheStateFileIsDropped) {
  bundle("W.sorvenixplugin", pluginJSON("com.example.w", requiredSettingsJSON));
  folder_.write("Plugins/state.json",
                R"({"disabled":[],"settings":{"com.example.w":{"token":"was-text","units":"c"}}})");
  // Created directly, because the host must have no secret store here. With nowhere to move the
  // token, its value is lost, while the ordinary setting beside it is kept.
  const auto host = PluginHost::create(plugins_, std::nullopt, nullptr, nullptr, "1.2.0", "en", nullptr);
  EXPECT_EQ(TemporaryFolder::read(stateFile()).find("was-text"), std::string::npos);
  EXPECT_EQ(host->settings("com.example.w"), (PluginHost::SettingValues{{"units", "c"}}));
}

using HostReloadTest = HostTest;

TEST_F(HostReloadTest, OfTwoBundlesWithOneKeywordTheFirstPathWins) {
  // Written in reverse order, so that the path decides the winner and not the order of creation.
  bundle("B.sorvenixplugin", pluginJSON("com.example.b", keywordJSON("ask")));
  bundle("A.sorvenixplugin", pluginJSON("com.example.a", keywordJSON("ask")));
  bundle("Broken.sorvenixplugin", "{");
  const auto host = create();
  // The loser is left out of the list altogether, unlike a plug-in whose chosen keyword clashes,
  // which stays with its declared one. The unreadable manifest does not keep the good bundle from
  // loading.
  ASSERT_EQ(host->plugins()->size(), 1u);
  EXPECT_EQ(host->plugins()->front().id(), "com.example.a");
  EXPECT_TRUE(log_.waitFor([](const std::string& line) {
    return line.starts_with("plugin B.sorvenixplugin skipped: Invalid plugin: ") &&
           line.find("ask") != std::string::npos;
  }));
  EXPECT_TRUE(log_.waitFor([](const std::string& line) {
    return line.starts_with("plugin Broken.sorvenixplugin skipped: Invalid plugin: ");
  }));
}

}  // namespace
}  // namespace sorvenix::host::testing
