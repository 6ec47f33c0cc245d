// Queries answered by test-plugin through the host: the answer cache,
// partial results, cancellation before and after the request goes out, and
// time-outs.
#include <condition_variable>
#include <future>

#include "HostFixtures.hpp"
#include "plugin-host/PluginContainers.hpp"
#include "plugin-kit/protocol/PluginProtocol.hpp"
#include "plugin-kit/protocol/QueryMessages.hpp"

namespace sorvenix::host::testing {
namespace {

using namespace std::chrono_literals;
using Routed = PluginHost::Routed;

const std::string id = "com.example.q";
// Begins with a comma because it is spliced into the manifest after other keys.
const std::string answers = R"(,"provides":[{"kind":"test","title":"Test","answers":true}])";

// What one query's callbacks received.
struct Received {
  // Guards all the fields below, which the callbacks write while the test's own thread waits or
  // reads.
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<PluginQueryOutcome> partials;
  std::optional<PluginQueryOutcome> completion;
  // Taken at the moment of completion. A partial result that came later would lengthen partials
  // but not this number, so a wrong order shows.
  std::size_t partialsBeforeCompletion = 0;
  int completions = 0;

  PluginHost::QueryCallback partial() {
    // Captures this, so the Received must outlive every call the host may still make.
    return [this](const PluginQueryOutcome& outcome) {
      std::lock_guard guard(mutex);
      partials.push_back(outcome);
    };
  }
  PluginHost::QueryCallback complete() {
    return [this](const PluginQueryOutcome& outcome) {
      std::lock_guard guard(mutex);
      completion = outcome;
      partialsBeforeCompletion = partials.size();
      ++completions;
      // Notified with the lock held, so a waiting test can't return and destroy the condition
      // variable on its stack while notify_all still uses it.
      changed.notify_all();
    };
  }
  // After 20 seconds without a completion the test is marked as failed, but a made-up error is
  // returned so that the caller doesn't read an empty optional. A completion that came before the
  // call is seen at once.
  PluginQueryOutcome wait() {
    std::unique_lock lock(mutex);
    EXPECT_TRUE(changed.wait_for(lock, 20s, [&] { return completion.has_value(); })) << "no completion";
    return completion.value_or(PluginQueryOutcome::failed(kit::RPCError::internalError("none")));
  }
};

// Flattens an outcome into strings that compare in one step. An item without an answer ends in a
// space, as in "a.pdf ", and a failure becomes a single line with its message.
std::vector<std::string> titlesOf(const PluginQueryOutcome& outcome) {
  std::vector<std::string> titles;
  if (outcome.isFailure()) return {"failed: " + outcome.error().message()};
  for (const kit::ResultItem& item : outcome.items()) {
    titles.push_back(item.path + " " + (item.answer ? item.answer->title : ""));
  }
  return titles;
}

class PluginQueryTest : public HostTest {
 protected:
  // test-plugin as the plug-in of the keyword kw, with these settings.
  // `query`: more keys of its query entry; `more`: more manifest keys.
  std::shared_ptr<PluginHost> queryHost(const PluginHost::SettingValues& settings, const std::string& query = "",
                                        const std::string& more = "") {
    // Both extra texts must start with a comma. For example, query = ,"timeoutMs":200 makes the
    // entry {"modifier":"kw","timeoutMs":200}.
    runnable(id, R"(,"query":{"modifier":"kw")" + query + "}" + answers + more);
    const auto host = create();
    host->setSettings(settings, id);
    // The callback owns a share of the trace and doesn't refer to the fixture, so a line traced
    // late still has somewhere to go. The clock below is captured in the same way.
    host->trace = [traced = traced_](const std::string&, const std::string& line) {
      std::lock_guard guard(traced->mutex);
      traced->lines.push_back(line);
      traced->changed.notify_all();
    };
    // Cache time comes from clock_ alone and stands still until advance() is called, so expiry is
    // tested without sleeping.
    host->cacheClock = [clock = clock_] { return std::chrono::steady_clock::time_point() + clock->load(); };
    return host;
  }

