// The command loop of `sorvenix-cli plugin run`: commands, file changes,
// power changes and the trace switch; queries are in PluginRunQuery.cpp,
// actions in PluginRunAction.cpp.
#include <sys/stat.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "Platform/Localization/Localized.hpp"
#include "Platform/Paths/Paths.hpp"
#include "Platform/Text/Text.hpp"
#include "Platform/Text/WhiteSpace.hpp"
#include "plugin-host/PluginFileAccess.hpp"
#include "plugin-kit/Codec.hpp"
#include "plugin-kit/Json.hpp"
#include "plugin-kit/protocol/PluginProtocol.hpp"
#include "sorvenix-cli/PluginCommand.hpp"
#include "sorvenix-cli/StandardInput.hpp"
#include "sorvenix-cli/TerminalText.hpp"

namespace sorvenix::cli {
namespace {

namespace Protocol = kit::PluginProtocol;
using platform::localization::localized;

// Only a bare "~" or a leading "~/" stands for the home folder, so "~/a" becomes the home path
// plus "/a"; a form such as "~name/a" is returned unchanged.
std::string expandedHome(const std::string& path) {
  if (path == "~" || path.starts_with("~/")) return platform::paths::home() + path.substr(1);
  return path;
}

template <class P>
boost::json::value jsonOf(const P& params) {
  // The params become a JSON value by a round trip through their encoded text. If encoding or
  // parsing fails, an empty object takes their place, so the caller has an object to send either
  // way.
  const std::optional<std::string> text = kit::encode(params);
  std::optional<boost::json::value> json = text ? kit::parseJSON(*text) : std::nullopt;
  return json ? std::move(*json) : boost::json::value(boost::json::object());
}

void notifyFileChange(const PluginCommand::Session& session, const std::vector<std::string>& words) {
  // With the command word alone there is no words[1] to read, so the user is asked for a path and
  // the plugin is told nothing.
  if (words.size() < 2) {
    std::printf("%s\n", localized("which file?", "plugin run: a file change command without a path").c_str());
    return;
  }
  const std::string path = host::PluginFileAccess::resolvePath(expandedHome(words[1]));
  // The command word still carries its colon; dropping it turns ":created" into "created", the
  // form that fileChange compares with.
  const kit::FileChange change = PluginCommand::fileChange(words[0].substr(1), path);
  session.host->debugNotify(session.plugin.id(), Protocol::filesChanged, jsonOf(kit::FilesChangedParams{{change}}));
}

}  // namespace

std::vector<std::string> PluginCommand::words(const std::string& line) {
  const std::vector<std::string_view> pieces = platform::text::splitAt(line, ' ');
  return std::vector<std::string>(pieces.begin(), pieces.end());
}

kit::FileChange PluginCommand::fileChange(const std::string& kind, const std::string& path) {
  kit::FileChange change;
  change.path = path;
  // A kind other than "created" or "modified" counts as removed.
  change.change = kind == "created"    ? kit::FileChange::Kind::created
                  : kind == "modified" ? kit::FileChange::Kind::modified
                                       : kit::FileChange::Kind::removed;
  struct stat status {};
  // lstat describes a symbolic link itself, not its target. When it fails, as for a path already
  // gone, size, modified and folder keep their defaults.
  if (::lstat(path.c_str(), &status) == 0) {
    change.size = static_cast<std::int64_t>(status.st_size);
    change.modified = static_cast<double>(status.st_mtim.tv_sec);
    if (change.change == kit::FileChange::Kind::removed && S_ISDIR(status.st_mode)) change.folder = true;
  }
  return change;
}

// The source comes from the second word and the saving flag from the end of the line: ":power
// battery save" gives true and true, ":power save" gives false and true.
kit::PowerParams PluginCommand::powerOf(const std::string& line) {
  const std::vector<std::string> parts = words(line);
  return kit::PowerParams{parts.size() > 1 && parts[1].starts_with("battery"), line.ends_with(" save")};
}

// Ranges hold a start and a count in UTF-16 units, hence the conversion to UnicodeString before
// cutting. Accepted ranges come out bold, the text between them plain.
std::string PluginCommand::highlighted(const std::string& text,
                                       const std::optional<std::vector<std::vector<std::int64_t>>>& ranges) {
  if (!ranges || ranges->empty()) return terminalText(text);
  const icu::UnicodeString units = icu::UnicodeString::fromUTF8(text);
  const std::int64_t length = units.length();
  std::vector<std::pair<std::int64_t, std::int64_t>> pairs;
  for (const std::vector<std::int64_t>& range : *ranges) {
    if (range.size() == 2) pairs.emplace_back(range[0], range[1]);
  }
  // Ascending starts let a single cursor walk the text once; ranges with equal starts keep their
  // given order.
  std::stable_sort(pairs.begin(), pairs.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  const auto piece = [&](std::int64_t from, std::int64_t count) {
    std::string out;
    units.tempSubString(static_cast<std::int32_t>(from), static_cast<std::int32_t>(count)).toUTF8String(out);
    // Each piece passes through terminalText on its own, and the bold codes are added afterwards,
    // so they are not part of what it processes.
    return terminalText(out);
  };
  std::string out;
  std::int64_t cursor = 0;
  for (const auto& [start, count] : pairs) {
    // The cursor starts at 0, so the first test drops negative starts as well as overlaps: after
    // {2, 3} the cursor is 5 and {4, 2} is skipped. Comparing count with length - start avoids the
    // overflow that start + count could meet, and also drops a start past the end.
    if (start < cursor || count < 0 || count > length - start) continue;
    out += piece(cursor, start - cursor) + "\x1b[1m" + piece(start, count) + "\x1b[0m";
    cursor = start + count;
  }
  return out + piece(cursor, length - cursor);
}

void PluginCommand::command(const Session& session, const std::string& line) {
  const std::vector<std::string> parts = words(line);
  const std::string& word = parts.front();
  const std::string& id = session.plugin.id();
  if (word == ":help") {
    usage();
  } else if (word == ":trace") {
    session.tracing->store(!session.tracing->load());
  } else if (word == ":initial") {
    session.host->debugNotify(id, Protocol::filesInitial, boost::json::object());
  } else if (word == ":resync") {
    session.host->debugNotify(id, Protocol::filesResync,
                              jsonOf(kit::ResyncParams{parts.size() > 1 ? parts[1] : std::string("debug")}));
  } else if (word == ":created" || word == ":modified" || word == ":removed") {
    notifyFileChange(session, parts);
  } else if (word == ":action") {
    runNamedAction(session, line);
  } else if (word == ":power") {
    session.host->setPower(powerOf(line));
  } else if (!runModifierAction(session, line)) {
    query(session, line);
  }
}

// Returns true when the user quits and false when the input ends, so the caller can tell the two
// apart.
bool PluginCommand::commandLoop(const Session& session) {
  while (const std::optional<std::string> read = readInputLine()) {
    const std::string line(platform::text::trimmingBlanks(*read));
    if (line.empty()) continue;
    const std::string word = words(line).front();
    if (word == ":q" || word == ":quit") return true;
    command(session, line);
    // Output to a pipe or file is buffered, so it is flushed before the loop waits for the next
    // line.
    std::fflush(stdout);
  }
  return false;
}

}  // namespace sorvenix::cli
