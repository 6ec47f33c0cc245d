// PluginManifest: a plug-in bundle's plugin.json, decoded.
//
// It says who the plug-in is, which program to run, which host versions it
// fits, how queries reach it, what it may read, start, control and copy, and
// the actions, settings, commands and item kinds it offers. Every record here
// is a plain value, read and written by the wire's record codec
// (plugin-kit/Codec.hpp) with the member names as keys, except `auto`
// (QuerySpec::isAuto), `requires` (Launch::requiredProgram) and `default`
// (Setting::defaultValue), which C++ keeps for itself.
//
// Reading is strict about JSON types and lenient about keys: a required key
// missing or null fails, a value of the wrong type fails at any depth (an
// integer given 1.5 or "1", a boolean given 1), unknown keys are ignored,
// and an optional key missing or null stays absent. Nothing is defaulted:
// every optional member stays absent until the file gives it, an empty list
// is a value distinct from an absent one (in equality and when written), and
// each user decides what absence means. An integer is a JSON number whose
// value is whole: 1.0 and 1e0 read as 1, as everywhere on the wire.
//
// Reading checks types only. The rules on values are `validate`, version
// fit is `compatibility`, translations are PluginL10n.hpp.
//
// Equality compares every field, texts as Unicode text
// (plugin-kit/RecordEquality.hpp), absent equal only to absent.
//
// Threads: values; every function may run on any thread. The views that
// resolve paths or name applications ask the file system on each call.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "plugin-kit/Codec.hpp"
#include "plugin-kit/RecordEquality.hpp"

namespace sorvenix::host {

struct PluginManifest {
  // How queries reach the plug-in (key "query").
  struct QuerySpec {
    std::string modifier = {};                              // the keyword, typed before ":"
    std::optional<std::int64_t> timeoutMs = {};             // absent: 1.5 s
    std::optional<bool> isAuto = {};                        // key "auto": asked without its keyword too
    std::optional<std::vector<std::string>> triggers = {};  // the words that call it automatically
    std::optional<std::int64_t> waitMs = {};                // carried, not acted on
    friend bool operator==(const QuerySpec& a, const QuerySpec& b) { return kit::unicodeEqual(a, b); }
    static constexpr auto jsonFields() {
      return std::tuple{kit::field("modifier", &QuerySpec::modifier), kit::field("timeoutMs", &QuerySpec::timeoutMs),
                        kit::field("auto", &QuerySpec::isAuto), kit::field("triggers", &QuerySpec::triggers),
                        kit::field("waitMs", &QuerySpec::waitMs)};
    }
  };

  // Periodic refreshes (key "refresh").
  struct RefreshSpec {
    static constexpr std::int64_t shortest = 60;  // seconds; the least `every` validate accepts
    std::int64_t every = 0;                       // seconds between refreshes
    friend bool operator==(const RefreshSpec& a, const RefreshSpec& b) { return kit::unicodeEqual(a, b); }
    static constexpr auto jsonFields() { return std::tuple{kit::field("every", &RefreshSpec::every)}; }
  };

  // Indexing the user's files (key "indexer").
  struct IndexerSpec {
    std::vector<std::string> kinds = {};            // file extensions
    std::optional<std::string> whenOnBattery = {};  // "pause" holds changes back on battery
    friend bool operator==(const IndexerSpec& a, const IndexerSpec& b) { return kit::unicodeEqual(a, b); }
    static constexpr auto jsonFields() {
      return std::tuple{kit::field("kinds", &IndexerSpec::kinds),
                        kit::field("whenOnBattery", &IndexerSpec::whenOnBattery)};
    }
  };

  // A program the plug-in may have the host start (entries of access.launch).
  struct Launch {
    std::string id = {};
    std::string title = {};
    std::string command = {};  // a name on the login PATH, or an absolute path
    std::optional<std::vector<std::string>> args = {};
    std::optional<std::string> requiredProgram = {};  // key "requires": must be on the login PATH
    friend bool operator==(const Launch& a, const Launch& b) { return kit::unicodeEqual(a, b); }
    static constexpr auto jsonFields() {
      return std::tuple{kit::field("id", &Launch::id), kit::field("title", &Launch::title),
                        kit::field("command", &Launch::command), kit::field("args", &Launch::args),
                        kit::field("requires", &Launch::requiredProgram)};
    }
  };

