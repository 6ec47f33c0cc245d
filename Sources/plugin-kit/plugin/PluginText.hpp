// Localisation of a plug-in's texts. Plug-ins write their texts in English
// and look each one up with L; the host sends the translations (the string
// table of the user's language) and the language code at "initialize".
//
//   host.status({{L("Notes"), L("%@ notes.", count)}});
//
// A key without a translation is used as written. With arguments the text
// is a format (LocalizedFormat.hpp: %@ %d %f %.2f %1$@ ...), formatted with
// the decimal separator of the host's language; without arguments it is
// returned unchanged, percent signs and all.
//
// Before "initialize" the table is empty and the language "en".
//
// Threads: everything may be called from any thread; the lookup holds one
// lock briefly, formatting runs outside it.
#pragma once

#include <string>
#include <string_view>

#include "plugin-kit/plugin/LocalizedFormat.hpp"
#include "plugin-kit/protocol/LifecycleMessages.hpp"

namespace sorvenix::kit {

namespace PluginText {

struct Translation {
  std::string text;              // the translation, or the key
  std::string locale;            // the language code ("en", "de", "pt-BR")
  std::string decimalSeparator;  // of that locale, from ICU
};

// The translation of key and the locale to format it in.
Translation translate(std::string_view key);

// Replaces the table and the locale in one step (the session's "initialize").
void set(StringMap table, std::string_view language);

}  // namespace PluginText

// The translated text of key, formatted with args when there are any.
template <class... Args>
std::string L(std::string_view key, const Args&... args) {
  PluginText::Translation translation = PluginText::translate(key);
  if constexpr (sizeof...(Args) == 0) {
    return std::move(translation.text);
  } else {
    const FormatArgument arguments[] = {formatArgument(args)...};
    return formatLocalized(translation.text, arguments, translation.decimalSeparator);
  }
}

}  // namespace sorvenix::kit
