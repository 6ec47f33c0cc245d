// How sorvenix-text answers "extract": the params decoded, the document's
// text asked of the importers, the whole text sent back (truncated false).
//
// Errors as the peer sees them: params that do not decode give
// RPCError::invalidParams("extract") (the decoder's own text is not passed
// on); an RPCError of the importers goes out unchanged; any other failure
// (the import tool cannot run, memory runs out) as RPCError::noText of its
// description.
//
// Threads: `textOf` is called by one thread at a time: the connection runs
// its handlers one after another, so register it on one connection only.
#pragma once

#include <functional>
#include <string>

#include "plugin-kit/RPCConnection.hpp"

namespace sorvenix::texthelper {

// The handler, getting the text from `textOf` (the importers, or workers
// that use them).
kit::RPCConnection::RequestHandler extractHandler(std::function<std::string(const std::string& path)> textOf);

}  // namespace sorvenix::texthelper
