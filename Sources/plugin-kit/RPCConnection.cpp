#include "plugin-kit/RPCConnection.hpp"

#include <boost/json/object.hpp>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "Platform/Dispatch/RuntimeThread.hpp"
#include "Platform/Json/JsonReader.hpp"
#include "Platform/Dispatch/SignalWaiter.hpp"
#include "Platform/Json/JsonWriter.hpp"
#include "Platform/Text/Text.hpp"
#include "plugin-kit/Json.hpp"
#include "plugin-kit/ReadLines.hpp"

namespace sorvenix::kit {
namespace {

namespace json = platform::json;

// The integer part of a JSON number (cut toward zero); none for other kinds
// and for numbers outside the int64 range, which no cast may touch.
std::optional<std::int64_t> integerPart(const boost::json::value& value) {
  switch (value.kind()) {
    case boost::json::kind::int64: return value.get_int64();
    case boost::json::kind::uint64: return std::nullopt;  // Boost uses uint64 only beyond int64
    case boost::json::kind::double_: {
      const double d = std::trunc(value.get_double());
      if (!(d >= -9223372036854775808.0 && d < 9223372036854775808.0)) return std::nullopt;
      return static_cast<std::int64_t>(d);
    }
    default: return std::nullopt;
  }
}

// Far beyond any timeout anybody means, and still inside the clock's range.
constexpr double longestTimeoutSeconds = 100.0 * 365 * 24 * 3600;

std::chrono::steady_clock::duration timerDelay(RPCConnection::Seconds timeout) {
  const double seconds = std::isnan(timeout.count()) ? 0.0 : std::clamp(timeout.count(), 0.0, longestTimeoutSeconds);
  return std::chrono::duration_cast<std::chrono::steady_clock::duration>(RPCConnection::Seconds(seconds));
}

}  // namespace

// ---- Reply.

bool Reply::claim() const { return !state_->used.exchange(true); }

bool Reply::replied() const { return state_->used.load(); }

std::optional<std::string> Reply::head() const {
  std::string message = "{\"jsonrpc\":\"2.0\",\"id\":";
  if (!json::writeCompact(state_->id, message, json::wireOptions)) return std::nullopt;
  return message;
}

void Reply::write(std::string message) const { state_->connection->writeMessage(std::move(message)); }

void Reply::operator()(const Outcome& outcome) const {
  if (!claim()) return;
  auto message = head();
  if (!message) return;
  if (outcome.isSuccess()) {
    *message += ",\"result\":";
    const std::size_t mark = message->size();
    const auto& result = outcome.result();
    if (!result || !json::writeCompact(*result, *message, json::wireOptions)) {
      message->resize(mark);
      *message += "null";
    }
  } else {
    const RPCError& error = outcome.error();
    *message += ",\"error\":{\"code\":";
    json::writeInteger(error.code(), *message);
    *message += ",\"message\":";
    json::writeString(error.message(), *message, json::wireOptions);
    if (error.data()) {
      if (const auto data = parseJSON(*error.data())) {
        const std::size_t mark = message->size();
        *message += ",\"data\":";
        if (!json::writeCompact(*data, *message, json::wireOptions)) message->resize(mark);
      }
    }
    message->push_back('}');
  }
  message->push_back('}');
  write(std::move(*message));
}

// ---- Construction.

std::shared_ptr<RPCConnection> RPCConnection::make(platform::FileDescriptor input, platform::FileDescriptor output,
                                                   std::string label, Options options) {
  // Every program ignores SIGPIPE already; a connection makes sure, since a
  // write to a departed peer must fail, never end the program.
  platform::ignoreSigpipe();
  return std::shared_ptr<RPCConnection>(
      new RPCConnection(std::move(input), std::move(output), std::move(label), options));
}

RPCConnection::RPCConnection(platform::FileDescriptor input, platform::FileDescriptor output, std::string label,
                             Options options)
    : label_(std::move(label)),
      options_(options),
      queue_("sorvenix.rpc." + label_),
      outbox_(std::make_unique<Outbox>(std::move(output),
                                       Outbox::Limits{options.maxQueuedBytes, options.flushTimeout})),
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
  std::thread reader = platform::startRuntimeThread("sorvenix.rpc.read." + label_,
                                                    [self = shared_from_this()] { self->readLoop(); });
  reader.detach();
}

void RPCConnection::onRequest(std::string method, RequestHandler handler) {
  auto shared = std::make_shared<const RequestHandler>(std::move(handler));
  std::lock_guard lock(mutex_);
  requestHandlers_.insert_or_assign(std::move(method), std::move(shared));
}

