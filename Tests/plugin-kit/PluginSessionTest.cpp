// A plug-in session driven by a scripted host: the defaults of a plug-in
// that only answers queries, the reply rules of the dispatch, cancellation
// and the order of notifications.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <stdexcept>

#include "Platform/Dispatch/Semaphore.hpp"
#include "ScriptedHost.hpp"
#include "plugin-kit/plugin/PluginText.hpp"
#include "plugin-kit/tasks/Task.hpp"

namespace sorvenix::kit {
namespace {

using testing::errorOf;
using testing::parsed;
using testing::resultOf;
using testing::ScriptedHost;

// Answers "<text>" with `count` files /r/1 ... /r/count.
class QueryOnly : public SorvenixPlugin {
 public:
  explicit QueryOnly(int count = 12, std::optional<double> cache = std::nullopt) : count_(count), cache_(cache) {}
  // Does not look at the limit, so a test can see the session itself cut the answer.
  std::vector<ResultItem> query(const std::string&, std::int64_t, SorvenixHost&) override {
    std::vector<ResultItem> items;
    for (int n = 1; n <= count_; ++n) items.push_back(ResultItem{.path = "/r/" + std::to_string(n)});
    return items;
  }
  std::optional<double> cacheSeconds() const override { return cache_; }

 private:
  int count_;
  std::optional<double> cache_;
};

// One session goes through the whole table, with ids counting up from 1, so each case also shows
// that the errors before it did not end the session.
TEST(PluginSession, PluginWithOnlyQueryGetsEveryDefault) {
  ScriptedHost host(std::make_shared<QueryOnly>(1));
  struct Case {
    std::string method, params;
    std::int64_t code;     // 0: success
    std::string expected;  // the result's JSON, or the error message
  };
  // Methods the plug-in does not implement answer with JSON-RPC's -32601. For actions and commands
  // the message names the action or command instead of the method. refresh and shutdown succeed
  // with null although the plug-in has no code for them.
  const std::vector<Case> cases = {
      {"initialize", R"({"protocol":1,"hostVersion":"1","settings":{}})", 0,
       R"({"protocol":1,"capabilities":["files.resync","power.changed"]})"},
      {"query", R"({"text":"x","limit":5})", 0, R"({"items":[{"path":"/r/1"}]})"},
      {"items.text", R"({"id":"i"})", -32601, "method not found: items.text"},
      {"items.open", R"({"id":"i"})", -32601, "method not found: items.open"},
      {"items.preview", R"({"id":"i"})", -32601, "method not found: items.preview"},
      {"action.run", R"({"action":"x","paths":[],"runId":4})", -32601, "method not found: action x"},
      {"command.run", R"({"id":"c"})", -32601, "method not found: command c"},
      {"refresh", R"({"reason":"user"})", 0, "null"},
      {"shutdown", "", 0, "null"},
  };
  std::int64_t id = 1;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.method);
    const auto reply = host.call(id++, c.method, c.params);
    // A success is the pair of 0 and an empty message, so one comparison covers both kinds of
    // case.
    EXPECT_EQ(errorOf(reply), std::make_pair(c.code, c.code ? c.expected : std::string()));
    if (c.code == 0) {
      EXPECT_EQ(resultOf(reply), parsed(c.expected));
    }
  }
}

// The value comes from the plug-in's cacheSeconds() and is added to an answer without items too.
TEST(PluginSession, CacheSecondsTravelsWithEveryAnswer) {
  ScriptedHost host(std::make_shared<QueryOnly>(0, 60.0));
  for (std::int64_t id : {1, 2}) {
    EXPECT_EQ(resultOf(host.call(id, "query", R"({"text":"a","limit":3})")),
              parsed(R"({"items":[],"cacheSeconds":60})"));
  }
}

TEST(PluginSession, QueryWithoutUsableIdOrParamsIsInvalid) {
  ScriptedHost host(std::make_shared<QueryOnly>());
  struct Case {
    std::string id, params;
  };
  // The ids are raw JSON, so null and the string "a" can be sent: JSON-RPC knows both, but a query
  // needs an integer. The last two cases send null params and no params at all.
  for (const Case& c : std::vector<Case>{{"null", R"({"text":"a","limit":1})"},
                                         {R"("a")", R"({"text":"a","limit":1})"},
                                         {"3", R"({"text":"a"})"},
                                         {"4", R"({"text":"a","limit":1.5})"},
                                         {"5", "null"},
                                         {"6", ""}}) {
    SCOPED_TRACE(c.id + " " + c.params);
    host.sendRaw(c.id, "query", c.params);
    // The message is the same whatever was wrong, and the reply carries the id just as it was
    // sent.
    EXPECT_EQ(errorOf(host.reply(c.id)), std::make_pair(std::int64_t{-32602}, std::string("invalid params: query")));
  }
  // The session goes on.
  EXPECT_EQ(errorOf(host.call(7, "query", R"({"text":"a","limit":1})")).first, 0);
}

