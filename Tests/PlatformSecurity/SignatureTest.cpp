// Signing and checking executables end to end: envelopes written by the
// signer and by the sorvenix-codesign program, tampered with in each way an
// attacker could, and checked by PluginVerifier.
#include "Platform/Security/Signatures/Ed25519.hpp"
#include "Platform/Security/Signatures/Encodings.hpp"
#include "Platform/Security/Signatures/SignatureEnvelope.hpp"
#include "Platform/Security/Signatures/Signer.hpp"
#include "Platform/Security/Signatures/TeamId.hpp"
#include "Platform/Security/Verifier/PluginVerifier.hpp"
#include "SecurityFixtures.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <functional>

namespace sorvenix::platform::security {
namespace {

using sorvenix::testing::ChildResult;
using sorvenix::testing::makeExecutable;
using sorvenix::testing::runChild;
using sorvenix::testing::TemporaryFolder;

// Each test signs a copy of the probe program in a temporary folder, changes the executable, its
// sidecar or the bundle around it, and compares what PluginVerifier reports or refuses with the
// expected outcome. The fixture makes the key and the executable, and sign() writes the sidecar
// that the helpers then read and edit. Signing has to come before any tampering, and signing again
// seals whatever is on disk at that moment. The later fixture adds runs of the signing program as
// a child process, whose results go through the same verifier.
constexpr const char* bundleId = "com.example.probe";
// A missing envelope, a malformed one and one that doesn't match all give this same text.
// Comparing all of it shows that the first rule refused and not a later one.
const std::string ruleOne = "the executable isn't signed, or was modified after signing";

// Network access is granted here, so a manifest that doesn't declare it would be refused even with
// a valid signature. That is why the tests pair these entitlements with declaringNetwork().
boost::json::object sandboxEntitlements() {
  boost::json::object entitlements;
  entitlements["com.apple.security.app-sandbox"] = true;
  entitlements["com.apple.security.network.client"] = true;
  return entitlements;
}

// The members are given by position: the bundle id, the network flag, then no personal data and no
// applications.
ManifestGrants declaringNetwork() { return {bundleId, true, {}, {}}; }

// Flips the lowest bit in place, so a second call with the same offset restores the file. Opening
// for both reading and writing keeps the contents, where opening for writing alone would empty the
// file.
void flipByte(const std::string& path, std::size_t offset) {
  std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
  file.seekg(static_cast<std::streamoff>(offset));
  char byte = 0;
  file.get(byte);
  // Reading moved the position past the byte. The seek brings it back, and a file stream also
  // needs one between a read and a write.
  file.seekp(static_cast<std::streamoff>(offset));
  file.put(static_cast<char>(byte ^ 0x01));
}

std::string readText(const std::string& path) { return TemporaryFolder::read(path); }
void writeText(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

// Edits the decoded envelope and writes it back as a signer would, keeping the old signature.
void editEnvelope(const std::string& executable, const std::function<void(SignatureEnvelope&)>& edit) {
  const std::string sidecar = executable + ".sig";
  std::optional<SignatureEnvelope> envelope = decodeEnvelope(readText(sidecar));
  // A failed assertion leaves only this helper: the caller goes on with the sidecar unchanged,
  // though the test is already marked as failed.
  ASSERT_TRUE(envelope);
  edit(*envelope);
  // Writing through the encoder keeps the envelope in its one accepted form, so the verifier has
  // to refuse it for what it says and not for how it is spelled.
  writeText(sidecar, encodeEnvelope(*envelope));
}

// Turns the outcome into text, so one comparison covers passing and the exact reason for a
// refusal. Exceptions of other types aren't caught and fail the test.
std::string refusal(const std::string& executable, const ManifestGrants& manifest, bool sandboxed) {
  try {
    PluginVerifier::verify(executable, manifest, sandboxed);
    return "passed";
  } catch (const SignatureCheckError& error) {
    return error.what();
  }
}

// GoogleTest builds a new object for each test, so no key, folder or signature carries over from
// one test to the next.
class SignatureTest : public ::testing::Test {
 protected:
  void SetUp() override {
    keyPath_ = folder_.write("developer.pem", key_.pem());
    executable_ = makeExecutable(folder_, "Probe.sorvenixplugin/probe", bundleId);
    // makeExecutable returns an empty path when the Info.plist couldn't be embedded. A fatal
    // failure in SetUp keeps the test body from running on it.
    ASSERT_FALSE(executable_.empty());
  }

  // As the packager signs: a developer's signature seals the bundle too.
  void sign(const std::string& identity) {
    // The identity is either the path of a PEM key file or the ad hoc marker. An ad hoc signature
    // gets no bundle and so covers the executable alone. Tests may call this again on a signed
    // executable, which replaces its sidecar.
    signExecutable({executable_, identity, sandboxEntitlements(), true,
                    identity == adhocIdentity ? std::nullopt : std::optional(bundle())});
  }
  std::string bundle() const { return folder_ / "Probe.sorvenixplugin"; }

  TemporaryFolder folder_;
  // Kept beside the PEM file written from it, so that tests can work out the expected team id from
  // the public key.
  SigningKey key_ = SigningKey::generate();
  std::string keyPath_;
  std::string executable_;
};

TEST_F(SignatureTest, AValidSignatureReportsItsSignerAndGrants) {
  sign(keyPath_);
  const SignatureReport report = PluginVerifier::verify(executable_, declaringNetwork(), true);
  // The report is compared as a whole, so what isn't set here is expected at its default, such as
  // the lists of personal data and applications.
  SignatureReport expected;
  expected.valid = true;
  expected.teamId = teamIdOf(key_.publicKey());
  expected.sandboxed = true;
  expected.network = true;
  expected.bundleId = bundleId;
  EXPECT_EQ(report, expected);
}

TEST_F(SignatureTest, AnAdHocSignatureIsValidButNamesNoTeam) {
  sign(std::string(adhocIdentity));
  const SignatureReport report = PluginVerifier::verify(executable_, declaringNetwork(), true);
  EXPECT_TRUE(report.valid);
  EXPECT_TRUE(report.adhoc);
  // A team id is derived from a public key, and an ad hoc envelope has none.
  EXPECT_FALSE(report.teamId);
}

// Every way of changing what was signed, or of passing off one's own
// signature as another's, fails the first rule.
TEST_F(SignatureTest, TamperingFailsTheFirstRule) {
  // A second, quite valid key: what it contributes must fail because it doesn't belong to this
  // envelope, not because it is malformed.
  const SigningKey stranger = SigningKey::generate();
  const std::vector<std::pair<std::string, std::function<void(const std::string&)>>> tamperings = {
      {"one flipped byte of the executable", [](const std::string& exe) { flipByte(exe, 4096); }},
      {"the envelope stripped", [](const std::string& exe) { std::filesystem::remove(exe + ".sig"); }},
      {"an entitlement added after signing",
       [](const std::string& exe) {
         // The old signature was made over the shorter list of entitlements, so it no longer
         // matches.
         editEnvelope(exe, [](SignatureEnvelope& e) {
           e.entitlements["com.apple.security.personal-information.calendars"] = true;
         });
       }},
      {"an entitlement removed after signing",
       [](const std::string& exe) {
         // Fewer rights would satisfy every later rule, as a manifest may declare more than is
         // granted. The refusal therefore shows that the signature covers the exact list.
         editEnvelope(exe, [](SignatureEnvelope& e) { e.entitlements.erase("com.apple.security.network.client"); });
       }},
      {"the public key swapped for another's",
       [&stranger](const std::string& exe) {
         editEnvelope(exe, [&stranger](SignatureEnvelope& e) { e.publicKey = stranger.publicKey(); });
       }},
      {"key and signature both replaced by another signer's over other bytes",
       [&stranger](const std::string& exe) {
         // Key and signature now belong together, but the signature was made over other text than
         // this envelope's signed bytes.
         editEnvelope(exe, [&stranger](SignatureEnvelope& e) {
           e.publicKey = stranger.publicKey();
           e.signature = stranger.sign("something else");
         });
       }},
      {"the sealed bundle id changed",
       [](const std::string& exe) {
         // The expected text is still that of the first rule, although the id would also fail the
         // later comparison with the manifest.
         editEnvelope(exe, [](SignatureEnvelope& e) { e.info["CFBundleIdentifier"] = "com.example.other"; });
       }},
      {"the signature dropped, leaving the key",
       [](const std::string& exe) {
         // The text is cut before the signature member and closed with a brace again. It stays
         // well-formed JSON, but a key without a signature is a form the decoder refuses.
         std::string text = readText(exe + ".sig");
         text = text.substr(0, text.find(",\"signature\"")) + "}";
         writeText(exe + ".sig", text);
       }},
      {"an envelope that is not JSON", [](const std::string& exe) { writeText(exe + ".sig", "{\"format\":1,"); }},
      {"a file of the bundle written after signing",
       [](const std::string& exe) { writeText(std::filesystem::path(exe).parent_path() / "plugin.json", "{}"); }},
      {"the bundle's seal taken out of the envelope",
       [](const std::string& exe) { editEnvelope(exe, [](SignatureEnvelope& e) { e.bundle.reset(); }); }},
  };
  for (const auto& [name, tamper] : tamperings) {
    SCOPED_TRACE(name);
    // Signing anew for each case is needed because the changes stay on disk: the flipped byte and
    // the added plugin.json are simply part of what the next signature seals.
    sign(keyPath_);
    tamper(executable_);
    // The sandbox isn't required here, which shows that the first rule holds even then.
    EXPECT_EQ(refusal(executable_, declaringNetwork(), false), ruleOne);
    // inspect returns a report with `valid` unset for a bad signature, where verify throws.
    EXPECT_FALSE(PluginVerifier::inspect(executable_).valid);
  }
}

TEST_F(SignatureTest, AnAdHocEnvelopeSealsTheBytesToo) {
  sign(std::string(adhocIdentity));
  // There is no signature to break here: what ties an ad hoc envelope to the executable is the
  // digest it holds.
  flipByte(executable_, 100);
  EXPECT_EQ(refusal(executable_, declaringNetwork(), false), ruleOne);
}

// What is checked is the descriptor's file, not whatever the path names later.
TEST_F(SignatureTest, TheDescriptorFormChecksTheOpenFile) {
  sign(keyPath_);
  // The file has to be opened before the rename, as the descriptor stays with this file whatever
  // the path names afterwards.
  const int fd = open(executable_.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  const std::string other = makeExecutable(folder_, "other", "com.example.other");
  // The rename replaces only the executable. The sidecar stays and still describes the old bytes,
  // so the descriptor passes on the next line while the path, which now leads to the other
  // program, doesn't.
  std::filesystem::rename(other, executable_);
  EXPECT_TRUE(PluginVerifier::verify(fd, executable_, declaringNetwork(), true).valid);
  EXPECT_FALSE(PluginVerifier::inspect(executable_).valid);
  close(fd);
}

// A program that may not be run passes the signature rules and would then
// fail to start: verify refuses it, after those rules, while inspect still
// reports the signature.
TEST_F(SignatureTest, AFileThatMayNotRunIsRefusedAfterTheSignatureRules) {
  sign(keyPath_);
  // Changing the mode leaves the contents alone, so the signature stays valid while the program
  // can't be started.
  ASSERT_EQ(chmod(executable_.c_str(), 0644), 0);
  EXPECT_TRUE(PluginVerifier::inspect(executable_).valid);
  EXPECT_EQ(refusal(executable_, declaringNetwork(), true),
            "probe isn't executable: give it permission to run (chmod +x)");
  // With both faults present at once, the signature's message must win, which fixes the order of
  // the two checks.
  flipByte(executable_, 0);
  EXPECT_EQ(refusal(executable_, declaringNetwork(), true), ruleOne);
  // The second flip undoes the first. With the mode restored as well, the last check must pass, so
  // the earlier refusals came from these two changes alone.
  flipByte(executable_, 0);
  ASSERT_EQ(chmod(executable_.c_str(), 0755), 0);
  EXPECT_EQ(refusal(executable_, declaringNetwork(), true), "passed");
}

TEST_F(SignatureTest, AnUnreadableExecutableIsNamedByItsLastComponent) {
  // One path names nothing and the other names a folder, which exists but has no bytes to read as
  // a file. Both must give the same kind of error.
  for (const std::string& path : {folder_ / "missing", folder_.path()}) {
    SCOPED_TRACE(path);
    try {
      PluginVerifier::inspect(path);
      // Without this line the test would pass silently if inspect didn't throw.
      ADD_FAILURE() << "inspect passed";
    } catch (const SignatureCheckError& error) {
      EXPECT_EQ(error.kind(), SignatureCheckError::Kind::invalid);
      const std::string name = std::filesystem::path(path).filename().string();
      EXPECT_EQ(std::string(error.what()), name + " can't be read");
    }
  }
}

// The signature is plain Ed25519 over the envelope's compact JSON without
// its last member: openssl, knowing nothing of this code, agrees.
TEST_F(SignatureTest, OpensslVerifiesTheEnvelope) {
  sign(keyPath_);
  const std::string text = readText(executable_ + ".sig");
  const std::size_t cut = text.find(",\"signature\":\"");
  ASSERT_NE(cut, std::string::npos);
  // The signed bytes are rebuilt by hand: everything before the signature member, closed with a
  // brace.
  const std::string message = folder_.write("message", text.substr(0, cut) + "}");
  // Skips the 14 characters of `,"signature":"` and leaves out the last two, the closing quote and
  // brace. What remains is the base64 text alone.
  const std::string encoded = text.substr(cut + 14, text.size() - cut - 14 - 2);
  const std::string signature = folder_.write("signature", *base64Bytes(encoded));
  const std::string publicKey = folder_ / "public.pem";
  ASSERT_TRUE(runChild({"/usr/bin/openssl", "pkey", "-in", keyPath_, "-pubout", "-out", publicKey}, "").exitedWith(0));
  // Ed25519 takes the message itself and not a digest of it, which is what -rawin asks for.
  const ChildResult verified = runChild({"/usr/bin/openssl", "pkeyutl", "-verify", "-pubin", "-inkey", publicKey,
                                         "-rawin", "-in", message, "-sigfile", signature},
                                        "");
  EXPECT_TRUE(verified.exitedWith(0)) << verified.out << verified.err;
}

TEST(TeamIdTest, IsCutFromTheBase32OfTheKeysDigest) {
  // The public key of RFC 8032's first Ed25519 test vector; the id computed
  // independently with Python's hashlib and base64.
  std::string key;
  // These 64 hex digits give 32 bytes, two digits for each: "d7" becomes 0xd7.
  const std::string hex = "d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a";
  for (std::size_t i = 0; i < hex.size(); i += 2)
    key.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  // Ten base32 characters of five bits each, so the id carries 50 bits of the digest.
  EXPECT_EQ(teamIdOf(key), "EH7DDX5BKS");
}

// The packager runs the signing tool with codesign's arguments.
class CodesignProgramTest : public SignatureTest {
 protected:
  ChildResult codesign(const std::vector<std::string>& arguments) {
    std::vector<std::string> command = {SORVENIX_CODESIGN_PROGRAM};
    command.insert(command.end(), arguments.begin(), arguments.end());
    return runChild(command, "");
  }

  // Each call writes the same file name, so a test that needs two sets of entitlements at once
  // can't use this twice.
  std::string entitlementsFile(const std::string& body) {
    return folder_.write(
        "plugin.entitlements",
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>" + body + "</dict></plist>\n");
  }
};

TEST_F(CodesignProgramTest, SignsWithTheArgumentsThePackagerPasses) {
  const std::string entitlements = entitlementsFile(
      "<key>com.apple.security.app-sandbox</key><true/>"
      "<key>com.apple.security.personal-information.calendars</key><true/>"
      "<key>com.apple.security.temporary-exception.apple-events</key><array><string>com.example.Notes</string></"
      "array>");
  // Written before signing so that the seal includes it; the change further down then has
  // something to break.
  folder_.write("Probe.sorvenixplugin/plugin.json", "{}");
  const ChildResult signedRun = codesign({"--force", "--sign", keyPath_, "--entitlements", entitlements,
                                          "--timestamp=none", "--options", "runtime", "--bundle", bundle(),
                                          executable_});
  ASSERT_TRUE(signedRun.exitedWith(0)) << signedRun.err;
  const SignatureReport report = PluginVerifier::inspect(executable_);
  EXPECT_TRUE(report.valid);
  EXPECT_FALSE(report.adhoc);
  EXPECT_FALSE(report.executableOnly);
  EXPECT_EQ(report.teamId, teamIdOf(key_.publicKey()));
  EXPECT_TRUE(report.sandboxed);
  EXPECT_EQ(report.personal, std::vector<std::string>{"calendars"});
  EXPECT_EQ(report.automate, std::vector<std::string>{"com.example.Notes"});

  // Neither the executable nor its sidecar is touched, so only the seal over the bundle's files
  // can reveal this change.
  folder_.write("Probe.sorvenixplugin/plugin.json", R"({"changed":true})");
  EXPECT_FALSE(PluginVerifier::inspect(executable_).valid);

  // Without --bundle the envelope covers the executable alone, so the changed plugin.json no
  // longer counts and the result is valid again.
  const ChildResult adhoc =
      codesign({"--force", "--sign", "-", "--entitlements", entitlements, "--timestamp=none", executable_});
  ASSERT_TRUE(adhoc.exitedWith(0)) << adhoc.err;
  EXPECT_TRUE(PluginVerifier::inspect(executable_).adhoc);
  EXPECT_TRUE(PluginVerifier::inspect(executable_).valid);
}

TEST_F(CodesignProgramTest, RefusesWhatItCannotSignFaithfully) {
  const std::string notAKey = folder_.write("not-a-key.pem", "hello");
  const std::string rsaKey = folder_ / "rsa.pem";
  // This file does hold a private key, only of another kind, so it must lead to another message
  // than the file without any key.
  ASSERT_TRUE(
      runChild({"/usr/bin/openssl", "genpkey", "-algorithm", "rsa", "-pkeyopt", "rsa_keygen_bits:1024", "-out", rsaKey},
               "")
          .exitedWith(0));
  // A plist date has no counterpart in JSON, the envelope's format. The program must name the
  // entitlement and not drop it or turn it into text.
  const std::string dated = entitlementsFile("<key>com.example.when</key><date>2024-01-01T00:00:00Z</date>");
  // `says` only has to occur somewhere in the error output. Status 1 stands for a signing that
  // failed, 2 for a command line that can't be used.
  struct Case {
    const char* name;
    std::vector<std::string> arguments;
    int status;
    const char* says;
  };
  const std::vector<Case> cases = {
      {"a key file that holds no key", {"--sign", notAKey, executable_}, 1, "no private key"},
      {"a key of another kind", {"--sign", rsaKey, executable_}, 1, "no Ed25519 key"},
      {"an entitlement without a JSON form",
       {"--sign", "-", "--entitlements", dated, executable_},
       1,
       "com.example.when"},
      {"a missing executable", {"--sign", "-", folder_ / "missing"}, 1, "missing"},
      {"a bundle that does not hold the executable",
       {"--sign", keyPath_, "--bundle", folder_ / "Other.sorvenixplugin", executable_},
       1,
       "isn't inside the bundle"},
      {"a bundle without its folder", {"--sign", keyPath_, executable_, "--bundle"}, 2, "--bundle needs a folder"},
      {"no identity", {executable_}, 2, "--sign"},
      {"an unknown option", {"--deep", "--sign", "-", executable_}, 2, "--deep"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ChildResult run = codesign(c.arguments);
    EXPECT_TRUE(run.exitedWith(c.status)) << run.status;
    EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
    // No case may leave a sidecar behind. The executable is shared by all the cases, so one
    // written by mistake would make the following ones fail too.
    EXPECT_FALSE(std::filesystem::exists(executable_ + ".sig"));
  }
}

TEST_F(CodesignProgramTest, ReplacesASignatureOnlyWhenForced) {
  ASSERT_TRUE(codesign({"--sign", "-", executable_}).exitedWith(0));
  const ChildResult again = codesign({"--sign", keyPath_, executable_});
  EXPECT_TRUE(again.exitedWith(1));
  EXPECT_NE(again.err.find("already signed"), std::string::npos) << again.err;
  // The refused run must have left the first signature as it was: an ad hoc one, not the
  // developer's.
  EXPECT_TRUE(PluginVerifier::inspect(executable_).adhoc);
  ASSERT_TRUE(codesign({"--force", "--sign", keyPath_, executable_}).exitedWith(0));
  EXPECT_FALSE(PluginVerifier::inspect(executable_).adhoc);
}

}  // namespace
}  // namespace sorvenix::platform::security