void RPCConnection::onNotification(std::string method, NotificationHandler handler) {
  auto shared = std::make_shared<const NotificationHandler>(std::move(handler));
  std::lock_guard lock(mutex_);
  notificationHandlers_.insert_or_assign(std::move(method), std::move(shared));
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

std::string RPCConnection::messageHead(std::optional<std::int64_t> id, std::string_view method) {
  std::string message = "{\"jsonrpc\":\"2.0\"";
  if (id) {
    message += ",\"id\":";
    json::writeInteger(*id, message);
  }
  message += ",\"method\":";
  json::writeString(method, message, json::wireOptions);
  return message;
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

void RPCConnection::finishRequest(std::int64_t id, std::string message, std::optional<Seconds> timeout) {
  writeMessage(std::move(message));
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

void RPCConnection::writeMessage(std::string message) {
  if (tracing_) traceLine("\xE2\x86\x92 ", message);
  message.push_back('\n');
  if (outbox_->send(std::move(message)) == Outbox::SendResult::overflowed) close();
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

void RPCConnection::readLoop() {
  platform::json::JsonReader reader(maxJSONDepth);
  readLines(
      input_.get(),
      [&](LineBatch lines) {
        for (const std::string_view line : lines) {
          if (line.empty()) continue;
          if (tracing_) traceLine("\xE2\x86\x90 ", platform::text::repairUTF8(line));
          std::optional<boost::json::value> message = reader.read(line);
          if (!message) continue;
          handleMessage(std::move(*message));
        }
      },
      options_.maxLineBytes);
  input_.reset();
  close();
}

void RPCConnection::handleMessage(boost::json::value value) {
  boost::json::object* message = value.if_object();
  if (message == nullptr) return;
  const boost::json::value* method = message->if_contains("method");
  if (method != nullptr && method->is_string()) {
    handleRequest(std::string(method->get_string()), *message);
  } else {
    handleResponse(*message);
  }
}

void RPCConnection::handleRequest(std::string method, boost::json::object& message) {
  Params params;
  if (auto found = message.find("params"); found != message.end()) params = std::move(found->value());

  std::shared_ptr<const RequestHandler> requestHandler;
  std::shared_ptr<const NotificationHandler> notificationHandler;
  {
    std::lock_guard lock(mutex_);
    if (auto found = requestHandlers_.find(method); found != requestHandlers_.end()) requestHandler = found->second;
    if (auto found = notificationHandlers_.find(method); found != notificationHandlers_.end()) {
      notificationHandler = found->second;
    }
  }

  const boost::json::value* id = message.if_contains("id");
  if (id == nullptr) {
    if (!notificationHandler) return;
    queue_.runHereOrAsync([handler = std::move(notificationHandler), params = std::move(params)]() mutable {
      try {
        (*handler)(std::move(params));
      } catch (...) {
      }
    });
    return;
  }

  auto state = std::make_shared<Reply::State>();
  state->connection = shared_from_this();
  state->id = *id;
  Reply reply(std::move(state));
  const std::optional<std::int64_t> integerId = integerPart(*id);
  queue_.runHereOrAsync([handler = std::move(requestHandler), method = std::move(method), integerId,
                params = std::move(params), reply]() mutable {
    if (!handler) {
      reply(Outcome::failure(RPCError::methodNotFound(method)));
      return;
    }
    try {
      (*handler)(integerId, std::move(params), reply);
    } catch (...) {
      reply(Outcome::failure(RPCError::fromCurrentException()));
    }
  });
}

void RPCConnection::handleResponse(const boost::json::object& message) {
  const boost::json::value* idValue = message.if_contains("id");
  if (idValue == nullptr) return;
  const std::optional<std::int64_t> id = integerPart(*idValue);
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
  if (const boost::json::value* error = message.if_contains("error"); error != nullptr && error->is_object()) {
    const boost::json::object& fields = error->get_object();
    std::int64_t code = -32603;
    if (const boost::json::value* c = fields.if_contains("code"); c != nullptr) code = integerPart(*c).value_or(code);
    std::string text = "error";
    if (const boost::json::value* m = fields.if_contains("message"); m != nullptr && m->is_string()) {
      text.assign(m->get_string().data(), m->get_string().size());
    }
    outcome = Outcome::failure(RPCError(code, std::move(text)));
  } else if (const boost::json::value* result = message.if_contains("result"); result != nullptr) {
    outcome = Outcome::success(*result);
  } else {
    outcome = Outcome::success();
  }
  queue_.runHereOrAsync([completion = std::move(entry.completion), outcome = std::move(*outcome)] {
    try {
      completion(outcome);
    } catch (...) {
    }
  });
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
