/*
 * Turns the grants in a signature report into a sandbox policy, and carries that policy across a
 * process start as a flat list of arguments. launcherArguments writes options and their values in
 * turn, and policyFromArguments reads them back, so an option added to one must be added to the
 * other. The writer checks nothing; the reader does all the checking and returns either a whole
 * policy or nullopt with a sentence in error.
 */
#include "Platform/Security/Sandbox/SandboxPolicy.hpp"

#include <charconv>
#include <set>

namespace sorvenix::platform::security {
namespace {

bool isPlainName(const std::string& id) {
  return !id.empty() && id != "." && id != ".." && id.find('/') == std::string::npos;
}

}  // namespace

SandboxPolicy sandboxPolicy(const SignatureReport& verified, const std::string& id, const std::string& bundle,
                            const std::string& program, const std::string& container, const PersonalStores& stores) {
  SandboxPolicy policy;
  policy.id = id;
  policy.program = program;
  policy.bundle = bundle;
  policy.container = container;
  policy.network = verified.network;
  for (const std::string& data : verified.personal) {
    // A kind of data that has no entry in stores adds no path and raises no error.
    if (auto found = stores.find(data); found != stores.end()) {
      policy.readOnly.insert(policy.readOnly.end(), found->second.begin(), found->second.end());
    }
  }
  return policy;
}

std::vector<std::string> launcherArguments(const SandboxPolicy& policy) {
  std::vector<std::string> arguments = {"--id",     policy.id,     "--program",   policy.program,
                                        "--bundle", policy.bundle, "--container", policy.container};
  if (policy.network) arguments.emplace_back("--network");
  for (const std::string& path : policy.readOnly) {
    arguments.emplace_back("--read-only");
    arguments.push_back(path);
  }
  // A bound of 0 is left out, and the reader's default of 0 restores it.
  if (policy.maxProcesses > 0) {
    arguments.emplace_back("--max-processes");
    arguments.push_back(std::to_string(policy.maxProcesses));
  }
  if (policy.maxMemory > 0) {
    arguments.emplace_back("--max-memory");
    arguments.push_back(std::to_string(policy.maxMemory));
  }
  return arguments;
}

std::optional<SandboxPolicy> policyFromArguments(const std::vector<std::string>& arguments, std::string& error) {
  SandboxPolicy policy;
  // Each map both lists known options and points at the field of the local policy that receives
  // the value.
  const std::map<std::string, std::string*, std::less<>> required = {{"--id", &policy.id},
                                                                     {"--program", &policy.program},
                                                                     {"--bundle", &policy.bundle},
                                                                     {"--container", &policy.container}};
  const std::map<std::string, std::uint64_t*, std::less<>> bounds = {{"--max-processes", &policy.maxProcesses},
                                                                     {"--max-memory", &policy.maxMemory}};
  const auto fail = [&error](std::string sentence) {
    error = std::move(sentence);
    return std::nullopt;
  };
  std::set<std::string, std::less<>> seen;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string& option = arguments[i];
    const bool repeatable = option == "--read-only";
    // The insert runs for --read-only too, but its repeats are let through.
    if (!seen.insert(option).second && !repeatable) return fail("the option " + option + " is given twice");
    if (option == "--network") {
      policy.network = true;
      continue;
    }
    const auto path = required.find(option);
    const auto bound = bounds.find(option);
    if (path == required.end() && bound == bounds.end() && !repeatable) return fail("unknown option " + option);
    if (i + 1 == arguments.size()) return fail("the option " + option + " needs a value");
    // Taking the value here moves i past it, so it is never read as an option: "--id", "--network"
    // gives the id "--network" and no network.
    const std::string& value = arguments[++i];
    if (bound != bounds.end()) {
      // Parsing must use up the whole value: "12x" stops at the x and is refused, as are a sign, a
      // leading space and a number beyond 64 bits.
      const auto [end, problem] = std::from_chars(value.data(), value.data() + value.size(), *bound->second);
      if (problem != std::errc() || end != value.data() + value.size() || value.empty()) {
        return fail("the value of " + option + " must be a number: " + value);
      }
    } else if (option != "--id" && (value.empty() || value.front() != '/')) {
      return fail("the path of " + option + " must be absolute: " + value);
    } else if (repeatable) {
      policy.readOnly.push_back(value);
    } else {
      *path->second = value;
    }
  }
  // The map is sorted, so an empty argument list reports --bundle first.
  for (const auto& [option, value] : required) {
    if (!seen.contains(option)) return fail("the option " + option + " is missing");
  }
  if (!isPlainName(policy.id)) return fail("the id must be a plain name: " + policy.id);
  return policy;
}

}  // namespace sorvenix::platform::security
