// Keywords, switches and settings of plug-ins.
#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <stdexcept>

#include "Platform/Dispatch/GlobalQueue.hpp"
#include "Platform/Localization/Localized.hpp"
#include "Platform/Text/Text.hpp"
#include "Platform/Text/WhiteSpace.hpp"
#include "SorvenixCore/query/Query.hpp"
#include "plugin-host/PluginError.hpp"
#include "plugin-host/host/PluginRegistry.hpp"
#include "plugin-host/host/PluginSupervisor.hpp"
#include "plugin-kit/protocol/PluginProtocol.hpp"

namespace sorvenix::host {
namespace {

using platform::localization::localized;

// Applies the user's choices for a plug-in: keyword, on/off switch and settings. Each is written
// to the state on the core queue and then takes effect: a keyword through a full reload, a switch
// through a changed list and a stop, settings through a notice to the live process and a delayed
// refresh. Secret settings go to the secret store instead and are merged back in when settings are
// read; setSettings leaves one in the state only when it came from the file and the store did not
// keep it.
constexpr std::size_t maxKeywordCharacters = 20;

// The first code point of a character; Unicode's letter and number
// properties of a character are those of its first code point.
UChar32 firstCodePoint(std::string_view character) {
  std::int32_t offset = 0;
  UChar32 c = 0;
  // U8_NEXT reads the first byte without checking the length, so character must not be empty.
  // Ill-formed bytes give a negative value, which isLetter and isNumber turn down.
  U8_NEXT(character.data(), offset, static_cast<std::int32_t>(character.size()), c);
  return c;
}

bool isLetter(UChar32 c) { return c >= 0 && u_hasBinaryProperty(c, UCHAR_ALPHABETIC); }
// Wider than the digits 0 to 9: characters with another numeric type, such as a superscript two or
// the fraction one half, count as well.
bool isNumber(UChar32 c) { return c >= 0 && u_getIntPropertyValue(c, UCHAR_NUMERIC_TYPE) != U_NT_NONE; }

// The word `keyword` asks for: trimmed, lower-cased, one trailing colon
// (ASCII or full-width) removed.
std::string keywordWord(const std::optional<std::string>& keyword) {
  // No keyword at all gives the empty word, which setKeyword takes as a return to the declared
  // one. " Foo: " ends up as "foo".
  std::string word = platform::text::lowercase(platform::text::trimmingBlanks(keyword.value_or("")));
  if (word.ends_with(':')) {
    // Just one colon goes: "foo::" becomes "foo:", which isKeyword then refuses.
    word.pop_back();
  } else if (word.ends_with("\xEF\xBC\x9A")) {  // U+FF1A
    word.resize(word.size() - 3);
  }
  return word;
}

// Other plug-ins count whether on or off, and with their declared word as well as the one in use,
// so that word is still free when they go back to it. The plug-in's own query keyword is not
// looked at, but the words of its own actions are.
bool claimedElsewhere(const std::vector<InstalledPlugin>& list, const InstalledPlugin& self, const std::string& word) {
  if (core::Query::reservedModifiers().contains(word)) return true;
  for (const InstalledPlugin& other : list) {
    if (other.id() == self.id()) continue;
    for (const std::string& modifier : other.manifest.modifiers()) {
      if (modifier == word) return true;
    }
    if (other.declaredKeyword == word) return true;
  }
  if (self.manifest.actions) {
    for (const PluginManifest::Action& action : *self.manifest.actions) {
      if (action.modifier == word) return true;
    }
  }
  return false;
}

}  // namespace

// Names only the words of plug-ins that are on; claimedElsewhere looks at the others too.
std::set<std::string> PluginRegistry::modifiers() const {
  std::set<std::string> words;
  for (const InstalledPlugin& entry : *core_.plugins()) {
    if (entry.enabled && entry.manifest.query) words.insert(entry.manifest.query->modifier);
  }
  return words;
}

bool PluginRegistry::isKeyword(const std::string& text) {
  if (text.empty() || !platform::text::isValidUTF8(text)) return false;
  // Length is counted in whole characters, not bytes. Twenty characters give 21 bounds and pass;
  // 21 characters give 22 and are refused.
  const std::vector<std::size_t> bounds = platform::text::graphemeBoundaries(text);
  // bounds holds the start of every character and the end of the text.
  if (bounds.size() < 2 || bounds.size() - 1 > maxKeywordCharacters) return false;
  for (std::size_t i = 0; i + 1 < bounds.size(); ++i) {
    const UChar32 c = firstCodePoint(std::string_view(text).substr(bounds[i], bounds[i + 1] - bounds[i]));
    if (i == 0 ? !isLetter(c) : !(isLetter(c) || isNumber(c))) return false;
  }
  return true;
}

void PluginRegistry::setKeyword(const std::optional<std::string>& keyword, const std::string& id) {
  const HostCore::PluginList list = core_.plugins();
  const InstalledPlugin* self = nullptr;
  // self points into list, so list has to be held until self is last used.
  for (const InstalledPlugin& entry : *list) {
    if (entry.id() == id) {
      self = &entry;
      break;
    }
  }
  if (self == nullptr || !self->manifest.query) {
    throw PluginError::invalid(
        localized("{0} has no keyword", "Setting a keyword: the plugin (its id) answers no queries", {id}));
  }
  const std::string& current = self->manifest.query->modifier;
  // declaredKeyword is empty while the manifest's own word is in use, and current is then the
  // declared one.
  const std::string declared = self->declaredKeyword.value_or(current);
  std::string word = keywordWord(keyword);
  if (word.empty()) word = declared;
  if (word == current) return;
  // The declared word goes through neither check, so a plug-in can return to it even if it breaks
  // the rules for typed keywords.
  if (word != declared) {
    if (!isKeyword(word)) {
      throw PluginError::invalid(localized("A keyword is one word: letters and digits, starting with a letter",
                                           "Setting a keyword: the text typed is not one word"));
    }
    if (claimedElsewhere(*list, *self, word)) {
      throw PluginError::invalid(localized("\u201C{0}:\u201D is already in use",
                                           "Setting a keyword: another plugin or a search modifier has it", {word}));
    }
  }
  core_.queue.sync([&] {
    HostState::Values keywords = core_.state.keywords.value_or(HostState::Values{});
    if (word == declared) {
      // The declared word is stored as no choice, so an update that declares another word is
      // followed.
      keywords.erase(id);
    } else {
      keywords[id] = word;
    }
    core_.state.keywords = std::move(keywords);
    core_.dropCache(id);
    core_.saveState();
  });
  // The installed list still has the old word. This must come after the turn above, since reload
  // takes the queue itself and reads the state from the file just saved.
  reload();
}

void PluginRegistry::setEnabled(const std::string& id, bool enabled) {
  // Only switching on needs an installed plug-in that fits; switching off is recorded for any id.
  if (enabled) {
    const auto entry = core_.plugin(id);
    if (!entry || entry->compatibility.kind != PluginManifest::Compatibility::Kind::compatible) return;
  }
  core_.queue.sync([&] {
    const HostCore::PluginList list = core_.plugins();
    const auto first =
        std::find_if(list->begin(), list->end(), [&](const InstalledPlugin& entry) { return entry.id() == id; });
    // A built-in plug-in may be off by default, so clearing disabled would not be enough to switch
    // it on: switchedOnIn looks for it in enabledBuiltIns.
    if (first != list->end() && first->builtIn) {
      if (!core_.state.enabledBuiltIns) core_.state.enabledBuiltIns.emplace();
      if (enabled) {
        core_.state.enabledBuiltIns->insert(id);
      } else {
        core_.state.enabledBuiltIns->erase(id);
      }
    }
    if (enabled) {
      core_.state.disabled.erase(id);
    } else {
      core_.state.disabled.insert(id);
    }
    core_.saveState();
    if (first != list->end()) {
      // A changed copy takes the place of the list, which spares a full reload for one switch.
      std::vector<InstalledPlugin> changed = *list;
      changed[static_cast<std::size_t>(first - list->begin())].enabled = enabled;
      core_.setInstalled(std::move(changed));
    }
  });
  if (!enabled) services_.supervisor.stop(id);
  const auto entry = core_.plugin(id);
  if (entry && entry->manifest.refresh) services_.supervisor.startRefreshing();
}

PluginRegistry::SettingValues PluginRegistry::settings(const std::string& id) const {
  SettingValues values = core_.queue.sync([&] {
    const auto found = core_.state.settings.find(id);
    return found == core_.state.settings.end() ? SettingValues{} : found->second;
  });
  // For a secret setting the store decides: its value replaces one from the state, and without one
  // the key is removed. A secret still lying in state.json is therefore not handed out.
  for (const PluginManifest::Setting& setting : secretSettings(id)) {
    if (auto secret = core_.secrets ? core_.secrets->secret(setting.key, id) : std::nullopt) {
      values[setting.key] = std::move(*secret);
    } else {
      values.erase(setting.key);
    }
  }
  return values;
}

// Writes the value to the store and reads it back to see whether it was kept. True tells the
// caller to leave the value in the state; false means it was kept, is empty, or there is no store,
// and the caller lets go of it.
bool PluginRegistry::leftInFile(const std::string& id, const std::string& key, const std::string& value) {
  if (!core_.secrets) return false;
  core_.secrets->setSecret(value, key, id);
  // An empty value deletes, and there is nothing to keep.
  if (value.empty() || core_.secrets->secret(key, id) == value) return false;
  core_.writeLog("plugin " + id + ": the secret store did not keep setting " + key +
                 ": it stays in state.json, unused until a secret store keeps it");
  return true;
}

std::vector<PluginManifest::Setting> PluginRegistry::secretSettings(const std::string& id) const {
  std::vector<PluginManifest::Setting> result;
  const auto entry = core_.plugin(id);
  if (!entry || !entry->manifest.settings) return result;
  for (const PluginManifest::Setting& setting : *entry->manifest.settings) {
    if (setting.isSecret()) result.push_back(setting);
  }
  return result;
}

void PluginRegistry::setSettings(const SettingValues& values, const std::string& id, bool fromFile) {
  SettingValues plain = values;
  std::string refused;  // the titles of the secrets the store did not keep
  for (const PluginManifest::Setting& setting : secretSettings(id)) {
    const auto given = values.find(setting.key);
    // A secret that isn't given keeps its value in the store.
    if (given == values.end()) continue;
    // A refused secret that came from the file may stay there. One given in any other way is not
    // written to the state, and its title goes into the error at the end.
    if (fromFile) {
      if (leftInFile(id, setting.key, given->second)) continue;
    } else if (core_.secrets) {
      core_.secrets->setSecret(given->second, setting.key, id);
      if (!given->second.empty() && core_.secrets->secret(setting.key, id) != given->second) {
        // Not the older value either: the user gave another one.
        core_.secrets->setSecret(std::nullopt, setting.key, id);
        refused += (refused.empty() ? "" : ", ") + setting.title.value_or(setting.key);
      }
    }
    plain.erase(setting.key);
  }
  const std::shared_ptr<PluginProcess> process = core_.queue.sync([&] {
    // Replaces the whole map, so a plain setting missing from values loses its stored value.
    core_.state.settings[id] = std::move(plain);
    core_.saveState();
    core_.dropCache(id);
    return core_.liveProcess(id);
  });
  if (process) {
    // Read back through settings so that the notice carries the stored secrets too, which plain no
    // longer has.
    const SettingValues current = settings(id);
    process->rememberSecrets(secretValues(id));
    process->connection()->notify(kit::PluginProtocol::settingsChanged, kit::SettingsParams{current});
  }

  const auto entry = core_.plugin(id);
  if (entry && entry->enabled && entry->manifest.refresh) refreshAfterSettings(*entry);
  // Thrown last: by now the other settings are saved and a live process has been told.
  if (!refused.empty()) {
    throw std::runtime_error(localized("the secret store didn't keep {0}: not set",
                                       "Settings: the titles of secret settings (a password, an access token) that "
                                       "no secret store kept",
                                       {refused}));
  }
}

void PluginRegistry::refreshAfterSettings(const InstalledPlugin& entry) {
  const std::string& id = entry.id();
  const std::shared_ptr<core::Debouncer> debouncer = core_.queue.sync([&] {
    // A reference into the slot, so the debouncer made below stays there and later changes to the
    // same plug-in share it.
    std::shared_ptr<core::Debouncer>& made = core_.slot(id).settingsRefresh;
    if (!made) {
      // The debouncer needs shared ownership of its queue; the global queues
      // live as long as the process.
      std::shared_ptr<platform::DispatchQueue> utility(std::shared_ptr<void>(),
                                                       &platform::globalQueue(platform::QoS::utility));
      made = std::make_shared<core::Debouncer>(std::move(utility));
    }
    return made;
  });
  // The entry is copied because the refresh runs after this call has returned. If alive can no
  // longer be locked by then, the host is gone and nothing is done.
  debouncer->schedule(core_.options.settingsRefreshDelay, [alive = core_.alive, this, plugin = entry] {
    if (const auto host = alive.lock()) services_.supervisor.refresh(plugin, "settings", nullptr);
  });
}

std::vector<PluginManifest::Setting> PluginRegistry::missingSettings(const std::string& id) const {
  std::vector<PluginManifest::Setting> missing;
  const auto entry = core_.plugin(id);
  if (!entry || !entry->manifest.settings) return missing;
  const SettingValues current = settings(id);
  for (const PluginManifest::Setting& setting : *entry->manifest.settings) {
    if (!setting.required.value_or(false)) continue;
    const auto value = current.find(setting.key);
    // The default stands in only when no value is stored. A value stored as empty hides it, so a
    // required setting the user emptied counts as missing.
    const std::string& text = value != current.end() ? value->second : setting.defaultValue.value_or("");
    if (text.empty()) missing.push_back(setting);
  }
  return missing;
}

std::vector<std::string> PluginRegistry::secretValues(const std::string& id) const {
  std::vector<std::string> values;
  if (!core_.secrets) return values;
  for (const PluginManifest::Setting& setting : secretSettings(id)) {
    // Secrets the store has no value for are left out, so the list can be shorter than
    // secretSettings.
    if (auto value = core_.secrets->secret(setting.key, id)) values.push_back(std::move(*value));
  }
  return values;
}

}  // namespace sorvenix::host