TEST(PluginSession, AnswersAreCutToTheLimit) {
  ScriptedHost host(std::make_shared<QueryOnly>(12, 5.0));
  struct Case {
    std::int64_t limit;
    std::size_t expected;
  };
  std::int64_t id = 1;
  // The plug-in returns 12 items each time: a limit of 10 leaves 10, 50 leaves all 12, and both 0
  // and -3 leave none.
  for (const Case& c : std::vector<Case>{{10, 10}, {12, 12}, {50, 12}, {0, 0}, {-3, 0}}) {
    SCOPED_TRACE(c.limit);
    const auto result = resultOf(host.call(id++, "query", R"({"text":"a","limit":)" + std::to_string(c.limit) + "}"));
    const auto& items = result.at("items").as_array();
    // Stops the test here on a wrong count.
    ASSERT_EQ(items.size(), c.expected);
    for (std::size_t i = 0; i < items.size(); ++i)
      EXPECT_EQ(items[i].at("path"), boost::json::value("/r/" + std::to_string(i + 1)));
    // The cache time is sent even when the limit left no items.
    EXPECT_EQ(result.at("cacheSeconds"), boost::json::value(5));
  }
}

TEST(PluginSession, AutoReachesThePluginAsFalseWhenLeftOut) {
  struct SeesAuto : QueryOnly {
    // Replaces the variant that also gets the auto flag, so the inherited query() is not used. The
    // flag is put into the path, where the test can read it.
    QueryResult queryResultAuto(const std::string& text, std::int64_t, bool isAuto, SorvenixHost&) override {
      return QueryResult{{ResultItem{.path = text + (isAuto ? " auto" : " keyword")}}};
    }
  };
  ScriptedHost host(std::make_shared<SeesAuto>());
  EXPECT_EQ(resultOf(host.call(1, "query", R"({"text":"a","limit":1})")).at("items").at(0).at("path"), "a keyword");
  EXPECT_EQ(resultOf(host.call(2, "query", R"({"text":"a","limit":1,"auto":true})")).at("items").at(0).at("path"),
            "a auto");
}

TEST(PluginSession, FailuresAreMappedToTheirErrors) {
  // Throws something different for each text: an RPCError, a cancellation, a value that is no
  // exception class, and for anything else a std::runtime_error.
  struct Failing : QueryOnly {
    std::vector<ResultItem> query(const std::string& text, std::int64_t, SorvenixHost&) override {
      if (text == "rpc") throw RPCError::denied("no");
      if (text == "cancel") throw CancellationError();
      if (text == "odd") throw 42;
      throw std::runtime_error("the disk is on fire");
    }
  };
  ScriptedHost host(std::make_shared<Failing>());
  struct Case {
    std::string text;
    std::int64_t code;
    std::string message;
  };
  std::int64_t id = 1;
  // An RPCError keeps its own code and message, and a cancellation has a code of its own. Other
  // exceptions become -32603 with their what() text, and the thrown 42, which has none, becomes
  // "unknown error".
  for (const Case& c : std::vector<Case>{{"rpc", -32003, "denied: no"},
                                         {"cancel", -32800, "cancelled"},
                                         {"plain", -32603, "the disk is on fire"},
                                         {"odd", -32603, "unknown error"}}) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(errorOf(host.call(id++, "query", R"({"text":")" + c.text + R"(","limit":1})")),
              std::make_pair(c.code, c.message));
  }
}

// Waits in its query until released; looks for cancellation only when
// cooperative.
class Waiting : public QueryOnly {
 public:
  std::vector<ResultItem> query(const std::string& text, std::int64_t limit, SorvenixHost& host) override {
    // Tells the test that the query is running, so that a cancel sent afterwards finds it.
    started.signal();
    // An hour is far beyond what the test waits, so only the cancellation can end this sleep.
    if (text == "cooperative") sleep(std::chrono::hours(1));
    // A plain semaphore wait does not notice a cancellation; the query goes on until the test
    // signals.
    release.wait();
    return QueryOnly::query(text, limit, host);
  }
  platform::Semaphore started, release;
};