  // What the plug-in may read, start, control and copy (key "access").
  struct Access {
    static constexpr std::array<std::string_view, 2> personalData = {"calendars", "contacts"};
    std::vector<std::string> read = {};  // folders; a leading "~" is the home folder
    std::optional<bool> text = {};       // may ask for the text of files and items
    std::optional<bool> network = {};
    std::optional<std::vector<Launch>> launch = {};
    std::optional<std::vector<std::string>> items = {};     // kinds of other plug-ins' items; "*" = all
    std::optional<std::vector<std::string>> personal = {};  // values of personalData
    std::optional<std::vector<std::string>> automate = {};  // bundle ids of applications it controls
    std::optional<std::vector<std::string>> files = {};     // files it gets copies of
    friend bool operator==(const Access& a, const Access& b) { return kit::unicodeEqual(a, b); }
    static constexpr auto jsonFields() {
      return std::tuple{kit::field("read", &Access::read),         kit::field("text", &Access::text),
                        kit::field("network", &Access::network),   kit::field("launch", &Access::launch),
                        kit::field("items", &Access::items),       kit::field("personal", &Access::personal),
                        kit::field("automate", &Access::automate), kit::field("files", &Access::files)};
    }
  };

  // An action on files (entries of "actions").
  struct Action {
    std::string id = {};
    std::string title = {};
    std::optional<std::vector<std::string>> kinds = {};  // file-name extensions
    std::optional<bool> folders = {};
    std::optional<std::string> files = {};  // "none", "one" or "many"
    std::optional<bool> input = {};
    std::optional<std::string> modifier = {};
    friend bool operator==(const Action& a, const Action& b) { return kit::unicodeEqual(a, b); }
    static constexpr auto jsonFields() {
      return std::tuple{kit::field("id", &Action::id),
                        kit::field("title", &Action::title),
                        kit::field("kinds", &Action::kinds),
                        kit::field("folders", &Action::folders),
                        kit::field("files", &Action::files),
                        kit::field("input", &Action::input),
                        kit::field("modifier", &Action::modifier)};
    }
  };

  // A setting (entries of "settings").
  struct Setting {
    std::string key = {};
    std::optional<std::string> title = {};
    std::string type = {};  // "bool", "choice", "text" or "secret"
    std::optional<std::vector<std::string>> options = {};
    std::optional<std::vector<std::string>> titles = {};  // one per option
    std::optional<std::string> defaultValue = {};         // key "default"
    std::optional<std::string> note = {};
    std::optional<bool> required = {};
    std::optional<std::string> link = {};  // an http or https address
    bool isSecret() const { return type == "secret"; }
    friend bool operator==(const Setting& a, const Setting& b) { return kit::unicodeEqual(a, b); }
    static constexpr auto jsonFields() {
      return std::tuple{kit::field("key", &Setting::key),       kit::field("title", &Setting::title),
                        kit::field("type", &Setting::type),     kit::field("options", &Setting::options),
                        kit::field("titles", &Setting::titles), kit::field("default", &Setting::defaultValue),
                        kit::field("note", &Setting::note),     kit::field("required", &Setting::required),
                        kit::field("link", &Setting::link)};
    }
  };

  // A command run on request (entries of "commands").
  struct Command {
    std::string id = {};
    std::string title = {};
    std::optional<std::string> confirm = {};
    std::optional<bool> destructive = {};
    std::optional<std::string> note = {};
    friend bool operator==(const Command& a, const Command& b) { return kit::unicodeEqual(a, b); }
    static constexpr auto jsonFields() {
      return std::tuple{kit::field("id", &Command::id), kit::field("title", &Command::title),
                        kit::field("confirm", &Command::confirm), kit::field("destructive", &Command::destructive),
                        kit::field("note", &Command::note)};
    }
  };

