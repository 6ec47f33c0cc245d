// PluginError: the error of the plug-in side of the system (manifests and
// their checks, signatures, starting plug-ins, keywords, installation).
//
// It carries one text; what() is its description, the case's fixed prefix
// followed by the text, localised for the current locale:
//   invalid        "Invalid plugin: <text>"
//   notSandboxed   "Not sandboxed: <text>"
//   launchFailed   "Couldn't start the plugin: <text>"
// Two errors are equal when case and text are equal. An RPC reply carries
// the description (RPCError::from).
//
// Threads: a value type; distinct objects may be used on distinct threads.
#pragma once

#include <exception>
#include <string>

namespace sorvenix::host {

class PluginError : public std::exception {
 public:
  enum class Kind { invalid, notSandboxed, launchFailed };

  PluginError(Kind kind, std::string text);

  static PluginError invalid(std::string text) { return {Kind::invalid, std::move(text)}; }
  static PluginError notSandboxed(std::string text) { return {Kind::notSandboxed, std::move(text)}; }
  static PluginError launchFailed(std::string text) { return {Kind::launchFailed, std::move(text)}; }

  Kind kind() const { return kind_; }
  const std::string& text() const { return text_; }
  const std::string& description() const { return description_; }
  const char* what() const noexcept override { return description_.c_str(); }

  friend bool operator==(const PluginError& a, const PluginError& b) {
    return a.kind_ == b.kind_ && a.text_ == b.text_;
  }

 private:
  Kind kind_;
  std::string text_;
  std::string description_;
};

}  // namespace sorvenix::host
