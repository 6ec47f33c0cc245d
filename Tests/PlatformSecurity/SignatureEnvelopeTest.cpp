// The sidecar envelope's text form and the encodings inside it.
#include "Platform/Security/Signatures/Encodings.hpp"
#include "Platform/Security/Signatures/SignatureEnvelope.hpp"

#include <gtest/gtest.h>

namespace sorvenix::platform::security {
namespace {

// These tests pin the exact text of the sidecar envelope and of the encodings inside it. The two
// tables for base32 and base64 come first. The envelope tests then take the value from sample(),
// encode it, compare the text, decode it and compare again. The refusal tables start from a `head`
// that is first shown to decode once completed, so each refusal can be put down to the one thing
// its case changes.
TEST(EncodingsTest, Base32FollowsRfc4648WithoutPadding) {
  // The inputs run from zero to six bytes, so each possible remainder of a five-byte group occurs.
  // "f" is 01100110: its first five bits, 01100, are 12 or M, and the other three, filled up with
  // zeros to 11000, are 24 or Y.
  const std::vector<std::pair<std::string, std::string>> vectors = {
      {"", ""},
      {"f", "MY"},
      {"fo", "MZXQ"},
      {"foo", "MZXW6"},
      {"foob", "MZXW6YQ"},
      {"fooba", "MZXW6YTB"},
      {"foobar", "MZXW6YTBOI"},
  };
  for (const auto& [bytes, text] : vectors) EXPECT_EQ(base32Text(bytes), text) << bytes;
}

TEST(EncodingsTest, Base64AcceptsOnlyTheCanonicalSpelling) {
  // Every byte string may have just one accepted spelling. "Zm8=" and "Zm9=" differ only in the
  // two low bits of the third character, which lie under the padding, so a lax decoder would read
  // both as "fo". The expected value for "AAAA" is built with a length, since a string literal
  // would end at its first null byte.
  const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
      {"", ""},
      {"Zm9v", "foo"},
      {"Zm8=", "fo"},
      {"Zg==", "f"},
      {"AAAA", std::string(3, '\0')},
      {"Zm8", std::nullopt},       // unpadded
      {"Zm9=", std::nullopt},      // stray bits under the padding
      {"Zm9v\n", std::nullopt},    // a line break
      {"Zm 9v", std::nullopt},     // white space inside
      {"Zm9v====", std::nullopt},  // padding where none belongs
      {"Z===", std::nullopt},
      {"Zm-v", std::nullopt},  // the URL alphabet
  };
  // Comparing optionals keeps the empty text, which decodes to an empty string, apart from a
  // refusal, which gives nullopt.
  for (const auto& [text, bytes] : cases) EXPECT_EQ(base64Bytes(text), bytes) << text;
}

// It has the form of a digest, 64 lower-case hex digits, but belongs to no file. The decoder looks
// at the form alone, and the same length in upper case is refused below.
const std::string digest(64, 'a');

// The key and signature have the right lengths, 32 and 64 bytes, but form no real pair: encoding
// and decoding don't check the signature.
SignatureEnvelope sample() {
  SignatureEnvelope envelope;
  envelope.sha256 = digest;
  envelope.info["CFBundleIdentifier"] = "com.example.probe";
  envelope.entitlements["com.apple.security.app-sandbox"] = true;
  // These two strings exercise the escaping: the slash and the é must come out as they are, and
  // only the quote gets a backslash.
  envelope.entitlements["com.apple.security.temporary-exception.apple-events"] = boost::json::array{"a/b", "é\""};
  envelope.publicKey = std::string(32, '\x01');
  envelope.signature = std::string(64, '\x02');
  return envelope;
}

TEST(SignatureEnvelopeTest, IsCompactJsonInDeclarationOrder) {
  // The signed bytes hold every member but the signature, the public key included, so a signature
  // also covers the key it is to be checked with.
  const std::string expectedSigned = R"({"format":1,"sha256":")" + digest +
                                     R"(","info":{"CFBundleIdentifier":"com.example.probe"},)"
                                     R"("entitlements":{"com.apple.security.app-sandbox":true,)"
                                     R"("com.apple.security.temporary-exception.apple-events":["a/b","é\""]},)"
                                     R"("publicKey":"AQEBAQEBAQEBAQEBAQEBAQEBAQEBAQEBAQEBAQEBAQE="})";
  EXPECT_EQ(signedBytes(sample()), expectedSigned);
  const std::string text = encodeEnvelope(sample());
  // The envelope continues the signed bytes: both agree up to the closing brace, hence the size
  // less one. At that place the envelope has the 14 characters of `,"signature":"` instead.
  EXPECT_EQ(text.substr(0, expectedSigned.size() - 1), expectedSigned.substr(0, expectedSigned.size() - 1));
  EXPECT_EQ(text.substr(expectedSigned.size() - 1, 14), R"(,"signature":")");

  const std::optional<SignatureEnvelope> decoded = decodeEnvelope(text);
  ASSERT_TRUE(decoded);
  // Encoding the decoded envelope again must give the same text, or the signed bytes rebuilt from
  // a decoded envelope would differ from those that were signed.
  EXPECT_EQ(encodeEnvelope(*decoded), text);
}

