/*
 * Picks one translation file from a plug-in bundle, decodes it and lays its texts over a copy of
 * the manifest. load() offers the bundle's languages plus English to the platform's matcher and
 * reads a file only when a bundle language other than English wins. Reading yields either the
 * decoded overlay or a reason, which load() logs before returning nothing, so a bad file costs the
 * translation and not the plug-in. apply() walks the manifest's entries and looks each one up in
 * the overlay, so overlay entries without a counterpart are passed over.
 */
#include "plugin-host/PluginL10n.hpp"

#include "Platform/Localization/LanguageFiles.hpp"
#include "Platform/Localization/PreferredLanguage.hpp"
#include "Platform/Paths/PathNames.hpp"
#include "plugin-host/BundleFiles.hpp"
#include "plugin-kit/Json.hpp"

#include <variant>

namespace sorvenix::host {
namespace {

constexpr std::string_view folderName = "l10n";
constexpr std::string_view english = "en";

// The translation of `key` in `texts`, when there is one that counts (not empty).
const std::string* counting(const std::optional<PluginL10n::Texts>& texts, const std::string& key) {
  // The pointer returned leads into the map, so it is good only while the overlay lives and stays
  // unchanged.
  if (!texts) return nullptr;
  const auto found = texts->find(key);
  return found != texts->end() && !found->second.empty() ? &found->second : nullptr;
}

// Absent and empty texts both give nullptr, so callers need a single test before they overwrite
// anything.
const std::string* counting(const std::optional<std::string>& text) {
  return text && !text->empty() ? &*text : nullptr;
}

template <class T>
const T* entryFor(const std::optional<std::map<std::string, T>>& entries, const std::string& key) {
  // Unlike counting(), this accepts an entry whose fields are all empty; the caller then checks
  // each field by itself.
  if (!entries) return nullptr;
  const auto found = entries->find(key);
  return found != entries->end() ? &found->second : nullptr;
}

// The decoded file, or why it is unusable.
std::variant<PluginL10n, std::string> readOverlay(const std::string& path) {
  const std::optional<std::string> text = readBundleFile(path);
  if (!text) return std::string("the file can't be read");
  const std::optional<boost::json::value> json = kit::parseJSON(*text);
  if (!json) return std::string(notJSON);
  // The JSON is well formed at this point, so what can still fail is its shape. Decoding reports
  // that by throwing, and the error is turned into text for the log.
  try {
    return kit::decode<PluginL10n>(*json);
  } catch (const kit::RPCError& error) {
    return decodingProblem(error);
  }
}

// Needs setting.options to be set, which apply() checks first. Each option gets its translation,
// else the manifest's title at the same index, else its own value. Options {a, b, c} with titles
// {A, B} and a translation b → Be give {A, Be, c}.
std::vector<std::string> rebuiltTitles(const PluginManifest::Setting& setting, const PluginL10n::Texts& translated) {
  std::vector<std::string> titles;
  const std::vector<std::string>& options = *setting.options;
  for (std::size_t i = 0; i < options.size(); ++i) {
    const auto found = translated.find(options[i]);
    if (found != translated.end() && !found->second.empty()) {
      titles.push_back(found->second);
    } else if (setting.titles && setting.titles->size() > i) {
      titles.push_back((*setting.titles)[i]);
    } else {
      titles.push_back(options[i]);
    }
  }
  return titles;
}

}  // namespace

std::vector<std::string> PluginL10n::languages(const std::string& bundle) {
  return platform::localization::languageFiles(bundle + "/" + std::string(folderName));
}

std::optional<PluginL10n> PluginL10n::load(const std::string& bundle, std::string_view language,
                                           const std::function<void(const std::string&)>& log) {
  const std::vector<std::string> bundleLanguages = languages(bundle);
  if (bundleLanguages.empty()) return std::nullopt;
  std::vector<std::string> candidates = bundleLanguages;
  // English goes last, so an index past the bundle's own languages means this added entry won. For
  // a bundle with {de, fr}, English is index 2. The check by name below also covers a bundle that
  // lists "en" itself, where a lower index can win.
  candidates.emplace_back(english);
  const std::optional<std::size_t> best = platform::localization::bestLanguage(candidates, language);
  if (!best) return std::nullopt;
  const std::string& chosen = candidates[*best];
  if (chosen == english || *best >= bundleLanguages.size()) return std::nullopt;
  const std::string relative =
      std::string(folderName) + "/" + chosen + std::string(platform::localization::languageFileSuffix);
  std::variant<PluginL10n, std::string> overlay = readOverlay(bundle + "/" + relative);
  if (auto* why = std::get_if<std::string>(&overlay)) {
    if (log) log(platform::paths::lastPathComponent(bundle) + ": " + relative + " skipped: " + *why);
    return std::nullopt;
  }
  return std::get<PluginL10n>(std::move(overlay));
}

PluginManifest PluginL10n::apply(const PluginManifest& manifest) const {
  // The changes go into a copy, so the caller's manifest keeps its own texts and can be translated
  // afresh with another overlay.
  PluginManifest result = manifest;
  if (const std::string* text = counting(name)) result.name = *text;
  // The summary and the badge are replaced only where the manifest has them; the name has no such
  // condition.
  if (const std::string* text = counting(summary); text && result.summary) result.summary = *text;
  if (const std::string* text = counting(badge); text && result.badge) result.badge->text = *text;
  if (result.provides) {
    for (PluginManifest::ProvidedKind& provided : *result.provides) {
      if (const std::string* text = counting(provides, provided.kind)) provided.title = *text;
    }
  }
  if (result.access && result.access->launch) {
    for (PluginManifest::Launch& launched : *result.access->launch) {
      if (const std::string* text = counting(launch, launched.id)) launched.title = *text;
    }
  }
  if (result.actions) {
    for (PluginManifest::Action& action : *result.actions) {
      if (const std::string* text = counting(actions, action.id)) action.title = *text;
    }
  }
  if (result.commands) {
    for (PluginManifest::Command& command : *result.commands) {
      const Command* entry = entryFor(commands, command.id);
      // A command without an entry keeps all its texts, and the loop goes on to the next.
      if (entry == nullptr) continue;
      if (const std::string* text = counting(entry->title)) command.title = *text;
      if (const std::string* text = counting(entry->note)) command.note = *text;
      // A translation never asks for a confirmation the plug-in did not ask for.
      if (const std::string* text = counting(entry->confirm); text && command.confirm) command.confirm = *text;
    }
  }
  if (result.settings) {
    for (PluginManifest::Setting& setting : *result.settings) {
      const Setting* entry = entryFor(settings, setting.key);
      if (entry == nullptr) continue;
      if (const std::string* text = counting(entry->title)) setting.title = *text;
      if (const std::string* text = counting(entry->note)) setting.note = *text;
      // Both sides must have options. An options map that is present but empty still fills
      // setting.titles, from the manifest's titles or the option values.
      if (entry->options && setting.options) setting.titles = rebuiltTitles(setting, *entry->options);
    }
  }
  return result;
}

}  // namespace sorvenix::host
