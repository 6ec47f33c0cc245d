#include "text-helper/program/ExtractHandler.hpp"

#include <exception>
#include <optional>
#include <string>

#include "plugin-kit/protocol/FileMessages.hpp"
#include "text-helper/ExtractRequest.hpp"

namespace sorvenix::texthelper {

kit::RPCConnection::RequestHandler extractHandler(std::function<std::string(const std::string& path)> textOf) {
  return [textOf = std::move(textOf)](std::optional<std::int64_t>, kit::Params params, kit::Reply reply) {
    std::optional<ExtractParams> request;
    try {
      request = kit::decode<ExtractParams>(params);
    } catch (const kit::RPCError&) {
      reply.failure(kit::RPCError::invalidParams(extractMethod));
      return;
    }
    try {
      reply.success(kit::HostTextResult{textOf(request->path), false});
    } catch (const kit::RPCError& error) {
      reply.failure(error);
    } catch (const std::exception& error) {
      reply.failure(kit::RPCError::noText(error.what()));
    }
  };
}

}  // namespace sorvenix::texthelper
