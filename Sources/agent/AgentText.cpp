// agent.text: the text of one document, within the agent's limits.
#include <sys/stat.h>

#include <optional>

#include "Platform/Paths/PathNames.hpp"
#include "Platform/Text/Text.hpp"
#include "agent/AgentService.hpp"
#include "agent/HiddenFolders.hpp"
#include "plugin-host/TextExtraction/TextExtractor.hpp"
#include "plugin-host/TextExtraction/TextHelper.hpp"

namespace sorvenix::agent {

namespace {

// Bytes read per character asked for. A character (grapheme cluster) of real
// text takes a few bytes; the bound keeps a huge document from being read
// whole when only its beginning is returned.
constexpr std::int64_t bytesPerCharacter = 32;

}  // namespace

AgentTextResult AgentService::text(const AgentTextParams& params, const std::optional<std::string>& client,
                                   const std::string& requester) {
  namespace paths = platform::paths;
  // Resolved before every check, and the resolved path is what is read: a
  // link cannot lead the check one way and the read another.
  const std::string expanded = paths::expandingTilde(params.path);
  const std::optional<std::string> real = paths::realPath(expanded);
  struct stat info {};
  if (filesOff(client) || !real || ::lstat(real->c_str(), &info) != 0 || !S_ISREG(info.st_mode)) {
    throw AgentProtocol::notAllowed(params.path);
  }
  const HiddenPaths hidden(withPrivatePlaces(policy_().hiddenFolders));
  if (hidden.hides(*real) || hidden.hides(expanded)) throw AgentProtocol::notAllowed(params.path);
  const std::int64_t limit = params.charLimit();
  // The agents' own helper: an agent's document never waits behind plug-ins'.
  std::optional<host::TextHelper::Caller> helper =
      host::TextHelper::bundledFor(host::TextHelper::Lane::agents, requester);
  host::TextExtractor::Counted counted = host::TextExtractor::countedText(
      *real, helper ? &*helper : nullptr, limit * bytesPerCharacter);
  kit::HostTextResult& extracted = counted.text;

  // The whole text's count, though only its beginning was kept.
  log_("agent text of " + *real + " (" + std::to_string(counted.characters) + " characters)");
  AgentTextResult result;
  if (platform::text::graphemeCount(extracted.text) > static_cast<std::size_t>(limit)) {
    extracted.text.resize(platform::text::graphemePrefixLength(extracted.text, static_cast<std::size_t>(limit)));
    result.truncated = true;
  } else {
    result.truncated = extracted.truncated;
  }
  result.text = std::move(extracted.text);
  return result;
}

}  // namespace sorvenix::agent
