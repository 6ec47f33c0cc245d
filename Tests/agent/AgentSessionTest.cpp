/*
 * Talks to the agent service over RPC connections and checks which requests it answers and with
 * which error codes it refuses the rest. The test class writes one file, builds one service on it
 * and hands out links. A link is a session with its own authorisation, while the policy, the
 * tokens and the log belong to the service that the links share, so a test can change these and
 * watch sessions that are already open. Where two requests must overlap, the tests use the
 * client's asynchronous request with a semaphore instead of ask.
 */
#include <boost/json.hpp>

#include <algorithm>
#include <cctype>

#include <gtest/gtest.h>

#include "AgentFixture.hpp"
#include "Platform/Dispatch/Semaphore.hpp"
#include "RPCLink.hpp"

namespace sorvenix::agent {
namespace {

using testing::ask;
using testing::RPCLink;
using testing::ServiceFixture;
using testing::TempTree;

// Gives 0 for success, so one EXPECT_EQ covers both outcomes and error() is not called on a
// success.
std::int64_t errorCode(const kit::Outcome& outcome) { return outcome.isSuccess() ? 0 : outcome.error().code(); }

struct Sessions : ::testing::Test {
  TempTree tree;
  std::shared_ptr<ServiceFixture> fixture;
  std::optional<std::string> seenClient;

