// HTTP::data against a loopback server started by the test
// (http/test-server.py).
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "Platform/Dispatch/Semaphore.hpp"
#include "Platform/Dispatch/SerialQueue.hpp"
#include "Platform/Process/Spawn.hpp"
#include "plugin-kit/helpers/HTTP.hpp"
#include "plugin-kit/tasks/Task.hpp"

namespace sorvenix::kit {
namespace {

// Runs the Python script as a child process and offers its address as base. The child's life hangs
// on the input pipe: it runs while the pipe is open and ends once it closes.
class LoopbackServer {
 public:
  LoopbackServer() {
    platform::SpawnOptions options;
    options.program = "/usr/bin/python3";
    options.arguments = {SORVENIX_SOURCE_DIR "/Tests/plugin-kit/http/test-server.py"};
    // Both pipes are needed: the output brings the port number, and the input keeps the server
    // running.
    options.input = options.output = platform::ChildStream::pipe;
    // The callback holds its own share of the semaphore, so signalling does not depend on this
    // object still existing.
    auto spawned = platform::spawn(options, exits_, [exited = exited_](int) { exited->signal(); });
    process_ = spawned.process;
    input_ = std::move(spawned.input);
    // The first output line is the port. Reading blocks until a newline or the end of the output,
    // so the constructor does not return before the server has reported or gone.
    std::string port;
    char c;
    while (::read(spawned.output.get(), &c, 1) == 1 && c != '\n') port.push_back(c);
    base = "http://127.0.0.1:" + port;
  }
  ~LoopbackServer() {
    input_.reset();  // the server ends with its input
    // Must come after the reset above; with the input still open the server would not end and this
    // would wait forever.
    exited_->wait();
  }
  std::string base;

 private:
  platform::SerialQueue exits_{"test.http.exits"};
  std::shared_ptr<platform::Semaphore> exited_ = std::make_shared<platform::Semaphore>();
  std::shared_ptr<platform::ProcessHandle> process_;
  platform::files::FileDescriptor input_;
};

// Started on first use and shared by the tests. It is never deleted, so the destructor does not
// run for it; the input pipe closes when the test process exits.
LoopbackServer& server() {
  static LoopbackServer* shared = new LoopbackServer();
  return *shared;
}

// The outcome as text: the body, "HTTP <n>", or "transport".
std::string outcome(const HTTPRequest& request) {
  // Other exceptions pass through and fail the calling test.
  try {
    return HTTP::data(request);
  } catch (const HTTPStatusError& error) {
    return error.description();
  } catch (const HTTPTransportError&) {
    return "transport";
  }
}

TEST(HTTP, OnlyA200AnswerGivesItsBody) {
  const std::string file = ::testing::TempDir() + "/kit-http-file.txt";
  // The temporary stream closes at the end of this statement, so the file is complete before it is
  // requested. Its URL must still give "HTTP 0" and not the contents, as there is no 200 status.
  std::ofstream(file) << "local";
  struct Case {
    std::string url, expected;
  };
  const std::string base = server().base;
  for (const Case& c : std::vector<Case>{
           {base + "/ok", "hello"},
           {base + "/empty", ""},
           {base + "/redirect", "hello"},
           {base + "/nocontent", "HTTP 204"},
           {base + "/missing", "HTTP 404"},
           {"file://" + file, "HTTP 0"},
           {base + "/to-ftp", "transport"},  // redirects lead to http and https only
           {"ftp://127.0.0.1/x", "transport"},
           {"gopher://127.0.0.1/x", "transport"},
           {"not a url", "transport"},
           {"http://127.0.0.1:1/", "transport"},  // refused
       }) {
    SCOPED_TRACE(c.url);
    EXPECT_EQ(outcome(HTTPRequest{c.url}), c.expected);
  }
  EXPECT_EQ(HTTPStatusError(404).description(), "HTTP 404");
}

TEST(HTTP, TheRequestGoesOutAsMade) {
  // The echo path answers with the method, the body and the X-Test value, in that order.
  HTTPRequest request{server().base + "/echo", "PUT", {{"X-Test", "yes"}}, "payload"};
  EXPECT_EQ(HTTP::data(request), "PUT payload yes");
  request.method = "POST";
  EXPECT_EQ(HTTP::data(request), "POST payload yes");

  // Nothing can smuggle a line of its own into the request.
  for (HTTPRequest split : {HTTPRequest{server().base + "/echo", "GET", {{"X-Test", "a\r\nX-Other: b"}}},
                            HTTPRequest{server().base + "/echo", "GET", {{"X-Test\n", "a"}}},
                            HTTPRequest{server().base + "/echo", "GET / HTTP/1.1\r\nHost: x\r\n\r\nGET"},
                            HTTPRequest{server().base + std::string("/echo\0/ok", 8)}}) {
    // The four requests carry line breaks in a header value, a header name and the method, and a
    // NUL in the path. The explicit length keeps the NUL in the string, where a plain literal
    // would end at /echo.
    EXPECT_EQ(outcome(split), "transport");
  }
}

TEST(HTTP, CancellingTheTaskEndsTheTransferPromptly) {
  platform::Semaphore started;
  auto transfer = startTask([&] {
    started.signal();
    return HTTP::data(HTTPRequest{server().base + "/slow"});
  });
  started.wait();
  // Gives the transfer time to get under way, so that the cancel meets a running request and not
  // one still to be sent.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  transfer.cancel();
  EXPECT_THROW(transfer.value(), CancellationError);
}

}  // namespace
}  // namespace sorvenix::kit
