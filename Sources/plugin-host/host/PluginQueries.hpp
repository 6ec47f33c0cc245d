// PluginQueries: the host's service over queries to plug-ins: routing a
// typed line by keyword or trigger (QueriesRouting.cpp); asking, partial
// results, cancelling and the answer cache (QueriesAsk.cpp); what of an
// answer is shown (QueriesShaping.cpp) and the filter words over file
// results (QueriesResultFilter.cpp).
//
// Threads: calls come from any thread but the state queue, which they enter
// with synchronous hops (HostCore.hpp). Callbacks run on the plug-in's
// connection queue, or on a global queue (cache hits, early failures).
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "SorvenixCore/query/Query.hpp"
#include "plugin-host/InstalledPlugin.hpp"
#include "plugin-host/PluginProcess.hpp"
#include "plugin-host/PluginQueryHandle.hpp"
#include "plugin-host/host/HostCore.hpp"
#include "plugin-host/host/HostServices.hpp"
#include "plugin-kit/Outcome.hpp"
#include "plugin-kit/RPCConnection.hpp"
#include "plugin-kit/protocol/QueryMessages.hpp"

namespace sorvenix::host {

// What shaping an answer reads of the state, taken in a hop the query makes
// anyway: the plug-in's added folders (nullopt while its file access is
// off) and the providers that share their items with it.
struct ShapingView {
  std::optional<std::vector<std::string>> added;
  std::set<std::string> sharers;
};

// A query waiting for partial results, kept in its plug-in's slot until its
// reply: the id its request got (0 until the request is filed, matching no
// report) and what gets them.
struct PartialWait {
  std::atomic<std::int64_t> requestId{0};
  std::function<void(std::vector<kit::ResultItem> items, const ShapingView& view)> sink;
};

class PluginQueries {
 public:
  using QueryCallback = std::function<void(const PluginQueryOutcome& outcome)>;

  // One query routed to one plug-in.
  struct Routed {
    std::string modifier;  // the plug-in's keyword, lower-case, without the colon
    std::string text;      // what the plug-in is asked; may be empty
    std::string filter;    // the file-filter words as typed, joined by single spaces
    bool isAuto = false;   // reached the plug-in through its automatic triggers
    friend bool operator==(const Routed&, const Routed&) = default;
  };

  // A line's words told apart: those the plug-in is asked and those that
  // filter its file results, each joined by single spaces.
  struct SplitWords {
    std::string text;
    std::string filter;
    friend bool operator==(const SplitWords&, const SplitWords&) = default;
  };

  PluginQueries(HostCore& core, const HostServices& services);
  PluginQueries(const PluginQueries&) = delete;
  PluginQueries& operator=(const PluginQueries&) = delete;

  // ---- Routing.

  // The words of a line, cut at white space (Unicode White_Space) outside
  // double quotes; quotes stay in their words, an unclosed one runs to the
  // end; no empty words. Characters are grapheme clusters.
  static std::vector<std::string> tokens(std::string_view text);

  // Filter words: those starting with "!", holding one of "*?/|", or
  // starting with a reserved query modifier and ":" (any case); kept as
  // typed. Every other word, and every word starting with a double quote,
  // is a text word, with its double quotes removed.
  static SplitWords split(const std::vector<std::string>& words);

  // The line with full-width query syntax mapped to ASCII
  // (core::Query::halfwidthSyntax), and the full-width colon after a
  // non-ASCII keyword of `modifiers` (case ignored) that starts the line or
  // follows white space mapped to ":".
  static std::string halfwidthKeywords(std::string_view text, const std::set<std::string>& modifiers);

  // The plug-in query that a line addresses by the first word, anywhere in
  // it, that starts with a keyword of `modifiers` and ":" (any case): the
  // rest of that word (quotes removed) and the text words around it are
  // asked, the filter words filter. Absent when no word does.
  static std::optional<Routed> route(std::string_view text, const std::set<std::string>& modifiers);

  // For a line without a keyword of an enabled plug-in and with some text:
  // one query (isAuto) per enabled plug-in that answers automatically, has
  // all its required settings and, when it lists triggers, finds one in the
  // line (case, accents and width ignored); in installed order.
  std::vector<Routed> autoRouted(std::string_view text) const;

  // ---- Asking.

  // The routed query held to the bounds of a file search
  // (core::QueryBounds): its filter, parsed here once, to every bound, the
  // text asked of the plug-in to the length. Returns the parsed filter.
  // Throws kit::RPCError invalidParams with the message of the first bound
  // exceeded, the filter's before the text's.
  static core::Query checkedFilter(const Routed& routed);