  // The file is written before the service is built on the tree. An empty list stands in for the
  // recent files, so that request does not depend on what the machine has recorded.
  void SetUp() override {
    tree.write("Docs/a.txt", "alpha");
    fixture = std::make_shared<ServiceFixture>(tree);
    fixture->service->recentFiles = [](std::int64_t) { return std::vector<AgentService::RecentFile>{}; };
  }
  // Each call opens a new session, not yet authenticated, on the same service.
  RPCLink link() {
    return RPCLink([this](kit::RPCConnection& c) { fixture->service->serve(c); });
  }
  static kit::Params json(std::string_view text) { return boost::json::parse(text); }
};

TEST_F(Sessions, PolicyByAuthorisation) {
  const std::string token = fixture->service->grant(std::nullopt);
  // Valid params for each method, so that a refusal in the first check below can only come from
  // the policy.
  const std::pair<std::string_view, kit::Params> requests[] = {
      {AgentProtocol::search, json(R"({"query":"a.txt"})")},
      {AgentProtocol::recent, json("{}")},
      {AgentProtocol::text, json(R"({"path":")" + tree / "Docs/a.txt" + R"("})")},
      {AgentProtocol::status, json("[1,2]")},
  };
  for (const bool enabled : {true, false}) {
    for (const bool authorised : {false, true}) {
      SCOPED_TRACE(::testing::Message() << "enabled " << enabled << ", authorised " << authorised);
      fixture->setPolicy(enabled);
      // A new link for each round, since a session that has authenticated would carry its
      // authorisation into the next one.
      RPCLink session = link();
      if (authorised) {
        EXPECT_TRUE(ask(*session.client, AgentProtocol::auth, json(R"({"token":")" + token + R"("})")).isSuccess());
      }
      for (const auto& [method, params] : requests) {
        SCOPED_TRACE(method);
        const kit::Outcome outcome = ask(*session.client, method, params);
        // Either the policy or a token is enough; of the four combinations only "off and not
        // authorised" gives -32010.
        EXPECT_EQ(errorCode(outcome), enabled || authorised ? 0 : -32010);
        // Malformed params are not even looked at while access is off.
        const kit::Outcome malformed = ask(*session.client, method, json("[]"));
        // With access, a list in place of an object is invalid params (-32602), except for status,
        // which ignores its params.
        EXPECT_EQ(errorCode(malformed),
                  enabled || authorised ? (method == AgentProtocol::status ? 0 : -32602) : -32010);
      }
    }
  }
}

TEST_F(Sessions, StatusAcceptsAnyParams) {
  RPCLink session = link();
  for (const kit::Params& params : {kit::Params(), json("null"), json("{}"), json("[]"), json("7"), json("\"x\"")}) {
    const kit::Outcome outcome = ask(*session.client, AgentProtocol::status, params);
    ASSERT_TRUE(outcome.isSuccess());
    // The two entries are the folder Docs and the file a.txt in it.
    EXPECT_EQ(outcome.value<AgentStatus>().entries, 2);
  }
}

TEST_F(Sessions, AuthenticationAndRevocation) {
  fixture->setPolicy(false);
  // Two tokens for the same client have to differ, so that revoking one further down leaves the
  // other valid.
  const std::string mine = fixture->service->grant(std::string("com.x.one"));
  const std::string other = fixture->service->grant(std::string("com.x.one"));
  EXPECT_NE(mine, other);
  // An upper-case version 4 UUID: 8-4-4-4-12 hexadecimal digits, "4" and one of 8, 9, A, B where they go.
  ASSERT_EQ(mine.size(), 36u);
  // The dashes follow 8, 4, 4 and 4 digits, which puts them at 8, 13, 18 and 23, and the last 12
  // digits bring the length to 36.
  for (std::size_t i = 0; i < mine.size(); ++i) {
    if (i == 8 || i == 13 || i == 18 || i == 23) {
      EXPECT_EQ(mine[i], '-');
    } else {
      EXPECT_TRUE(std::isdigit(mine[i]) || (mine[i] >= 'A' && mine[i] <= 'F')) << mine;
    }
  }
  EXPECT_EQ(mine[14], '4');
  EXPECT_NE(std::string("89AB").find(mine[19]), std::string::npos) << mine;
  // Revoking an unknown token must do nothing: no exception, and the tokens granted above still
  // work below.
  fixture->service->revoke("never granted");

  RPCLink before = link();
  for (const kit::Params& bad :
       {kit::Params(), json("{}"), json(R"({"token":5})"), json(R"({"token":"nope"})"), json("[]")}) {
    // Missing, malformed and wrong tokens get the same code and message, so params of the wrong
    // shape are not reported as -32602 here.
    const kit::Outcome outcome = ask(*before.client, AgentProtocol::auth, bad);
    EXPECT_EQ(errorCode(outcome), -32003);
    EXPECT_EQ(outcome.error().message(), "denied: unknown session token");
  }
  EXPECT_EQ(errorCode(ask(*before.client, AgentProtocol::status, std::nullopt)), -32010);
  EXPECT_TRUE(ask(*before.client, AgentProtocol::auth, json(R"({"token":")" + mine + R"("})")).isSuccess());
  EXPECT_TRUE(ask(*before.client, AgentProtocol::status, std::nullopt).isSuccess());
  // A bad token later leaves the session as it was.
  EXPECT_EQ(errorCode(ask(*before.client, AgentProtocol::auth, json(R"({"token":"nope"})"))), -32003);
  EXPECT_TRUE(ask(*before.client, AgentProtocol::status, std::nullopt).isSuccess());

  fixture->service->revoke(mine);
  RPCLink after = link();
  EXPECT_EQ(errorCode(ask(*after.client, AgentProtocol::auth, json(R"({"token":")" + mine + R"("})"))), -32003);
  // This session never held a token, so it gets the -32010 of a policy that is off, unlike the
  // earlier session below, which gets -32003.
  EXPECT_EQ(errorCode(ask(*after.client, AgentProtocol::status, std::nullopt)), -32010);
  EXPECT_TRUE(ask(*after.client, AgentProtocol::auth, json(R"({"token":")" + other + R"("})")).isSuccess());
  // The session that authenticated before the revocation is refused from
  // then on, even where the policy lets unauthenticated sessions in, until
  // it authenticates with a token that stands.
  for (const bool enabled : {false, true}) {
    fixture->setPolicy(enabled);
    for (const std::string_view method : {AgentProtocol::status, AgentProtocol::search, AgentProtocol::text}) {
      // One object with both a query and a path serves all three methods, and the refusal comes
      // before either is used.
      const kit::Outcome refused = ask(*before.client, method, json(R"({"query":"a.txt","path":"/"})"));
      EXPECT_EQ(errorCode(refused), -32003) << method;
      EXPECT_EQ(refused.error().message(), "denied: the session's token was revoked") << method;
    }
  }
  fixture->setPolicy(false);
  EXPECT_TRUE(ask(*before.client, AgentProtocol::auth, json(R"({"token":")" + other + R"("})")).isSuccess());
  EXPECT_TRUE(ask(*before.client, AgentProtocol::status, std::nullopt).isSuccess());
}

TEST_F(Sessions, AnswersMayLeaveOutOfOrderAndFailuresMap) {
  // Shared with the callback, which keeps its own reference, so the semaphore lives as long as the
  // service may call it.
  auto release = std::make_shared<platform::Semaphore>();
  fixture->service->recentFiles = [release](std::int64_t) -> std::vector<AgentService::RecentFile> {
    release->wait();
    throw std::runtime_error("the record is on fire");
  };
  RPCLink session = link();
  platform::Semaphore slowDone;
  std::optional<kit::Outcome> slow;
  // Returns at once; the callback fills slow and then signals. It refers to local variables, so
  // the test must wait for slowDone before it ends.
  session.client->request(AgentProtocol::recent, kit::NoParams{}, [&](kit::Outcome o) {
    slow.emplace(std::move(o));
    slowDone.signal();
  });
  // The status request is answered while the recent files still wait.
  EXPECT_TRUE(ask(*session.client, AgentProtocol::status, std::nullopt).isSuccess());
  // The check above is an EXPECT, so this line is reached even if it fails; otherwise the waiting
  // request would never be let go.
  release->signal();
  slowDone.wait();
  ASSERT_FALSE(slow->isSuccess());
  // An ordinary exception becomes JSON-RPC's internal error, -32603, with the text of the
  // exception as its message.
  EXPECT_EQ(slow->error().code(), -32603);
  EXPECT_EQ(slow->error().message(), "the record is on fire");

  const kit::Outcome unknown = ask(*session.client, "agent.nothing", std::nullopt);
  EXPECT_EQ(errorCode(unknown), -32601);
  const kit::Outcome empty = ask(*session.client, AgentProtocol::search, json(R"({"query":" \n "})"));
  EXPECT_EQ(empty.error().message(), "invalid params: query is empty");
}

// A query beyond what one search may cost is refused with the bound it
// broke, logged shortened, and holds up no search of another connection.
TEST_F(Sessions, AQueryBeyondItsBoundsIsRefusedWhileOthersAreServed) {
  std::string alternatives;
  // Builds "w0|w1|…|w4999"; the first word gets no bar in front, so there are exactly 5000
  // alternatives.
  for (int n = 0; n < 5000; ++n) alternatives += (n ? "|" : "") + ("w" + std::to_string(n));
  RPCLink costly = link(), ordinary = link();
  platform::Semaphore refused;
  std::optional<kit::Outcome> outcome;
  // Sent without waiting, so the ordinary search below is asked while this one may still be in
  // progress.
  costly.client->request(AgentProtocol::search, AgentSearchParams{alternatives}, [&](kit::Outcome o) {
    outcome.emplace(std::move(o));
    refused.signal();
  });
  const kit::Outcome found = ask(*ordinary.client, AgentProtocol::search, json(R"({"query":"a.txt"})"));
  ASSERT_TRUE(found.isSuccess());
  EXPECT_EQ(found.value<AgentSearchResult>().total, 1);
  // The callback signals after it has stored the outcome, so it may be read from here on.
  refused.wait();
  EXPECT_EQ(errorCode(*outcome), -32602);
  EXPECT_EQ(outcome->error().message(), "invalid params: too many alternatives in the query: 5000 (at most 32)");

  const auto logged = fixture->log();
  // Searched for by its beginning, because the two connections may write their log lines in either
  // order.
  const auto line = std::find_if(logged.begin(), logged.end(),
                                 [](const std::string& l) { return l.starts_with("agent search \"w0|w1|"); });
  ASSERT_NE(line, logged.end());
  EXPECT_LT(line->size(), 300u) << *line;
  // The number is the size of the whole query, 23890 bytes of words and 4999 bars, 28889 in all,
  // although the line itself stays under 300.
  EXPECT_NE(line->find("… (" + std::to_string(alternatives.size()) + " bytes)\" ("), std::string::npos) << *line;
}

}  // namespace
}  // namespace sorvenix::agent
