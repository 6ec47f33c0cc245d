// RPCConnection: one end of a JSON-RPC 2.0 conversation carried as
// newline-delimited JSON over two byte streams, one read (input) and one
// written (output). Both ends are equal: each sends requests and
// notifications and serves the other's. Every conversation between the
// system's processes, and the MCP conversation with outside agents, runs
// over it.
//
// Framing: every message is one compact JSON object followed by one line
// feed; strings are UTF-8 (ill-formed bytes go out as U+FFFD), "/" is not
// escaped, control characters are, so one line is one message. A line is a
// message only when it parses as a JSON object (strict JSON, nesting at most
// maxJSONDepth); any other line, and a line longer than maxLineBytes, is
// dropped and the connection goes on. Incoming "jsonrpc" keys are ignored.
//
// Message size: a message longer than maxMessageBytes (the peer's line
// limit, which the peer would drop unread) is not sent, and fails alone:
// such a request completes with RPCError::internalError("message too
// large: ..."), such an answer is replaced by that error as the answer to
// its request, and such a notification is dropped. The connection goes on.
//
// Classification of an incoming object: a string "method" with an "id" key
// (whatever its value, null included) is a request; a string "method"
// without "id" a notification; anything else a response, which needs a
// numeric "id" naming a pending request. Request handlers get the id's
// integer part (a fraction cut toward zero; none for a string, null, or a
// number outside the int64 range); the answer echoes the id exactly as it
// came. A request without a handler is answered with
// RPCError::methodNotFound(method); a notification without one is dropped.
//
// Lifetime: made by make() and held by shared_ptr. The reader thread holds
// the connection until the input ends; a scheduled timeout until it fires;
// a Reply until it is dropped. Destroying the connection sends nothing.
//
// Threads:
//   - The reader thread ("sorvenix.rpc.read." + label; the OS name is cut to
//     15 bytes) reads, parses, traces "← " lines and schedules.
//   - The serial queue ("sorvenix.rpc." + label) runs every handler,
//     completion (response, timeout, closed) and onClose, one at a time, in
//     the order scheduled, which is the order the lines arrived. When the
//     queue is idle the reader thread holds it for all the lines of a read
//     (SerialQueue::Claim) and runs their handlers and completions itself,
//     as items of the queue, which saves a thread wake-up and the queue's
//     lock per message; reading then waits for them, as later items would
//     anyway, and items queued meanwhile by other threads run after them.
//     When the queue is busy, the handlers of a read go to it together, as
//     one item queued once the read is parsed (or at a response, whose
//     completion goes with them at once), which costs the queue's lock and
//     wake-up once per read instead of per message.
//     The reader looks handlers up in a copy of its own, refreshed after a
//     registration, so the lock is not taken per message either.
//   - request, notify, close, the registrations and Reply may be called from
//     any thread at any moment; they never block on the peer. Messages go
//     whole and in order to the connection's MessageWriter: requests and answers
//     are written before the call returns (when the peer takes them),
//     notifications moments later in one write with those that follow, so
//     a burst of notifications costs a system call per batch. A peer that
//     stops reading while more than maxQueuedBytes wait gets its connection
//     closed. The "→ " trace runs on the sending thread, so trace may be
//     called from several threads at once.
//   - A handler or completion that throws: a request is answered with the
//     error (RPCError::from), anything else is dropped.
//   - One lock guards the id counter, the pending table, both handler maps
//     and the closed flag; no callback is called while it is held.
//   - A blocking request wakes its caller straight from the completion,
//     without a lock for the two to hand over.
//
// Closing: close() (also called when the input ends) happens once: no
// message is taken any more, messages sent before are still written while
// the peer reads (at most flushTimeout without progress), the output is
// closed; every pending request fails with RPCError::closed() and then
// onClose runs, on the queue. The input is not closed: the reader goes on
// until the peer ends its output (requests still reach their handlers, but
// replies are dropped). A request sent after close fails with closed() on
// the queue, never inside request(), and still uses up its id.
#pragma once

#include <boost/json/value.hpp>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>

#include "Platform/Dispatch/SerialQueue.hpp"
#include "Platform/Files/FileDescriptor.hpp"
#include "plugin-kit/Codec.hpp"
#include "plugin-kit/MessageWriter.hpp"
#include "plugin-kit/Outcome.hpp"
#include "plugin-kit/RPCError.hpp"

