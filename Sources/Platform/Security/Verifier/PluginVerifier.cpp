/*
 * Reads an executable's signature into a report and refuses the file when the report breaks a rule
 * or grants more than the manifest declares. The forms that take a path open the file once and
 * pass the descriptor on, so the file type, the signature and the permission to run are judged on
 * one open file. verify runs inspect, then check, then the permission test; check needs only a
 * report and touches no file. Refusals travel as exceptions, so a report returned by verify has
 * passed everything.
 */
#include "Platform/Security/Verifier/PluginVerifier.hpp"

#include "Platform/Files/FileDescriptor.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace sorvenix::platform::security {
namespace {

constexpr std::string_view sandboxEntitlement = "com.apple.security.app-sandbox";
constexpr std::string_view networkEntitlement = "com.apple.security.network.client";
constexpr std::string_view appleEventsEntitlement = "com.apple.security.temporary-exception.apple-events";

// Works on its own copy, which it trims: "/opt/plugins/run/" gives "run", "/" stays "/", and a
// name without a slash comes back whole.
std::string lastPathComponent(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  const auto slash = path.rfind('/');
  return slash == std::string::npos || path.size() == 1 ? path : path.substr(slash + 1);
}

// One sentence serves a failed open, a failed fstat and a file of the wrong type; errno is not
// reported.
[[noreturn]] void unreadable(const std::string& path) {
  throw SignatureCheckError(SignatureCheckError::Kind::invalid, lastPathComponent(path) + " can't be read");
}

// Only the boolean true grants: "true" or 1 do not.
bool grants(const boost::json::object& entitlements, std::string_view key) {
  const boost::json::value* value = entitlements.if_contains(key);
  return value && value->is_bool() && value->get_bool();
}

// A single string counts as a list of one, so "org.example.app" and ["org.example.app"] give the
// same result. An absent entitlement gives an empty list.
std::vector<std::string> applicationsOf(const boost::json::value* value) {
  std::vector<std::string> applications;
  if (!value) return applications;
  if (value->is_string()) {
    applications.emplace_back(value->get_string());
  } else if (value->is_array()) {
    for (const boost::json::value& element : value->get_array()) {
      if (!element.is_string()) return {};
      applications.emplace_back(element.get_string());
    }
  }
  return applications;
}

// Compares exactly, so a difference in case is a different name.
bool contains(const std::vector<std::string>& list, const std::string& value) {
  return std::find(list.begin(), list.end(), value) != list.end();
}

[[noreturn]] void refuse(const std::string& text) {
  throw SignatureCheckError(SignatureCheckError::Kind::invalid, text);
}

// A program that may not be executed passes every signature rule and then
// fails to start; it is refused here, where the reason can still be told.
// The kernel answers for this process (owner, group, ACLs, noexec mounts);
// a kernel without faccessat2 leaves the mode bits.
void requireExecutable(int fd, const std::string& path) {
  // The empty path with AT_EMPTY_PATH asks about the descriptor itself rather than a name that
  // could by now lead elsewhere. AT_EACCESS judges by the effective user and group, as running the
  // file would.
  if (faccessat(fd, "", X_OK, AT_EMPTY_PATH | AT_EACCESS) == 0) return;
  // These two errors mean the question couldn't be asked; others, such as EACCES, are an answer
  // and lead to the refusal.
  if (errno == EINVAL || errno == ENOSYS) {
    struct stat st {};
    // One execute bit of the three is enough here: mode 0750 passes, 0640 does not.
    if (fstat(fd, &st) == 0 && (st.st_mode & (S_IXUSR | S_IXGRP | S_IXOTH)) != 0) return;
  }
  refuse(lastPathComponent(path) + " isn't executable: give it permission to run (chmod +x)");
}

}  // namespace

