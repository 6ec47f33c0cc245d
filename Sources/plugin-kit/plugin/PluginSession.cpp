/*
 * Connects one RPCConnection to one plug-in object: incoming messages become calls on plugin_, and
 * what those calls return or throw becomes the reply. start() registers the handlers and only then
 * lets the connection read. Requests pass through answer or answerCancellable into a task that
 * ends in runAndReply; the second kind is also filed in tasks_, where the cancel notification
 * looks it up. Notifications about files, power and settings are queued on events_, and those
 * about launched programs on processQueue_, so neither kind holds up the connection's queue.
 */
#include "plugin-kit/plugin/PluginSession.hpp"

#include <algorithm>
#include <set>
#include <type_traits>

#include "Platform/Text/Text.hpp"
#include "plugin-kit/plugin/PluginText.hpp"
#include "plugin-kit/protocol/ActionMessages.hpp"
#include "plugin-kit/protocol/PluginProtocol.hpp"
#include "plugin-kit/tasks/Task.hpp"

namespace sorvenix::kit {
namespace {

namespace P = PluginProtocol;

// How a failure of plug-in work reaches the host; called inside a catch.
RPCError currentFailure() {
  try {
    // Throws the exception being handled once more so that its type can be matched here. Outside a
    // catch there is none, and a bare throw would end the process. CancellationError has to be
    // matched before the catch-all, which would otherwise take it.
    throw;
  } catch (const CancellationError&) {
    return RPCError::cancelled();
  } catch (...) {
    return RPCError::fromCurrentException();
  }
}

template <class Work>
void runAndReply(const Reply& reply, Work&& work) {
  try {
    // decltype does not run work, so it is called once in either branch. Work that returns nothing
    // has no value to hand to reply.success and is answered with an empty success.
    if constexpr (std::is_void_v<decltype(work())>) {
      work();
      reply(Outcome::success());
    } else {
      reply.success(work());
    }
  } catch (...) {
    reply.failure(currentFailure());
  }
}

// Applied before a signed number is cast to an unsigned size: -1 would otherwise turn into a huge
// limit instead of 0.
std::int64_t notNegative(std::int64_t value) { return std::max<std::int64_t>(value, 0); }

}  // namespace

std::pair<std::string, bool> cutText(std::string text, std::optional<std::int64_t> maxBytes) {
  // Text that fits is returned byte for byte, without UTF-8 repair. For "abc", a limit of 3 gives
  // the whole text and false, 2 gives "ab" and true, and -1 gives "" and true.
  if (!maxBytes || static_cast<std::uint64_t>(notNegative(*maxBytes)) >= text.size()) return {std::move(text), false};
  // Example: "aé" is the three bytes 61 C3 A9. With maxBytes 2 the bytes 61 C3 remain, the repair
  // turns the lone C3 into U+FFFD, and the loop below removes it, leaving "a".
  std::string cut =
      platform::text::repairUTF8(std::string_view(text).substr(0, static_cast<std::size_t>(notNegative(*maxBytes))));
  // A character cut in two decodes to U+FFFD at the end: drop it (and any
  // U+FFFD the text itself had there).
  static constexpr std::string_view replacement = "\xEF\xBF\xBD";
  while (cut.ends_with(replacement)) cut.resize(cut.size() - replacement.size());
  return {std::move(cut), true};
}

std::shared_ptr<PluginSession> PluginSession::make(std::shared_ptr<SorvenixPlugin> plugin,
                                                   std::shared_ptr<RPCConnection> connection) {
  // The constructor is private, so std::make_shared cannot call it. A shared_ptr has to own the
  // session from the beginning, because start() relies on weak_from_this().
  return std::shared_ptr<PluginSession>(new PluginSession(std::move(plugin), std::move(connection)));
}

// Members are initialised in the order of their declaration, connection_ before host_, so
// connection_ takes its copy before the pointer is moved into host_.
PluginSession::PluginSession(std::shared_ptr<SorvenixPlugin> plugin, std::shared_ptr<RPCConnection> connection)
    : plugin_(std::move(plugin)), connection_(connection), host_(std::move(connection)) {}

void PluginSession::start(std::function<void()> onClose) {
  answerLifecycle();
  answerQueriesAndActions();
  answerItems();
  hearProcesses();
  hearEvents();
  // Set before reading starts, as are the handlers above, so that neither an early message nor an
  // early close finds nothing registered.
  connection_->setOnClose(std::move(onClose));
  connection_->start();
}

template <class Work>
void PluginSession::answer(std::string_view method, Work work) {
  // The session owns the connection, which keeps this handler. A strong pointer here would close a
  // circle and neither object would ever be freed.
  std::weak_ptr<PluginSession> weak = weak_from_this();
  connection_->onRequest(std::string(method), [weak, work](std::optional<std::int64_t>, Params params, Reply reply) {
    auto self = weak.lock();
    if (!self) return;
    // The task holds self, so plugin_ and host_ outlive the work even if everyone else lets go of
    // the session. The context is not filed in tasks_, so a cancel notification cannot reach these
    // requests. Params are decoded inside work, which lets a decoding error travel to the host
    // through runAndReply.
    tasks::run(std::make_shared<TaskContext>(), [self, work, params = std::move(params), reply] {
      runAndReply(reply, [&] { return work(*self, params); });
    });
  });
}

template <class Work>
void PluginSession::cancellable(std::int64_t id, Reply reply, TaskLocals locals, Work work) {
  auto context = std::make_shared<TaskContext>(std::move(locals));
  // Filed before the task starts, so the task's own remove below cannot run ahead of the filing.
  // The callback shares ownership of the context, which therefore stays valid for as long as the
  // entry exists.
  const std::uint64_t ticket = tasks_.file(id, [context] { context->cancel(); });
  tasks::run(context, [self = shared_from_this(), id, ticket, reply, work = std::move(work)] {
    // Exceptions from work are turned into a failure reply in here, so the entry is removed after
    // a failure or a cancellation too.
    runAndReply(reply, work);
    self->tasks_.remove(id, ticket);
  });
}

template <class P, class Work>
void PluginSession::answerCancellable(std::string_view method, bool bindsQueryId, Work work) {
  // method is captured as a view, not copied: its characters must outlive the handler. The callers
  // pass names from PluginProtocol.
  connection_->onRequest(std::string(method), [weak = weak_from_this(), method, bindsQueryId, work](
                                                  std::optional<std::int64_t> id, Params params, Reply reply) {
    auto self = weak.lock();
    if (!self) return;
    // Undecodable params and ids that are no integer get one fixed answer;
    // the decoding problem is not told.
    P decoded;
    try {
      // Decoded here rather than in the task, so a bad request is refused before anything is filed
      // or started.
      decoded = decode<P>(params);
    } catch (const RPCError&) {
      return reply.failure(RPCError::invalidParams(method));
    }
    if (!id) return reply.failure(RPCError::invalidParams(method));
    const std::int64_t requestId = id.value();
    TaskLocals locals;
    // SorvenixHost::partialResults reads this value to name its query. "action.run" leaves it
    // unset, so partial results sent from an action go nowhere.
    if (bindsQueryId) locals.queryId = requestId;
    self->cancellable(requestId, reply, std::move(locals),
                      [self, work, decoded = std::move(decoded)] { return work(*self, decoded); });
  });
}

template <class P, class Handler>
void PluginSession::hear(std::string_view method, Handler handler) {
  std::weak_ptr<PluginSession> weak = weak_from_this();
  connection_->onNotification(std::string(method), [weak, handler](Params params) {
    auto self = weak.lock();
    if (!self) return;
    P value;
    try {
      value = decode<P>(params);
    } catch (const RPCError&) {
      return;
    }
    handler(*self, std::move(value));
  });
}

void PluginSession::enqueueEvent(std::function<void(SorvenixPlugin&, SorvenixHost&)> work) {
  // The queued closure owns the session, so plugin_ and host_ still exist when its turn comes.
  events_.enqueue([self = shared_from_this(), work = std::move(work)] { work(*self->plugin_, self->host_); });
}

void PluginSession::answerLifecycle() {
  answer(P::initialize, [](PluginSession& self, const Params& params) {
    const auto init = decode<InitializeParams>(params);
    // Power, capabilities, language and texts are stored before the plug-in's own initialize runs,
    // so it can already use host and L there. Without a power record the current one stays.
    if (init.power) self.host_.setPower(*init.power);
    const auto& capabilities = init.capabilities.value_or(std::vector<std::string>());
    self.host_.setHostCapabilities(std::set<std::string>(capabilities.begin(), capabilities.end()));
    const std::string language = init.language.value_or("en");
    self.host_.setLanguage(language);
    PluginText::set(init.strings.value_or(StringMap()), language);
    self.plugin_->initialize(self.host_, init.settings);
    // Capabilities are asked for after initialize has returned, so a plug-in may let them depend
    // on the settings it was given.
    return InitializeResult{P::version, self.plugin_->capabilities()};
  });
  answer(P::commandRun, [](PluginSession& self, const Params& params) {
    const auto command = decode<CommandRunParams>(params);
    return CommandRunResult{self.plugin_->runCommand(command.id, self.host_)};
  });
  answer(P::refresh, [](PluginSession& self, const Params& params) {
    std::string reason = "schedule";
    try {
      reason = decode<RefreshParams>(params).reason;
    } catch (const RPCError&) {
    }
    self.plugin_->refresh(reason, self.host_);
  });
  answer(P::shutdown, [](PluginSession& self, const Params&) { self.plugin_->shutdown(self.host_); });
}

void PluginSession::answerQueriesAndActions() {
  answerCancellable<QueryParams>(P::query, true, [](PluginSession& self, QueryParams query) {
    // The handler takes query by value so that it can change the limit. The plug-in sees the
    // corrected number, and the cast below needs it too.
    query.limit = notNegative(query.limit);
    QueryResult result = self.plugin_->queryResultAuto(query.text, query.limit, query.isAuto, self.host_);
    // Holds the plug-in to the limit: 14 items with a limit of 10 keep the first 10, and a limit
    // of -3, now 0, keeps none.
    if (result.items.size() > static_cast<std::uint64_t>(query.limit)) {
      result.items.resize(static_cast<std::size_t>(query.limit));
    }
    return result;
  });
  answerCancellable<ActionRunParams>(P::actionRun, false, [](PluginSession& self, const ActionRunParams& action) {
    const auto run = std::make_shared<ActionRun>(action.runId, self.connection_);
    self.plugin_->runAction(action.action, action.paths, action.input, run, self.host_);
  });
  // Runs directly in the handler. Queued on events_, a cancellation would have to wait for earlier
  // file or settings events to finish.
  hear<CancelParams>(P::cancel, [](PluginSession& self, CancelParams cancel) { self.tasks_.cancel(cancel.id); });
}

void PluginSession::answerItems() {
  answer(P::itemsText, [](PluginSession& self, const Params& params) {
    const auto item = decode<ItemParams>(params);
    auto [text, truncated] = cutText(self.plugin_->itemText(item.id, self.host_), item.maxBytes);
    return HostTextResult{std::move(text), truncated};
  });
  answer(P::itemsPreview, [](PluginSession& self, const Params& params) {
    const auto item = decode<ItemParams>(params);
    auto html = self.plugin_->itemPreview(item.id, self.host_);
    // No preview is answered as if the method did not exist. An empty string still counts as a
    // preview.
    if (!html) throw RPCError::methodNotFound(P::itemsPreview);
    return ItemPreview{std::move(*html)};
  });
  answer(P::itemsOpen, [](PluginSession& self, const Params& params) {
    self.plugin_->openItem(decode<ItemParams>(params).id, self.host_);
  });
}

void PluginSession::hearProcesses() {
  // processOutput may wait about a second for launch() to file the handle. Waiting on the
  // connection's queue would hold back the very answer launch() needs. Exits use the same queue
  // because an exit removes the handle, so output that arrived earlier must be delivered first.
  hear<ProcessOutputParams>(P::processOutput, [](PluginSession& self, ProcessOutputParams output) {
    self.processQueue_.async(
        [self = self.shared_from_this(), output = std::move(output)] { self->host_.processOutput(output); });
  });
  hear<ProcessExitedParams>(P::processExited, [](PluginSession& self, ProcessExitedParams exited) {
    self.processQueue_.async([self = self.shared_from_this(), exited] { self->host_.processExited(exited); });
  });
}

void PluginSession::hearEvents() {
  hear<FilesChangedParams>(P::filesChanged, [](PluginSession& self, FilesChangedParams params) {
    self.enqueueEvent([changes = std::move(params.changes)](SorvenixPlugin& plugin, SorvenixHost& host) {
      plugin.filesChanged(changes, host);
    });
  });
  connection_->onNotification(std::string(P::filesInitial), [weak = weak_from_this()](Params) {
    if (auto self = weak.lock()) {
      self->enqueueEvent([](SorvenixPlugin& plugin, SorvenixHost& host) { plugin.filesInitial(host); });
    }
  });
  // Registered without hear, which would drop the message if its params did not decode. The
  // plug-in still has to learn of the resync, even without a reason.
  connection_->onNotification(std::string(P::filesResync), [weak = weak_from_this()](Params params) {
    auto self = weak.lock();
    if (!self) return;
    std::string reason;
    try {
      reason = decode<ResyncParams>(params).reason;
    } catch (const RPCError&) {
    }
    self->enqueueEvent([reason](SorvenixPlugin& plugin, SorvenixHost& host) { plugin.filesResync(reason, host); });
  });
  hear<PowerParams>(P::powerChanged, [](PluginSession& self, PowerParams power) {
    // Since this takes effect before the queued call, a plug-in still busy with an earlier event
    // may read a newer host.power() than its last powerChanged reported.
    self.host_.setPower(power);
    self.enqueueEvent([power](SorvenixPlugin& plugin, SorvenixHost& host) { plugin.powerChanged(power, host); });
  });
  hear<SettingsParams>(P::settingsChanged, [](PluginSession& self, SettingsParams params) {
    // The session keeps no copy of the settings, so a plug-in that needs them later must store
    // them itself.
    self.enqueueEvent([settings = std::move(params.settings)](SorvenixPlugin& plugin, SorvenixHost& host) {
      plugin.settingsChanged(settings, host);
    });
  });
}

}  // namespace sorvenix::kit
