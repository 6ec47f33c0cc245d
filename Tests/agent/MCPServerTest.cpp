#include <boost/json.hpp>

#include <cstdlib>
#include <ctime>
#include <fstream>
#include <regex>
#include <sstream>

#include <gtest/gtest.h>

#include "AgentFixture.hpp"
#include "Platform/Dispatch/Semaphore.hpp"
#include "RPCLink.hpp"
#include "agent/MCPServer.hpp"

namespace sorvenix::agent {
namespace {

using testing::ask;
using testing::RPCLink;
using testing::ServiceFixture;
using testing::TempTree;

namespace json = boost::json;

// Each test gets a fresh pair of links from SetUp, so recorded requests, the timeout and the
// settings path don't carry over between tests.
struct MCP : ::testing::Test {
  // The agent side: handlers record what they were sent.
  std::mutex mutex;
  std::vector<std::pair<std::string, std::string>> agentRequests;  // method, params as JSON text
  // Guarded by mutex: a call's handler may still be running when the test
  // sets the next answer.
  std::function<void(const std::string& method, kit::Reply reply)> agentAnswer;
  std::unique_ptr<RPCLink> agent;
  // Its backend lambda captures the fixture and reads agent, backendFailure and backendCalls, so
  // the server has to go before any of them.
  std::unique_ptr<MCPServer> server;
  // When set, the backend throws this instead of handing out a connection.
  std::optional<kit::RPCError> backendFailure;  // guarded by mutex
  // Counts each time the server asks for its backend, failed attempts included, so a test can tell
  // whether a request was refused before that point.
  std::atomic<int> backendCalls{0};

  void SetUp() override { startAgent(); }
  // Ends the client, then the server, then the agent whose connection the server borrows. Leaving
  // this to member destruction would drop backendCalls and backendFailure before the server that
  // still refers to them. clientEnd is null when startServer stopped at its socketpair check.
  void TearDown() override {
    if (clientEnd) clientEnd->close();
    server.reset();
    agent.reset();
  }

  // A stand-in agent service that records requests and answers with agentAnswer.
  void startAgent() {
    // RPCLink runs this lambda before it starts either end, so the handlers are in place when the
    // first request arrives.
    agent = std::make_unique<RPCLink>([this](kit::RPCConnection& c) {
      for (auto method : {AgentProtocol::search, AgentProtocol::recent, AgentProtocol::text}) {
        c.onRequest(std::string(method), [this, method](auto, kit::Params params, kit::Reply reply) {
          std::function<void(const std::string&, kit::Reply)> answer;
          {
            std::lock_guard guard(mutex);
            // Missing params are recorded as "none", which isn't valid JSON, so they can't pass
            // for an empty object when a test parses the record.
            agentRequests.emplace_back(std::string(method), params ? json::serialize(*params) : "none");
            answer = agentAnswer;
          }
          // Called on a copy and without the lock: answerWith can replace agentAnswer meanwhile,
          // and an answer that takes long doesn't block sent().
          answer(std::string(method), reply);
        });
      }
    });
    // Set before the server starts, as calling an empty std::function would throw. The text answer
    // is marked truncated, which FailuresBecomeToolErrors relies on; the search answer is an empty
    // page with no note.
    answerWith([](const std::string& method, kit::Reply reply) {
      if (method == AgentProtocol::text) {
        reply.success(AgentTextResult{"abc", true});
      } else {
        reply.success(AgentSearchResult{0, 0, {}, std::nullopt});
      }
    });
    startServer([this] { return agent->client; });
  }

  void answerWith(std::function<void(const std::string& method, kit::Reply reply)> answer) {
    std::lock_guard guard(mutex);
    agentAnswer = std::move(answer);
  }
  void failBackendWith(kit::RPCError error) {
    std::lock_guard guard(mutex);
    backendFailure = std::move(error);
  }

