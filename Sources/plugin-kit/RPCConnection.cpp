#include "plugin-kit/RPCConnection.hpp"

#include <sched.h>

#include <boost/json/object.hpp>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <utility>
#include <vector>

#include "Platform/Dispatch/BlockingScope.hpp"
#include "Platform/Dispatch/RuntimeThread.hpp"
#include "Platform/Dispatch/SignalWaiter.hpp"
#include "Platform/Json/JsonWriter.hpp"
#include "Platform/Text/Text.hpp"
#include "plugin-kit/IncomingMessage.hpp"
#include "plugin-kit/Json.hpp"
#include "plugin-kit/ReadLines.hpp"

namespace sorvenix::kit {
namespace {

namespace json = platform::json;

// The integer part of a JSON number (cut toward zero); none for other kinds
// and for numbers outside the int64 range, which no cast may touch.
std::optional<std::int64_t> integerPart(const boost::json::value& value) {
  switch (value.kind()) {
    case boost::json::kind::int64:
      return value.get_int64();
    case boost::json::kind::uint64:
      return std::nullopt;  // Boost uses uint64 only beyond int64
    case boost::json::kind::double_: {
      const double d = std::trunc(value.get_double());
      if (!(d >= -9223372036854775808.0 && d < 9223372036854775808.0)) return std::nullopt;
      return static_cast<std::int64_t>(d);
    }
    default:
      return std::nullopt;
  }
}

// Far beyond any timeout anybody means, and still inside the clock's range.
constexpr double longestTimeoutSeconds = 100.0 * 365 * 24 * 3600;

std::chrono::steady_clock::duration timerDelay(RPCConnection::Seconds timeout) {
  const double seconds = std::isnan(timeout.count()) ? 0.0 : std::clamp(timeout.count(), 0.0, longestTimeoutSeconds);
  return std::chrono::duration_cast<std::chrono::steady_clock::duration>(RPCConnection::Seconds(seconds));
}

// Buffers kept per thread up to this size; a rare big message does not
// stay with its thread.
constexpr std::size_t keptBufferBytes = 64u << 10;

thread_local std::string threadMessageBuffer;

// ,"error":{"code":...,"message":"..."[,"data":...]}
void appendError(std::string& message, const RPCError& error) {
  message += ",\"error\":{\"code\":";
  json::writeInteger(error.code(), message);
  message += ",\"message\":";
  json::writeString(error.message(), message, json::wireOptions);
  if (error.data()) {
    if (const auto data = parseJSON(*error.data())) {
      const std::size_t mark = message.size();
      message += ",\"data\":";
      if (!json::writeCompact(*data, message, json::wireOptions)) message.resize(mark);
    }
  }
  message.push_back('}');
}

}  // namespace

// ---- MessageBuffer.

MessageBuffer::MessageBuffer() : text_(std::move(threadMessageBuffer)) { text_.clear(); }

MessageBuffer::~MessageBuffer() {
  if (text_.capacity() <= keptBufferBytes) threadMessageBuffer = std::move(text_);
}

// ---- Reply.

bool Reply::claim() const { return !state_->used.exchange(true); }

bool Reply::replied() const { return state_->used.load(); }

bool Reply::appendHead(std::string& message) const {
  message += "{\"jsonrpc\":\"2.0\",\"id\":";
  return json::writeCompact(state_->id, message, json::wireOptions);
}

void Reply::write(std::string& message) const {
  RPCConnection& connection = *state_->connection;
  const std::size_t size = message.size() + 1;
  if (connection.writeMessage(message, MessageWriter::Timing::now)) return;
  message.clear();
  appendHead(message);
  appendError(message, connection.tooLarge(size));
  message.push_back('}');
  connection.writeMessage(message, MessageWriter::Timing::now);
}

void Reply::operator()(const Outcome& outcome) const {
  if (!claim()) return;
  MessageBuffer buffer;
  std::string& message = buffer.text();
  if (!appendHead(message)) return;
  if (outcome.isSuccess()) {
    message += ",\"result\":";
    const std::size_t mark = message.size();
    const auto& result = outcome.result();
    if (!result || !json::writeCompact(*result, message, json::wireOptions)) {
      message.resize(mark);
      message += "null";
    }
  } else {
    appendError(message, outcome.error());
  }
  message.push_back('}');
  write(message);
}

// ---- Construction.

std::shared_ptr<RPCConnection> RPCConnection::make(platform::files::FileDescriptor input,
                                                   platform::files::FileDescriptor output, std::string label,
                                                   Options options) {
  // Every program ignores SIGPIPE already; a connection makes sure, since a
  // write to a departed peer must fail, never end the program.
  platform::ignoreSigpipe();
  return std::shared_ptr<RPCConnection>(
      new RPCConnection(std::move(input), std::move(output), std::move(label), options));
}

RPCConnection::RPCConnection(platform::files::FileDescriptor input, platform::files::FileDescriptor output,
                             std::string label, Options options)
    : label_(std::move(label)),
      options_(options),
      queue_("sorvenix.rpc." + label_),
      outbox_(std::make_unique<MessageWriter>(std::move(output),
                                              MessageWriter::Limits{options.maxQueuedBytes, options.flushTimeout})),
      input_(std::move(input)) {}

RPCConnection::~RPCConnection() {
  // Pending timers hold the connection, so none is left; cancelling is for
  // completeness when the map is not empty because nothing ever closed it.
  for (auto& [id, entry] : pending_) entry.timeout.cancel();
}

void RPCConnection::start() {
  {
    std::lock_guard lock(mutex_);
    if (started_) return;
    started_ = true;
  }
  std::thread reader =
      platform::startRuntimeThread("sorvenix.rpc.read." + label_, [self = shared_from_this()] { self->readLoop(); });
  reader.detach();
}

void RPCConnection::onRequest(std::string method, RequestHandler handler) {
  auto shared = std::make_shared<const RequestHandler>(std::move(handler));
  std::lock_guard lock(mutex_);
  requestHandlers_.insert_or_assign(std::move(method), std::move(shared));
  handlersVersion_.fetch_add(1, std::memory_order_release);
}

void RPCConnection::onNotification(std::string method, NotificationHandler handler) {
  auto shared = std::make_shared<const NotificationHandler>(std::move(handler));
  std::lock_guard lock(mutex_);
  notificationHandlers_.insert_or_assign(std::move(method), std::move(shared));
  handlersVersion_.fetch_add(1, std::memory_order_release);
}

void RPCConnection::setOnClose(std::function<void()> onClose) {
  auto shared = onClose ? std::make_shared<const std::function<void()>>(std::move(onClose)) : nullptr;
  std::lock_guard lock(mutex_);
  onClose_ = std::move(shared);
}

void RPCConnection::setTrace(std::function<void(std::string_view)> trace) {
  auto shared = trace ? std::make_shared<const std::function<void(std::string_view)>>(std::move(trace)) : nullptr;
  std::lock_guard lock(mutex_);
  tracing_ = shared != nullptr;
  trace_ = std::move(shared);
}

// ---- Sending.

void RPCConnection::appendHead(std::string& message, std::optional<std::int64_t> id, std::string_view method) {
  message += "{\"jsonrpc\":\"2.0\"";
  if (id) {
    message += ",\"id\":";
    json::writeInteger(*id, message);
  }
  message += ",\"method\":";
  json::writeString(method, message, json::wireOptions);
}

std::pair<std::int64_t, bool> RPCConnection::beginRequest(Completion& completion, const BeforeSend& beforeSend) {
  std::int64_t id;
  {
    std::lock_guard lock(mutex_);
    id = nextId_++;
    if (!beforeSend && !closed_) {
      pending_.emplace(id, PendingRequest{std::move(completion), {}});
      return {id, true};
    }
  }
  if (beforeSend) {
    // Outside the lock: the hook may do anything but wait for this
    // connection's queue. Nothing with this id exists yet, so no response
    // or close can reach the completion before the hook is done.
    beforeSend(id);
    std::lock_guard lock(mutex_);
    if (!closed_) {
      pending_.emplace(id, PendingRequest{std::move(completion), {}});
      return {id, true};
    }
  }
  queue_.async([completion = std::move(completion)] {
    try {
      completion(Outcome::failure(RPCError::closed()));
    } catch (...) {
    }
  });
  return {id, false};
}

void RPCConnection::finishRequest(std::int64_t id, std::string& message, std::optional<Seconds> timeout) {
  const std::size_t size = message.size() + 1;
  if (!writeMessage(message, MessageWriter::Timing::now)) {
    Completion completion;
    {
      std::lock_guard lock(mutex_);
      auto entry = pending_.find(id);
      if (entry == pending_.end()) return;  // closed meanwhile: failed there
      completion = std::move(entry->second.completion);
      pending_.erase(entry);
    }
    queue_.async([completion = std::move(completion), error = tooLarge(size)] {
      try {
        completion(Outcome::failure(error));
      } catch (...) {
      }
    });
    return;
  }
  if (!timeout) return;
  platform::TimerToken token = queue_.asyncAfter(timerDelay(*timeout), [self = shared_from_this(), id] {
    Completion completion;
    {
      std::lock_guard lock(self->mutex_);
      auto entry = self->pending_.find(id);
      if (entry == self->pending_.end()) return;
      completion = std::move(entry->second.completion);
      self->pending_.erase(entry);
    }
    try {
      completion(Outcome::failure(RPCError::timedOut()));
    } catch (...) {
    }
  });
  bool settled;
  {
    std::lock_guard lock(mutex_);
    auto entry = pending_.find(id);
    settled = entry == pending_.end();
    if (!settled) entry->second.timeout = token;
  }
  // Settled already (response or close): the timer has nothing left to do;
  // cancelling releases the connection it holds.
  if (settled) token.cancel();
}

void RPCConnection::traceLine(std::string_view arrow, std::string_view text) {
  std::shared_ptr<const std::function<void(std::string_view)>> trace;
  {
    std::lock_guard lock(mutex_);
    trace = trace_;
  }
  if (!trace) return;
  std::string line(arrow);
  line += text;
  (*trace)(line);
}

bool RPCConnection::writeMessage(std::string& message, MessageWriter::Timing timing) {
  if (message.size() >= options_.maxMessageBytes) return false;
  noteActivity();
  if (tracing_) traceLine("\xE2\x86\x92 ", message);
  message.push_back('\n');
  if (outbox_->send(message, timing) == MessageWriter::SendResult::overflowed) close();
  return true;
}

RPCError RPCConnection::tooLarge(std::size_t messageBytes) const {
  return RPCError::internalError("message too large: " + std::to_string(messageBytes) +
                                 " bytes, more than the peer reads in one line (" +
                                 std::to_string(options_.maxMessageBytes) + ")");
}

// ---- Closing.

void RPCConnection::close() {
  std::unordered_map<std::int64_t, PendingRequest> taken;
  {
    std::lock_guard lock(mutex_);
    if (closed_) return;
    closed_ = true;
    taken.swap(pending_);
  }
  auto completions = std::make_shared<std::vector<Completion>>();
  for (auto& [id, entry] : taken) {
    entry.timeout.cancel();
    completions->push_back(std::move(entry.completion));
  }
  queue_.async([completions] {
    for (auto& completion : *completions) {
      try {
        completion(Outcome::failure(RPCError::closed()));
      } catch (...) {
      }
    }
  });
  // onClose waits until what was sent before has gone out (or was given
  // up), so an owner that ends its process there loses no message.
  outbox_->close([self = shared_from_this()] {
    self->queue_.async([self] {
      std::shared_ptr<const std::function<void()>> onClose;
      {
        std::lock_guard lock(self->mutex_);
        onClose = self->onClose_;
      }
      if (!onClose) return;
      try {
        (*onClose)();
      } catch (...) {
      }
    });
  });
}

// ---- Reading.

// The reader's copy of the handler tables: looked up without the lock,
// refreshed when a registration changed them (handlersVersion_), and
// bounded, since a peer may name any number of unknown methods.
class RPCConnection::HandlerCache {
 public:
  static constexpr std::size_t maxEntries = 256;