TEST(PluginSession, CancelEndsACooperativeQueryOnly) {
  auto plugin = std::make_shared<Waiting>();
  ScriptedHost host(plugin);
  host.send(1, "query", R"({"text":"cooperative","limit":1})");
  plugin->started.wait();
  host.notify("$/cancel", R"({"id":1})");
  EXPECT_EQ(errorOf(host.reply(1)), std::make_pair(std::int64_t{-32800}, std::string("cancelled")));

  host.send(2, "query", R"({"text":"stubborn","limit":1})");
  // started was used up by the first query, so this waits for the second one.
  plugin->started.wait();
  host.notify("$/cancel", R"({"id":2})");
  host.notify("$/cancel", R"({"id":99})");  // not running: ignored
  plugin->release.signal();
  // A cancelled query that finishes anyway is answered with its result, not with an error.
  EXPECT_EQ(resultOf(host.reply(2)), parsed(R"({"items":[{"path":"/r/1"}]})"));
  // Neither a second reply nor an answer to the cancel notifications follows.
  EXPECT_TRUE(host.quietFor(std::chrono::milliseconds(100)));
}

TEST(PluginSession, ActionsAreCancellableAndGetTheirRun) {
  struct Acting : QueryOnly {
    void runAction(const std::string& action, const std::vector<std::string>& paths,
                   const std::optional<std::string>& input, const std::shared_ptr<ActionRun>& run,
                   SorvenixHost&) override {
      // Sent before the sleep, so the notification also tells the test that the action is running
      // and can be cancelled. A missing input shows as "-".
      run->append(action + " " + paths.at(0) + " " + input.value_or("-"));
      if (action == "wait") sleep(std::chrono::hours(1));
    }
  };
  ScriptedHost host(std::make_shared<Acting>());
  // runAction returns nothing, so the result is null; its output goes to the panel under the run
  // id the host gave.
  EXPECT_EQ(resultOf(host.call(1, "action.run", R"({"action":"go","paths":["/p"],"runId":7})")), nullptr);
  EXPECT_EQ(host.nextNotification(),
            parsed(R"({"jsonrpc":"2.0","method":"panel.update","params":{"runId":7,"append":"go /p -"}})"));

  host.send(2, "action.run", R"({"action":"wait","paths":["/q"],"input":"in","runId":8})");
  EXPECT_EQ(host.nextNotification().at("params").at("append"), "wait /q in");
  host.notify("$/cancel", R"({"id":2})");
  EXPECT_EQ(errorOf(host.reply(2)).first, -32800);
  // The runId is missing here, which refuses the call before the action starts.
  EXPECT_EQ(errorOf(host.call(3, "action.run", R"({"action":"go","paths":[]})")),
            std::make_pair(std::int64_t{-32602}, std::string("invalid params: action.run")));
}

// Records the order of its calls; filesChanged waits until released.
class Recording : public QueryOnly {
 public:
  // Signals that it has begun and then holds up the notifications behind it until the test
  // releases it.
  void filesChanged(const std::vector<FileChange>& changes, SorvenixHost&) override {
    add("changed " + changes.at(0).path);
    entered.signal();
    release.wait();
  }
  void filesInitial(SorvenixHost&) override { add("initial"); }
  void filesResync(const std::string& reason, SorvenixHost&) override { add("resync '" + reason + "'"); }
  void settingsChanged(const StringMap& settings, SorvenixHost&) override { add("settings " + settings.at("k")); }
  // Logs the power state twice, from the argument and from the host object, to show that both are
  // the new one by then.
  void powerChanged(const PowerParams& power, SorvenixHost& host) override {
    add(std::string("power ") + (power.onBattery ? "battery" : "mains") +
        (host.power().onBattery ? " battery" : " mains"));
  }
  void refresh(const std::string& reason, SorvenixHost&) override { add("refresh " + reason); }
  // Hands out the log through a request, so reading it also shows that requests are answered while
  // filesChanged waits.
  std::string itemText(const std::string&, SorvenixHost&) override {
    std::lock_guard guard(lock);
    return log;
  }
  // The lock is needed because notifications and requests run at the same time and share the log.
  void add(const std::string& line) {
    std::lock_guard guard(lock);
    log += line + "\n";
  }
  std::mutex lock;
  std::string log;
  platform::Semaphore entered, release;
};

