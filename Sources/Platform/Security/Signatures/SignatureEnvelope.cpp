/*
 * Converts signature envelopes between their struct and JSON text. Writing goes through one
 * function that serves both the signed bytes and the sidecar's text, which differ only in the
 * signature member. Decoding is strict: size first, then syntax and depth, then member names, then
 * the type and content of each value, and the first mismatch gives nullopt rather than a partial
 * envelope. A signature made before writing holds after decoding only while both directions agree
 * on members, their order and their text forms.
 */
#include "Platform/Security/Signatures/SignatureEnvelope.hpp"

#include "Platform/Json/JsonReader.hpp"
#include "Platform/Json/JsonWriter.hpp"
#include "Platform/Security/Signatures/Ed25519.hpp"
#include "Platform/Security/Signatures/Encodings.hpp"

#include <algorithm>
#include <array>

namespace sorvenix::platform::security {
namespace {

constexpr std::int64_t knownFormat = 1;
constexpr unsigned maxJSONDepth = 32;
// A new member has to be added here as well as in compactJson, or decodeEnvelope refuses the
// envelopes that carry it.
constexpr std::array<std::string_view, 7> memberNames = {"format",       "sha256", "info",     "entitlements",
                                                         "bundle",       "publicKey", "signature"};

boost::json::object sealObject(const BundleSeal& seal) {
  boost::json::object files;
  // The iteration order of seal.files becomes the order in the text, and so part of the signed
  // bytes.
  for (const auto& [path, value] : seal.files) files[path] = value;
  boost::json::object object;
  object["executable"] = seal.executable;
  object["files"] = std::move(files);
  return object;
}

std::string_view textOf(const boost::json::string& text) { return {text.data(), text.size()}; }

std::optional<BundleSeal> sealOf(const boost::json::value& value) {
  // Exactly two members, both looked up by name below, leaves no room for an unknown third.
  if (!value.is_object() || value.get_object().size() != 2) return std::nullopt;
  const boost::json::value* executable = value.get_object().if_contains("executable");
  const boost::json::value* files = value.get_object().if_contains("files");
  if (!executable || !executable->is_string() || !isSealedPath(textOf(executable->get_string()))) return std::nullopt;
  // The count is tested before any entry is copied.
  if (!files || !files->is_object() || files->get_object().size() > maxSealedEntries) return std::nullopt;
  BundleSeal seal;
  seal.executable = std::string(textOf(executable->get_string()));
  for (const auto& file : files->get_object()) {
    const std::string_view path(file.key().data(), file.key().size());
    if (!isSealedPath(path) || !file.value().is_string() || !isSealedValue(textOf(file.value().get_string()))) {
      return std::nullopt;
    }
    seal.files.emplace(std::string(path), std::string(textOf(file.value().get_string())));
  }
  return seal;
}

// The one place that fixes the envelope's JSON form: members in declaration
// order, written compactly by the platform's JSON writer.
std::string compactJson(const SignatureEnvelope& envelope, bool withSignature) {
  // A Boost.JSON object keeps insertion order, so reordering these assignments would change the
  // signed bytes and break existing signatures.
  boost::json::object object;
  object["format"] = knownFormat;
  object["sha256"] = envelope.sha256;
  object["info"] = envelope.info;
  object["entitlements"] = envelope.entitlements;
  // An absent optional member is left out, not written as null.
  if (envelope.bundle) object["bundle"] = sealObject(*envelope.bundle);
  // The key is part of the signed bytes, so a signer must set it before calling signedBytes.
  if (envelope.publicKey) object["publicKey"] = base64Text(*envelope.publicKey);
  if (withSignature && envelope.signature) object["signature"] = base64Text(*envelope.signature);
  std::string text;
  // Partial output is thrown away. Empty text can only mean failure, since even an empty object is
  // written as {}.
  if (!json::writeCompact(object, text)) return {};
  return text;
}

// Two digits for each of the 32 digest bytes make 64. Upper case is refused, so a digest has one
// spelling; a null pointer, meaning an absent member, is refused too.
bool isDigestHex(const boost::json::value* value) {
  if (!value || !value->is_string()) return false;
  const auto& text = value->get_string();
  return text.size() == 64 &&
         std::all_of(text.begin(), text.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

// `size` counts decoded bytes, not characters: a 64-byte signature is 88 characters of base64.
std::optional<std::string> rawBytes(const boost::json::value& value, std::size_t size) {
  if (!value.is_string()) return std::nullopt;
  const auto& text = value.get_string();
  auto bytes = base64Bytes(std::string_view(text.data(), text.size()));
  if (!bytes || bytes->size() != size) return std::nullopt;
  return bytes;
}

}  // namespace

std::optional<SignatureEnvelope> decodeEnvelope(std::string_view text) {
  // Tested before parsing, so oversized text never reaches the JSON reader.
  if (text.size() > maxEnvelopeBytes) return std::nullopt;
  const std::optional<boost::json::value> root = json::readJSON(text, maxJSONDepth);
  if (!root || !root->is_object()) return std::nullopt;
  const boost::json::object& object = root->get_object();
  // An unknown member would vanish when the envelope is encoded again and so escape the signature;
  // it is refused instead.
  for (const auto& member : object) {
    const std::string_view key(member.key().data(), member.key().size());
    if (std::find(memberNames.begin(), memberNames.end(), key) == memberNames.end()) return std::nullopt;
  }

  const boost::json::value* format = object.if_contains("format");
  if (!format || !format->is_int64() || format->get_int64() != knownFormat) return std::nullopt;
  const boost::json::value* digest = object.if_contains("sha256");
  const boost::json::value* info = object.if_contains("info");
  const boost::json::value* entitlements = object.if_contains("entitlements");
  if (!isDigestHex(digest) || !info || !info->is_object() || !entitlements || !entitlements->is_object()) {
    return std::nullopt;
  }
  SignatureEnvelope envelope;
  envelope.sha256 = std::string(digest->get_string().data(), digest->get_string().size());
  envelope.info = info->get_object();
  envelope.entitlements = entitlements->get_object();
  if (const boost::json::value* bundle = object.if_contains("bundle")) {
    // A malformed seal fails the whole envelope; taking it as absent would turn it into a
    // signature of the executable alone.
    envelope.bundle = sealOf(*bundle);
    if (!envelope.bundle) return std::nullopt;
  }

  const boost::json::value* publicKey = object.if_contains("publicKey");
  const boost::json::value* signature = object.if_contains("signature");
  // Each ! turns a pointer into a bool, so this holds when just one of the two is present.
  if (!publicKey != !signature) return std::nullopt;
  if (publicKey) {
    // Only form and length are tested here; whether the signature matches the key is not decided
    // by decoding.
    envelope.publicKey = rawBytes(*publicKey, ed25519PublicKeyBytes);
    envelope.signature = rawBytes(*signature, ed25519SignatureBytes);
    if (!envelope.publicKey || !envelope.signature) return std::nullopt;
  }
  return envelope;
}

std::string signedBytes(const SignatureEnvelope& envelope) { return compactJson(envelope, false); }

std::string encodeEnvelope(const SignatureEnvelope& envelope) { return compactJson(envelope, true); }

}  // namespace sorvenix::platform::security