TEST(SignatureEnvelopeTest, AnEnvelopeWithoutKeyIsAdHoc) {
  SignatureEnvelope envelope = sample();
  // Both members have to go, as the decoder refuses a key without a signature and a signature
  // without a key.
  envelope.publicKey.reset();
  envelope.signature.reset();
  const std::optional<SignatureEnvelope> decoded = decodeEnvelope(encodeEnvelope(envelope));
  ASSERT_TRUE(decoded);
  EXPECT_TRUE(decoded->adhoc());
  EXPECT_FALSE(sample().adhoc());
}

TEST(SignatureEnvelopeTest, RefusesAnythingButTheOneForm) {
  // The lengths follow from the padding: 43 characters and one "=" are 44, or 32 bytes, while 86
  // and two "=" are 88, or 64 bytes.
  const std::string key = std::string(R"("publicKey":")") + std::string(43, 'A') + "=\"";
  const std::string signature = std::string(R"("signature":")") + std::string(86, 'A') + "==\"";
  // The closing brace is left off so that each case can append members before it.
  const std::string head = R"({"format":1,"sha256":")" + digest + R"(","info":{},"entitlements":{})";
  ASSERT_TRUE(decodeEnvelope(head + "}"));
  ASSERT_TRUE(decodeEnvelope(head + "," + key + "," + signature + "}"));
  // The nested case closes all its forty brackets, so it is well-formed JSON and still refused.
  const std::vector<std::pair<const char*, std::string>> cases = {
      {"not JSON", "format 1"},
      {"not an object", "[1]"},
      {"trailing text", head + "}x"},
      {"an unknown member", head + R"(,"teamId":"ABCDEFGHIJ"})"},
      {"another format", R"({"format":2,"sha256":")" + digest + R"(","info":{},"entitlements":{}})"},
      {"the format as text", R"({"format":"1","sha256":")" + digest + R"(","info":{},"entitlements":{}})"},
      {"no format", R"({"sha256":")" + digest + R"(","info":{},"entitlements":{}})"},
      {"an upper-case digest",
       R"({"format":1,"sha256":")" + std::string(64, 'A') + R"(","info":{},"entitlements":{}})"},
      {"a short digest", R"({"format":1,"sha256":"abc","info":{},"entitlements":{}})"},
      {"info not an object", R"({"format":1,"sha256":")" + digest + R"(","info":[],"entitlements":{}})"},
      {"no entitlements", R"({"format":1,"sha256":")" + digest + R"(","info":{}})"},
      {"a key without signature", head + "," + key + "}"},
      {"a signature without key", head + "," + signature + "}"},
      {"a short key", head + R"(,"publicKey":"AAAA",)" + signature + "}"},
      {"a key in the URL alphabet", head + R"(,"publicKey":")" + std::string(42, 'A') + "-=\"," + signature + "}"},
      {"deep nesting", R"({"format":1,"sha256":")" + digest + R"(","info":{},"entitlements":{"a":)" +
                           std::string(40, '[') + std::string(40, ']') + "}}"},
  };
  for (const auto& [name, text] : cases) EXPECT_FALSE(decodeEnvelope(text)) << name;
}

// The bundle's seal goes between the entitlements and the key, and decodes
// only with normal paths inside the bundle and well-formed values.
TEST(SignatureEnvelopeTest, TheBundleSealHasOneForm) {
  SignatureEnvelope envelope = sample();
  envelope.bundle = BundleSeal{"bin/weather", {{"plugin.json", digest}, {"l10n/de.json", "link:../x"}}};
  const std::string text = encodeEnvelope(envelope);
  // The fragment begins with the end of the entitlements and ends with the start of the key, which
  // fixes the seal's place between them.
  EXPECT_NE(text.find(R"(]},"bundle":{"executable":"bin/weather","files":{"l10n/de.json":"link:../x",)"
                      R"("plugin.json":")" +
                      digest + R"("}},"publicKey":")"),
            std::string::npos)
      << text;
  const std::optional<SignatureEnvelope> decoded = decodeEnvelope(text);
  ASSERT_TRUE(decoded);
  EXPECT_EQ(decoded->bundle, envelope.bundle);

  const std::string head = R"({"format":1,"sha256":")" + digest + R"(","info":{},"entitlements":{},"bundle":)";
  // An empty list of files is accepted, while a missing one is refused below. The three closing
  // braces end the list, the seal and the envelope.
  ASSERT_TRUE(decodeEnvelope(head + R"({"executable":"w","files":{}}})"));
  const std::vector<std::pair<const char*, std::string>> cases = {
      {"no files", head + R"({"executable":"w"}})"},
      {"another member", head + R"({"executable":"w","files":{},"more":1}})"},
      {"an absolute executable", head + R"({"executable":"/w","files":{}}})"},
      {"an executable above the bundle", head + R"({"executable":"../w","files":{}}})"},
      {"a file path with ..", head + R"({"executable":"w","files":{"a/../b":")" + digest + R"("}}})"},
      {"a file path with an empty part", head + R"({"executable":"w","files":{"a//b":")" + digest + R"("}}})"},
      {"an upper-case digest", head + R"({"executable":"w","files":{"a":")" + std::string(64, 'A') + R"("}}})"},
      {"a link without text", head + R"({"executable":"w","files":{"a":"link:"}}})"},
      {"a value that is no text", head + R"({"executable":"w","files":{"a":1}}})"},
  };
  for (const auto& [name, text] : cases) EXPECT_FALSE(decodeEnvelope(text)) << name;
}

}  // namespace
}  // namespace sorvenix::platform::security
