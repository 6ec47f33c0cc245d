// NFC, root-locale full lowercase, and the index's fold, on ICU.
//
// ICU's UTF-8 entry points (Normalizer2::normalizeUTF8, CaseMap::utf8ToLower)
// work on the bytes directly, so no UTF-16 round trip is made. Their input is
// repaired first: they would otherwise apply ICU's own replacement rule.
#include "Platform/Text/Text.hpp"

#include "Platform/Text/Normalizers.hpp"
#include "Platform/Text/UTF8Decoding.hpp"

#include <unicode/bytestream.h>
#include <unicode/casemap.h>

namespace sorvenix::platform::text {

namespace {

// Points view at bytes when well-formed, else at their repair kept in storage.
std::string_view repairedView(std::string_view bytes, std::string& storage) {
  if (isValidUTF8(bytes)) return bytes;
  storage.clear();
  detail::appendRepaired(storage, bytes);
  return storage;
}

// Appends NFC of well-formed UTF-8.
void appendNFC(std::string& out, std::string_view utf8) {
  icu::StringByteSink<std::string> sink(&out, static_cast<int32_t>(utf8.size()));
  UErrorCode status = U_ZERO_ERROR;
  const icu::StringPiece piece(utf8.data(), static_cast<int32_t>(utf8.size()));
  detail::nfcNormalizer().normalizeUTF8(0, piece, sink, nullptr, status);
  if (U_FAILURE(status)) detail::appendRepaired(out, utf8);  // only on allocation failure
}

// Appends the root-locale full lowercase of well-formed UTF-8.
void appendLower(std::string& out, std::string_view utf8) {
  icu::StringByteSink<std::string> sink(&out, static_cast<int32_t>(utf8.size()));
  UErrorCode status = U_ZERO_ERROR;
  // "" is the root locale: no Turkish, Lithuanian or Greek tailoring.
  icu::CaseMap::utf8ToLower("", 0, icu::StringPiece(utf8.data(), static_cast<int32_t>(utf8.size())), sink, nullptr,
                            status);
  if (U_FAILURE(status)) detail::appendRepaired(out, utf8);  // only on allocation failure
}

void appendASCIILower(std::string& out, std::string_view ascii) {
  const std::size_t start = out.size();
  out.append(ascii);
  for (std::size_t i = start; i < out.size(); ++i) out[i] = detail::asciiLower(out[i]);
}

}  // namespace

std::string nfc(std::string_view bytes) {
  if (detail::isASCII(bytes)) return std::string(bytes);
  std::string storage;
  const std::string_view utf8 = repairedView(bytes, storage);
  std::string out;
  appendNFC(out, utf8);
  return out;
}

std::string lowercase(std::string_view bytes) {
  std::string out;
  if (detail::isASCII(bytes)) {
    appendASCIILower(out, bytes);
    return out;
  }
  std::string storage;
  appendLower(out, repairedView(bytes, storage));
  return out;
}

void foldNFCLower(std::string_view bytes, std::string& out) {
  out.clear();
  if (detail::isASCII(bytes)) {
    appendASCIILower(out, bytes);
    return;
  }
  // Per-thread scratch keeps repeated folding free of allocations once
  // the buffers have grown to the longest name seen.
  thread_local std::string repaired;
  thread_local std::string normalized;
  normalized.clear();
  appendNFC(normalized, repairedView(bytes, repaired));
  appendLower(out, normalized);
}

std::string foldNFCLower(std::string_view bytes) {
  std::string out;
  foldNFCLower(bytes, out);
  return out;
}

}  // namespace sorvenix::platform::text