  // A kind of items or answers the plug-in publishes (entries of "provides").
  struct ProvidedKind {
    std::string kind = {};
    std::string title = {};
    std::optional<std::string> app = {};
    std::optional<bool> personal = {};
    std::optional<bool> shareable = {};
    std::optional<std::string> symbol = {};
    std::optional<bool> answers = {};  // only given as answers, never stored as items
    std::optional<bool> leads = {};
    std::optional<bool> titleWithSubtitle = {};
    friend bool operator==(const ProvidedKind& a, const ProvidedKind& b) { return kit::unicodeEqual(a, b); }
    static constexpr auto jsonFields() {
      return std::tuple{kit::field("kind", &ProvidedKind::kind),
                        kit::field("title", &ProvidedKind::title),
                        kit::field("app", &ProvidedKind::app),
                        kit::field("personal", &ProvidedKind::personal),
                        kit::field("shareable", &ProvidedKind::shareable),
                        kit::field("symbol", &ProvidedKind::symbol),
                        kit::field("answers", &ProvidedKind::answers),
                        kit::field("leads", &ProvidedKind::leads),
                        kit::field("titleWithSubtitle", &ProvidedKind::titleWithSubtitle)};
    }
  };

  // A small badge: a text, a symbol or an image inside the bundle (key "badge").
  struct Badge {
    static constexpr std::size_t maxText = 16;  // characters as the user sees them
    std::optional<std::string> text = {};
    std::optional<std::string> symbol = {};
    std::optional<std::string> image = {};
    friend bool operator==(const Badge& a, const Badge& b) { return kit::unicodeEqual(a, b); }
    static constexpr auto jsonFields() {
      return std::tuple{kit::field("text", &Badge::text), kit::field("symbol", &Badge::symbol),
                        kit::field("image", &Badge::image)};
    }
  };

  // How a host version fits a plug-in's bounds. `bound` is the bound that
  // failed, exactly as written; empty for compatible.
  struct Compatibility {
    enum class Kind { needsNewer, needsOlder, compatible };
    Kind kind = Kind::compatible;
    std::string bound = {};
    static Compatibility needsNewer(std::string minimumHost) { return {Kind::needsNewer, std::move(minimumHost)}; }
    static Compatibility needsOlder(std::string maximumHost) { return {Kind::needsOlder, std::move(maximumHost)}; }
    static Compatibility compatible() { return {}; }
    friend bool operator==(const Compatibility&, const Compatibility&) = default;
  };

  // One entry of the permission summary.
  struct Permission {
    // Also the order of the summary.
    enum class Kind {
      searches,
      actions,
      folders,
      fileTypes,
      battery,
      programs,
      personal,
      controls,
      copies,
      results,
      items,
      network
    };
    Kind kind = Kind::searches;
    std::string title = {};                // localised heading
    std::vector<std::string> values = {};  // in manifest order, never empty in a summary
    // Folders, programs and copies: lists the user reads item by item.
    bool listed() const { return kind == Kind::folders || kind == Kind::programs || kind == Kind::copies; }
    friend bool operator==(const Permission&, const Permission&) = default;
  };

  static constexpr std::string_view fileName = "plugin.json";
  static constexpr std::string_view currentHost = "1.2.0";  // the host version this system implements

  std::string id = {};  // reverse-DNS; the key of all per-plug-in state
  std::string name = {};
  std::string version = {};  // a file without "version" reads as ""
  std::optional<std::string> author = {};
  std::optional<std::string> summary = {};
  std::int64_t protocol = 0;
  std::optional<std::string> minimumHost = {};
  std::optional<std::string> maximumHost = {};
  std::optional<std::string> updateURL = {};
  std::string executable = {};  // relative to the bundle folder
  std::optional<QuerySpec> query = {};
  std::optional<RefreshSpec> refresh = {};
  std::optional<IndexerSpec> indexer = {};
  std::optional<Access> access = {};  // absent: nothing
  std::optional<std::vector<Action>> actions = {};
  std::optional<std::vector<Setting>> settings = {};
  std::optional<std::vector<Command>> commands = {};
  std::optional<bool> enabledByDefault = {};  // built-in plug-ins only
  std::optional<std::vector<ProvidedKind>> provides = {};
  std::optional<std::string> symbol = {};
  std::optional<std::string> color = {};
  std::optional<Badge> badge = {};

