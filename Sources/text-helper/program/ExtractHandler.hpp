// How sorvenix-text answers "extract": the params decoded, the document's
// text asked of the importers, the whole text sent back (truncated false).
//
// Errors as the peer sees them: params that do not decode give
// RPCError::invalidParams("extract") (the decoder's own text is not passed
// on); an RPCError of the importers goes out unchanged; any other failure
// (the import tool cannot run, memory runs out) as RPCError::noText of its
// description.
//
// Threads: the handler uses `importers`, which allows one thread at a time;
// the connection runs its handlers one after another, so register it on one
// connection only.
#pragma once

#include "plugin-kit/RPCConnection.hpp"
#include "text-helper/Importers/Importers.hpp"

namespace sorvenix::texthelper {

// The handler; `importers` must outlive the connection.
kit::RPCConnection::RequestHandler extractHandler(Importers& importers);

}  // namespace sorvenix::texthelper