namespace sorvenix::kit {

class RPCConnection;
struct IncomingMessage;

// The text of a message while it is built: the sending thread's buffer,
// reused from message to message, so sending allocates only when a message
// outgrows what the thread sent before. Taken for the object's life (a
// message built meanwhile on the same thread gets a buffer of its own).
class MessageBuffer {
 public:
  MessageBuffer();
  ~MessageBuffer();
  MessageBuffer(const MessageBuffer&) = delete;
  MessageBuffer& operator=(const MessageBuffer&) = delete;
  std::string& text() { return text_; }

 private:
  std::string text_;
};

// Params as they arrived: none when the message had no "params" key (a
// "params": null arrives as the JSON null value).
using Params = std::optional<boost::json::value>;

// Answers one incoming request. Copies answer the same request; the first
// call of any copy, on any thread, writes the response and every later call
// does nothing. Dropping every copy unanswered leaves the request
// unanswered.
class Reply {
 public:
  void operator()(const Outcome& outcome) const;

  // Success with result encoded as its record; a result that cannot be
  // encoded is answered as null.
  template <class T>
  void success(const T& result) const;

  void failure(const RPCError& error) const { (*this)(Outcome::failure(error)); }

  // True once any copy has answered.
  bool replied() const;

 private:
  friend class RPCConnection;
  struct State;
  explicit Reply(std::shared_ptr<State> state) : state_(std::move(state)) {}

  // Claims the one answer; false when it was given already.
  bool claim() const;
  // Appends {"jsonrpc":"2.0","id":<id> of the request; false when the id
  // cannot be written.
  bool appendHead(std::string& message) const;
  // Writes the answer, or the error of an answer too large for the peer.
  void write(std::string& message) const;

  std::shared_ptr<State> state_;
};

class RPCConnection : public std::enable_shared_from_this<RPCConnection> {
 public:
  // The line limit both ends of the system's connections keep unless told
  // otherwise, so that what one side sends the other reads. Parsing a line
  // takes memory of a bounded multiple of its length (below 20 times for
  // the worst shapes), so this bounds what one line can cost the reader.
  static constexpr std::size_t defaultLineBytes = 16u << 20;

  using Seconds = std::chrono::duration<double>;
  using RequestHandler = std::function<void(std::optional<std::int64_t> id, Params params, Reply reply)>;
  using NotificationHandler = std::function<void(Params params)>;
  using Completion = std::function<void(Outcome outcome)>;
  using BeforeSend = std::function<void(std::int64_t id)>;

  struct Options {
    // Longest incoming line kept; longer lines are skipped and dropped.
    std::size_t maxLineBytes = defaultLineBytes;
    // Longest message sent, line feed included: the peer's maxLineBytes.
    std::size_t maxMessageBytes = defaultLineBytes;
    // Most bytes waiting for a peer that does not read before the
    // connection is closed.
    std::size_t maxQueuedBytes = 64u << 20;
    // After close: how long a peer may take no byte before the rest of what
    // was sent is dropped.
    std::chrono::milliseconds flushTimeout{2000};
  };

  // Owns both descriptors (they may be the same socket through two
  // descriptors). Reads nothing and starts no thread. Makes sure the
  // process ignores SIGPIPE.
  static std::shared_ptr<RPCConnection> make(platform::files::FileDescriptor input,
                                             platform::files::FileDescriptor output, std::string label,
                                             Options options);
  static std::shared_ptr<RPCConnection> make(platform::files::FileDescriptor input,
                                             platform::files::FileDescriptor output, std::string label) {
    return make(std::move(input), std::move(output), std::move(label), Options());
  }
  ~RPCConnection();
  RPCConnection(const RPCConnection&) = delete;
  RPCConnection& operator=(const RPCConnection&) = delete;

  const std::string& label() const { return label_; }

  // The queue that runs handlers and completions (to order work behind
  // them).
  platform::SerialQueue& queue() { return queue_; }

  // Starts the reader thread. Call once, after registering the handlers:
  // a message that arrives before its handler is treated as one without.
  // Errors: throws std::system_error when no thread can be started.
  void start();

