// sorvenix-codesign [--force] --sign ID [--entitlements FILE] [--bundle FOLDER]
//                   [--timestamp=none] [--options runtime] EXECUTABLE...
//
// Signs each executable by writing EXECUTABLE.sig beside it
// (Platform/Security/Signatures/SignatureEnvelope.hpp). ID "-" signs ad hoc;
// any other ID is the path of an Ed25519 private key in PEM form. FILE is an
// XML or binary property list of entitlements. FOLDER is the bundle that
// holds the executables: every other file in it is sealed with them
// (BundleSeal.hpp), which a developer's signature needs to be accepted for
// a plug-in. Signatures carry no
// timestamp, and the hardened runtime is what the sandbox launcher enforces,
// so those two options are accepted and change nothing.
//
// Exit status 0 when every executable was signed, 1 when one failed (the
// reason on standard error), 2 for a usage mistake.
#include "Platform/Files/ReadFile.hpp"
#include "Platform/Security/Signatures/PropertyList.hpp"
#include "Platform/Security/Signatures/Signer.hpp"

#include <csignal>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

namespace {

using namespace sorvenix::platform;
using namespace sorvenix::platform::security;

constexpr std::size_t maxEntitlementsBytes = 1 << 20;

struct Options {
  bool force = false;
  std::optional<std::string> identity;
  std::optional<std::string> entitlements;
  std::optional<std::string> bundle;
  std::vector<std::string> executables;
};

int complain(int status, const std::string& message) {
  std::fprintf(stderr, "sorvenix-codesign: %s\n", message.c_str());
  return status;
}

// Fills `options`; an empty result means success, otherwise it is the usage mistake.
std::string parse(const std::vector<std::string>& arguments, Options& options) {
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string& argument = arguments[i];
    const bool hasValue = i + 1 < arguments.size();
    if (argument == "--force" || argument == "-f") {
      options.force = true;
    } else if (argument == "--sign" || argument == "-s") {
      if (!hasValue) return argument + " needs an identity";
      options.identity = arguments[++i];
    } else if (argument == "--entitlements") {
      if (!hasValue) return "--entitlements needs a file";
      options.entitlements = arguments[++i];
    } else if (argument == "--bundle") {
      if (!hasValue) return "--bundle needs a folder";
      options.bundle = arguments[++i];
    } else if (argument == "--timestamp=none" || argument == "--timestamp") {
    } else if (argument == "--options" || argument == "-o") {
      if (!hasValue || arguments[++i] != "runtime") return argument + " knows only runtime";
    } else if (!argument.empty() && argument.front() == '-') {
      return "unknown option " + argument;
    } else {
      options.executables.push_back(argument);
    }
  }
  if (!options.identity) return "--sign is missing";
  if (options.executables.empty()) return "no executable given";
  return {};
}

std::optional<boost::json::object> readEntitlements(const std::string& path, std::string& error) {
  const std::optional<std::string> bytes = files::readRegularFile(path, maxEntitlementsBytes);
  if (!bytes) {
    error = "can't read the entitlements file " + path;
    return std::nullopt;
  }
  std::string reason;
  std::optional<boost::json::object> entitlements = propertyListDictionary(*bytes, UnsupportedValues::reject, reason);
  if (!entitlements) error = path + ": " + reason;
  return entitlements;
}

}  // namespace

int main(int argc, char** argv) {
  signal(SIGPIPE, SIG_IGN);
  Options options;
  if (const std::string mistake = parse(std::vector<std::string>(argv + 1, argv + argc), options); !mistake.empty()) {
    return complain(2, mistake);
  }
  boost::json::object entitlements;
  if (options.entitlements) {
    std::string error;
    std::optional<boost::json::object> read = readEntitlements(*options.entitlements, error);
    if (!read) return complain(1, error);
    entitlements = std::move(*read);
  }
  for (const std::string& executable : options.executables) {
    try {
      signExecutable({executable, *options.identity, entitlements, options.force, options.bundle});
    } catch (const SigningError& error) {
      return complain(1, error.what());
    }
  }
  return 0;
}
