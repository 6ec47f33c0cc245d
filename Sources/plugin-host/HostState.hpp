// HostState: what the user decided about plug-ins (switches, settings,
// keywords, sharing, file access) and what the host must remember across
// launches (indexers that had their first file list, last refreshes),
// persisted as state.json in the plug-ins folder. PluginHost::State.
//
// JSON form: one object, keys = the field names. `disabled` and `settings`
// are required (missing or mistyped, the whole file is unusable); the other
// eight are optional, and every reader treats an absent one exactly like an
// empty one. Sets travel as arrays and read back with repeats collapsed.
// A new state has every field present and empty, so its first save writes
// all ten keys.
//
// Secret settings never enter this record; they live in the secret store.
// The one exception is a secret the user wrote into the file by hand that
// the store did not keep: it stays where it was written, not lost
// (PluginRegistry::leftInFile).
//
// Threads: a value; the host reads and writes its copy only on its state
// queue. readHostState and writeHostState may run on any thread.
#pragma once

#include <chrono>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "plugin-kit/Codec.hpp"

namespace sorvenix::host {

struct HostState {
  using Ids = std::set<std::string>;
  using Values = std::map<std::string, std::string>;

  Ids disabled = {};                            // switched off, installed or built in
  std::map<std::string, Values> settings = {};  // id → key → value, secrets excluded
  std::optional<Ids> initialized = Ids{};       // indexers sent their initial list
  std::optional<std::map<std::string, Ids>> shared = std::map<std::string, Ids>{};  // provider → consumers
  std::optional<Ids> decided = Ids{};                                               // "<provider> <consumer>"
  std::optional<Ids> enabledBuiltIns = Ids{};
  std::optional<std::map<std::string, double>> lastRefresh = std::map<std::string, double>{};  // s since 1970
  std::optional<Ids> filesOff = Ids{};
  std::optional<std::map<std::string, std::vector<std::string>>> addedFolders =
      std::map<std::string, std::vector<std::string>>{};
  std::optional<Values> keywords = Values{};  // id → the keyword the user chose

  friend bool operator==(const HostState&, const HostState&) = default;
  static constexpr auto jsonFields() {
    using S = HostState;
    return std::tuple{kit::field("disabled", &S::disabled),         kit::field("settings", &S::settings),
                      kit::field("initialized", &S::initialized),   kit::field("shared", &S::shared),
                      kit::field("decided", &S::decided),           kit::field("enabledBuiltIns", &S::enabledBuiltIns),
                      kit::field("lastRefresh", &S::lastRefresh),   kit::field("filesOff", &S::filesOff),
                      kit::field("addedFolders", &S::addedFolders), kit::field("keywords", &S::keywords)};
  }
};

// The file's name in the plug-ins folder.
inline constexpr const char* hostStateFileName = "state.json";

// The path of the state file in `folder`.
std::string hostStatePath(const std::string& folder);

// What reading the state file of a folder found: no file, the state, or a
// file that is there but unusable (unreadable, not a regular file, larger
// than 64 MiB, or not decodable).
struct SavedHostState {
  enum class Kind { missing, read, damaged };
  Kind kind = Kind::missing;
  HostState state = {};  // when read
};
SavedHostState readHostState(const std::string& folder);

// Moves a damaged state file aside, beside it: "state.json.damaged-" + the
// UTC time as YYYYMMDDTHHMMSSZ (then "-2", "-3" ... when that name is
// taken), so that nothing is lost when the next save writes a new file.
// Returns the new name; nothing (errno set) when the file stays where it is.
std::optional<std::string> setAsideDamagedHostState(const std::string& folder,
                                                    std::chrono::system_clock::time_point now);

// Saves `state` in `folder` (made with mode 0700 when missing) as compact
// JSON, through a private temporary file renamed over the old one, so a
// crash or a full disk leaves the previous file whole. Returns false when
// nothing was written; the caller ignores it, as the host does.
bool writeHostState(const std::string& folder, const HostState& state);

}  // namespace sorvenix::host
