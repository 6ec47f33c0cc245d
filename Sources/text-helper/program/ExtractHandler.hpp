// How sorvenix-text answers "extract": the params decoded, the document's
// text asked of the importers up to the size asked for
// (ExtractParams::textLimit), and sent back cut there and cut further where
// its answer would not fit a line (maxAnswerBytes), truncated true when cut.
//
// Errors as the peer sees them: params that do not decode give
// RPCError::invalidParams("extract") (the decoder's own text is not passed
// on); an RPCError of the importers goes out unchanged; memory running out
// as RPCError::internalError; any other failure (the import tool cannot
// run) as RPCError::noText of its description.
//
// Threads: `textOf` is called by one thread at a time: the connection runs
// its handlers one after another, so register it on one connection only.
#pragma once

#include <cstddef>
#include <functional>
#include <string>

#include "plugin-kit/RPCConnection.hpp"
#include "plugin-kit/protocol/FileMessages.hpp"

namespace sorvenix::texthelper {

// The handler, getting the text from `textOf` (the importers, or workers
// that use them).
kit::RPCConnection::RequestHandler extractHandler(
    std::function<kit::HostTextResult(const std::string& path, std::size_t maxTextBytes)> textOf);

}  // namespace sorvenix::texthelper
