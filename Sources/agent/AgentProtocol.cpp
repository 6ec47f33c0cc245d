/*
 * Turns what a peer sent into the numbers the service applies: an absent value takes its default
 * and one out of range is moved to the nearest bound, so no request is refused over it. The errors
 * and the socket path are built here too.
 */
#include "agent/AgentProtocol.hpp"

#include <algorithm>

#include "Platform/Localization/Localized.hpp"
#include "SorvenixCore/support/AppData.hpp"

namespace sorvenix::agent {

using platform::localization::localized;

const kit::RPCError& AgentProtocol::accessOff() {
  // Built on the first call and kept for the program's life, so the returned reference stays
  // valid.
  static const kit::RPCError error(-32010, "agent access is off");
  return error;
}

kit::RPCError AgentProtocol::notAllowed(std::string_view path) {
  return kit::RPCError(
      -32011, localized("{0} isn't available to agents (missing, excluded, or in a protected folder)", "", {path}));
}

std::string AgentProtocol::socketPath(std::string_view appName) { return core::AppData::agentSocket(appName); }

std::int64_t AgentSearchParams::pageLimit() const { return limit ? std::clamp<std::int64_t>(*limit, 1, 500) : 50; }

// No upper bound applies here, so code that adds a limit to the offset has to guard against
// overflow.
std::int64_t AgentSearchParams::pageOffset() const { return offset && *offset > 0 ? *offset : 0; }

std::int64_t AgentRecentParams::lookBackDays() const { return days ? std::clamp<std::int64_t>(*days, 1, 365) : 7; }

std::int64_t AgentRecentParams::fileLimit() const { return limit ? std::clamp<std::int64_t>(*limit, 1, 500) : 30; }

std::int64_t AgentTextParams::charLimit() const {
  return maxChars ? std::clamp<std::int64_t>(*maxChars, 100, 500'000) : 20'000;
}

}  // namespace sorvenix::agent