  PluginQueryOutcome ask(PluginHost& host, const Routed& routed, std::int64_t limit = 10) {
    // Lives on this stack frame, so wait() has to see the completion before the function returns.
    Received received;
    host.query(routed, limit, nullptr, received.complete());
    return received.wait();
  }
  PluginQueryOutcome ask(PluginHost& host, const std::string& text) { return ask(host, Routed{"kw", text, "", false}); }

  // The lines written to plug-ins that hold all of `parts`.
  std::vector<std::string> sent(const std::vector<std::string>& parts) {
    std::lock_guard guard(traced_->mutex);
    std::vector<std::string> lines;
    for (const std::string& line : traced_->lines) {
      // Lines that the host writes to a plug-in start with this arrow; the rest of the trace is
      // skipped.
      if (!line.starts_with("\xE2\x86\x92")) continue;
      if (std::all_of(parts.begin(), parts.end(),
                      [&](const std::string& p) { return line.find(p) != std::string::npos; })) {
        lines.push_back(line);
      }
    }
    return lines;
  }
  std::size_t queriesSent(const std::string& text) {
    // The closing quote belongs to the pattern: without it, a count for "q6" would include "q63"
    // and "q64".
    return sent({R"("method":"query")", R"("text":")" + text + "\""}).size();
  }

  // The running process, started when needed.
  std::shared_ptr<PluginProcess> running(PluginHost& host) {
    // Turns the callback into a blocking call. The get() below has no time limit, so it waits
    // until the host has called back.
    std::promise<std::shared_ptr<PluginProcess>> promise;
    host.withRunning(installed(id), [&](std::shared_ptr<PluginProcess> process) { promise.set_value(process); });
    return promise.get_future().get();
  }

  // A path in the plug-in's container, which it may read also when sandboxed.
  std::string containerFile(const std::string& name) {
    const std::string folder = PluginContainers::folder(folder_.folder("data"), plugins_, "adhoc", id);
    // Creates the folder but not the file. Tests use the path as a gate that stays shut until they
    // write the file themselves.
    std::filesystem::create_directories(folder);
    return folder + "/" + name;
  }

  // The load and the store are two separate steps, so calls must not overlap; the tests call it
  // from their own thread only.
  void advance(std::chrono::milliseconds by) { *clock_ = clock_->load() + by; }

  // Waits (up to 20 s) for a line that holds `part`.
  bool waitForLine(const std::string& part) {
    // Searches from the first line on each wake-up, so a line traced before the call counts too.
    // Returns false when the time is up.
    std::unique_lock lock(traced_->mutex);
    return traced_->changed.wait_for(lock, 20s, [&] {
      return std::any_of(traced_->lines.begin(), traced_->lines.end(),
                         [&](const std::string& line) { return line.find(part) != std::string::npos; });
    });
  }

