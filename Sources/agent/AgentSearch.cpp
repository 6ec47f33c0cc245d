// agent.search: a query that names a plug-in goes to that plug-in, every
// other one to the file index (AgentIndexSearch.cpp).
#include <chrono>
#include <cstdio>
#include <limits>

#include "Platform/Dispatch/GlobalQueue.hpp"
#include "Platform/Dispatch/Semaphore.hpp"
#include "Platform/Files/Folders.hpp"
#include "Platform/Localization/Localized.hpp"
#include "Platform/Text/WhiteSpace.hpp"
#include "SorvenixCore/query/QueryBounds.hpp"
#include "agent/AgentService.hpp"
#include "agent/HiddenFolders.hpp"
#include "agent/IndexMatches.hpp"
#include "plugin-kit/protocol/ItemAddress.hpp"

namespace sorvenix::agent {

using platform::localization::localized;

// Blocks on the callback form of search, so the calling thread is held for as long as a plug-in
// takes to answer.
AgentSearchResult AgentService::search(const AgentSearchParams& params, const std::optional<std::string>& client) {
  struct Waiter {
    platform::Semaphore done;
    std::optional<SearchOutcome> outcome;  // written before done is signalled
  };
  // Shared with the callback because the waiting thread can wake and return while the other thread
  // is still inside signal(); the semaphore must outlive both.
  auto waiter = std::make_shared<Waiter>();
  search(params, client, [waiter](SearchOutcome outcome) {
    waiter->outcome = std::move(outcome);
    waiter->done.signal();
  });
  waiter->done.wait();
  // A failure arrives as a value and is thrown here, on the caller's own thread.
  if (const auto* failure = std::get_if<kit::RPCError>(&*waiter->outcome)) throw *failure;
  return std::get<AgentSearchResult>(std::move(*waiter->outcome));
}

void AgentService::search(const AgentSearchParams& params, const std::optional<std::string>& client,
                          std::function<void(SearchOutcome)> completion) {
  const std::string query(platform::text::trimmingWhiteSpace(params.query));
  // Ends before finish exists, so an empty query reaches the caller without a line in the log.
  if (query.empty()) {
    return completion(
        kit::RPCError::invalidParams(localized("query is empty", "query: the MCP tool parameter's name")));
  }
  // Logged as the search ends, before its caller hears of it.
  const auto started = std::chrono::steady_clock::now();
  // Wraps the completion so that every later ending is timed and logged in the same way. It owns
  // the service, which therefore stays alive while a plug-in works; shared_from_this needs the
  // service to be held by a shared_ptr already.
  auto finish = [service = shared_from_this(), shown = core::QueryBounds::forLog(query), started,
                 completion = std::move(completion)](SearchOutcome outcome) {
    const std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - started;
    char ms[32];
    std::snprintf(ms, sizeof ms, "%.0f", took.count());
    service->log_("agent search \"" + shown + "\" (" + ms + " ms)");
    completion(std::move(outcome));
  };
  const std::int64_t offset = params.pageOffset();
  const std::int64_t limit = params.pageLimit();

  // A query for a plug-in is held to the bounds of an index search too,
  // told the same way: routing reads the whole text, and the host parses
  // and matches its filter words.
  const core::QueryBounds::Checked checked = core::QueryBounds::check(query);
  if (!checked.query) return finish(kit::RPCError::invalidParams(checked.refusal));
  if (plugins_) {
    // Routing comes before the file switch, so a client whose files are off can still query
    // plug-ins. Without a plug-in host filesOff is false for everyone, so the check is needed only
    // in this branch.
    if (auto routed = plugins_->route(query)) return pluginSearch(std::move(*routed), limit, offset, client, finish);
    if (filesOff(client)) return finish(AgentSearchResult{0, offset, {}, noFiles(*client)});
  }
  SearchOutcome outcome;
  try {
    outcome = indexSearchResult(query, *checked.query, limit, offset);
  } catch (...) {
    // The exception becomes an outcome and finish is called outside the try. Were it called
    // inside, an exception thrown by the completion would be caught here and the completion run a
    // second time.
    outcome = kit::RPCError::fromCurrentException();
  }
  finish(std::move(outcome));
}

AgentSearchResult AgentService::indexSearchResult(const std::string& query, const core::Query& parsed,
                                                  std::int64_t limit, std::int64_t offset) {
  IndexMatches matches = indexSearch(query, parsed, limit, offset);
  AgentSearchResult result;
  result.total = matches.total;
  result.offset = offset;
  for (const auto& entry : matches.page) result.items.push_back(file(entry.path, entry.isFolder));
  std::string note;
  if (!isReady_()) note = localized("Sorvenix is still building its index: results may be incomplete.", "");
  // Both notes can apply at once and are then joined by a space. With neither, the field stays
  // absent instead of holding an empty text.
  if (matches.hiddenMatches) {
    if (!note.empty()) note += ' ';
    note += hiddenFilesNote();
  }
  if (!note.empty()) result.note = std::move(note);
  return result;
}

std::string AgentService::hiddenFilesNote() const {
  return localized(
      "Some matches are in folders with personal data (mail, messages…) that agents don't see; the user can allow "
      "them with the \"agentHiddenFolders\" list of Sorvenix's settings file{0}.",
      "Told to AI agents: the key of the settings file; then \" (\", the file's path and \")\", or nothing",
      {settingsFile.empty() ? std::string() : " (" + settingsFile + ")"});
}

std::string AgentService::heldBackItemsNote() const {
  return localized(
      "Some matches are personal items (calendar events, notes…) that agents don't see while folders are hidden from "
      "them; the user can allow them by setting the \"agentHiddenFolders\" list of Sorvenix's settings file{0} to "
      "[].",
      "Told to AI agents: the key of the settings file; then \" (\", the file's path and \")\", or nothing",
      {settingsFile.empty() ? std::string() : " (" + settingsFile + ")"});
}

// Asks for everything up to the end of the page, because pluginAnswer cuts the page out
// afterwards: offset 100 and limit 50 ask for 150 results. Results held back later are not made up
// for by a second request, so a page can come out short.
void AgentService::pluginSearch(AgentPlugins::Routed routed, std::int64_t limit, std::int64_t offset,
                                const std::optional<std::string>& client,
                                std::function<void(SearchOutcome)> completion) {
  // offset + limit saturates: an offset near the top of the range asks for
  // as many results as there can be, not for a negative number.
  const std::int64_t wanted = offset > std::numeric_limits<std::int64_t>::max() - limit
                                  ? std::numeric_limits<std::int64_t>::max()
                                  : offset + limit;
  // No thread waits for the plug-in: its answer is shaped on a worker once
  // it comes (the host's time-out bounds when that is).
  plugins_->query(routed, wanted,
                  [service = shared_from_this(), routed, limit, offset, client,
                   completion = std::move(completion)](AgentPlugins::Outcome outcome) mutable {
                    // The callback moves its captures into the queued block, so it can serve one
                    // call only; mutable is what permits those moves.
                    platform::globalQueue(platform::QoS::userInitiated)
                        .async([service, routed = std::move(routed), limit, offset, client = std::move(client),
                                completion = std::move(completion), outcome = std::move(outcome)] {
                          SearchOutcome answer;
                          try {
                            answer = service->pluginAnswer(routed, outcome, limit, offset, client);
                          } catch (...) {
                            // A plug-in's failure, thrown by pluginAnswer, becomes the outcome
                            // here, so it reaches the completion instead of escaping on the worker
                            // thread.
                            answer = kit::RPCError::fromCurrentException();
                          }
                          completion(std::move(answer));
                        });
                  });
}

// Filters first and pages afterwards, so offset and total count only the results this client may
// see.
AgentSearchResult AgentService::pluginAnswer(const AgentPlugins::Routed& routed, const AgentPlugins::Outcome& outcome,
                                             std::int64_t limit, std::int64_t offset,
                                             const std::optional<std::string>& client) {
  if (outcome.failure) {
    const kit::RPCError& failure = *outcome.failure;
    // The code stays the plug-in's own while the message gains the modifier, so the agent can tell
    // which plug-in failed.
    throw kit::RPCError(failure.code(), localized("the {0}: plugin failed: {1}",
                                                  "A plugin, named by its search modifier (“about:”), failed; then why",
                                                  {routed.modifier, failure.message()}));
  }

  // Asked once, so that one answer is judged by one set of settings even if the user changes them
  // meanwhile.
  const Policy policy = policy_();
  const HiddenPaths hidden(policy.hiddenFolders);
  // Kept apart from the policy's folders because the note tells the user how to allow those. A
  // file that is only in a private place is dropped without a note.
  const HiddenPaths privatePlaces(withPrivatePlaces({}));
  const bool readsFiles = !filesOff(client);
  std::vector<const kit::ResultItem*> kept;
  // What the hidden folders left out, for the note: the agent would take an
  // empty page for "nothing there".
  bool heldBackItems = false;
  bool hiddenFiles = false;
  for (const kit::ResultItem& result : outcome.results) {
    bool keep;
    if (kit::ItemAddress::isItem(result.path)) {
      if (client) {
        // For a client the plug-in host decides alone: the personal mark is not consulted, and an
        // item refused here raises no note.
        keep = plugins_->canRead(result.path, *client);
      } else if (policy.hiddenFolders.empty()) {
        keep = true;
      } else {
        const auto shown = plugins_->item(result.path);
        // An address that the plug-in host finds no item for is held back like a personal one, and
        // either case raises the note.
        keep = shown && shown->personal == false;  // a kind without the key counts as personal
        heldBackItems = heldBackItems || !keep;
      }
    } else if (kit::ItemAddress::isAnswer(result.path)) {
      keep = true;
    } else {
      // With the file switch off, the hidden folders are not consulted, so the note does not blame
      // them for files that the switch left out.
      const bool inHidden = readsFiles && hidden.hides(result.path);
      hiddenFiles = hiddenFiles || inHidden;
      keep = readsFiles && !inHidden && !privatePlaces.hides(result.path);
    }
    // Points into outcome.results, which must stay unchanged until the page is built.
    if (keep) kept.push_back(&result);
  }

  AgentSearchResult answer;
  if (hiddenFiles || heldBackItems) {
    std::string note = hiddenFiles ? hiddenFilesNote() : std::string();
    if (heldBackItems) note += (note.empty() ? "" : " ") + heldBackItemsNote();
    answer.note = std::move(note);
  }
  // Counts the visible results among those received, not all that the plug-in could find, since it
  // was asked only up to the end of this page.
  answer.total = static_cast<std::int64_t>(kept.size());
  answer.offset = offset;
  // With 120 results kept, offset 100 and limit 50 give the 20 at positions 100 to 119. An offset
  // past the end gives no items but still the total.
  for (std::int64_t i = offset; i < answer.total && static_cast<std::int64_t>(answer.items.size()) < limit; ++i) {
    const kit::ResultItem& result = *kept[static_cast<std::size_t>(i)];
    AgentFile item;
    if (kit::ItemAddress::isItem(result.path)) {
      item.path = result.path;
      if (const auto shown = plugins_->item(result.path)) {
        item.kind = shown->kind;
        item.modified = shown->item.modified;
        item.title = shown->item.title;
        item.subtitle = shown->item.subtitle;
      } else {
        // Reached when the item can't be looked up: the result keeps its address and is listed
        // without title, subtitle or date.
        item.kind = "item";
      }
    } else {
      // Answer addresses come this way as well as files. When lstat finds nothing under the path,
      // file() fills in the path and kind alone.
      item = file(result.path, platform::files::isFolderNotLink(result.path));
    }
    // Set after the branches because the file branch replaces the whole item and would wipe an
    // earlier snippet.
    item.snippet = result.snippet;
    answer.items.push_back(std::move(item));
  }
  return answer;
}

}  // namespace sorvenix::agent
