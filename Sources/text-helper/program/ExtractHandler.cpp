/*
 * Answers an extract request by decoding its params, fetching the text through the injected textOf
 * and cutting it to fit the answer line. Decoding has a try block of its own, so a request that
 * does not decode is answered before textOf is called.
 */
#include "text-helper/program/ExtractHandler.hpp"

#include <cstdint>
#include <exception>
#include <new>
#include <optional>
#include <string>

#include "plugin-kit/protocol/FileMessages.hpp"
#include "text-helper/ExtractRequest.hpp"

namespace sorvenix::texthelper {
namespace {

// What a line of the answer leaves for the text, its escapes included.
constexpr std::size_t answerTextBytes = maxAnswerBytes - 4096;

kit::HostTextResult answerOf(kit::HostTextResult read, std::size_t limit) {
  kit::HostTextResult answer =
      kit::HostTextResult::cutting(std::move(read.text), static_cast<std::int64_t>(limit), answerTextBytes);
  // A text already cut to the limit by textOf can pass this second cut whole, so its own flag is
  // carried over; moving read.text out leaves that flag intact.
  answer.truncated = answer.truncated || read.truncated;
  return answer;
}

}  // namespace

kit::RPCConnection::RequestHandler extractHandler(
    std::function<kit::HostTextResult(const std::string& path, std::size_t maxTextBytes)> textOf) {
  return [textOf = std::move(textOf)](std::optional<std::int64_t>, kit::Params params, kit::Reply reply) {
    std::optional<ExtractParams> request;
    try {
      request = kit::decode<ExtractParams>(params);
    } catch (const kit::RPCError&) {
      reply.failure(kit::RPCError::invalidParams(extractMethod));
      return;
    }
    try {
      const std::size_t limit = request->textLimit();
      reply.success(answerOf(textOf(request->path, limit), limit));
    } catch (const kit::RPCError& error) {
      reply.failure(error);
    } catch (const std::bad_alloc&) {
      reply.failure(kit::RPCError::internalError("out of memory"));
    } catch (const std::exception& error) {
      // Must follow the bad_alloc handler, since bad_alloc is a std::exception too. WorkerLost
      // does not get here from main's callback, which exits the process on it.
      reply.failure(kit::RPCError::noText(error.what()));
    }
  };
}

}  // namespace sorvenix::texthelper