SignatureReport PluginVerifier::reportOf(const SigningInformation& information) {
  SignatureReport report;
  report.valid = information.valid;
  report.adhoc = information.adhoc;
  report.executableOnly = information.executableOnly;
  report.teamId = information.teamId;
  report.sandboxed = grants(information.entitlements, sandboxEntitlement);
  report.network = grants(information.entitlements, networkEntitlement);
  if (information.info) {
    // An identifier that isn't a string leaves bundleId unset, and check then reports it as
    // missing.
    if (const boost::json::value* identifier = information.info->if_contains("CFBundleIdentifier");
        identifier && identifier->is_string()) {
      report.bundleId = std::string(identifier->get_string());
    }
  }
  // Stores the data name, such as "calendars", not the entitlement key, because check compares it
  // with the names in the manifest.
  for (const auto& [data, entitlement] : personalEntitlements) {
    if (grants(information.entitlements, entitlement)) report.personal.emplace_back(data);
  }
  report.automate = applicationsOf(information.entitlements.if_contains(appleEventsEntitlement));
  return report;
}

SignatureReport PluginVerifier::inspect(const std::string& path) {
  // O_NONBLOCK: a FIFO planted at the path must not hang the check.
  const files::FileDescriptor file(open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (file.get() < 0) unreadable(path);
  return inspect(file.get(), path);
}

SignatureReport PluginVerifier::inspect(int fd, const std::string& path) {
  struct stat st {};
  // Asks the descriptor, not the path, so the type belongs to the file whose signature is read
  // next.
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) unreadable(path);
  return reportOf(readSigningInformation(fd, path));
}

SignatureReport PluginVerifier::verify(const std::string& path, const ManifestGrants& manifest, bool sandboxed) {
  const files::FileDescriptor file(open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (file.get() < 0) unreadable(path);
  return verify(file.get(), path, manifest, sandboxed);
}

SignatureReport PluginVerifier::verify(int fd, const std::string& path, const ManifestGrants& manifest,
                                       bool sandboxed) {
  SignatureReport report = inspect(fd, path);
  check(report, manifest, sandboxed);
  // Comes last, so a file with both a bad signature and no execute permission is refused for its
  // signature.
  requireExecutable(fd, path);
  return report;
}

void PluginVerifier::check(const SignatureReport& report, const ManifestGrants& manifest, bool sandboxed) {
  // The later rules rest on what the signature vouches for, so an invalid one ends the check
  // before they are read.
  if (!report.valid) refuse("the executable isn't signed, or was modified after signing");
  if (report.executableOnly) {
    refuse(
        "the signature covers the executable alone, not plugin.json and the bundle's other files: sign the whole "
        "bundle again (sorvenix-cli plugin pack --sign KEY.pem)");
  }
  // The parameter is the requirement and report.sandboxed the grant: with `sandboxed` false the
  // rule is skipped. It alone throws notSandboxed, which lets callers tell this refusal from the
  // others.
  if (sandboxed && !report.sandboxed) {
    throw SignatureCheckError(
        SignatureCheckError::Kind::notSandboxed,
        "the executable must be signed with the sandbox entitlement (com.apple.security.app-sandbox)");
  }
  const std::string wanted = "the executable's embedded Info.plist must have CFBundleIdentifier " + manifest.id;
  // Must stay ahead of the comparison, which dereferences bundleId.
  if (!report.bundleId) refuse(wanted + " (it has none)");
  if (*report.bundleId != manifest.id) refuse(wanted + " (it has " + *report.bundleId + ")");
  if (report.network && !manifest.network) {
    refuse("the executable may use the network, but plugin.json doesn't declare it");
  }
  // Each grant must be declared: with calendars and contacts granted but only contacts declared,
  // the refusal names calendars. A declared name that isn't granted passes unnoticed.
  for (const std::string& data : report.personal) {
    if (!contains(manifest.personal, data)) {
      refuse("the executable may read your " + data + ", but plugin.json doesn't declare it (access.personal)");
    }
  }
  // The same one-sided test for the applications it may control; the first undeclared one, in the
  // entitlement's order, is named.
  for (const std::string& application : report.automate) {
    if (!contains(manifest.automate, application)) {
      refuse("the executable may control " + application + ", but plugin.json doesn't declare it (access.automate)");
    }
  }
}

}  // namespace sorvenix::platform::security
