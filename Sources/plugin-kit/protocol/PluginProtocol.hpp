// The vocabulary of the plug-in protocol, which the host and every plug-in
// take from here: the protocol version, the thirty method names, the
// capability names each side announces in "initialize", and the time limits
// the host puts on its own requests.
//
// Methods, direction and kind (their params and results are the records of
// the *Messages.hpp headers; "null" answers with a null result):
//   host to plug-in, requests: initialize, query, shutdown (null),
//     action.run (null), command.run, items.text, items.open (null),
//     items.preview, refresh (null)
//   host to plug-in, notifications: $/cancel, files.changed, files.initial,
//     files.resync, power.changed, settings.changed, process.output,
//     process.exited
//   plug-in to host, requests: host.files, host.text, host.copy,
//     host.confirm, process.start
//   plug-in to host, notifications: items.changed, results.partial,
//     progress, log, panel.update, process.write, process.stop, status
//
// Neither side compares the protocol number it receives with its own.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <string_view>

namespace sorvenix::kit::PluginProtocol {

inline constexpr std::int64_t version = 1;

// Method names, in their order of declaration.
inline constexpr std::string_view initialize = "initialize";
inline constexpr std::string_view query = "query";
inline constexpr std::string_view cancel = "$/cancel";
inline constexpr std::string_view filesChanged = "files.changed";
inline constexpr std::string_view filesInitial = "files.initial";
inline constexpr std::string_view filesResync = "files.resync";
inline constexpr std::string_view powerChanged = "power.changed";
inline constexpr std::string_view settingsChanged = "settings.changed";
inline constexpr std::string_view shutdown = "shutdown";
inline constexpr std::string_view actionRun = "action.run";
inline constexpr std::string_view processOutput = "process.output";
inline constexpr std::string_view processExited = "process.exited";
inline constexpr std::string_view commandRun = "command.run";
inline constexpr std::string_view itemsText = "items.text";
inline constexpr std::string_view itemsOpen = "items.open";
inline constexpr std::string_view itemsPreview = "items.preview";
inline constexpr std::string_view refresh = "refresh";
inline constexpr std::string_view itemsChanged = "items.changed";
inline constexpr std::string_view resultsPartial = "results.partial";
inline constexpr std::string_view progress = "progress";
inline constexpr std::string_view hostFiles = "host.files";
inline constexpr std::string_view hostText = "host.text";
inline constexpr std::string_view hostCopy = "host.copy";
inline constexpr std::string_view log = "log";
inline constexpr std::string_view panelUpdate = "panel.update";
inline constexpr std::string_view hostConfirm = "host.confirm";
inline constexpr std::string_view processStart = "process.start";
inline constexpr std::string_view processWrite = "process.write";
inline constexpr std::string_view processStop = "process.stop";
inline constexpr std::string_view status = "status";

// What the host offers; it always sends all nine, in this order.
namespace HostCapability {
inline constexpr std::string_view resultsCache = "results.cache";  // keeps answers for cacheSeconds
inline constexpr std::string_view filesResync = "files.resync";    // sends "files.resync"
inline constexpr std::string_view powerChanged = "power.changed";  // reports the power state
inline constexpr std::string_view actions = "actions";             // action.run, panel.update, host.confirm
inline constexpr std::string_view process = "process";             // process.start and the other process methods
inline constexpr std::string_view panel = "panel";                 // shows the status panel ("status")
inline constexpr std::string_view items = "items";                 // keeps published items ("items.changed")
inline constexpr std::string_view filesCopy = "files.copy";        // answers "host.copy"
inline constexpr std::string_view answers = "answers";             // accepts answers in query results
inline constexpr std::array<std::string_view, 9> all{resultsCache, filesResync, powerChanged, actions, process,
                                                     panel,        items,       filesCopy,    answers};
}  // namespace HostCapability

// What a plug-in asks for; one that declares nothing else declares both.
namespace PluginCapability {
// Without it the host sends "files.initial" where it would send "files.resync".
inline constexpr std::string_view filesResync = "files.resync";
inline constexpr std::string_view powerChanged = "power.changed";  // wants "power.changed"
inline constexpr std::array<std::string_view, 2> all{filesResync, powerChanged};
}  // namespace PluginCapability

// How long the host waits for the answers to its requests. "action.run" and
// every request of a plug-in to the host have no limit.
namespace HostTimeLimits {
using Seconds = std::chrono::duration<double>;
inline constexpr Seconds initialize{10};
inline constexpr Seconds itemsText{10};
inline constexpr Seconds itemsTextForAnotherPlugin{30};
inline constexpr Seconds itemsPreview{10};
inline constexpr Seconds itemsOpen{20};
inline constexpr Seconds shutdown{2};
inline constexpr Seconds commandRun{120};  // the host's command time limit, by default
inline constexpr Seconds refresh{120};
inline constexpr Seconds query{1.5};  // when the plug-in's manifest sets no timeoutMs
}  // namespace HostTimeLimits

}  // namespace sorvenix::kit::PluginProtocol