  // Registers the handler of a method, replacing an earlier one of the same
  // kind. Handlers stay for the life of the connection.
  void onRequest(std::string method, RequestHandler handler);
  void onNotification(std::string method, NotificationHandler handler);

  // Called once, on the queue, after the connection closed and every
  // completion failed. Read when needed; set it before start().
  void setOnClose(std::function<void()> onClose);
  // Sees every line written ("→ " + text, on the sending thread, also after
  // close) and every non-empty line read ("← " + text with ill-formed UTF-8
  // replaced, on the reader thread, also lines then dropped).
  void setTrace(std::function<void(std::string_view line)> trace);

  // Sends a request and returns its id at once; completion runs later on the
  // queue: with the response, with RPCError::timedOut() when timeout passes
  // first (nothing is sent to the peer; a late response is dropped), or with
  // RPCError::closed(). Without timeout the request waits for its response
  // or the close. params: any codable value (a record, NoParams,
  // boost::json::value, JSONValue); std::nullopt or an empty std::optional
  // sends no "params"; params that cannot be encoded are left out.
  template <class P>
  std::int64_t request(std::string_view method, const P& params, Completion completion,
                       std::optional<Seconds> timeout = std::nullopt) {
    return request(method, params, std::move(completion), timeout, BeforeSend());
  }

  // The same, calling beforeSend (when set) with the request's id on the
  // calling thread before the request is filed and its line written: the
  // caller can file what the peer's notifications about the request need
  // (they may arrive right after the line goes out), and completion cannot
  // run before beforeSend has returned. beforeSend runs also when the
  // connection is closed and nothing is written.
  template <class P>
  std::int64_t request(std::string_view method, const P& params, Completion completion, std::optional<Seconds> timeout,
                       const BeforeSend& beforeSend);

  // Sends a request and waits for its outcome, decoded as Result.
  // Errors: throws the failure's RPCError (timedOut, closed, the peer's
  // error, or invalidParams for a result that does not decode).
  // Requires: not called on this connection's queue (its completion runs
  // there, so it would wait forever; the process stops with a message).
  template <class Result, class P>
  Result request(std::string_view method, const P& params, std::optional<Seconds> timeout = std::nullopt);

  // Sends a notification; never fails (after close it is traced and dropped).
  template <class P>
  void notify(std::string_view method, const P& params);

  // Ends the connection (see the top of this file); later calls do nothing.
  void close();

  // When a non-empty line was last read or a message last sent; the moment
  // of make() before either. For owners that close connections left idle.
  std::chrono::steady_clock::time_point lastActivity() const {
    return std::chrono::steady_clock::time_point(
        std::chrono::steady_clock::duration(lastActivity_.load(std::memory_order_relaxed)));
  }