TEST(PluginSession, NotificationsRunInOrderWhileRequestsGoOn) {
  auto plugin = std::make_shared<Recording>();
  ScriptedHost host(plugin);
  host.notify("files.changed", R"({"changes":[{"path":"/a","change":"created"}]})");
  host.notify("settings.changed", R"({"settings":{"k":"v"}})");
  host.notify("power.changed", R"({"onBattery":true,"saveEnergy":false})");
  // Sent without params, which reaches the plug-in as an empty reason.
  host.notify("files.resync");
  host.notify("files.initial");
  host.notify("files.changed", R"({"changes":[{"path":"/b","change":"deleted"}]})");  // does not decode: dropped
  // filesChanged still waits: requests are answered meanwhile, and the
  // power state is already the new one.
  plugin->entered.wait();
  EXPECT_EQ(errorOf(host.call(1, "query", R"({"text":"a","limit":1})")).first, 0);
  host.call(2, "refresh");  // no params: the default reason
  // refresh is a request and overtakes the waiting notifications: its line stands directly after
  // the first change, while settings, power and the rest are still missing.
  EXPECT_EQ(host.call(3, "items.text", R"({"id":"x"})").at("result").at("text"), "changed /a\nrefresh schedule\n");
  // The host object takes the new power state when the message arrives, before powerChanged has
  // had its turn.
  EXPECT_TRUE(host.host().power().onBattery);
  // One signal is enough, because the second files.changed never reaches the plug-in; if it did,
  // filesChanged would wait again.
  plugin->release.signal();
  // Nothing reports that the notifications are done, so the log is asked for every 5 ms until
  // "initial", the last one expected, stands at its end. After id 400, about two seconds of
  // pauses, it is compared as it is, so that a failure shows the log.
  for (std::int64_t id = 4;; ++id) {
    const auto text = resultOf(host.call(id, "items.text", R"({"id":"x"})")).at("text");
    if (text.as_string().ends_with("initial\n") || id > 400) {
      EXPECT_EQ(text, "changed /a\nrefresh schedule\nsettings v\npower battery battery\nresync ''\ninitial\n");
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

TEST(PluginSession, ItemTextIsCutOnACharacterBoundary) {
  struct Case {
    std::optional<std::int64_t> maxBytes;
    std::string text;
    bool truncated;
  };
  const std::string ae = "a\xC3\xA9";  // a, e with acute accent
  // The text has three bytes, one for a and two for the accented letter. A limit of 3 keeps it
  // whole, 2 would split the letter and so cuts back to "a", and -1 acts like 0. The flag is true
  // when something was cut.
  for (const Case& c : std::vector<Case>{{std::nullopt, ae, false},
                                         {3, ae, false},
                                         {4, ae, false},
                                         {2, "a", true},
                                         {1, "a", true},
                                         {0, "", true},
                                         {-1, "", true}}) {
    SCOPED_TRACE(c.maxBytes.value_or(999));
    EXPECT_EQ(cutText(ae, c.maxBytes), std::make_pair(c.text, c.truncated));
  }
  // A U+FFFD of the text itself at the cut goes too.
  EXPECT_EQ(cutText("ab\xEF\xBF\xBD\xEF\xBF\xBDz", 8), std::make_pair(std::string("ab"), true));

  struct Texting : QueryOnly {
    // For the id "a" this gives three bytes, so a maxBytes of 2 falls inside the accented letter.
    std::string itemText(const std::string& id, SorvenixHost&) override { return id + "\xC3\xA9"; }
  };
  ScriptedHost host(std::make_shared<Texting>());
  EXPECT_EQ(resultOf(host.call(1, "items.text", R"({"id":"a","maxBytes":2})")),
            parsed(R"({"text":"a","truncated":true})"));
  EXPECT_EQ(resultOf(host.call(2, "items.text", R"({"id":"a"})")), parsed(R"({"text":"aé","truncated":false})"));
  // maxBytes may be left out, but the id may not.
  EXPECT_EQ(errorOf(host.call(3, "items.text", R"({"maxBytes":2})")).first, -32602);
}

TEST(PluginSession, PartialResultsNameTheirQueryOnly) {
  struct Partial : QueryOnly {
    std::vector<ResultItem> query(const std::string&, std::int64_t, SorvenixHost& host) override {
      // No query id is passed; the session has to find it from the query that is running.
      host.partialResults({ResultItem{.path = "/direct"}});
      // The child task belongs to the query, so its results carry the same id. value() waits for
      // the child, so its message is sent before the query is answered and host is still valid
      // when the child uses it.
      startTask([&host] { host.partialResults({ResultItem{.path = "/child"}}); }).value();
      return {};
    }
    // No query runs during a refresh, so there is no id to name and nothing is sent.
    void refresh(const std::string&, SorvenixHost& host) override { host.partialResults({ResultItem{.path = "/x"}}); }
  };
  ScriptedHost host(std::make_shared<Partial>());
  host.call(41, "query", R"({"text":"a","limit":1})");
  // call() keeps the notifications that came before the reply. The count is asserted first because
  // the next lines index into them.
  ASSERT_EQ(host.notifications.size(), 2u);
  EXPECT_EQ(host.notifications[0].at("params"), parsed(R"({"queryId":41,"items":[{"path":"/direct"}]})"));
  EXPECT_EQ(host.notifications[1].at("params"), parsed(R"({"queryId":41,"items":[{"path":"/child"}]})"));
  // Emptied so that what the query sent is not taken for something sent by the refresh.
  host.notifications.clear();
  host.call(42, "refresh", R"({"reason":"user"})");
  EXPECT_TRUE(host.quietFor(std::chrono::milliseconds(100)));
}

TEST(PluginSession, InitializeStoresWhatTheHostSaid) {
  struct Initializing : QueryOnly {
    void initialize(SorvenixHost& host, const StringMap& settings) override {
      calls++;
      // Fails before it reports a status, which lets the test look at what the session had stored
      // by then.
      if (settings.contains("fail")) throw RPCError::needsSetup("set me up");
      host.status({StatusItem{.label = L("Notes"), .value = L("%@ notes.", 2.5)}});
    }
    // Atomic because the session counts on its own threads while the test reads.
    std::atomic<int> calls{0};
  };
  auto plugin = std::make_shared<Initializing>();
  ScriptedHost host(plugin);
  EXPECT_EQ(host.host().language(), "en");
  // The settings are missing, so the params do not decode, and the plug-in's initialize is not
  // called at all.
  EXPECT_EQ(errorOf(host.call(1, "initialize", R"({"protocol":1,"hostVersion":"1"})")).first, -32602);
  EXPECT_EQ(plugin->calls, 0);

  // Without capabilities nothing is sent by status.
  EXPECT_EQ(errorOf(host.call(2, "initialize", R"({"protocol":1,"hostVersion":"1","settings":{}})")).first, 0);
  EXPECT_TRUE(host.host().hostCapabilities().empty());
  // The plug-in did call status, but the host had named no capabilities, so no message goes out.
  EXPECT_TRUE(host.quietFor(std::chrono::milliseconds(50)));

  host.call(3, "initialize",
            R"({"protocol":1,"hostVersion":"1","settings":{},"language":"de","capabilities":["panel"],)"
            R"("power":{"onBattery":true,"saveEnergy":true},"strings":{"Notes":"Notizen","%@ notes.":"%@ Notizen."}})");
  // With "panel" among the capabilities the status is sent. The host's strings turn "Notes" into
  // "Notizen" and "%@ notes." into "%@ Notizen.", and the language "de" writes 2.5 as "2,5".
  EXPECT_EQ(host.nextNotification().at("params"), parsed(R"({"items":[{"label":"Notizen","value":"2,5 Notizen."}]})"));
  EXPECT_EQ(host.host().language(), "de");
  EXPECT_TRUE(host.host().power().saveEnergy);

  // A failing initialize keeps what was stored.
  EXPECT_EQ(
      errorOf(host.call(4, "initialize", R"({"protocol":1,"hostVersion":"1","settings":{"fail":""},"language":"fr"})")),
      std::make_pair(std::int64_t{-32008}, std::string("set me up")));
  // The language is stored before the plug-in's initialize runs, so it is "fr" although the call
  // failed.
  EXPECT_EQ(host.host().language(), "fr");
  // The texts are shared by the whole test program, so English without translations is put back
  // for the tests that follow.
  PluginText::set({}, "en");
}

TEST(PluginSession, EndOfInputClosesTheSession) {
  ScriptedHost host(std::make_shared<QueryOnly>());
  host.call(1, "shutdown");
  // shutdown has been answered by now; the session then has to close when its input ends, within
  // the 20 seconds below.
  host.endInput();
  EXPECT_TRUE(host.closedWithin(std::chrono::seconds(20)));
}

}  // namespace
}  // namespace sorvenix::kit