  // Asks the enabled plug-in with the routed keyword; returns at once.
  // A fresh cached answer to the same limit, isAuto and text is served
  // without the plug-in; otherwise the plug-in is started when needed and
  // asked ("query", its manifest's timeoutMs, else 1.5 s, at most the
  // host's longestQueryTimeout). `partial` (may
  // be null) gets results the plug-in reports before its answer;
  // `completion` runs at most once, after them, with the shaped answer or
  // the failure: -32601 when no enabled plug-in has the keyword, -32008
  // while required settings are missing, closed when the start failed,
  // timedOut, or the plug-in's own error; invalidParams, before anything
  // else, for a query beyond the bounds (checkedFilter). Callbacks run on
  // the plug-in's connection queue, or on a global queue (cache hits, early
  // failures).
  // Once the handle is cancelled, neither callback runs again (an early
  // failure already on its way excepted). A plug-in that runs costs two
  // hops onto the state queue: one when asked, one at the reply.
  std::shared_ptr<PluginQueryHandle> query(const Routed& routed, std::int64_t limit, QueryCallback partial,
                                           QueryCallback completion);

  // Installs "results.partial" on a new connection of plug-in `id`.
  void servePartials(kit::RPCConnection& connection, const std::string& id);

  // ---- Shaping.

  // The results whose paths match `filter` as a file search would match
  // them (names, extensions, kinds from lstat, globs, path terms,
  // negations), in order; all of them when the filter is empty.
  static std::vector<kit::ResultItem> filter(const std::vector<kit::ResultItem>& results, const core::Query& filter);
  // The same with the filter's text, parsed once.
  static std::vector<kit::ResultItem> filter(const std::vector<kit::ResultItem>& results, std::string_view filter);

  // The results of `plugin` that may be shown: its own items, others'
  // items only when shared with it, its own answers of kinds it provides,
  // and, when validatesResults, files that exist within its roots (each
  // with its real location); what is dropped is logged in one line. A
  // routed filter keeps only the file results that match it. Throws as
  // checkedFilter does.
  std::vector<kit::ResultItem> shown(const std::vector<kit::ResultItem>& results, const InstalledPlugin& plugin,
                                     const Routed& routed) const;

  // The results with the plug-in's own answers ("answer:" + id) given
  // their full address, "answer://" + pluginId + "/" + encoded id.
  static std::vector<kit::ResultItem> answersAddressed(std::vector<kit::ResultItem> results,
                                                       const std::string& pluginId);

 private:
  using Clock = std::chrono::steady_clock;

  struct QueryAsk {
    InstalledPlugin plugin;
    Routed routed;
    std::shared_ptr<const core::Query> filter;  // routed.filter, parsed
    std::int64_t limit = 0;
    std::shared_ptr<PluginQueryHandle> handle;
    QueryCallback partial;  // may be null
    QueryCallback completion;
  };
  // The enabled plug-in with the routed keyword. Throws kit::RPCError:
  // -32601 without one, -32008 while it misses required settings.
  InstalledPlugin pluginAnswering(const Routed& routed) const;
  static std::string cacheKey(std::int64_t limit, const Routed& routed);
  Clock::time_point cacheNow() const;
  // Null without a partial callback.
  std::shared_ptr<PartialWait> partialWait(const QueryAsk& ask);
  // Sends the query to a live process; the caller marked the plug-in used
  // and filed `wait` in its slot.
  void send(const QueryAsk& ask, const std::shared_ptr<PluginProcess>& process,
            const std::shared_ptr<PartialWait>& wait);
  // The reply: in one hop the partial wait ends, the answer is remembered
  // and what shaping reads is taken.
  void reply(const kit::Outcome& result, const QueryAsk& ask, const std::shared_ptr<PartialWait>& wait,
             const std::shared_ptr<PluginProcess>& process);
  std::vector<kit::ResultItem> shownWith(const std::vector<kit::ResultItem>& results, const InstalledPlugin& plugin,
                                         const core::Query& filter, const ShapingView& view) const;
  // On the state queue; `now` read off it from cacheNow().
  std::optional<std::vector<kit::ResultItem>> cachedAnswer(const QueryAsk& ask, Clock::time_point now);
  ShapingView shapingView(const std::string& id) const;
  void remember(std::vector<kit::ResultItem> items, const std::string& key, const std::string& id, double seconds,
                const std::shared_ptr<PluginProcess>& process, Clock::time_point now);

  HostCore& core_;
  const HostServices services_;
};

}  // namespace sorvenix::host
