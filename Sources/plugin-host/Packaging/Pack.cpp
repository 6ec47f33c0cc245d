// PluginPackager::pack and archive.
#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <system_error>

#include "Platform/Files/ExecutableFile.hpp"
#include "Platform/Files/FileDescriptor.hpp"
#include "Platform/Localization/Localized.hpp"
#include "Platform/Paths/PathNames.hpp"
#include "Platform/Paths/Paths.hpp"
#include "SorvenixCore/query/Query.hpp"
#include "plugin-host/Packaging/PluginArchive.hpp"
#include "plugin-host/Packaging/PluginPackager.hpp"
#include "Platform/Random/RandomUUID.hpp"
#include "plugin-host/PluginError.hpp"
#include "plugin-host/PluginSignature.hpp"

namespace sorvenix::host {
namespace {

namespace fs = std::filesystem;
using platform::localization::localized;

[[noreturn]] void packFailed(const char* what, const std::string& path) {
  throw fs::filesystem_error(what, path, std::error_code(errno, std::generic_category()));
}

// What may be replaced at the output path: nothing, an empty folder, or a
// plug-in bundle (a real folder holding a plugin.json). A developer who
// names their home folder or a source tree as the output loses nothing.
void clearOutput(const std::string& bundle) {
  std::error_code error;
  // The status is taken without following links, so a link at the output path counts as a link and
  // is refused below even when it leads to a real bundle. A dangling link is refused too, since
  // the link itself exists.
  const fs::file_status status = fs::symlink_status(bundle, error);
  if (!fs::exists(status)) return;
  // Both calls answer false on an error, so a folder that can't be read is treated as being in the
  // way and is not removed.
  const bool bundleFolder = fs::is_directory(status) && (fs::is_empty(bundle, error) ||
                                                         fs::is_regular_file(fs::path(bundle) / "plugin.json", error));
  if (!bundleFolder) {
    throw PluginError::invalid(localized("{0} is in the way: it isn't a plugin bundle",
                                         "Packing a plugin: something else is at the bundle's path", {bundle}));
  }
  // The old bundle goes as a whole. layOut relies on this: fs::copy_file without an overwrite
  // option fails when its target exists.
  fs::remove_all(bundle);
}

// Links are copied as links, not as the files they point at, so the bundle keeps the link text of
// the source tree.
void copyInto(const std::string& from, const std::string& to) {
  fs::copy(from, to, fs::copy_options::recursive | fs::copy_options::copy_symlinks);
}

// Builds the bundle from four sources: the program, plugin.json and the optional l10n and
// Resources folders. Resources goes beside the program, not to the top: with an executable of
// "bin/tool" the program lands in "<bundle>/bin/tool" and its resources in
// "<bundle>/bin/Resources", while l10n stays at "<bundle>/l10n".
void layOut(const std::string& source, const std::string& executable, const std::string& bundle,
            const PluginManifest& manifest) {
  const fs::path program = fs::path(bundle) / manifest.executable;
  // This creates the bundle folder as well, as the program's parent is the bundle or lies below
  // it, so it has to come before the copies.
  fs::create_directories(program.parent_path());
  fs::copy_file(executable, program);
  fs::copy_file(source + "/plugin.json", bundle + "/plugin.json");
  // With an error code, is_directory answers false for a missing folder instead of throwing, which
  // is what makes l10n and Resources optional.
  std::error_code error;
  if (fs::is_directory(source + "/l10n", error)) copyInto(source + "/l10n", bundle + "/l10n");
  if (fs::is_directory(source + "/Resources", error))
    copyInto(source + "/Resources", (program.parent_path() / "Resources").string());
}

// The entitlements file lives in the private temporary folder, made anew
// (O_EXCL, O_NOFOLLOW, 0600): nobody else can plant or swap it before the
// signer reads it.
class EntitlementsFile {
 public:
  explicit EntitlementsFile(const std::string& text) {
    const std::optional<std::string> folder = platform::paths::privateTemporaryFolder();
    if (!folder) packFailed("private temporary folder", "");
    path_ = *folder + "/sorvenix-plugin-" + platform::randomUUID() + ".entitlements";
    platform::files::FileDescriptor fd(
        ::open(path_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!fd.valid()) packFailed("create", path_);
    // One write may take only part of the text, so the loop goes on from the byte count reached so
    // far; a call interrupted by a signal is simply repeated.
    for (std::size_t written = 0; written < text.size();) {
      const ssize_t n = ::write(fd.get(), text.data() + written, text.size() - written);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        // The destructor doesn't run for an object whose constructor throws, so the half-written
        // file has to be removed here.
        remove();
        packFailed("write", path_);
      }
      written += static_cast<std::size_t>(n);
    }
  }
  ~EntitlementsFile() { remove(); }
  // Each object owns one file on disk. A copy would delete it while the other object still hands
  // out its path.
  EntitlementsFile(const EntitlementsFile&) = delete;
  EntitlementsFile& operator=(const EntitlementsFile&) = delete;
  const std::string& path() const { return path_; }

