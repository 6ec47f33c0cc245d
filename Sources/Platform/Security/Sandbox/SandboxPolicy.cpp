#include "Platform/Security/Sandbox/SandboxPolicy.hpp"

namespace sorvenix::platform::security {
namespace {

bool isPlainName(const std::string& id) {
  return !id.empty() && id != "." && id != ".." && id.find('/') == std::string::npos;
}

}  // namespace

std::string containerFolder(const std::string& dataHome, const std::string& id) {
  return dataHome + "/sorvenix/Containers/" + id;
}

SandboxPolicy sandboxPolicy(const SignatureReport& verified, const std::string& id, const std::string& bundle,
                            const std::string& program, const std::string& dataHome,
                            const PersonalStores& stores) {
  SandboxPolicy policy;
  policy.id = id;
  policy.program = program;
  policy.bundle = bundle;
  policy.container = containerFolder(dataHome, id);
  policy.network = verified.network;
  for (const std::string& data : verified.personal) {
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
  return arguments;
}

std::optional<SandboxPolicy> policyFromArguments(const std::vector<std::string>& arguments, std::string& error) {
  SandboxPolicy policy;
  std::map<std::string, std::string*, std::less<>> single = {
      {"--id", &policy.id}, {"--program", &policy.program}, {"--bundle", &policy.bundle},
      {"--container", &policy.container}};
  std::map<std::string, bool, std::less<>> seen;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string& option = arguments[i];
    const bool repeatable = option == "--read-only";
    if (seen[option] && !repeatable) {
      error = "the option " + option + " is given twice";
      return std::nullopt;
    }
    seen[option] = true;
    if (option == "--network") {
      policy.network = true;
      continue;
    }
    auto target = single.find(option);
    if (target == single.end() && !repeatable) {
      error = "unknown option " + option;
      return std::nullopt;
    }
    if (i + 1 == arguments.size()) {
      error = "the option " + option + " needs a value";
      return std::nullopt;
    }
    const std::string& value = arguments[++i];
    if (option != "--id" && (value.empty() || value.front() != '/')) {
      error = "the path of " + option + " must be absolute: " + value;
      return std::nullopt;
    }
    if (repeatable) {
      policy.readOnly.push_back(value);
    } else {
      *target->second = value;
    }
  }
  for (const auto& [option, value] : single) {
    if (!seen[option]) {
      error = "the option " + option + " is missing";
      return std::nullopt;
    }
  }
  if (!isPlainName(policy.id)) {
    error = "the id must be a plain name: " + policy.id;
    return std::nullopt;
  }
  return policy;
}

}  // namespace sorvenix::platform::security
