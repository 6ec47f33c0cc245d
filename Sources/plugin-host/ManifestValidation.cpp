// The rules on a manifest's values. Each group checks its keys in a fixed
// order and the first failure ends the validation, so a manifest with
// several faults always reports the same one. Absent parts switch their
// rules off; absent lists count as empty and absent flags as false.
#include "Platform/Localization/Localized.hpp"
#include "Platform/Text/Text.hpp"
#include "plugin-host/PluginError.hpp"
#include "plugin-host/PluginManifest.hpp"

#include <boost/url/parse.hpp>

#include <algorithm>
#include <initializer_list>
#include <vector>

namespace sorvenix::host {
namespace {

// Throws the error for an invalid manifest; {0}, {1} and so on in the text stand for values in
// order. Because it never returns, code after a failed check may rely on the rule. Temporaries
// such as std::to_string results can be passed, since they last until the full expression with the
// call ends.
[[noreturn]] void fail(std::string_view english, std::initializer_list<std::string_view> values = {}) {
  throw PluginError::invalid(
      platform::localization::localized(english, "Plugin check: a rule of plugin.json that failed", values));
}

// Returns a reference and copies nothing, so the optional must outlive its use. An absent list
// maps to one empty vector shared per element type, which lets callers loop without testing for
// presence first.
template <class T>
const std::vector<T>& listOr(const std::optional<std::vector<T>>& list) {
  static const std::vector<T> none;
  return list ? *list : none;
}

bool isTrue(const std::optional<bool>& flag) { return flag.value_or(false); }

// Segments of `text` between `separator`s, empty ones dropped.
std::vector<std::string_view> segments(std::string_view text, char separator) {
  // "/a//b/" gives a and b. The views point into text's bytes, so they must not outlive them.
  std::vector<std::string_view> result;
  while (!text.empty()) {
    const auto at = text.find(separator);
    if (at != 0) result.push_back(text.substr(0, at));
    if (at == std::string_view::npos) break;
    text.remove_prefix(at + 1);
  }
  return result;
}

// Compares whole segments, so "a/../b" is caught while "a..b/c" passes.
bool hasParentSegment(std::string_view path) {
  const auto all = segments(path, '/');
  return std::find(all.begin(), all.end(), "..") != all.end();
}

// Non-empty, relative, and never climbing out: a path inside the bundle.
bool isInsideBundle(std::string_view path) { return !path.empty() && path[0] != '/' && !hasParentSegment(path); }

// Byte tests suffice: every allowed character is ASCII, so any byte of a
// multi-byte character fails, as its scalar would.
bool onlyBytes(std::string_view text, bool (*allowed)(char)) { return std::all_of(text.begin(), text.end(), allowed); }
bool isLowerLetter(char c) { return c >= 'a' && c <= 'z'; }
bool isKindCharacter(char c) { return isLowerLetter(c) || c == '-'; }
bool isIdentifierCharacter(char c) {
  return isLowerLetter(c) || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '-';
}

// The emptiness test is needed because onlyBytes is true for empty text.
bool isModifierWord(std::string_view text) { return !text.empty() && onlyBytes(text, isLowerLetter); }
bool isKind(std::string_view text) { return !text.empty() && onlyBytes(text, isKindCharacter); }

bool isReverseDNS(std::string_view id) {
  // The segment count comes first: it turns away empty text before front and back are called on
  // it. "com.example.tool" passes; "tool" has one segment and fails, as does ".com.example" for
  // its leading dot.
  return segments(id, '.').size() >= 2 && onlyBytes(id, isIdentifierCharacter) && id.front() != '.' && id.back() != '.';
}

// The scheme is read from the raw text: a URL parser may lower-case it,
// and "HTTPS:" must not pass.
bool isHTTPSAddress(std::string_view text) {
  if (!text.starts_with("https:")) return false;
  const auto url = boost::urls::parse_uri(text);
  return url.has_value() && url->has_authority() && !url->encoded_host().empty();
}

// Adds `id` to `seen`; false when it is empty or was there already.
bool isNewId(const std::string& id, std::set<std::string>& seen) { return !id.empty() && seen.insert(id).second; }

[[noreturn]] void failInUse(const std::string& modifier) { fail("modifier \"{0}:\" is already in use", {modifier}); }

// validateActions and validateSettings spell these words out in their messages, so a change to
// either table has to be made there too.
constexpr std::array<std::string_view, 3> fileCounts = {"none", "one", "many"};
constexpr std::array<std::string_view, 4> settingTypes = {"bool", "choice", "text", "secret"};

template <std::size_t N>
bool isOneOf(std::string_view value, const std::array<std::string_view, N>& allowed) {
  return std::find(allowed.begin(), allowed.end(), value) != allowed.end();
}

}  // namespace

// Runs the groups in the order that decides which fault is reported. taken holds the modifiers
// that neither the query nor an action may use. With installed set, the version rules are skipped
// and the others still apply. It returns normally only when no rule failed.
void PluginManifest::validate(const std::set<std::string>& taken, bool installed) const {
  validateIdentity();
  if (!installed) validateVersions();
  validateQuery(taken);
  validateLaunches();
  validateActions(taken);
  validateCommands();
  validateItems();
  validateAccess();
  validateBadge();
  validateSettings();
}

void PluginManifest::validateIdentity() const {
  if (!isReverseDNS(id)) fail("id \"{0}\" isn't a reverse-DNS name (like com.example.myplugin)", {id});
  // The name is what the user sees where the plug-in asks for access and in
  // every list of plug-ins; without one there is nothing to recognise it by.
  if (name.find_first_not_of(" \t\n\r") == std::string::npos) fail("name is empty: the name people see (like Weather)");
  if (protocol != 1) fail("protocol {0} isn't supported (this Sorvenix speaks 1)", {std::to_string(protocol)});
  if (updateURL && !isHTTPSAddress(*updateURL)) fail("updateURL must be an https address");
  if (!isInsideBundle(executable)) fail("executable must be a path inside the plugin");
}

void PluginManifest::validateVersions() const {
  if (!isVersion(version)) fail("version \"{0}\" must be numbers with dots between (like 1.0.2)", {version});
  if (!minimumHost) fail("minimumHost is missing: the oldest Sorvenix it runs with (like {0})", {currentHost});
  // minimumHost has a value from here on, while maximumHost may be absent and is then passed over.
  // Both must be well formed before the comparison below uses them.
  for (const auto* bound : {&minimumHost, &maximumHost}) {
    if (*bound && !isVersion(**bound)) fail("\"{0}\" isn't a version of Sorvenix (like {1})", {**bound, currentHost});
  }
  // Asks how a host at exactly minimumHost would fare: if even that one is too new for
  // maximumHost, no version fits, as with minimumHost 2.0 and maximumHost 1.5.
  if (maximumHost && compatibility(*minimumHost, minimumHost, maximumHost).kind == Compatibility::Kind::needsOlder) {
    fail("maximumHost {0} is before minimumHost {1}", {*maximumHost, *minimumHost});
  }
}

void PluginManifest::validateQuery(const std::set<std::string>& taken) const {
  if (query) {
    if (!isModifierWord(query->modifier)) fail("modifier \"{0}\": lowercase letters only", {query->modifier});
    if (taken.contains(query->modifier)) failInUse(query->modifier);
  }
  if (access && query && isTrue(access->network) && isTrue(query->isAuto)) {
    const auto& triggers = listOr(query->triggers);
    // all_of is true for an empty list, so absent triggers fail here just like a list of empty
    // strings; one non-empty trigger is enough to pass.
    if (std::all_of(triggers.begin(), triggers.end(), [](const std::string& t) { return t.empty(); })) {
      fail(
          "query.auto with access.network: declare query.triggers (the words that call it), or everything typed "
          "would reach the network");
    }
  }
  if (refresh && refresh->every < RefreshSpec::shortest) {
    fail("refresh.every: at least {0} seconds", {std::to_string(RefreshSpec::shortest)});
  }
  if (indexer && (!access || access->read.empty())) fail("an indexer needs access.read");
}

void PluginManifest::validateLaunches() const {
  if (!access) return;
  std::set<std::string> seen;
  for (const Launch& launch : listOr(access->launch)) {
    if (!isNewId(launch.id, seen)) fail("access.launch: duplicate or empty id \"{0}\"", {launch.id});
    const std::string& command = launch.command;
    // "tool" and "/opt/tool" pass; "bin/tool" fails, because a slash is accepted only when the
    // command starts with one.
    if (command.empty() || (command[0] != '/' && command.find('/') != std::string::npos)) {
      fail("access.launch {0}: command must be a name in PATH or an absolute path", {launch.id});
    }
  }
}

void PluginManifest::validateActions(const std::set<std::string>& taken) const {
  std::set<std::string> seen;
  for (const Action& action : listOr(actions)) {
    if (!isNewId(action.id, seen)) fail("actions: duplicate or empty id \"{0}\"", {action.id});
    if (action.files && !isOneOf(*action.files, fileCounts))
      fail("action {0}: files is none, one or many", {action.id});
    if (action.modifier) {
      if (!isModifierWord(*action.modifier)) {
        fail("action {0}: modifier \"{1}\": lowercase letters only", {action.id, *action.modifier});
      }
      // Actions may share a modifier with each other, not with the query.
      if (taken.contains(*action.modifier) || (query && *action.modifier == query->modifier)) {
        failInUse(*action.modifier);
      }
    }
  }
}

void PluginManifest::validateCommands() const {
  std::set<std::string> seen;
  for (const Command& command : listOr(commands)) {
    if (!isNewId(command.id, seen)) fail("commands: duplicate or empty id \"{0}\"", {command.id});
    if (command.title.empty()) fail("command {0}: no title", {command.id});
  }
}

void PluginManifest::validateItems() const {
  std::set<std::string> seen;
  // An ill-formed kind fails before insert runs, and insert reports a repeat through second. This
  // loop comes before the return on absent access, so its rules also bind a plug-in that asks for
  // no access.
  for (const ProvidedKind& provided : listOr(provides)) {
    if (!isKind(provided.kind) || !seen.insert(provided.kind).second) {
      fail("provides: duplicate or invalid kind \"{0}\" (lowercase letters)", {provided.kind});
    }
    if (provided.title.empty()) fail("provides {0}: no title", {provided.kind});
  }
  if (!access) return;
  const auto& items = listOr(access->items);
  for (const std::string& entry : items) {
    if (entry != "*" && !isKind(entry)) fail("access.items: \"{0}\" isn't a kind (lowercase letters, or *)", {entry});
  }
  // From here on the plug-in reads items, which brings two further demands: text access, and
  // answers set on each entry it provides. A plug-in that provides nothing meets the second.
  if (items.empty()) return;
  if (!isTrue(access->text)) fail("access.items: reading items needs access.text");
  for (const ProvidedKind& provided : listOr(provides)) {
    if (!isTrue(provided.answers)) {
      fail("a plugin reading other plugins' items (access.items) can't provide items, only answers");
    }
  }
}

void PluginManifest::validateAccess() const {
  if (!access) return;
  // A relative folder would be taken against whatever folder the host runs
  // in, and ".." hides what is read behind the folder that is shown.
  for (const std::string& entry : access->read) {
    // "~/Documents" and "/data" pass; "~other/data" fails, since a tilde counts only alone or
    // before a slash.
    const bool fullPath = entry == "~" || entry.starts_with("/") || entry.starts_with("~/");
    if (!fullPath || hasParentSegment(entry)) {
      fail("access.read: \"{0}\" must be a folder's full path (or ~, or below ~/)", {entry});
    }
  }
  for (const std::string& entry : listOr(access->personal)) {
    if (!isOneOf(entry, Access::personalData)) {
      std::string allowed;
      // The message takes the allowed values from the same table as the check, so the two stay in
      // step.
      for (const std::string_view data : Access::personalData) {
        if (!allowed.empty()) allowed += ", ";
        allowed += data;
      }
      fail("access.personal: \"{0}\" must be one of {1}", {entry, allowed});
    }
  }
  for (const std::string& entry : listOr(access->files)) {
    // Stricter than access.read: a bare "~" is refused, and so is a trailing slash, which would
    // name a folder. That also turns away "/" itself.
    const bool fullPath = entry.starts_with("/") || entry.starts_with("~/");
    if (!fullPath || entry.ends_with("/") || hasParentSegment(entry)) {
      fail("access.files: \"{0}\" must be a file's full path (or below ~/)", {entry});
    }
  }
  for (const std::string& entry : listOr(access->automate)) {
    if (segments(entry, '.').size() < 2) fail("access.automate: \"{0}\" isn't a bundle identifier", {entry});
  }
}

void PluginManifest::validateBadge() const {
  if (!badge) return;
  // Looks only at presence: an empty text gets past this line and fails the character count below.
  if (!badge->text && !badge->symbol && !badge->image) fail("badge: a text, symbol or image");
  if (badge->symbol && badge->image) fail("badge: a symbol or an image, not both");
  if (badge->text) {
    // Counts grapheme clusters rather than bytes, so a letter with a combining accent is one
    // character.
    const std::size_t characters = platform::text::graphemeCount(*badge->text);
    if (characters < 1 || characters > Badge::maxText) {
      fail("badge: text of 1 to {0} characters", {std::to_string(Badge::maxText)});
    }
  }
  if (badge->image && !isInsideBundle(*badge->image)) fail("badge: image must be a path inside the plugin");
}

void PluginManifest::validateSettings() const {
  std::set<std::string> seen;
  for (const Setting& setting : listOr(settings)) {
    if (!isNewId(setting.key, seen)) fail("settings: duplicate or empty key \"{0}\"", {setting.key});
    if (!isOneOf(setting.type, settingTypes)) fail("setting {0}: type is bool, choice, text or secret", {setting.key});
    if (setting.link && !setting.link->starts_with("https://") && !setting.link->starts_with("http://")) {
      fail("setting {0}: link is a web address", {setting.key});
    }
    // The remaining rules concern choices only; options and titles on another type are not looked
    // at.
    if (setting.type != "choice") continue;
    if (listOr(setting.options).empty()) fail("setting {0}: a choice needs options", {setting.key});
    // options has a value here, because an absent list already failed as empty above. Three
    // options with two titles fail; without titles the rule is off.
    if (setting.titles && setting.titles->size() != setting.options->size()) {
      fail("setting {0}: one title per option", {setting.key});
    }
  }
}

}  // namespace sorvenix::host