 private:
  // Also called from the destructor, so a failure to delete is swallowed instead of thrown.
  void remove() {
    std::error_code ignored;
    fs::remove(path_, ignored);
  }
  std::string path_;
};

}  // namespace

// Runs in a fixed order: check the manifest, find or build the program, lay out the bundle, sign
// it, then read the signature back from the result. Returns the bundle's path, which archive can
// take as its input.
std::string PluginPackager::pack(const std::string& source, const std::optional<std::string>& executable,
                                 const std::optional<std::string>& output, const std::string& identity,
                                 const std::function<void(const std::string&)>& log) {
  const PluginManifest manifest = PluginManifest::load(source);
  // Checked before the build and before the output is cleared, so a bad manifest costs neither
  // time nor an earlier bundle.
  manifest.validate(core::Query::reservedModifiers(), false);
  // Only the last component names the built product: "bin/tool" gives "tool".
  const std::string product = platform::paths::lastPathComponent(manifest.executable);

  std::string program;
  // A program given by the caller is used as it is, and no build runs.
  if (executable) {
    program = *executable;
  } else {
    log("building " + product + "\u2026");
    const std::string build = source + "/.build";
    // The first call configures the build folder and the second builds in it, so their order
    // matters.
    run(cmakeTool, {"-S", source, "-B", build, "-DCMAKE_BUILD_TYPE=Release"}, source);
    run(cmakeTool, {"--build", build}, source);
    program = build + "/release/" + product;
  }
  // Tested before clearOutput, so a missing program leaves the bundle of an earlier run in place.
  if (!platform::files::isExecutableFile(program)) {
    throw PluginError::invalid(
        localized("no executable at {0}", "Packing a plugin: the program (its path) is missing", {program}));
  }

  // Without an output path, the id "com.example.tool" gives
  // "<source>/.build/com.example.tool.sorvenixplugin".
  const std::string bundle = output.value_or(source + "/.build/" + manifest.id + ".sorvenixplugin");
  clearOutput(bundle);
  layOut(source, program, bundle, manifest);
  const std::string bundleProgram = bundle + "/" + manifest.executable;

  {
    // The enclosing block sets the file's lifetime: it must exist until the signing tool has
    // returned, and it is deleted before the signature is inspected.
    const EntitlementsFile entitlementsFile(entitlementsPlist(entitlements(manifest)));
    std::vector<std::string> arguments = {
        "--force", "--sign", identity, "--entitlements", entitlementsFile.path(), "--timestamp=none"};
    // A developer's signature seals the whole bundle, plugin.json first: the
    // grants a user consents to are the developer's word, not a re-packer's.
    // An ad hoc one names nobody whose word it could be.
    if (identity != "-") arguments.insert(arguments.end(), {"--options", "runtime", "--bundle", bundle});
    arguments.push_back(bundleProgram);
    run(codesignTool(), arguments, source);
  }

  // Reads the copy inside the bundle, not the program it was made from, so the checks cover what
  // was actually signed. The missing id is handled before verifySignature to give the developer a
  // message that says how to mend it.
  const platform::security::SignatureReport report = inspectSignature(bundleProgram);
  if (!report.bundleId) {
    throw PluginError::invalid(localized(
        "the executable has no embedded Info.plist. Embed it with objcopy --add-section .sorvenix_info=<Info.plist> "
        "(its CFBundleIdentifier: {0})",
        "Packing a plugin: the program lacks its Info.plist (the plugin id follows)", {manifest.id}));
  }
  verifySignature(bundleProgram, manifest, true);
  log("packed " + bundle + " (signed " + (report.adhoc ? std::string("ad hoc") : identity) + ")");
  return bundle;
}

// Without a target, the archive goes beside the bundle under the same stem:
// "/x/com.example.tool.sorvenixplugin" becomes "/x/com.example.tool.sorplugin". The extension is
// appended as text because replace_extension on the stem would cut off ".tool" as well.
std::string PluginPackager::archive(const std::string& bundle, const std::optional<std::string>& to) {
  std::string target;
  if (to) {
    target = *to;
  } else {
    const fs::path path = platform::paths::standardized(bundle);
    target = (path.parent_path() / path.stem()).string() + "." + std::string(PluginArchive::fileExtension);
  }
  PluginArchive::create(bundle, target);
  return target;
}

}  // namespace sorvenix::host