  struct Traced {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::string> lines;
  };
  std::shared_ptr<Traced> traced_ = std::make_shared<Traced>();
  std::shared_ptr<std::atomic<std::chrono::steady_clock::duration>> clock_ =
      std::make_shared<std::atomic<std::chrono::steady_clock::duration>>(std::chrono::hours(1));
};

TEST_F(PluginQueryTest, CachedAnswersAreKeyedByLimitAutoAndTextNotByFilter) {
  const auto host = queryHost({{"count", "2"}, {"cacheSeconds", "30"}});
  const std::vector<std::string> tea{"answer://com.example.q/1 tea 1", "answer://com.example.q/2 tea 2"};
  EXPECT_EQ(titlesOf(ask(*host, "tea")), tea);
  // The cases run in this order and sentAfter is a running total, so they can't be reordered.
  // Limit 5 and the auto flag each cost one new query, 1 to 2 to 3; the repeated auto query and
  // the one filtered by *.pdf are then served from the cache.
  const struct {
    Routed routed;
    std::int64_t limit;
    std::size_t sentAfter;  // queries with the text "tea" sent so far
    std::vector<std::string> titles;
  } cases[] = {
      {{"kw", "tea", "", false}, 10, 1, tea},
      {{"kw", "tea", "ext:txt", false}, 10, 1, {}},  // the cached answer, filtered: answers are no files
      {{"kw", "tea", "", false}, 5, 2, tea},
      {{"kw", "tea", "", true}, 10, 3, tea},
      {{"kw", "tea", "", true}, 10, 3, tea},
      {{"kw", "tea", "*.pdf", false}, 5, 3, {}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(titlesOf(ask(*host, c.routed, c.limit)), c.titles) << c.routed.filter << c.limit << c.routed.isAuto;
    EXPECT_EQ(queriesSent("tea"), c.sentAfter) << c.routed.filter << c.limit << c.routed.isAuto;
  }

  // Served for 30 seconds, then asked again.
  advance(29'999ms);
  // The clock is now 29.999 seconds past the stored answers, which are still served.
  ask(*host, "tea");
  EXPECT_EQ(queriesSent("tea"), 3u);
  // At exactly 30 seconds the answer has expired, so the count rises from 3 to 4. The new answer
  // is cached in turn.
  advance(1ms);
  EXPECT_EQ(titlesOf(ask(*host, "tea")), tea);
  EXPECT_EQ(queriesSent("tea"), 4u);
  ask(*host, "tea");
  EXPECT_EQ(queriesSent("tea"), 4u);
}

TEST_F(PluginQueryTest, AnswersWithoutCacheSecondsAreNeverCached) {
  // The plug-in gets no cacheSeconds setting here, so three equal questions go out three times.
  const auto host = queryHost({{"count", "1"}});
  for (int round = 1; round <= 3; ++round) EXPECT_EQ(titlesOf(ask(*host, "tea")).size(), 1u);
  EXPECT_EQ(queriesSent("tea"), 3u);
}

TEST_F(PluginQueryTest, TheSixtyFifthAnswerEvictsTheOneThatExpiresFirst) {
  const auto host = queryHost({{"count", "1"}, {"cacheSeconds", "30"}});
  // Asks 65 different texts, one more than the cache holds. The clock moves 1 ms before each, so
  // q0 expires first, and after 65 ms in all nothing has reached its 30 seconds.
  for (int n = 0; n <= 64; ++n) {
    advance(1ms);
    ask(*host, "q" + std::to_string(n));
  }
  // These must come before q0 is asked again: its new answer would enter the full cache and push
  // out q1.
  for (int n : {1, 63, 64}) ask(*host, "q" + std::to_string(n));
  for (int n : {1, 63, 64}) EXPECT_EQ(queriesSent("q" + std::to_string(n)), 1u) << n;
  ask(*host, "q0");
  EXPECT_EQ(queriesSent("q0"), 2u);
}

TEST_F(PluginQueryTest, AnAnswerFromAProcessNoLongerRunningIsDeliveredButNotCached) {
  const std::string gate = containerFile("open");
  // The stopped process keeps its connection while its "shutdown" is unanswered.
  const auto host = queryHost(
      {{"count", "1"}, {"cacheSeconds", "30"}, {"gate", "slow"}, {"gateFile", gate}, {"holdShutdown", "true"}});
  // Started beforehand, so that the query is already with the process when stop() is called.
  running(*host);
  Received slow;
  host->query(Routed{"kw", "slow", "", false}, 10, nullptr, slow.complete());
  host->stop(id);  // forgotten at once
  // Creating the file lets the plug-in answer "slow", by now from a process the host has stopped.
  std::ofstream(gate) << "open";
  EXPECT_EQ(titlesOf(slow.wait()), (std::vector<std::string>{"answer://com.example.q/1 slow 1"}));

  EXPECT_EQ(titlesOf(ask(*host, "slow")), (std::vector<std::string>{"answer://com.example.q/1 slow 1"}));
  EXPECT_EQ(queriesSent("slow"), 2u);  // a new process was asked
  running(*host)->kill();              // it would not answer "shutdown" either
}

TEST_F(PluginQueryTest, PartialResultsArriveShapedBeforeTheAnswer) {
  const auto host = queryHost({{"count", "1"}, {"partials", "2"}});
  running(*host);
  // The plug-in reports at once: each round races the registration.
  for (int round = 0; round < 40; ++round) {
    // No cacheSeconds is set, so the same text reaches the plug-in in every round.
    Received received;
    host->query(Routed{"kw", "tea", "", false}, 10, received.partial(), received.complete());
    EXPECT_EQ(titlesOf(received.wait()), (std::vector<std::string>{"answer://com.example.q/1 tea 1"}));
    std::lock_guard guard(received.mutex);
    // An ASSERT, because the lines below index the first two partials.
    ASSERT_EQ(received.partialsBeforeCompletion, 2u) << "round " << round;
    EXPECT_EQ(titlesOf(received.partials[0]), (std::vector<std::string>{"answer://com.example.q/p1 tea partial 1"}));
    EXPECT_EQ(titlesOf(received.partials[1]), (std::vector<std::string>{"answer://com.example.q/p2 tea partial 2"}));
  }
}

TEST_F(PluginQueryTest, CancellingBeforeTheStartSendsNothing) {
  const std::string gate = containerFile("go");
  // The plug-in holds back its start until the gate file exists, so the query is still waiting
  // when it is cancelled.
  const auto host = queryHost({{"count", "1"}, {"startGate", gate}});
  Received cancelled;
  const auto handle = host->query(Routed{"kw", "early", "", false}, 10, cancelled.partial(), cancelled.complete());
  handle->cancel();
  // A second cancel has to be harmless.
  handle->cancel();
  std::ofstream(gate) << "go";

  // Waiting for a later query shows that the process did start and take requests, so "early" would
  // have been sent by now if it were still queued.
  EXPECT_EQ(titlesOf(ask(*host, "later")), (std::vector<std::string>{"answer://com.example.q/1 later 1"}));
  EXPECT_EQ(queriesSent("early"), 0u);
  EXPECT_TRUE(sent({"$/cancel"}).empty());
  std::lock_guard guard(cancelled.mutex);
  EXPECT_EQ(cancelled.completions, 0);
}

TEST_F(PluginQueryTest, CancellingAfterTheRequestWentOutSendsOneCancelAndNoCompletion) {
  const auto host = queryHost({{"count", "1"}, {"hold", "held"}});
  running(*host);
  Received cancelled;
  const auto handle = host->query(Routed{"kw", "held", "", false}, 10, nullptr, cancelled.complete());
  const std::vector<std::string> query = sent({R"("text":"held")"});
  ASSERT_EQ(query.size(), 1u);  // sent before query() returned
  // Skips the five characters of "id": and reads up to the next comma, so "id":7, gives 7. The id
  // must be followed by another key.
  const std::size_t at = query[0].find(R"("id":)") + 5;
  const std::string requestId = query[0].substr(at, query[0].find(',', at) - at);
  // Cancels from two threads at once; the check below allows a single $/cancel line between them.
  std::thread other([&] { handle->cancel(); });
  handle->cancel();
  other.join();

  // The plug-in answers the cancelled request with an error; a query asked
  // after that reply came is completed after it was handled.
  ASSERT_TRUE(waitForLine(R"("id":)" + requestId + R"(,"error":{"code":-32800)"));
  EXPECT_EQ(titlesOf(ask(*host, "after")), (std::vector<std::string>{"answer://com.example.q/1 after 1"}));
  EXPECT_EQ(sent({"$/cancel"}),
            (std::vector<std::string>{
                "\xE2\x86\x92 {\"jsonrpc\":\"2.0\",\"method\":\"$/cancel\",\"params\":{\"id\":" + requestId + "}}"}));
  std::lock_guard guard(cancelled.mutex);
  EXPECT_EQ(cancelled.completions, 0);
}

TEST_F(PluginQueryTest, FileResultsAreCheckedAndFilteredWhileAnswersGoUnderAFilter) {
  const std::string docs = folder_.folder("docs");
  for (const char* name : {"a.pdf", "b.txt"}) std::ofstream(docs + "/" + name) << "x";
  // The paths setting is one string split at "|". Two of its files exist and gone.pdf doesn't.
  const auto host = queryHost({{"count", "1"}, {"paths", docs + "/a.pdf|" + docs + "/b.txt|" + docs + "/gone.pdf"}}, "",
                              R"(,"access":{"read":[")" + docs + R"("]})");
  EXPECT_EQ(titlesOf(ask(*host, Routed{"kw", "x", "", false})),
            (std::vector<std::string>{docs + "/a.pdf ", docs + "/b.txt ", "answer://com.example.q/1 x 1"}));
  // The filter drops b.txt for its extension and the answer because it is no file.
  EXPECT_EQ(titlesOf(ask(*host, Routed{"kw", "x", "ext:pdf", false})), (std::vector<std::string>{docs + "/a.pdf "}));
  // The 4 are three paths and one answer; only the missing file is counted as not shown.
  EXPECT_TRUE(log_.contains(id + ": 1 of 4 results not shown (gone, outside its access, or excluded), like " + docs +
                            "/gone.pdf"));
}

// The filter words the host parses and matches, and the text it sends, are
// held to the bounds of a file search, refused with its words before the
// plug-in is asked.
TEST_F(PluginQueryTest, AQueryBeyondTheBoundsOfAFileSearchIsRefusedBeforeThePluginIsAsked) {
  const auto host = queryHost({{"count", "1"}});
  std::string pipes;
  while (pipes.size() < (4u << 20)) pipes += "a|";
  // Together with the loop this makes w0 to w32, which is 33 words, one more than the 32 allowed.
  std::string alternatives = "w0", terms = "*.w0";
  for (int n = 1; n < 33; ++n) {
    alternatives += "|w" + std::to_string(n);
    terms += " *.w" + std::to_string(n);
  }
  // The first filter breaks the limit on alternatives as well, yet the refusal names its length:
  // the size is checked before the words are counted.
  const struct {
    std::string text;
    std::string filter;
    std::string refusal;
  } cases[] = {
      {"x", pipes, "query too long: " + std::to_string(pipes.size()) + " bytes (at most 4096)"},
      {"x", terms, "too many terms in the query: 33 (at most 32)"},
      {"x", alternatives, "too many alternatives in the query: 33 (at most 32)"},
      {"x", "a/ b/ c/ d/ e/", "too many path terms in the query: 5 (at most 4)"},
      {std::string(4097, 'x'), "", "query too long: 4097 bytes (at most 4096)"},
  };
  for (const auto& c : cases) {
    const PluginQueryOutcome outcome = ask(*host, Routed{"kw", c.text, c.filter, false});
    ASSERT_TRUE(outcome.isFailure()) << c.refusal;
    EXPECT_EQ(outcome.error(), kit::RPCError::invalidParams(c.refusal));
  }
  // None of the five refused queries reached the plug-in.
  EXPECT_TRUE(sent({R"("method":"query")"}).empty());
  // Within them, the same words are asked and filter.
  EXPECT_EQ(titlesOf(ask(*host, Routed{"kw", std::string(4096, 'x'), "a/ b/ c/ d/ w0|w1", false})),
            std::vector<std::string>{});
  // A text of exactly 4096 bytes with four path terms is still sent. The result above is empty
  // because an answer is no file and the filter drops it.
  EXPECT_EQ(queriesSent(std::string(4096, 'x')), 1u);
}

TEST_F(PluginQueryTest, NoAnswerWithinTheTimeoutFailsWithoutACancel) {
  const auto host = queryHost({{"hold", "held"}}, R"(,"timeoutMs":200)");
  // The 200 ms limit of the manifest ends this long before the 20 seconds of wait(), and comparing
  // with timedOut() tells the host's error from the made-up one there.
  const PluginQueryOutcome outcome = ask(*host, "held");
  ASSERT_TRUE(outcome.isFailure());
  EXPECT_EQ(outcome.error(), kit::RPCError::timedOut());
  EXPECT_TRUE(sent({"$/cancel"}).empty());
}

}  // namespace
}  // namespace sorvenix::host::testing
