/*
 * Turns raw bytes into hex, base64 and base32 text, and base64 back into bytes. Decoding is
 * strict: it accepts just the text that base64Text would write for the same bytes.
 */
#include "Platform/Security/Signatures/Encodings.hpp"

#include <openssl/evp.h>

#include <cstdint>

namespace sorvenix::platform::security {

std::string hexText(std::string_view bytes) {
  static constexpr char digits[] = "0123456789abcdef";
  std::string text;
  text.reserve(bytes.size() * 2);
  for (char byte : bytes) {
    // A plain char may be negative, and shifting it would give an index outside digits.
    const auto b = static_cast<unsigned char>(byte);
    text.push_back(digits[b >> 4]);
    text.push_back(digits[b & 15]);
  }
  return text;
}

std::string base64Text(std::string_view bytes) {
  // Four characters for each group of three bytes begun: 5 bytes give 4 * (7 / 3) = 8.
  // EVP_EncodeBlock also writes a NUL, which lands on the string's own terminator.
  std::string text(4 * ((bytes.size() + 2) / 3), '\0');
  const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(text.data()),
                                reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
  text.resize(static_cast<std::size_t>(n));
  return text;
}

std::optional<std::string> base64Bytes(std::string_view text) {
  if (text.size() % 4 != 0) return std::nullopt;
  std::string bytes(text.size() / 4 * 3, '\0');
  const int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(bytes.data()),
                                reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
  if (n < 0) return std::nullopt;
  // EVP_DecodeBlock counts padding as zero bytes and skips white space.
  std::size_t padding = 0;
  if (!text.empty() && text.back() == '=') padding = text.size() >= 2 && text[text.size() - 2] == '=' ? 2 : 1;
  if (static_cast<std::size_t>(n) < padding) return std::nullopt;
  bytes.resize(static_cast<std::size_t>(n) - padding);
  // Encoding again rejects white space and stray bits: "TR==" decodes to "M", whose text is
  // "TQ==".
  if (base64Text(bytes) != text) return std::nullopt;
  return bytes;
}

std::string base32Text(std::string_view bytes) {
  static constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ234567";
  std::string text;
  std::uint32_t buffer = 0;
  int bits = 0;
  for (char byte : bytes) {
    buffer = (buffer << 8) | static_cast<unsigned char>(byte);
    bits += 8;
    while (bits >= 5) {
      text.push_back(alphabet[(buffer >> (bits - 5)) & 31]);
      bits -= 5;
    }
  }
  // Fills the last group with zero bits and adds no "=": the byte 0xFF gives "7" for its first
  // five bits and "4" for the other three.
  if (bits > 0) text.push_back(alphabet[(buffer << (5 - bits)) & 31]);
  return text;
}

}  // namespace sorvenix::platform::security