  struct Handlers {
    std::shared_ptr<const RequestHandler> request;
    std::shared_ptr<const NotificationHandler> notification;
  };

  const Handlers& find(RPCConnection& connection, std::string_view method) {
    const std::uint64_t current = connection.handlersVersion_.load(std::memory_order_acquire);
    if (current != version_ || entries_.size() >= maxEntries) {
      entries_.clear();
      last_ = nullptr;
      version_ = current;
    }
    // Messages come in runs of one method: the last one found is tried first.
    if (last_ != nullptr && last_->first == method) return last_->second;
    if (auto found = entries_.find(method); found != entries_.end()) {
      last_ = &*found;
      return found->second;
    }
    Handlers handlers;
    {
      std::lock_guard lock(connection.mutex_);
      if (auto found = connection.requestHandlers_.find(method); found != connection.requestHandlers_.end()) {
        handlers.request = found->second;
      }
      if (auto found = connection.notificationHandlers_.find(method); found != connection.notificationHandlers_.end()) {
        handlers.notification = found->second;
      }
    }
    last_ = &*entries_.emplace(std::string(method), std::move(handlers)).first;
    return last_->second;
  }

 private:
  using Entries = std::unordered_map<std::string, Handlers, StringHash, std::equal_to<>>;
  std::uint64_t version_ = 0;
  Entries entries_;
  Entries::value_type* last_ = nullptr;  // in entries_
};

// Where the work of one read runs: on the reader thread, at once, while the
// reader holds the idle queue; else gathered and queued after the read as
// one item, so that a busy queue costs one lock and at most one wake-up per
// read instead of per message.
class RPCConnection::Delivery {
 public:
  explicit Delivery(platform::SerialQueue& queue) : queue_(queue), claim_(queue) {}
  Delivery(const Delivery&) = delete;
  Delivery& operator=(const Delivery&) = delete;

