// The eight rules of the signature check on hand-made reports, and how
// signing information becomes a report.
#include "Platform/Security/Verifier/PluginVerifier.hpp"

#include <boost/json/parse.hpp>
#include <gtest/gtest.h>

#include <functional>

namespace sorvenix::platform::security {
namespace {

using Kind = SignatureCheckError::Kind;

// The rules are checked here without any executable: reports are made by hand and handed to
// PluginVerifier::check with a manifest, and signing information is turned into reports by
// PluginVerifier::reportOf. The first table starts each case from the report made here, which
// passes, and changes it until one or more rules fail. Cases that break several rules at once fix
// the order in which the rules are applied. The second table shows which entitlement values count
// as a grant.
SignatureReport passing() {
  SignatureReport report;
  report.valid = true;
  report.sandboxed = true;
  report.bundleId = "com.example.mail";
  return report;
}

// `change` gets the three inputs of the check by reference and edits them before the call.
// `message` matters only when `kind` is set, and is then compared in full.
struct RuleCase {
  const char* name;
  std::function<void(SignatureReport&, ManifestGrants&, bool&)> change;
  std::optional<Kind> kind;  // nullopt: passes
  std::string message;
};

TEST(VerifierRulesTest, TheFirstFailingRuleDecides) {
  const std::vector<RuleCase> cases = {
      {"a valid sandboxed signature", [](auto&, auto&, bool&) {}, std::nullopt, ""},
      {"invalid, even when no sandbox is required",
       [](SignatureReport& r, ManifestGrants&, bool& sandboxed) {
         // The sandbox entitlement and the bundle id are missing as well, yet the signature's
         // message must come first.
         r.valid = false;
         r.sandboxed = false;
         r.bundleId.reset();
         sandboxed = false;
       },
       Kind::invalid, "the executable isn't signed, or was modified after signing"},
      {"a developer's signature of the executable alone (before the sandbox)",
       [](SignatureReport& r, ManifestGrants&, bool&) {
         // The signature itself stays valid here. If the sandbox rule ran first, the kind would be
         // notSandboxed and not invalid.
         r.executableOnly = true;
         r.sandboxed = false;
       },
       Kind::invalid,
       "the signature covers the executable alone, not plugin.json and the bundle's other files: sign the whole "
       "bundle again (sorvenix-cli plugin pack --sign KEY.pem)"},
      {"no sandbox entitlement where one is required (before the bundle id)",
       [](SignatureReport& r, ManifestGrants&, bool&) {
         // Without a bundle id the later rule would fail too, with kind invalid, so the expected
         // kind shows which of the two ran first.
         r.sandboxed = false;
         r.bundleId.reset();
       },
       Kind::notSandboxed,
       "the executable must be signed with the sandbox entitlement (com.apple.security.app-sandbox)"},
      {"no sandbox entitlement for a built-in plug-in",
       [](SignatureReport& r, ManifestGrants&, bool& sandboxed) {
         // Only the requirement is lifted: the bundle id still matches, and the remaining rules
         // apply as before.
         r.sandboxed = false;
         sandboxed = false;
       },
       std::nullopt, ""},
      {"no embedded Info.plist", [](SignatureReport& r, ManifestGrants&, bool&) { r.bundleId.reset(); }, Kind::invalid,
       "the executable's embedded Info.plist must have CFBundleIdentifier com.example.mail (it has none)"},
      {"a bundle id differing in letter case",
       [](SignatureReport& r, ManifestGrants&, bool&) { r.bundleId = "com.example.Mail"; }, Kind::invalid,
       "the executable's embedded Info.plist must have CFBundleIdentifier com.example.mail (it has com.example.Mail)"},
      {"network granted but not declared", [](SignatureReport& r, ManifestGrants&, bool&) { r.network = true; },
       Kind::invalid, "the executable may use the network, but plugin.json doesn't declare it"},
      {"network granted and declared",
       [](SignatureReport& r, ManifestGrants& m, bool&) {
         // Differs from the case before only in the manifest, which shows that the declaration is
         // what makes the grant acceptable.
         r.network = true;
         m.network = true;
       },
       std::nullopt, ""},
      {"calendars and contacts granted, only calendars declared",
       [](SignatureReport& r, ManifestGrants& m, bool&) {
         // Grants are compared one by one: calendars is declared and passes, so the message must
         // name contacts.
         r.personal = {"calendars", "contacts"};
         m.personal = {"calendars"};
       },
       Kind::invalid, "the executable may read your contacts, but plugin.json doesn't declare it (access.personal)"},
      {"personal data before applications",
       [](SignatureReport& r, ManifestGrants&, bool&) {
         // Neither grant is declared. Personal data is looked at first, so the application isn't
         // mentioned.
         r.personal = {"calendars"};
         r.automate = {"com.apple.Notes"};
       },
       Kind::invalid, "the executable may read your calendars, but plugin.json doesn't declare it (access.personal)"},
      {"the first undeclared application is named",
       [](SignatureReport& r, ManifestGrants& m, bool&) {
         // Notes is declared, Mail and Music aren't. The message names Mail, the first undeclared
         // one in the report's order.
         r.automate = {"com.apple.Notes", "com.apple.Mail", "com.apple.Music"};
         m.automate = {"com.apple.Notes"};
       },
       Kind::invalid,
       "the executable may control com.apple.Mail, but plugin.json doesn't declare it (access.automate)"},
      {"a manifest declaring more than the entitlements grant",
       [](SignatureReport&, ManifestGrants& m, bool&) {
         // The comparison goes one way only: every grant needs a declaration, but a declaration
         // needs no grant.
         m.network = true;
         m.personal = {"calendars", "contacts"};
         m.automate = {"com.apple.Notes"};
       },
       std::nullopt, ""},
  };
  for (const RuleCase& c : cases) {
    SCOPED_TRACE(c.name);
    // The report, the manifest and the flag are made anew for each case, so no change reaches the
    // next one.
    SignatureReport report = passing();
    ManifestGrants manifest{"com.example.mail", false, {}, {}};
    bool sandboxed = true;
    c.change(report, manifest, sandboxed);
    try {
      PluginVerifier::check(report, manifest, sandboxed);
      // Reached only when the check didn't throw, which is right just for the cases without a
      // kind.
      EXPECT_FALSE(c.kind) << "passed";
    } catch (const SignatureCheckError& error) {
      // This has to be fatal, as the next line reads the optional's value. It ends the whole test,
      // so later cases don't run after an unexpected refusal.
      ASSERT_TRUE(c.kind) << error.what();
      EXPECT_EQ(error.kind(), *c.kind);
      EXPECT_EQ(std::string(error.what()), c.message);
    }
  }
}

TEST(VerifierRulesTest, SigningInformationBecomesAReport) {
  struct Case {
    const char* name;
    const char* entitlements;
    const char* info;  // nullptr: no embedded Info.plist
    SignatureReport expected;
  };
  // Sets `valid` in every expected report, since the information fed in below is always marked
  // valid. The cases differ only in what is derived from the entitlements and the Info.plist.
  auto report = [](bool sandboxed, bool network, std::optional<std::string> bundleId, std::vector<std::string> personal,
                   std::vector<std::string> automate) {
    SignatureReport r;
    r.valid = true;
    r.sandboxed = sandboxed;
    r.network = network;
    r.bundleId = std::move(bundleId);
    r.personal = std::move(personal);
    r.automate = std::move(automate);
    return r;
  };
  // Only the JSON value true grants a right: the text "true", the number 1 and a list holding true
  // don't. Personal data comes out as calendars before contacts even when the address book is
  // listed first, while applications keep their order and duplicates. One entry that isn't text
  // voids the whole list of applications, so ["a.app",1] grants none and not just a.app.
  const std::vector<Case> cases = {
      {"nothing granted", "{}", nullptr, report(false, false, std::nullopt, {}, {})},
      {"booleans grant", R"({"com.apple.security.app-sandbox":true,"com.apple.security.network.client":true})",
       R"({"CFBundleIdentifier":"a.b"})", report(true, true, "a.b", {}, {})},
      {"other types do not grant",
       R"({"com.apple.security.app-sandbox":"true","com.apple.security.network.client":1,
           "com.apple.security.personal-information.calendars":[true]})",
       R"({"CFBundleIdentifier":7})", report(false, false, std::nullopt, {}, {})},
      {"false does not grant", R"({"com.apple.security.app-sandbox":false})", "{}",
       report(false, false, std::nullopt, {}, {})},
      {"personal data in the fixed order",
       R"({"com.apple.security.personal-information.addressbook":true,
           "com.apple.security.personal-information.calendars":true})",
       nullptr, report(false, false, std::nullopt, {"calendars", "contacts"}, {})},
      {"one application as a string", R"({"com.apple.security.temporary-exception.apple-events":"com.apple.Notes"})",
       nullptr, report(false, false, std::nullopt, {}, {"com.apple.Notes"})},
      {"a list of applications, unchanged",
       R"({"com.apple.security.temporary-exception.apple-events":["b.app","a.app","b.app"]})", nullptr,
       report(false, false, std::nullopt, {}, {"b.app", "a.app", "b.app"})},
      {"a list with a non-string grants no application",
       R"({"com.apple.security.temporary-exception.apple-events":["a.app",1]})", nullptr,
       report(false, false, std::nullopt, {}, {})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SigningInformation information;
    information.valid = true;
    information.entitlements = boost::json::parse(c.entitlements).as_object();
    // Left unset for nullptr, which stands for an executable without an Info.plist. An empty
    // object is a different input but also yields no bundle id.
    if (c.info) information.info = boost::json::parse(c.info).as_object();
    EXPECT_EQ(PluginVerifier::reportOf(information), c.expected);
  }
}

}  // namespace
}  // namespace sorvenix::platform::security
