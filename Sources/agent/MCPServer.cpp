/*
 * Binds each JSON-RPC method to a handler while the server is constructed, so that all of them are
 * in place before the connection starts reading. A handler reduces its params to an object and,
 * except for initialize, checks the version named in them before it answers. A tool call is then
 * looked up by name and moved to a global queue, where the backend supplies a connection and
 * exceptions turn into tool errors. Successful results leave through one function that sorts their
 * keys, while protocol errors go straight to the reply. Handlers and queued calls hold the server
 * by plain pointer, so it must outlive them.
 */
#include "agent/MCPServer.hpp"

#include <boost/json/serialize.hpp>

#include <cstdio>
#include <unistd.h>

#include "Platform/Dispatch/GlobalQueue.hpp"
#include "Platform/Json/JsonWriter.hpp"
#include "Platform/Localization/Localized.hpp"
#include "agent/SortedJSON.hpp"

namespace sorvenix::agent {

using platform::localization::localized;

namespace {

constexpr std::string_view versionKey = "io.modelcontextprotocol/protocolVersion";

// Clients see this list in server/discover and in the error for an unsupported version;
// isSupported reads it too, so a version added to either constant is accepted and announced
// together.
boost::json::array supportedVersions() {
  boost::json::array versions;
  for (auto v : MCPServer::modernVersions) versions.emplace_back(v);
  for (auto v : MCPServer::legacyVersions) versions.emplace_back(v);
  return versions;
}

bool isSupported(std::string_view version) {
  for (const auto& v : supportedVersions()) {
    if (v.as_string() == version) return true;
  }
  return false;
}

// The params as one object: absent params and params that are no object
// count as an empty one.
boost::json::object paramsObject(const kit::Params& params) {
  if (params && params->is_object()) return params->get_object();
  return {};
}

// Sorting reaches nested objects as well, so handlers can list members in whatever order reads
// best.
void answer(const kit::Reply& reply, const boost::json::object& result) {
  reply(kit::Outcome::success(sortedKeys(result)));
}

// The empty object declares tools without any optional extras, such as notices that the list has
// changed.
boost::json::object toolsCapability() { return {{"tools", boost::json::object()}}; }

// The text form of a tool name as the client sent it: a string unchanged,
// nothing when absent, other values as JSON.
std::string nameText(const boost::json::value* name) {
  // A name sent as the number 42 ends up in the error as "unknown tool 42".
  if (name == nullptr) return {};
  if (const auto* text = name->if_string()) return std::string(text->data(), text->size());
  std::string out;
  platform::json::writeCompact(*name, out, platform::json::wireOptions);
  return out;
}

}  // namespace

MCPServer::MCPServer(std::shared_ptr<kit::RPCConnection> connection, std::string version, Backend backend,
                     std::function<void()> onClose)
    : connection_(std::move(connection)), version_(std::move(version)), backend_(std::move(backend)) {
  // The handlers are registered through the member, because the constructor's parameter has been
  // moved from by now.
  registerHandlers();
  // `_exit` skips destructors, exit handlers and the flushing of stdio, so the default callback
  // has to flush stdout itself. A tool thread that still waits for the agent can't hold up the end
  // of the process.
  if (!onClose) {
    onClose = [] {
      // The input ended: the conversation is over, also for running tools.
      std::fflush(stdout);
      ::_exit(0);
    };
  }
  connection_->setOnClose(std::move(onClose));
}

void MCPServer::start() { connection_->start(); }

const std::string& MCPServer::instructions() {
  // The text is built at the first call and stays the same for the life of the process.
  static const std::string text = localized(
      "Sorvenix indexes every file and folder name on this Linux computer and finds them in milliseconds. Use "
      "search_files instead of find/locate/ls -R to locate files by name, extension or path; recent_files for what "
      "the user worked on lately; file_text to read PDFs, Word, OpenDocument and other documents your file reading "
      "tools can't.",
      "MCP server instructions, read by AI agents. Tool names (search_files, recent_files, file_text) and commands "
      "stay as they are");
  return text;
}

boost::json::object MCPServer::serverInfo() const {
  return {{"name", "sorvenix"}, {"title", "Sorvenix"}, {"version", version_}};
}

// When this returns false the reply has already been sent, so the caller must return without
// answering again. A request with no "_meta", or with no version string in it, passes: that is how
// clients of the older generation get through.
bool MCPServer::checkVersion(const boost::json::object& params, const kit::Reply& reply) {
  const auto* meta = params.if_contains("_meta");
  if (meta == nullptr || !meta->is_object()) return true;
  const auto* requested = meta->get_object().if_contains(versionKey);
  if (requested == nullptr || !requested->is_string()) return true;
  const std::string_view version = requested->get_string();
  if (isSupported(version)) return true;
  // The error carries both the refused version and the served ones, so a client can pick another
  // and try again.
  const boost::json::object data{{"requested", version}, {"supported", supportedVersions()}};
  std::string text;
  platform::json::writeCompact(data, text, platform::json::wireOptions);
  reply.failure(kit::RPCError(-32022, "Unsupported protocol version", std::move(text)));
  return false;
}

void MCPServer::registerHandlers() {
  kit::RPCConnection& c = *connection_;
  c.onRequest("initialize", [this](auto, kit::Params params, kit::Reply reply) {
    const auto object = paramsObject(params);
    // The newest legacy version is the answer unless the client names another legacy one. Asking
    // for "2024-11-05" returns just that; asking for "2026-07-28", which isn't in the legacy list,
    // returns "2025-11-25".
    std::string version(legacyVersions.front());
    if (const auto* asked = object.if_contains("protocolVersion"); asked != nullptr && asked->is_string()) {
      for (auto legacy : legacyVersions) {
        if (asked->get_string() == legacy) version = legacy;
      }
    }
    answer(reply, {{"protocolVersion", version},
                   {"capabilities", toolsCapability()},
                   {"serverInfo", serverInfo()},
                   {"instructions", instructions()}});
  });
  c.onRequest("server/discover", [this](auto, kit::Params params, kit::Reply reply) {
    if (!checkVersion(paramsObject(params), reply)) return;
    answer(reply, {{"resultType", "complete"},
                   {"supportedVersions", supportedVersions()},
                   {"capabilities", toolsCapability()},
                   {"_meta", {{"io.modelcontextprotocol/serverInfo", serverInfo()}}},
                   {"instructions", instructions()},
                   {"ttlMs", 3600000},
                   {"cacheScope", "public"}});
  });
  c.onRequest("ping", [](auto, kit::Params params, kit::Reply reply) {
    if (checkVersion(paramsObject(params), reply)) answer(reply, {});
  });
  c.onRequest("tools/list", [](auto, kit::Params params, kit::Reply reply) {
    if (!checkVersion(paramsObject(params), reply)) return;
    answer(reply, {{"resultType", "complete"}, {"tools", tools()}, {"ttlMs", 3600000}, {"cacheScope", "public"}});
  });
  c.onRequest("tools/call", [this](auto, kit::Params params, kit::Reply reply) {
    const auto object = paramsObject(params);
    if (!checkVersion(object, reply)) return;
    const auto* name = object.if_contains("name");
    // The handler stays null both for a name that matches nothing and for one that is absent or no
    // string, so these cases share one error.
    ToolHandler handler = nullptr;
    if (name != nullptr && name->is_string()) {
      for (const auto& [tool, h] : toolHandlers()) {
        if (name->get_string() == tool) handler = h;
      }
    }
    if (handler == nullptr) {
      reply.failure(kit::RPCError::invalidParams("unknown tool " + nameText(name)));
      return;
    }
    // The task runs after this handler has returned, so it owns the params and a copy of the reply
    // instead of referring to the handler's locals.
    platform::globalQueue(platform::QoS::userInitiated).async([this, handler, params = std::move(params), reply] {
      answer(reply, call(handler, params));
    });
  });
  c.onNotification("notifications/initialized", [](kit::Params) {});
  c.onNotification("notifications/cancelled", [](kit::Params) {});
}

boost::json::object MCPServer::call(ToolHandler handler, const kit::Params& params) {
  try {
    // The backend is asked anew for each call, and this local pointer keeps the connection alive
    // while the handler works with a plain reference to it.
    const std::shared_ptr<kit::RPCConnection> agent = backend_();
    return (this->*handler)(*agent, params);
  } catch (const kit::RPCError& error) {
    // The refusal is recognized by its code, not its message, and is replaced with text that tells
    // the agent what to ask of the user. A settings file of "/x/y" adds " (/x/y)" before the full
    // stop; an empty one adds nothing.
    if (error.code() == AgentProtocol::accessOff().code()) {
      return toolError(localized(
          "Sorvenix doesn't allow agents to search yet. Ask the user to set \"allowAIAgents\" to true in "
          "Sorvenix's settings file{0}.",
          "Told to AI agents: the key of the settings file; then \" (\", the file's path and \")\", or nothing",
          {settingsFile.empty() ? std::string() : " (" + settingsFile + ")"}));
    }
    return toolError(error.message());
  } catch (const std::exception& error) {
    return toolError(error.what());
  }
}

boost::json::object MCPServer::successfulResult(const std::string& text, std::optional<boost::json::value> structured) {
  boost::json::object result{{"resultType", "complete"},
                             {"content", boost::json::array{boost::json::object{{"type", "text"}, {"text", text}}}},
                             {"isError", false}};
  // Without a structured value the member is left out altogether rather than sent as null.
  if (structured) result.emplace("structuredContent", std::move(*structured));
  return result;
}

boost::json::object MCPServer::toolError(const std::string& message) {
  return {{"resultType", "complete"},
          {"content", boost::json::array{boost::json::object{{"type", "text"}, {"text", message}}}},
          {"isError", true}};
}

}  // namespace sorvenix::agent
