// The requests the host forwards to the plug-in that provides an
// item or answer: its text, its preview and opening it.
#include "plugin-host/host/PluginSupervisor.hpp"
#include "plugin-host/host/PluginItems.hpp"
#include "plugin-kit/protocol/PluginProtocol.hpp"

namespace sorvenix::host {

namespace limits = kit::PluginProtocol::HostTimeLimits;

// The common path of text, preview and openItem: address to provider, provider to process, process
// to request. An address without a source is answered with invalidParams before this call returns.
// The provider need not be running beforehand, since withRunning supplies the process.
void PluginItems::requestItem(const std::string& address, std::string_view method, std::optional<std::int64_t> maxBytes,
                              std::chrono::duration<double> timeout, std::function<void(const kit::Outcome&)> reply) {
  auto found = source(address);
  if (!found) return reply(kit::Outcome::failure(kit::RPCError::invalidParams(address)));
  kit::ItemParams params{.id = std::move(found->id), .maxBytes = maxBytes};
  services_.supervisor.withRunning(found->provider, [params = std::move(params), method = std::string(method), timeout,
                                                     reply = std::move(reply)](std::shared_ptr<PluginProcess> process) {
    // Without a process there is no connection to ask, so the caller gets the same kind of error
    // as for a closed one.
    if (!process) return reply(kit::Outcome::failure(kit::RPCError::closed()));
    process->connection()->request(method, params, reply, timeout);
  });
}

// Passes the limit to the plug-in and applies it again to the reply, so the caller's bound holds
// even if the plug-in ignores it.
void PluginItems::text(const std::string& ofItem, std::int64_t maxBytes, TextCompletion completion) {
  requestItem(ofItem, kit::PluginProtocol::itemsText, maxBytes, limits::itemsText,
              [maxBytes, completion = std::move(completion)](const kit::Outcome& outcome) {
                if (!outcome.isSuccess()) return completion(outcome.error());
                kit::HostTextResult result;
                try {
                  result = outcome.value<kit::HostTextResult>();
                } catch (const kit::RPCError& error) {
                  return completion(error);
                }
                auto cut = kit::HostTextResult::cutting(std::move(result.text), maxBytes);
                // Either side may have shortened the text. With a limit of 1000, a 1500-byte reply
                // is cut here and marked; an 800-byte reply that the plug-in had already marked as
                // truncated keeps its mark.
                cut.truncated = cut.truncated || result.truncated;
                completion(std::move(cut));
              });
}

// A reply that doesn't decode becomes invalidParams naming the method, whereas text passes the
// decoding error on.
void PluginItems::preview(const std::string& ofItem, PreviewCompletion completion) {
  requestItem(ofItem, kit::PluginProtocol::itemsPreview, std::nullopt, limits::itemsPreview,
              [completion = std::move(completion)](const kit::Outcome& outcome) {
                if (!outcome.isSuccess()) return completion(outcome.error());
                kit::ItemPreview preview;
                try {
                  preview = outcome.value<kit::ItemPreview>();
                } catch (const kit::RPCError&) {
                  return completion(kit::RPCError::invalidParams(kit::PluginProtocol::itemsPreview));
                }
                // Too large a preview is refused and not shortened, because HTML cut at a byte
                // count could end inside a tag. A preview of exactly maxPreviewBytes still passes.
                if (preview.html.size() > maxPreviewBytes) {
                  return completion(kit::RPCError::methodNotFound("a preview this big"));
                }
                completion(std::move(preview.html));
              });
}

// Success is reported as an empty optional; whatever the plug-in's reply contains is ignored.
void PluginItems::openItem(const std::string& address, OpenCompletion completion) {
  requestItem(address, kit::PluginProtocol::itemsOpen, std::nullopt, limits::itemsOpen,
              [completion = std::move(completion)](const kit::Outcome& outcome) {
                if (!outcome.isSuccess()) return completion(outcome.error());
                completion(std::nullopt);
              });
}

}  // namespace sorvenix::host
