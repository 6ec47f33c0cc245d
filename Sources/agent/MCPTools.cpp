// The three MCP tools: their definitions as agents see them, how a call's
// arguments are read, and the agent request each one makes.
#include <boost/json/array.hpp>
#include <boost/json/object.hpp>

#include <limits>

#include "Platform/Localization/Localized.hpp"
#include "agent/MCPServer.hpp"

namespace sorvenix::agent {

using platform::localization::localized;

namespace {

boost::json::object property(std::string_view type, const std::string& description) {
  return {{"type", type}, {"description", description}};
}

// A bound that isn't given leaves its keyword out of the schema, as for "offset", which has a
// minimum of 0 and no maximum. The bounds inform the agent only: integerField reads a number
// without comparing it with them.
boost::json::object bounded(std::string_view type, const std::string& description, std::optional<int> minimum,
                            std::optional<int> maximum) {
  boost::json::object p = property(type, description);
  if (minimum) p.emplace("minimum", *minimum);
  if (maximum) p.emplace("maximum", *maximum);
  return p;
}

// Builds one entry of the tools/list answer. The input schema admits no members beyond the given
// properties, and `required` can name a single argument at most. The annotations are the same for
// each tool built here, so one that changes files or reaches outside the computer would need them
// as parameters.
boost::json::object tool(std::string_view name, const std::string& title, const std::string& description,
                         boost::json::object properties, std::optional<std::string_view> required) {
  boost::json::object schema{
      {"type", "object"}, {"properties", std::move(properties)}, {"additionalProperties", false}};
  if (required) schema.emplace("required", boost::json::array{*required});
  return {{"name", name},
          {"title", title},
          {"description", description},
          {"inputSchema", std::move(schema)},
          {"annotations", {{"readOnlyHint", true}, {"openWorldHint", false}}}};
}

// Other texts lean on this one: the "query" argument of search_files speaks of "the syntax above",
// and recent_files points to "search_files' syntax". The syntax section therefore has to stay in
// this description.
const std::string& searchDescription() {
  static const std::string text = localized(
      "Find files and folders on this Linux computer by name or path, instantly (the whole disk is indexed). Results "
      "are ranked: exact names first, then names starting with the text, folders before files, recently used files "
      "higher.\n"
      "\n"
      "Syntax:\n"
      "  report 2024        all terms, anywhere in the name (case-insensitive)\n"
      "  pdf|docx           either; OR binds tighter than AND: `invoice pdf|docx`\n"
      "  !draft             not\n"
      "  \"annual report\"    a phrase\n"
      "  *.pdf  IMG_??.jpg  wildcards: then the whole name must match\n"
      "  Documents/report   a \"/\" matches against the full path\n"
      "  ext:pdf;docx       by extension         folder:  file:   only folders / files\n"
      "  path:notes         match the full path  case:    match case exactly\n"
      "  app:  app:chrome   installed applications\n"
      "Modifiers stack and negate: `!ext:tmp`, `folder:src|lib`.\n"
      "Plugins add modifiers that search inside files (e.g. `about:<a sentence>` when a semantic search plugin is "
      "installed); results then include the matching passage.\n"
      "Page with offset when total exceeds what was returned. Prefer narrowing the query.",
      "MCP tool description, read by AI agents. Keep the search syntax as it is (the left column, and what's in "
      "backticks and quotes) and the column layout; translate the explanations. offset, total and search_files are "
      "names");
  return text;
}

// The "arguments" object of a tools/call, when there is a usable one.
const boost::json::object* argumentsOf(const kit::Params& params) {
  // The result points into `params` and is valid only as long as they are. Absent params, params
  // that are no object and "arguments" of another type all give null, so callers have one case to
  // handle.
  if (!params || !params->is_object()) return nullptr;
  const auto* arguments = params->get_object().if_contains("arguments");
  return arguments != nullptr && arguments->is_object() ? &arguments->get_object() : nullptr;
}

// Each field on its own: a member of another type is as good as absent.
std::optional<std::string> stringField(const boost::json::object& arguments, std::string_view key) {
  // A query sent as the number 5 gives nullopt here; callers that must report it run
  // textArgumentProblem first.
  const auto* value = arguments.if_contains(key);
  if (value == nullptr || !value->is_string()) return std::nullopt;
  return std::string(value->get_string());
}

// What is wrong with a required text argument: `missing` when it is absent
// or null, `notText` when it has another type (told apart, so that an agent
// does not go looking for a member that it did send); nullopt for a text.
std::optional<std::string> textArgumentProblem(const boost::json::object* arguments, std::string_view key,
                                               std::string missing, std::string notText) {
  // A null `arguments` ends up as `missing` as well, so callers can pass on what argumentsOf
  // returned without a check of their own.
  const auto* value = arguments ? arguments->if_contains(key) : nullptr;
  if (value == nullptr || value->is_null()) return missing;
  if (!value->is_string()) return notText;
  return std::nullopt;
}

std::optional<std::int64_t> integerField(const boost::json::object& arguments, std::string_view key) {
  const auto* value = arguments.if_contains(key);
  // Booleans are turned away before the conversion, so `true` can't be taken for a number.
  if (value == nullptr || value->is_bool()) return std::nullopt;
  // The full 64-bit range is allowed, so a limit of 100000 is passed on as it is and not cut to
  // the 500 that the schema states.
  return kit::exactInteger(*value, std::numeric_limits<std::int64_t>::min(), std::numeric_limits<std::int64_t>::max());
}

}  // namespace

// These definitions are what agents are shown, while calls are looked up in toolHandlers(), so the
// names in both must agree. The argument names must likewise match the keys that the tool methods
// read, since a misspelled key would simply count as absent.
const boost::json::array& MCPServer::tools() {
  static const boost::json::array list{
      tool("search_files", localized("Search files by name", "MCP tool title"), searchDescription(),
           {{"query", property("string", localized("What to search for, in the syntax above.",
                                                   "MCP tool parameter description"))},
            {"limit",
             bounded("integer",
                     localized("Results to return (default 50, at most 500).", "MCP tool parameter description"), 1,
                     500)},
            {"offset",
             bounded("integer", localized("Skip this many results (paging).", "MCP tool parameter description"), 0,
                     std::nullopt)}},
           "query"),
      tool(
          "recent_files", localized("Recently used files", "MCP tool title"),
          localized("Files and folders the user opened lately (as recorded in recently-used.xbel, which only some "
                    "applications write), newest first, with when. Useful for "
                    "\"the document I was working on\", \"the PDF I opened yesterday\". Narrow with query, in "
                    "search_files' syntax (e.g. `ext:pdf`, `Documents/`).",
                    "MCP tool description, read by AI agents. query and search_files are names; keep what's in "
                    "backticks"),
          {{"days", bounded("integer",
                            localized("How far back (default 7, at most 365).", "MCP tool parameter description: days"),
                            1, 365)},
           {"limit",
            bounded("integer", localized("At most this many (default 30).", "MCP tool parameter description: results"),
                    1, 500)},
           {"query", property("string", localized("Optional filter in search_files' syntax.",
                                                  "MCP tool parameter description"))}},
          std::nullopt),
      tool("file_text", localized("Text of a document", "MCP tool title"),
           localized("The text of a document: PDF, Word (docx), Excel (xlsx), PowerPoint (pptx), OpenDocument (odt, "
                     "ods, odp), RTF, HTML, plain text and code. Use it for formats your own file reading can't open.",
                     "MCP tool description, read by AI agents"),
           {{"path", property("string", localized("Absolute path (~ allowed).", "MCP tool parameter description"))},
            {"max_chars",
             bounded("integer",
                     localized("Cut the text here (default 20000).", "MCP tool parameter description: characters"), 100,
                     std::nullopt)}},
           "path"),
  };
  return list;
}

// Maps the exact, case-sensitive tool name to the method that runs it. A new tool needs an entry
// here and a definition in tools(): with only the definition it would be announced, yet calls to
// it would fail with "unknown tool".
const std::vector<std::pair<std::string, MCPServer::ToolHandler>>& MCPServer::toolHandlers() {
  static const std::vector<std::pair<std::string, ToolHandler>> table{{"search_files", &MCPServer::searchFiles},
                                                                      {"recent_files", &MCPServer::recentFiles},
                                                                      {"file_text", &MCPServer::fileText}};
  return table;
}

// Checks the arguments, sends the search to the agent and returns the answer twice, as text to
// read and as a record. Only a bad query is reported from here; an error thrown by the request
// passes through to call(), which makes a tool error of it.
boost::json::object MCPServer::searchFiles(kit::RPCConnection& agent, const kit::Params& params) {
  const auto* arguments = argumentsOf(params);
  // Past this check `arguments` is not null and "query" is a string, which the dereferences below
  // rely on. An empty string passes and goes to the agent like any other query.
  if (const auto problem = textArgumentProblem(
          arguments, "query", localized("query is required", "query: the MCP tool parameter's name"),
          localized("query must be a string", "query: the MCP tool parameter's name"))) {
    return toolError(*problem);
  }
  const auto query = stringField(*arguments, "query");
  // Absent numbers stay absent: {"query": "report", "limit": 10} is sent with a limit of 10 and no
  // offset. The default of 50 in the tool's description is not filled in here.
  const AgentSearchParams search{*query, integerField(*arguments, "limit"), integerField(*arguments, "offset")};
  const auto found = request<AgentSearchResult>(agent, AgentProtocol::search, search);
  return result(describe(found, query), found);
}

// Nothing is required here, so a call without usable arguments is a plain request with
// default-constructed params, not an error as in searchFiles. An argument of the wrong type is
// dropped in silence: with "query" sent as 5, the list comes back unfiltered.
boost::json::object MCPServer::recentFiles(kit::RPCConnection& agent, const kit::Params& params) {
  AgentRecentParams recent;
  if (const auto* arguments = argumentsOf(params)) {
    // The values are matched by position. Days and limit are read by the same function, so
    // exchanging them would still compile and would send one as the other.
    recent = {integerField(*arguments, "days"), integerField(*arguments, "limit"), stringField(*arguments, "query")};
  }
  const auto found = request<AgentSearchResult>(agent, AgentProtocol::recent, recent);
  // The answer has the same type as that of a search, so both tools share describe() and its
  // paging lines.
  return result(describe(found, recent.query), found);
}

boost::json::object MCPServer::fileText(kit::RPCConnection& agent, const kit::Params& params) {
  const auto* arguments = argumentsOf(params);
  // As in searchFiles, the lines after this check depend on it: they dereference both the
  // arguments and the path.
  if (const auto problem =
          textArgumentProblem(arguments, "path", localized("path is required", "path: the MCP tool parameter's name"),
                              localized("path must be a string", "path: the MCP tool parameter's name"))) {
    return toolError(*problem);
  }
  const auto path = stringField(*arguments, "path");
  // The path goes to the agent exactly as it was sent, with a leading "~" still in it. Without
  // "max_chars" no limit is sent, and the 20000 named in the schema is not added here.
  const AgentTextParams asked{*path, integerField(*arguments, "max_chars")};
  const auto text = request<AgentTextResult>(agent, AgentProtocol::text, asked);
  // The notice is appended to a copy, so the structured record keeps the document's text as it was
  // received and only the readable text says that it was cut.
  std::string shown = text.text;
  if (text.truncated) {
    shown += "\n\n" + localized("[cut at max_chars; ask for more with a larger max_chars]",
                                "max_chars: the MCP tool parameter's name");
  }
  return result(shown, text);
}

}  // namespace sorvenix::agent