 private:
  friend class Reply;
  struct PendingRequest {
    Completion completion;
    platform::TimerToken timeout;
  };
  struct StringHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>()(s); }
  };

  RPCConnection(platform::files::FileDescriptor input, platform::files::FileDescriptor output, std::string label,
                Options options);

  // Request steps around the encoding of params: takes the id (and files
  // the completion unless closed); returns the id and whether to send.
  std::pair<std::int64_t, bool> beginRequest(Completion& completion, const BeforeSend& beforeSend);
  void finishRequest(std::int64_t id, std::string& message, std::optional<Seconds> timeout);
  // Appends {"jsonrpc":"2.0"[,"id":N],"method":"..."
  static void appendHead(std::string& message, std::optional<std::int64_t> id, std::string_view method);
  template <class P>
  static void appendParams(std::string& message, const P& params);

  // Traces and queues one message (given without its line feed, which is
  // appended to it); closes the connection when the outbox overflows.
  // Returns false, writing and tracing nothing, for a message longer than
  // the peer reads.
  bool writeMessage(std::string& message, MessageWriter::Timing timing);
  RPCError tooLarge(std::size_t messageBytes) const;
  void traceLine(std::string_view arrow, std::string_view text);

  class HandlerCache;
  class Delivery;
  void readLoop();
  void handleMessage(IncomingMessage& message, HandlerCache& handlers, Delivery& delivery);
  void handleRequest(std::string_view method, IncomingMessage& message, HandlerCache& handlers, Delivery& delivery);
  void handleResponse(IncomingMessage& message, Delivery& delivery);

  static void requireNotOn(platform::SerialQueue& queue);

  // The caller's side of a blocking request. Shared with the completion,
  // which may therefore wake it without a lock: neither side can outlive
  // the waiter while the other still touches it.
  struct Waiter {
    static constexpr std::chrono::microseconds watchBeforeSleeping{50};
    std::atomic<int> done{0};
    std::optional<Outcome> outcome;  // written before done is set
    void wait();
  };

  const std::string label_;
  const Options options_;
  platform::SerialQueue queue_;
  std::unique_ptr<MessageWriter> outbox_;
  platform::files::FileDescriptor input_;  // read only by the reader thread

  std::atomic<bool> tracing_{false};
  // steady_clock ticks; see lastActivity().
  std::atomic<std::chrono::steady_clock::rep> lastActivity_{std::chrono::steady_clock::now().time_since_epoch().count()};
  void noteActivity() {
    lastActivity_.store(std::chrono::steady_clock::now().time_since_epoch().count(), std::memory_order_relaxed);
  }

  std::mutex mutex_;
  // Guarded by mutex_:
  std::int64_t nextId_ = 1;
  std::unordered_map<std::int64_t, PendingRequest> pending_;
  std::atomic<std::uint64_t> handlersVersion_{0};  // counts registrations; changed under mutex_
  std::unordered_map<std::string, std::shared_ptr<const RequestHandler>, StringHash, std::equal_to<>> requestHandlers_;
  std::unordered_map<std::string, std::shared_ptr<const NotificationHandler>, StringHash, std::equal_to<>>
      notificationHandlers_;
  bool closed_ = false;
  bool started_ = false;
  std::shared_ptr<const std::function<void()>> onClose_;
  std::shared_ptr<const std::function<void(std::string_view)>> trace_;
};

// ---- Templates.

struct Reply::State {
  std::shared_ptr<RPCConnection> connection;
  boost::json::value id;  // as received
  std::atomic<bool> used{false};
};

template <class T>
void Reply::success(const T& result) const {
  if (!claim()) return;
  MessageBuffer buffer;
  std::string& message = buffer.text();
  if (!appendHead(message)) return;
  message += ",\"result\":";
  const std::size_t mark = message.size();
  if (!encodeInto(result, message)) {
    message.resize(mark);
    message += "null";
  }
  message.push_back('}');
  write(message);
}

template <class P>
void RPCConnection::appendParams(std::string& message, const P& params) {
  if constexpr (std::is_same_v<P, std::nullopt_t>) {
    return;
  } else if constexpr (codec_detail::IsOptional<P>::value) {
    if (params) appendParams(message, *params);
  } else {
    const std::size_t mark = message.size();
    message += ",\"params\":";
    if (!encodeInto(params, message)) message.resize(mark);
  }
}

template <class P>
std::int64_t RPCConnection::request(std::string_view method, const P& params, Completion completion,
                                    std::optional<Seconds> timeout, const BeforeSend& beforeSend) {
  const auto [id, send] = beginRequest(completion, beforeSend);
  if (!send) return id;
  MessageBuffer buffer;
  std::string& message = buffer.text();
  appendHead(message, id, method);
  appendParams(message, params);
  message.push_back('}');
  finishRequest(id, message, timeout);
  return id;
}

template <class Result, class P>
Result RPCConnection::request(std::string_view method, const P& params, std::optional<Seconds> timeout) {
  requireNotOn(queue_);
  auto waiter = std::make_shared<Waiter>();
  request(
      method, params,
      [waiter](Outcome outcome) {
        waiter->outcome.emplace(std::move(outcome));
        waiter->done.store(1, std::memory_order_release);
        waiter->done.notify_one();
      },
      timeout);
  waiter->wait();
  return waiter->outcome->template value<Result>();
}

template <class P>
void RPCConnection::notify(std::string_view method, const P& params) {
  MessageBuffer buffer;
  std::string& message = buffer.text();
  appendHead(message, std::nullopt, method);
  appendParams(message, params);
  message.push_back('}');
  writeMessage(message, MessageWriter::Timing::batched);
}

}  // namespace sorvenix::kit
