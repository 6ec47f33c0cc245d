/*
 * Compares and sorts texts by their normalised form.
 */
#include "SystemSettings/SettingsCatalog/TextOrder.hpp"

#include "Platform/Text/Text.hpp"

namespace sorvenix::settings {

std::string textOrderKey(std::string_view text) { return platform::text::nfc(text); }

bool textLess(std::string_view a, std::string_view b) {
  // NFC leaves ASCII unchanged, so the keys need not be built and the order stays the same.
  if (platform::text::isASCII(a) && platform::text::isASCII(b)) return a < b;
  return textOrderKey(a) < textOrderKey(b);
}

void sortTexts(std::vector<std::string>& texts) {
  // This must run first: the stable sort after it keeps this byte order among equal keys.
  std::sort(texts.begin(), texts.end());
  sortByText(texts, [](const std::string& text) -> const std::string& { return text; });
}

}  // namespace sorvenix::settings
