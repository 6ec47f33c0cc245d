// `sorvenix-cli plugin check`: the install checks and an aligned report.
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "Platform/Localization/Localized.hpp"
#include "Platform/Paths/Paths.hpp"
#include "app/AppIdentity.hpp"
#include "app/HostVersion.hpp"
#include "plugin-host/Packaging/BundleBounds.hpp"
#include "plugin-host/Packaging/PluginArchive.hpp"
#include "plugin-host/Packaging/PluginInstaller.hpp"
#include "Platform/Random/RandomUUID.hpp"
#include "plugin-host/PluginError.hpp"
#include "plugin-host/PluginSignature.hpp"
#include "sorvenix-cli/PluginCommand.hpp"

namespace sorvenix::cli {
namespace {

using host::PluginManifest;
using platform::localization::localized;

// The separator goes before each part but the first: "a" and "b" with ", " give "a, b". An empty
// list gives an empty string.
std::string joined(const std::vector<std::string>& parts, const std::string& separator) {
  std::string out;
  for (std::size_t i = 0; i < parts.size(); ++i) out += (i == 0 ? "" : separator) + parts[i];
  return out;
}

// Removes the folder when the scope ends, however it ends.
struct ScratchFolder {
  // remove_all is called with an error code because a destructor that throws while another
  // exception unwinds would end the program. A folder that was never created is no error either,
  // so the path may be set before anything exists there.
  std::string path;
  ~ScratchFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
  }
};

// Runs the checks in order and lets the first failure leave as an exception; PluginCommand::main
// prints it and ends with status 1. The manifest must pass before the executable's signature is
// looked at, so a bad manifest gives an error and no report.
void checkBundle(const std::string& bundle) {
  const PluginManifest manifest = PluginManifest::load(bundle);
  // Judged against the keywords the application's host holds: a plug-in
  // whose keyword is taken would be skipped when the host loads it.
  manifest.validate(PluginCommand::keywordsInUse(app::AppIdentity::current().name, manifest.id), false);
  host::checkHostFit(manifest, std::string(app::hostVersion));
  const std::string executable = bundle + "/" + manifest.executable;
  const platform::security::SignatureReport signature = host::inspectSignature(executable);
  // The report comes before verifySignature, so a signature that is then refused has already been
  // described to the user. The "ok" line is reached only when nothing threw.
  std::printf("%s\n", PluginCommand::checkReport(manifest, manifest.readRoots(), signature).c_str());
  std::fflush(stdout);
  host::verifySignature(executable, manifest, true);
  std::printf("%s\n", localized("ok: Sorvenix would install it", "plugin check: the checks passed").c_str());
}

}  // namespace

// Builds text only, from what the caller has already gathered, and prints nothing. It judges
// nothing either: a signature that doesn't hold still gets a full report.
std::string PluginCommand::checkReport(const PluginManifest& manifest, const std::vector<std::string>& readRoots,
                                       const platform::security::SignatureReport& signature) {
  const std::string none = localized("none", "plugin check: no modifier, no bundle identifier");
  const std::string no = localized("no", "plugin check: no indexer, no network");

  // A plug-in with the modifier "gh" shows "gh:", the way it is typed in a query.
  const std::string modifier = manifest.query ? manifest.query->modifier + ":" : none;
  std::string indexer = no;
  if (manifest.indexer) {
    const std::string kinds = joined(manifest.indexer->kinds, ", ");
    // For the kinds "a" and "b" this gives "a, b (paused on battery)"; any other battery setting
    // shows the bare list.
    indexer = manifest.indexer->whenOnBattery == "pause"
                  ? localized("{0} (paused on battery)", "plugin check: an indexer's kinds", {kinds})
                  : kinds;
  }
  // A manifest without an access section is read as one that sets nothing, and value_or(false)
  // then turns each unset permission into "no".
  const PluginManifest::Access access = manifest.access.value_or(PluginManifest::Access{});
  std::string reads = joined(readRoots, ", ");
  if (access.text.value_or(false)) {
    reads = localized("{0} (and their text)", "plugin check: the folders a plugin reads", {reads});
  }
  const std::string network = access.network.value_or(false) ? localized("yes", "plugin check: uses the network") : no;
  // Each of the first three parts has a wording for both outcomes, so a missing property is
  // spelled out. A typical line reads "valid, ad hoc, sandboxed, bundle id x".
  const std::vector<std::string> signatureParts = {
      signature.valid ? localized("valid", "plugin check: the signature holds")
                      : localized("INVALID", "plugin check: the signature does not hold"),
      signature.adhoc ? localized("ad hoc", "plugin check: signed without a developer identity")
                      : localized("team {0}", "plugin check: the signing team", {signature.teamId.value_or("?")}),
      signature.sandboxed ? localized("sandboxed", "plugin check: has the sandbox entitlement")
                          : localized("NOT sandboxed", "plugin check: lacks the sandbox entitlement"),
      localized("bundle id {0}", "plugin check: the executable's bundle identifier",
                {signature.bundleId.value_or(none)}),
  };

  // Every value starts in column 15.
  std::string report = manifest.name + " " + manifest.version + " (" + manifest.id + ")";
  // The two spaces of indent and a 12-character label put the value in column 15. The padding is
  // part of the looked-up text, so a new or translated label must be padded to the same width.
  report += "\n  " + localized("modifier:   {0}", "plugin check: report line, keep the value in column 15", {modifier});
  report += "\n  " + localized("indexer:    {0}", "plugin check: report line, keep the value in column 15", {indexer});
  report += "\n  " + localized("reads:      {0}", "plugin check: report line, keep the value in column 15", {reads});
  report += "\n  " + localized("network:    {0}", "plugin check: report line, keep the value in column 15", {network});
  report += "\n  " + localized("signature:  {0}", "plugin check: report line, keep the value in column 15",
                               {joined(signatureParts, ", ")});
  return report;
}

void PluginCommand::check(const std::string& path) {
  if (!host::PluginArchive::isArchive(path)) {
    // For a folder the bounds are checked first, before its manifest is loaded.
    host::checkBundleBounds(path);
    checkBundle(path);
    return;
  }
  // A private folder: the shared /tmp would let another user swap the
  // unpacked plug-in between its checks.
  const std::optional<std::string> temporary = platform::paths::privateTemporaryFolder();
  if (!temporary) {
    throw host::PluginError::invalid(
        localized("no private temporary folder to unpack the archive in", "plugin check: no safe scratch folder"));
  }
  // Declared before the extraction, so the folder is removed even when extract() throws halfway,
  // and it lasts until checkBundle has finished with the files. The random name keeps two checks
  // running at once apart. The destructor has run by the time main() ends the process with _exit,
  // which would skip it.
  const ScratchFolder scratch{*temporary + "/sorvenix-check-" + platform::randomUUID()};
  checkBundle(host::PluginArchive::extract(path, scratch.path));
}

}  // namespace sorvenix::cli
