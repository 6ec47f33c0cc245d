/*
 * Builds and takes apart addresses made of a scheme, a plug-in id, a slash and an encoded id.
 * Making runs the id through encodeId; parsing splits at the first slash and runs the rest through
 * decodeId, so a slash inside a well-formed id survives the round trip as %2F. Answer addresses
 * are parsed by rewriting them to the item scheme first.
 */
#include "plugin-kit/protocol/ItemAddress.hpp"

#include "Platform/Text/Text.hpp"

namespace sorvenix::kit::ItemAddress {
namespace {

bool keeps(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
         c == '_' || c == '~';
}

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

std::string address(std::string_view prefix, std::string_view plugin, std::string_view id) {
  std::string result(prefix);
  result += plugin;
  result.push_back('/');
  result += encodeId(id);
  return result;
}

}  // namespace

std::string encodeId(std::string_view id) {
  if (!platform::text::isValidUTF8(id)) return std::string(id);
  static constexpr char hex[] = "0123456789ABCDEF";
  std::string encoded;
  encoded.reserve(id.size());
  for (const char ch : id) {
    // Without the unsigned cast a byte above 127 could be negative, and c >> 4 would index outside
    // hex.
    const auto c = static_cast<unsigned char>(ch);
    if (keeps(c)) {
      encoded.push_back(ch);
    } else {
      encoded.push_back('%');
      encoded.push_back(hex[c >> 4]);
      encoded.push_back(hex[c & 15]);
    }
  }
  return encoded;
}

std::optional<std::string> decodeId(std::string_view encoded) {
  std::string decoded;
  decoded.reserve(encoded.size());
  for (std::size_t i = 0; i < encoded.size(); ++i) {
    if (encoded[i] != '%') {
      decoded.push_back(encoded[i]);
      continue;
    }
    // Both digits must exist: in "%4" i + 2 equals the size 2 and fails, while "%41" has size 3
    // and passes.
    if (i + 2 >= encoded.size()) return std::nullopt;
    const int high = hexValue(encoded[i + 1]);
    const int low = hexValue(encoded[i + 2]);
    if (high < 0 || low < 0) return std::nullopt;
    decoded.push_back(static_cast<char>(high * 16 + low));
    // Skips the two digits; the loop's own increment steps past the percent sign.
    i += 2;
  }
  // Checked on the whole result, since one character may span several escapes: %C3%A9 is
  // well-formed only together.
  if (!platform::text::isValidUTF8(decoded)) return std::nullopt;
  return decoded;
}

std::string make(std::string_view plugin, std::string_view id) { return address(scheme, plugin, id); }

std::string makeAnswer(std::string_view plugin, std::string_view id) { return address(answerScheme, plugin, id); }

std::optional<Parsed> parse(std::string_view s) {
  if (!s.starts_with(scheme)) return std::nullopt;
  const std::string_view rest = s.substr(scheme.size());
  const std::size_t slash = rest.find('/');
  if (slash == std::string_view::npos || slash == 0) return std::nullopt;
  const std::string_view rawId = rest.substr(slash + 1);
  if (rawId.empty()) return std::nullopt;
  std::string id = decodeId(rawId).value_or(std::string(rawId));
  return Parsed{std::string(rest.substr(0, slash)), std::move(id)};
}

std::optional<Parsed> parseAny(std::string_view s) {
  if (s.starts_with(answerScheme)) return parse(std::string(scheme) + std::string(s.substr(answerScheme.size())));
  return parse(s);
}

bool isItem(std::string_view s) { return s.starts_with(scheme); }

bool isAnswer(std::string_view s) { return s.starts_with(answerPrefix); }

std::string folder(std::string_view plugin) { return std::string(scheme) + std::string(plugin); }

}  // namespace sorvenix::kit::ItemAddress
