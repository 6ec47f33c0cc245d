// PluginPackager's pure parts: executable names, Info.plist, entitlements.
#include <plist/plist.h>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <stdexcept>

#include "Platform/PropertyLists/LibPlist.hpp"
#include "Platform/Text/Text.hpp"
#include "plugin-host/Packaging/PluginPackager.hpp"

namespace sorvenix::host {
namespace {

using Plist = platform::plist::Tree;

// Goes by Unicode properties, not ASCII ranges, so accented letters, other scripts and number
// characters such as "½" count too.
bool isLetterOrNumber(UChar32 c) {
  return u_hasBinaryProperty(c, UCHAR_ALPHABETIC) || u_getIntPropertyValue(c, UCHAR_NUMERIC_TYPE) != U_NT_NONE;
}

bool isMark(UChar32 c) { return (U_GET_GC_MASK(c) & U_GC_M_MASK) != 0; }

// A null buffer after the call means that the conversion failed. The text is copied into a string
// before libplist's buffer is freed; the tree stays the caller's.
std::string xmlOf(plist_t root) {
  char* xml = nullptr;
  uint32_t length = 0;
  plist_to_xml(root, &xml, &length);
  if (xml == nullptr) throw std::bad_alloc();
  std::string text(xml, length);
  std::free(xml);
  return text;
}

}  // namespace

// Turns a display name into a lowercase, hyphenated file name: "Café Tools 2!" becomes
// "café-tools-2". The space turns into a hyphen, and the one made by "!" is trimmed from the end.
// Composing to NFC first makes both spellings of "é" give the same name.
std::string PluginPackager::executableName(const std::string& name) {
  const std::string lower = platform::text::lowercase(platform::text::nfc(name));
  std::string out;
  bool keptLast = false;  // a mark goes with the character before it
  for (int32_t i = 0; i < static_cast<int32_t>(lower.size());) {
    const int32_t start = i;
    UChar32 c = 0;
    // U8_NEXT moves i past the whole character and sets c negative for malformed UTF-8, which then
    // acts as a separator like punctuation does.
    U8_NEXT(lower.data(), i, static_cast<int32_t>(lower.size()), c);
    const bool keep = c >= 0 && (isLetterOrNumber(c) || (keptLast && isMark(c)));
    if (keep) {
      out.append(lower, static_cast<std::size_t>(start), static_cast<std::size_t>(i - start));
    } else if (!out.empty() && out.back() != '-') {
      // Adds a hyphen only after a kept character, so a run of dropped ones gives a single hyphen
      // and the name never starts with one.
      out.push_back('-');
    }
    keptLast = keep;
  }
  while (!out.empty() && out.back() == '-') out.pop_back();
  // A name with nothing to keep, such as "!!!", still needs a usable file name.
  return out.empty() ? "plugin" : out;
}

std::string PluginPackager::infoPlist(const std::string& id, const std::string& name) {
  Plist root(plist_new_dict());
  // The dictionary takes ownership of each node set in it, so freeing the root frees them all.
  plist_dict_set_item(root.get(), "CFBundleIdentifier", plist_new_string(id.c_str()));
  plist_dict_set_item(root.get(), "CFBundleName", plist_new_string(name.c_str()));
  return xmlOf(root.get());
}

// Maps the manifest's declared access to sandbox entitlements. The sandbox itself is granted
// whatever the manifest says, and a manifest without an access section gets nothing more. Names in
// the personal list other than the two looked for here add no entitlement.
PluginPackager::Entitlements PluginPackager::entitlements(const PluginManifest& manifest) {
  Entitlements granted{{"com.apple.security.app-sandbox", Entitlement::on()}};
  if (!manifest.access) return granted;
  const PluginManifest::Access& access = *manifest.access;
  if (access.network.value_or(false)) granted["com.apple.security.network.client"] = Entitlement::on();
  const std::vector<std::string> personal = access.personal.value_or(std::vector<std::string>{});
  if (std::find(personal.begin(), personal.end(), "calendars") != personal.end()) {
    granted["com.apple.security.personal-information.calendars"] = Entitlement::on();
  }
  if (std::find(personal.begin(), personal.end(), "contacts") != personal.end()) {
    granted["com.apple.security.personal-information.addressbook"] = Entitlement::on();
  }
  // Automation needs both keys, the second listing the apps that may be addressed. An empty list
  // counts as no request and sets neither.
  if (access.automate && !access.automate->empty()) {
    granted["com.apple.security.automation.apple-events"] = Entitlement::on();
    granted["com.apple.security.temporary-exception.apple-events"] = Entitlement::appList(*access.automate);
  }
  return granted;
}

// An entitlement of kind "on" becomes the boolean true; the other kind becomes an array of its app
// ids, so a list of one app is still an array.
std::string PluginPackager::entitlementsPlist(const Entitlements& entitlements) {
  Plist root(plist_new_dict());
  for (const auto& [key, value] : entitlements) {
    plist_t item = nullptr;
    if (value.kind == Entitlement::Kind::on) {
      item = plist_new_bool(1);
    } else {
      item = plist_new_array();
      for (const std::string& app : value.apps) plist_array_append_item(item, plist_new_string(app.c_str()));
    }
    plist_dict_set_item(root.get(), key.c_str(), item);
  }
  return xmlOf(root.get());
}

}  // namespace sorvenix::host