  // Runs work(*handler). Run here, it borrows the reader's cached handler,
  // which outlives the call; queued, it keeps a reference of its own.
  template <class Handler, class Work>
  void run(const std::shared_ptr<const Handler>& handler, Work&& work) {
    if (claim_.held()) {
      work(*handler);
      return;
    }
    queued_.emplace_back([handler, work = std::forward<Work>(work)]() mutable { work(*handler); });
  }

  template <class Work>
  void run(Work&& work) {
    if (claim_.held()) {
      work();
      return;
    }
    queued_.emplace_back(std::forward<Work>(work));
  }

  // As run(), but when queued it goes to the queue at once, behind what
  // the read gathered so far. A completion needs that: a close() on another
  // thread after its response was taken fails what is still pending and
  // then queues onClose, which must come after every completion.
  template <class Work>
  void runPromptly(Work&& work) {
    run(std::forward<Work>(work));
    finish();
  }

  // Queues what the read gathered. Each closure dies once it has run, as a
  // queue item would, so what it holds is not kept until the read's last.
  void finish() {
    if (queued_.empty()) return;
    queue_.async([items = std::exchange(queued_, {})]() mutable {
      for (auto& item : items) {
        item();
        item = nullptr;
      }
    });
  }

 private:
  platform::SerialQueue& queue_;
  const platform::SerialQueue::Claim claim_;
  std::vector<std::function<void()>> queued_;
};

void RPCConnection::readLoop() {
  MessageReader reader;
  HandlerCache handlers;
  readLines(
      input_.get(),
      [&](LineBatch lines) {
        Delivery delivery(queue_);
        bool active = false;
        for (const std::string_view line : lines) {
          if (line.empty()) continue;
          if (!active) noteActivity();
          active = true;
          if (tracing_) traceLine("\xE2\x86\x90 ", platform::text::repairUTF8(line));
          if (IncomingMessage* message = reader.read(line)) handleMessage(*message, handlers, delivery);
        }
        delivery.finish();
      },
      options_.maxLineBytes);
  input_.reset();
  close();
}

void RPCConnection::handleMessage(IncomingMessage& message, HandlerCache& handlers, Delivery& delivery) {
  if (message.method && message.method->is_string()) {
    handleRequest(message.method->get_string(), message, handlers, delivery);
  } else {
    handleResponse(message, delivery);
  }
}

void RPCConnection::handleRequest(std::string_view method, IncomingMessage& message, HandlerCache& handlers,
                                  Delivery& delivery) {
  const HandlerCache::Handlers& found = handlers.find(*this, method);
  if (!message.id) {
    if (!found.notification) return;
    delivery.run(found.notification, [params = std::move(message.params)](const NotificationHandler& handler) mutable {
      try {
        handler(std::move(params));
      } catch (...) {
      }
    });
    return;
  }

  auto state = std::make_shared<Reply::State>();
  state->connection = shared_from_this();
  state->id = std::move(*message.id);
  const std::optional<std::int64_t> integerId = integerPart(state->id);
  Reply reply(std::move(state));
  if (!found.request) {
    delivery.run([reply = std::move(reply), method = std::string(method)] {
      reply(Outcome::failure(RPCError::methodNotFound(method)));
    });
    return;
  }
  delivery.run(found.request, [integerId, params = std::move(message.params),
                               reply = std::move(reply)](const RequestHandler& handler) mutable {
    try {
      handler(integerId, std::move(params), reply);
    } catch (...) {
      reply(Outcome::failure(RPCError::fromCurrentException()));
    }
  });
}

void RPCConnection::handleResponse(IncomingMessage& message, Delivery& delivery) {
  if (!message.id) return;
  const std::optional<std::int64_t> id = integerPart(*message.id);
  if (!id) return;

  PendingRequest entry;
  {
    std::lock_guard lock(mutex_);
    auto found = pending_.find(*id);
    if (found == pending_.end()) return;
    entry = std::move(found->second);
    pending_.erase(found);
  }
  entry.timeout.cancel();

  std::optional<Outcome> outcome;
  if (message.error && message.error->is_object()) {
    const boost::json::object& fields = message.error->get_object();
    std::int64_t code = -32603;
    if (const boost::json::value* c = fields.if_contains("code"); c != nullptr) code = integerPart(*c).value_or(code);
    std::string text = "error";
    if (const boost::json::value* m = fields.if_contains("message"); m != nullptr && m->is_string()) {
      text.assign(m->get_string().data(), m->get_string().size());
    }
    outcome = Outcome::failure(RPCError(code, std::move(text)));
  } else if (message.result) {
    outcome = Outcome::success(std::move(*message.result));
  } else {
    outcome = Outcome::success();
  }
  delivery.runPromptly([completion = std::move(entry.completion), outcome = std::move(*outcome)]() mutable {
    try {
      completion(std::move(outcome));
    } catch (...) {
    }
  });
}

void RPCConnection::Waiter::wait() {
  // An answer often comes within tens of microseconds. Woken from sleep,
  // the caller's processor may itself have to wake first, which costs more
  // than the whole exchange, so the caller watches for the answer a while
  // before it sleeps, letting other threads of its processor run meanwhile
  // (the reader that completes it may be one).
  const auto watchUntil = std::chrono::steady_clock::now() + watchBeforeSleeping;
  do {
    for (int spin = 0; spin < 64; ++spin) {
      if (done.load(std::memory_order_acquire) != 0) return;
      __builtin_ia32_pause();
    }
    ::sched_yield();
  } while (std::chrono::steady_clock::now() < watchUntil);
  platform::blocking_detail::BlockingScope blocking;
  while (done.load(std::memory_order_acquire) == 0) done.wait(0, std::memory_order_acquire);
}

void RPCConnection::requireNotOn(platform::SerialQueue& queue) {
  if (!queue.isCurrent()) return;
  std::fprintf(stderr,
               "RPCConnection::request waits on queue %s from that queue: its completion runs there, so it would "
               "wait forever\n",
               queue.label().c_str());
  std::abort();
}

}  // namespace sorvenix::kit
