/*
 * Checks how a signature report is weighed against a plug-in's manifest, and which mismatch comes
 * back as which error text. The first two tests use hand-built reports and manifests, so they need
 * no signed executable. The last one writes a real file to a temporary folder and goes through the
 * functions that read it. Errors are compared as whole messages, and "no error" is the expected
 * text when a check passes.
 */
#include "plugin-host/PluginSignature.hpp"

#include <gtest/gtest.h>

#include "ManifestFixtures.hpp"

namespace sorvenix::host {
namespace {

using platform::security::ManifestGrants;
using platform::security::SignatureReport;
using sorvenix::testing::TemporaryFolder;
using testing::pluginError;
using M = PluginManifest;
using Strings = std::vector<std::string>;

// A direct == in this namespace finds this operator, but a lookup from inside EXPECT_EQ would not,
// as the type belongs to another namespace. That is why the grants are compared within
// EXPECT_TRUE.
bool operator==(const ManifestGrants& a, const ManifestGrants& b) {
  return a.id == b.id && a.network == b.network && a.personal == b.personal && a.automate == b.automate;
}

TEST(PluginSignature, GrantsAreWhatAccessDeclares) {
  M manifest = testing::validManifest();
  EXPECT_TRUE(grantsOf(manifest) == (ManifestGrants{"com.example.weather", false, {}, {}}));
  // Declaring folders to read leaves the grants as they were without any access: they carry
  // network, personal data and automation, not read paths.
  manifest.access = M::Access{.read = {"~"}};
  EXPECT_TRUE(grantsOf(manifest) == (ManifestGrants{"com.example.weather", false, {}, {}}));
  manifest.access = M::Access{
      .read = {}, .network = true, .personal = Strings{"contacts"}, .automate = Strings{"org.gnome.Nautilus"}};
  EXPECT_TRUE(grantsOf(manifest) ==
              (ManifestGrants{"com.example.weather", true, {"contacts"}, {"org.gnome.Nautilus"}}));
}

// The verifier's refusals come back as the plug-in error of the same case.
TEST(PluginSignature, RefusalsBecomePluginErrors) {
  // The baseline passes every check, so a case that fails does so because of its own patch alone.
  SignatureReport valid;
  valid.valid = true;
  valid.sandboxed = true;
  valid.bundleId = "com.example.weather";
  struct Case {
    const char* name;
    std::function<void(SignatureReport&, M&)> patch;
    // Whether the sandbox is required. The same unsandboxed report is refused with true and passes
    // with false, while an invalid signature is refused even with false.
    bool sandboxed;
    std::string_view error;
  };
  const Case cases[] = {
      {"all declared", [](SignatureReport&, M&) {}, true, "no error"},
      {"unsigned", [](SignatureReport& r, M&) { r.valid = false; }, false,
       "Invalid plugin: the executable isn't signed, or was modified after signing"},
      {"without the sandbox", [](SignatureReport& r, M&) { r.sandboxed = false; }, true,
       "Not sandboxed: the executable must be signed with the sandbox entitlement (com.apple.security.app-sandbox)"},
      {"built in, without the sandbox", [](SignatureReport& r, M&) { r.sandboxed = false; }, false, "no error"},
      {"network granted, not declared", [](SignatureReport& r, M&) { r.network = true; }, true,
       "Invalid plugin: the executable may use the network, but plugin.json doesn't declare it"},
      {"network granted and declared",
       [](SignatureReport& r, M& m) {
         r.network = true;
         m.access = M::Access{.read = {}, .network = true};
       },
       true, "no error"},
      {"contacts granted, calendars declared",
       [](SignatureReport& r, M& m) {
         // Both lists hold one entry here, so the check has to match entry by entry; seeing that
         // some personal data is declared is not enough.
         r.personal = {"contacts"};
         m.access = M::Access{.read = {}, .personal = Strings{"calendars"}};
       },
       true,
       "Invalid plugin: the executable may read your contacts, but plugin.json doesn't declare it (access.personal)"},
      {"an application granted and declared",
       [](SignatureReport& r, M& m) {
         r.automate = {"org.gnome.Nautilus"};
         m.access = M::Access{.read = {}, .automate = Strings{"org.gnome.Nautilus"}};
       },
       true, "no error"},
  };
  for (const Case& c : cases) {
    // Fresh copies for each case keep one patch from leaking into the next.
    SignatureReport report = valid;
    M manifest = testing::validManifest();
    c.patch(report, manifest);
    EXPECT_EQ(pluginError([&] { checkSignature(report, manifest, c.sandboxed); }), c.error) << c.name;
  }
}

TEST(PluginSignature, UnsignedAndUnreadableExecutables) {
  TemporaryFolder folder;
  // A readable shell script without a signature, which separates "not signed" from "can't be read"
  // below.
  const std::string executable = folder.write("Weather.sorvenixplugin/bin/weather", "#!/bin/sh\n");
  EXPECT_EQ(pluginError([&] { verifySignature(executable, testing::validManifest(), false); }),
            "Invalid plugin: the executable isn't signed, or was modified after signing");
  // The message names just the last part of the path, not the temporary folder it lies in.
  EXPECT_EQ(pluginError([&] { verifySignature(folder / "missing", testing::validManifest(), true); }),
            "Invalid plugin: missing can't be read");
  EXPECT_EQ(pluginError([&] { inspectSignature(folder / "missing"); }), "Invalid plugin: missing can't be read");
  // For a readable file, a missing signature is a result and not an error: the report has valid
  // unset, and verifySignature is what turns that into a refusal.
  EXPECT_FALSE(inspectSignature(executable).valid);
}

}  // namespace
}  // namespace sorvenix::host