  friend bool operator==(const PluginManifest& a, const PluginManifest& b) { return kit::unicodeEqual(a, b); }
  static constexpr auto jsonFields() {
    using M = PluginManifest;
    return std::tuple{kit::field("id", &M::id),
                      kit::field("name", &M::name),
                      kit::field("version", &M::version),
                      kit::field("author", &M::author),
                      kit::field("summary", &M::summary),
                      kit::field("protocol", &M::protocol),
                      kit::field("minimumHost", &M::minimumHost),
                      kit::field("maximumHost", &M::maximumHost),
                      kit::field("updateURL", &M::updateURL),
                      kit::field("executable", &M::executable),
                      kit::field("query", &M::query),
                      kit::field("refresh", &M::refresh),
                      kit::field("indexer", &M::indexer),
                      kit::field("access", &M::access),
                      kit::field("actions", &M::actions),
                      kit::field("settings", &M::settings),
                      kit::field("commands", &M::commands),
                      kit::field("enabledByDefault", &M::enabledByDefault),
                      kit::field("provides", &M::provides),
                      kit::field("symbol", &M::symbol),
                      kit::field("color", &M::color),
                      kit::field("badge", &M::badge)};
  }

  // ---- Reading (PluginManifest.cpp)

  // The manifest of the bundle folder `bundle`, read afresh; not validated,
  // not translated. Throws PluginError::invalid with "no plugin.json in
  // <bundle folder name>" when the file cannot be read (missing, a folder,
  // unreadable, over 4 MiB), else as `parse` does.
  static PluginManifest load(const std::string& bundle);

  // The manifest in the JSON text of a plugin.json; a top-level object
  // without "version" gets an empty one. Throws PluginError::invalid with
  // "plugin.json: <what failed, with its key path>", e.g. "plugin.json:
  // access.launch[0].command: expected a string, found nothing".
  static PluginManifest parse(std::string_view text);

  // ---- Versions (ManifestVersions.cpp)

  // 1 to 4 parts separated by ".", each 1 to 9 ASCII digits.
  static bool isVersion(std::string_view text);

  // How `host` fits the bounds. A host that is no version ("cli", "") fits
  // everything; the minimum is tested first; the maximum is held against the
  // host cut to as many parts as the maximum has, so 1.2 admits 1.2.x.
  static Compatibility compatibility(std::string_view host, const std::optional<std::string>& minimumHost,
                                     const std::optional<std::string>& maximumHost);

  // compatibility(host, minimumHost, maximumHost) of this manifest.
  Compatibility compatibility(std::string_view host) const;

  // ---- Rules (ManifestValidation.cpp)

  // Runs the ten rule groups in order (identity, versions, query, launches,
  // actions, commands, items, access, badge, settings) and throws
  // PluginError::invalid with the first failing rule's localised sentence.
  // `taken`: the modifier words the query and actions may not use.
  // `installed`: skips the version group (a plug-in already installed may
  // carry any version text).
  void validate(const std::set<std::string>& taken, bool installed) const;

  // ---- Views (ManifestViews.cpp, PermissionSummary.cpp)

  // access.read and access.files as real paths: "~" expanded, then
  // realpath, else the standardised path; one per entry, in order.
  std::vector<std::string> readRoots() const;
  std::vector<std::string> copiedFiles() const;

  // Whether some provided kind is stored as items (answers not true).
  bool providesItems() const;

  // The query modifier, then each action's modifier, in order, repeats kept.
  std::vector<std::string> modifiers() const;

  // Whether access.items holds "*" or exactly `kind`.
  bool reads(std::string_view kind) const;

  // One localised warning per declared program that is a shell or an
  // interpreter (python3.11 counts as python; names compare case-sensitively).
  std::vector<std::string> launchWarnings() const;

  // The badge, else a badge whose text is the name.
  Badge shownBadge() const;

  // What the plug-in asks for, in Permission::Kind order, each kind once
  // and only with values. `launches`: list the programs it starts;
  // `sources`: list the folders it reads and the items it reads. Reads the
  // home folder and application names (Platform/Apps) on each call.
  std::vector<Permission> permissionList(bool launches, bool sources) const;

  // permissionList(launches, true), one line each: "<title>: <values joined by ', '>".
  std::vector<std::string> permissions(bool launches) const;

  // permissions(true).
  std::vector<std::string> permissionSummary() const;

 private:
  void validateIdentity() const;
  void validateVersions() const;
  void validateQuery(const std::set<std::string>& taken) const;
  void validateLaunches() const;
  void validateActions(const std::set<std::string>& taken) const;
  void validateCommands() const;
  void validateItems() const;
  void validateAccess() const;
  void validateBadge() const;
  void validateSettings() const;
};

}  // namespace sorvenix::host