  // Joins a new server and client by a socket pair. A failed ASSERT leaves only this function,
  // with clientEnd and server still unset.
  void startServer(MCPServer::Backend backend) {
    int fds[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
    // A connection takes one descriptor to read and one to write. A socket does both, so the
    // second is a duplicate, which keeps the two FileDescriptor objects from holding the same
    // number.
    auto serverEnd =
        kit::RPCConnection::make(platform::files::FileDescriptor(fds[0]),
                                 platform::files::FileDescriptor(::fcntl(fds[0], F_DUPFD_CLOEXEC, 0)), "mcp");
    clientEnd =
        kit::RPCConnection::make(platform::files::FileDescriptor(fds[1]),
                                 platform::files::FileDescriptor(::fcntl(fds[1], F_DUPFD_CLOEXEC, 0)), "client");
    server = std::make_unique<MCPServer>(
        serverEnd, "9.9",
        [this, backend] {
          // Counted before the possible throw, so a failing backend counts as asked.
          ++backendCalls;
          std::optional<kit::RPCError> failure;
          {
            std::lock_guard guard(mutex);
            failure = backendFailure;
          }
          if (failure) throw *failure;
          return backend();
        },
        [] {});
    server->start();
    clientEnd->start();
  }

  // An empty string sends no params at all, which is a different request from "{}"; several tables
  // try both.
  kit::Outcome call(const std::string& method, const std::string& params) {
    return ask(*clientEnd, method, params.empty() ? kit::Params() : kit::Params(json::parse(params)));
  }
  // For requests that must succeed. An error is reported as a test failure and gives an empty
  // object, on which a later at() throws and ends the test.
  json::object result(const std::string& method, const std::string& params) {
    const kit::Outcome outcome = call(method, params);
    EXPECT_TRUE(outcome.isSuccess()) << (outcome.isSuccess() ? "" : outcome.error().description());
    return outcome.isSuccess() && outcome.result() ? outcome.result()->as_object() : json::object();
  }
  static std::string text(const json::object& toolResult) {
    return std::string(toolResult.at("content").as_array().at(0).as_object().at("text").as_string());
  }
  // Returns a copy, so the caller can inspect it without the lock while handlers go on recording.
  std::vector<std::pair<std::string, std::string>> sent() {
    std::lock_guard guard(mutex);
    return agentRequests;
  }

  std::shared_ptr<kit::RPCConnection> clientEnd;
};

TEST_F(MCP, InitializeVersions) {
  // Params and the version agreed on. A listed older version is echoed; a newer, non-string or
  // missing one gives 2025-11-25, and so do params that aren't an object. That holds for
  // 2026-07-28 too, although server/discover offers it. The second case shows that initialize goes
  // by its own protocolVersion and ignores the one in _meta, even one that ping would refuse.
  const std::pair<std::string, std::string> cases[] = {
      {R"({"protocolVersion":"2025-06-18"})", "2025-06-18"},
      {R"({"protocolVersion":"2024-11-05","_meta":{"io.modelcontextprotocol/protocolVersion":"1990-01-01"}})",
       "2024-11-05"},
      {R"({"protocolVersion":"2026-07-28"})", "2025-11-25"},
      {R"({"protocolVersion":"2030-01-01"})", "2025-11-25"},
      {R"({"protocolVersion":20250618})", "2025-11-25"},
      {"", "2025-11-25"},
      {"[]", "2025-11-25"},
  };
  for (const auto& [params, version] : cases) {
    SCOPED_TRACE(params);
    const json::object answer = result("initialize", params);
    EXPECT_EQ(answer.at("protocolVersion"), json::value(version));
    EXPECT_EQ(answer.at("capabilities"), json::parse(R"({"tools":{}})"));
    EXPECT_EQ(answer.at("serverInfo"), json::parse(R"({"name":"sorvenix","title":"Sorvenix","version":"9.9"})"));
    EXPECT_EQ(answer.at("instructions").as_string(), MCPServer::instructions());
  }
  const json::object discovery =
      result("server/discover", R"({"_meta":{"io.modelcontextprotocol/protocolVersion":"2026-07-28"}})");
  EXPECT_EQ(discovery.at("supportedVersions"),
            json::parse(R"(["2026-07-28","2025-11-25","2025-06-18","2025-03-26","2024-11-05"])"));
  EXPECT_EQ(
      discovery.at("_meta"),
      json::parse(R"({"io.modelcontextprotocol/serverInfo":{"name":"sorvenix","title":"Sorvenix","version":"9.9"}})"));
  // 3600000 ms is one hour.
  EXPECT_EQ(discovery.at("ttlMs"), json::value(3600000));
  EXPECT_EQ(discovery.at("cacheScope"), json::value("public"));
  EXPECT_EQ(discovery.at("resultType"), json::value("complete"));
}

TEST_F(MCP, VersionCheckOnPing) {
  // Only a version given as a string and not in the supported list is refused. A number, a _meta
  // that isn't an object, or no version at all passes as if the client had named none.
  const std::pair<std::string, bool> cases[] = {
      {R"({"_meta":{"io.modelcontextprotocol/protocolVersion":"2099-01-01"}})", false},
      {R"({"_meta":{"io.modelcontextprotocol/protocolVersion":"2026-07-28"}})", true},
      {R"({"_meta":{"io.modelcontextprotocol/protocolVersion":"2024-11-05"}})", true},
      {R"({"_meta":{"io.modelcontextprotocol/protocolVersion":20990101}})", true},
      {R"({"_meta":"2099-01-01"})", true},
      {R"({})", true},
      {"", true},
  };
  for (const auto& [params, passes] : cases) {
    SCOPED_TRACE(params);
    const kit::Outcome outcome = call("ping", params);
    if (passes) {
      ASSERT_TRUE(outcome.isSuccess());
      EXPECT_EQ(*outcome.result(), json::object());
    } else {
      ASSERT_FALSE(outcome.isSuccess());
      EXPECT_EQ(outcome.error().code(), -32022);
      EXPECT_EQ(outcome.error().message(), "Unsupported protocol version");
      // Its data ("requested", "supported") is read by the SDK clients' test.
    }
  }
  // The same check guards the tools.
  EXPECT_EQ(call("tools/call", R"({"name":"recent_files","_meta":{"io.modelcontextprotocol/protocolVersion":"x"}})")
                .error()
                .code(),
            -32022);
  // Zero even after the tools/call above: the version is checked before the backend is asked.
  EXPECT_EQ(backendCalls, 0);
}

// A call that names no known tool is a protocol error, not a tool result with isError, and never
// reaches the backend. By JSON-RPC, -32602 is invalid params and -32601 an unknown method.
TEST_F(MCP, ProtocolFaults) {
  const kit::Outcome unknown = call("tools/call", R"({"name":"rm_rf"})");
  EXPECT_EQ(unknown.error().code(), -32602);
  EXPECT_EQ(unknown.error().message(), "invalid params: unknown tool rm_rf");
  // A missing name reads as empty, which leaves the trailing space; a name of another type is
  // shown as its JSON, here 7.
  EXPECT_EQ(call("tools/call", "{}").error().message(), "invalid params: unknown tool ");
  EXPECT_EQ(call("tools/call", R"({"name":7})").error().message(), "invalid params: unknown tool 7");
  EXPECT_EQ(call("resources/list", "{}").error().code(), -32601);
  EXPECT_EQ(backendCalls, 0);
}

TEST_F(MCP, ToolListMatchesTheGoldenFile) {
  std::ifstream file(std::string(SORVENIX_SOURCE_DIR) + "/Tests/agent/fixtures/tools-list.json");
  std::stringstream golden;
  golden << file.rdbuf();
  // The cursor is ignored: the whole list comes back in one answer.
  const json::object list = result("tools/list", R"({"cursor":"x"})");
  // Comparing objects takes no account of member order, hence the serialized check that follows.
  // An unreadable golden file gives empty text, which json::parse rejects, so it can't pass
  // unnoticed.
  EXPECT_EQ(json::value(list), json::parse(golden.str()));
  // Members leave in key order.
  EXPECT_EQ(json::serialize(list.at("tools").as_array().at(0).as_object().at("annotations")),
            R"({"openWorldHint":false,"readOnlyHint":true})");
}

// Every text of a JSON value, members and elements alike.
void collectTexts(const json::value& value, std::vector<std::string>& texts) {
  // Goes down through arrays and objects at any depth. Member names, numbers, booleans and nulls
  // are left out.
  if (value.is_string()) texts.emplace_back(value.as_string());
  if (value.is_array()) {
    for (const json::value& element : value.as_array()) collectTexts(element, texts);
  }
  if (value.is_object()) {
    for (const auto& member : value.as_object()) collectTexts(member.value(), texts);
  }
}

// What an agent reads about this system names only facilities, commands and
// formats that are here: an agent acts on these words.
TEST_F(MCP, AgentTextsNameOnlyWhatIsHere) {
  // The instructions go in first, since the last check reads them back with texts.front().
  std::vector<std::string> texts{std::string(result("initialize", "{}").at("instructions").as_string())};
  collectTexts(result("tools/list", "{}"), texts);
  answerWith([](const std::string&, kit::Reply reply) { reply.failure(AgentProtocol::accessOff()); });
  texts.push_back(text(result("tools/call", R"({"name":"recent_files"})")));
  // Keeps the search below from passing merely because few texts were collected.
  ASSERT_GT(texts.size(), 20u);

  // Patterns are case sensitive and mostly bound to whole words: "doc" is found in ".doc" but not
  // in "docx", and "Pages" doesn't catch the plain word "pages".
  const struct {
    const char* pattern;
    const char* why;
  } absent[] = {
      {R"(\bMac\b|macOS)", "the system runs on Linux"},
      {R"(\bmdfind\b|\bmdls\b)", "no such command here: find and locate are"},
      {R"(\bSpotlight\b|\bFinder\b|iCloud)", "no such facility here"},
      {R"(\bPages\b|\bKeynote\b|\bNumbers\b)", "no reader handles these formats"},
      {R"(\bdoc\b|\.rtfd\b|webarchive)", "no reader handles these formats"},
      {R"(Settings ›)", "the application has no settings screen here: its settings are files"},
  };
  for (const std::string& text : texts) {
    for (const auto& word : absent) {
      EXPECT_FALSE(std::regex_search(text, std::regex(word.pattern))) << word.why << ":\n" << text;
    }
  }
  // The facilities that are here are named instead.
  EXPECT_NE(texts.front().find("find/locate/ls -R"), std::string::npos) << texts.front();
}

TEST_F(MCP, ArgumentsAreReadFieldByField) {
  // Each case sets either error or request, never both.
  struct Case {
    std::string params;
    std::optional<std::string> error;    // the tool error, when no request is sent
    std::optional<std::string> request;  // the agent request's params
  };
  // A required string that is null or missing "is required", while another type "must be a
  // string"; arguments that aren't an object count as none. Optional numbers are more lenient:
  // "10", 2.5 and true are dropped without an error, as are unknown members. Valid ones pass
  // unchanged, so 9999 isn't capped here and "~" isn't expanded. max_chars goes out as maxChars.
  const Case cases[] = {
      {R"({"name":"search_files","arguments":{}})", "query is required", std::nullopt},
      {R"({"name":"search_files"})", "query is required", std::nullopt},
      {R"({"name":"search_files","arguments":{"query":null}})", "query is required", std::nullopt},
      {R"({"name":"search_files","arguments":{"query":5}})", "query must be a string", std::nullopt},
      {R"({"name":"search_files","arguments":{"query":["x"]}})", "query must be a string", std::nullopt},
      {R"({"name":"search_files","arguments":[1]})", "query is required", std::nullopt},
      {R"({"name":"search_files","arguments":{"query":"x","limit":"10"}})", std::nullopt, R"({"query":"x"})"},
      {R"({"name":"search_files","arguments":{"query":"x","limit":9999,"offset":2.5,"extra":1}})", std::nullopt,
       R"({"query":"x","limit":9999})"},
      {R"({"name":"recent_files"})", std::nullopt, "{}"},
      {R"({"name":"recent_files","arguments":{"days":3,"query":null,"limit":true}})", std::nullopt, R"({"days":3})"},
      {R"({"name":"file_text","arguments":{"max_chars":10}})", "path is required", std::nullopt},
      {R"({"name":"file_text","arguments":{"path":{"p":"/a"}}})", "path must be a string", std::nullopt},
      {R"({"name":"file_text","arguments":{"path":"~/a.pdf","max_chars":10}})", std::nullopt,
       R"({"path":"~/a.pdf","maxChars":10})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.params);
    {
      // Emptied for each case, so that one recorded request means this case sent it.
      std::lock_guard guard(mutex);
      agentRequests.clear();
    }
    const int callsBefore = backendCalls;
    const json::object answer = result("tools/call", c.params);
    EXPECT_EQ(backendCalls, callsBefore + 1);  // asked before the arguments are read
    EXPECT_EQ(answer.at("isError"), json::value(c.error.has_value()));
    if (c.error) {
      EXPECT_EQ(text(answer), *c.error);
      EXPECT_TRUE(sent().empty());
    } else {
      ASSERT_EQ(sent().size(), 1u);
      // Compared as parsed JSON, so member order doesn't matter.
      EXPECT_EQ(json::parse(sent()[0].second), json::parse(*c.request));
    }
  }
}

TEST_F(MCP, FailuresBecomeToolErrors) {
  // A truncated text: the note in the text only.
  json::object answer = result("tools/call", R"({"name":"file_text","arguments":{"path":"/a"}})");
  // The default answer is "abc" marked truncated; structuredContent keeps it without the note.
  EXPECT_EQ(text(answer), "abc\n\n[cut at max_chars; ask for more with a larger max_chars]");
  EXPECT_EQ(answer.at("structuredContent"), json::parse(R"({"text":"abc","truncated":true})"));
  EXPECT_EQ(answer.at("resultType"), json::value("complete"));

  answerWith([](const std::string&, kit::Reply reply) { reply.failure(AgentProtocol::accessOff()); });
  // One arguments object serves all three tools: it holds both query and path, so none stops at a
  // missing argument before the agent is asked.
  for (const char* tool : {"search_files", "recent_files", "file_text"}) {
    answer = result("tools/call", std::string(R"({"name":")") + tool + R"(","arguments":{"query":"q","path":"/p"}})");
    EXPECT_EQ(text(answer),
              "Sorvenix doesn't allow agents to search yet. Ask the user to set \"allowAIAgents\" to true in "
              "Sorvenix's settings file.");
    EXPECT_EQ(answer.at("isError"), json::value(true));
    EXPECT_FALSE(answer.contains("structuredContent"));
  }
  // Once a path is set, the same message also tells the user where the file is.
  server->settingsFile = "/home/ana/.config/com.dravimo.sorvenix.json";
  EXPECT_EQ(text(result("tools/call", R"({"name":"recent_files"})")),
            "Sorvenix doesn't allow agents to search yet. Ask the user to set \"allowAIAgents\" to true in "
            "Sorvenix's settings file (/home/ana/.config/com.dravimo.sorvenix.json).");
  answerWith([](const std::string&, kit::Reply reply) {
    reply.failure(kit::RPCError::invalidParams("query is empty"));
  });
  EXPECT_EQ(text(result("tools/call", R"({"name":"search_files","arguments":{"query":" "}})")),
            "invalid params: query is empty");
  // A string can't be read as a search result, so the tool reports it instead of failing the
  // request. rfind from position 0 tests only how the text begins.
  answerWith([](const std::string&, kit::Reply reply) { reply.success(std::string("not a result")); });
  EXPECT_EQ(text(result("tools/call", R"({"name":"recent_files"})")).rfind("invalid params: ", 0), 0u);

  // A silent agent: "timed out" after the server's limit.
  answerWith([](const std::string&, kit::Reply) {});
  // Stays in force for this server, but the last call below fails at the backend and never waits
  // for the agent.
  server->setTimeout(0.2);
  EXPECT_EQ(text(result("tools/call", R"({"name":"recent_files"})")), "timed out");

  failBackendWith(
      kit::RPCError(-32603, "Sorvenix isn't running and couldn't be started. Ask the user to start sorvenixd."));
  // The query is missing too, yet the backend's message wins because the backend is asked before
  // the arguments are read. The text carries the message without its code.
  answer = result("tools/call", R"({"name":"search_files","arguments":{}})");
  EXPECT_EQ(text(answer), "Sorvenix isn't running and couldn't be started. Ask the user to start sorvenixd.");
}

// describe prints times in the local zone, so the test sets UTC to get the same text on any
// machine.
TEST(MCPDescribe, Texts) {
  const char* oldTZ = std::getenv("TZ");
  ::setenv("TZ", "UTC", 1);
  ::tzset();
  const double march5 = 1709631660;  // 2024-03-05 09:41 UTC
  const double march1 = 1709313600;  // 2024-03-01 17:20 UTC
  struct Case {
    // Filled by position: total matches, offset of this page, its files, and an optional note that
    // is printed last.
    AgentSearchResult result;
    std::string text;
  };
  // The offset counts from 0 but the range shown from 1: offset 50 with two files gives 51–52, and
  // the next offset is 50 + 2 = 52. A page that holds every match shows neither range nor "More".
  // An empty page reads "No more matches" when the total is 120 and "No matches" when it is 0.
  const Case cases[] = {
      {{120,
        50,
        {AgentFile{"/a/report.pdf", "file", 1'200'000, march5}, AgentFile{"/a/Docs", "folder", std::nullopt, march1}}},
       "120 matches, showing 51\u201352:\n"
       "/a/report.pdf  (file, 1.2 MB, modified 2024-03-05 09:41)\n"
       "/a/Docs  (folder, modified 2024-03-01 17:20)\n"
       "More: offset 52."},
      {{120, 200, {}}, "No more matches (total 120)."},
      {{0, 0, {}, "A note."}, "No matches. A note."},
      {{1, 0, {AgentFile{"/x", "file", 0}}}, "1 match:\n/x  (file, Zero KB)"},
      {{3, 0, {AgentFile{"/1", "file"}, AgentFile{"/2", "folder"}, AgentFile{"/3", "app", 999}}, "N."},
       "3 matches:\n/1  (file)\n/2  (folder)\n/3  (app, 999 bytes)\nN."},
      {{2,
        0,
        {AgentFile{"/r", "file", 12'345, march1, march5},
         AgentFile{"item://n/1", "note", std::nullopt, std::nullopt, std::nullopt, "two\nwords", "Diary", "May"}}},
       "2 matches:\n/r  (file, 12 KB, opened 2024-03-05 09:41)\n“Diary” May  item://n/1  (note)\n    “two words”"},
      {{1, 0, {AgentFile{"answer:1", "file", std::nullopt, std::nullopt, std::nullopt, "", std::nullopt, "sub"}}},
       "1 match:\nanswer:1  (file)"},
  };
  // Sizes are decimal: 1,200,000 bytes read 1.2 MB, 12,345 read 12 KB, 999 stay in bytes and 0 is
  // "Zero KB". An opened time replaces the modified time, as for /r. A line break in a quoted text
  // becomes a space, an empty text adds no line, and "sub" isn't shown without a title before it.
  for (const Case& c : cases) EXPECT_EQ(MCPServer::describe(c.result, std::nullopt), c.text);
  // Restores the zone for later tests in this process. A TZ that was unset is removed, as an empty
  // one would mean UTC rather than the system's zone.
  if (oldTZ)
    ::setenv("TZ", oldTZ, 1);
  else
    ::unsetenv("TZ");
  ::tzset();
}

// The real service behind the tools: with access off and no token every
// tool gives the access-off text.
TEST(MCPWithService, AccessOffForEveryTool) {
  TempTree tree;
  tree.write("a.txt", "x");
  ServiceFixture fixture(tree);
  fixture.setPolicy(false);
  RPCLink agent([&](kit::RPCConnection& c) { fixture.service->serve(c); });
  // The server is never started: the test calls its handlers directly, so /dev/null at both ends
  // is enough for the connection its constructor takes.
  MCPServer server(
      kit::RPCConnection::make(platform::files::FileDescriptor(::open("/dev/null", O_RDONLY | O_CLOEXEC)),
                               platform::files::FileDescriptor(::open("/dev/null", O_WRONLY | O_CLOEXEC)), "mcp"),
      "1", [&] { return agent.client; }, [] {});
  for (auto [name, handler] : MCPServer::toolHandlers()) {
    SCOPED_TRACE(name);
    // Holds both query and path, so no handler can fail on a missing argument instead of on
    // access.
    const auto answer =
        server.call(handler, json::parse(R"({"arguments":{"query":"a","path":")" + tree / "a.txt" + "\"}}"));
    EXPECT_EQ(answer.at("isError"), json::value(true));
    EXPECT_NE(
        std::string(answer.at("content").as_array()[0].as_object().at("text").as_string()).find("\"allowAIAgents\" to true"),
        std::string::npos);
  }
  // The same service and link now answer, so the refusals above came from the policy and not from
  // the path or the connection.
  fixture.setPolicy(true);
  const auto answer =
      server.call(&MCPServer::fileText, json::parse(R"({"arguments":{"path":")" + tree / "a.txt" + "\"}}"));
  EXPECT_EQ(answer.at("structuredContent"), json::parse(R"({"text":"x","truncated":false})"));
}

}  // namespace
}  // namespace sorvenix::agent
