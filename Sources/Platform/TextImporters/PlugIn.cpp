/*
 * Loads a bundle's shared object and makes importer instances from what its Info.plist lists.
 * create needs both the list and the library, so an existing PlugIn has both. A caller gets
 * factory ids from factoriesForType and passes one to instanceCreate, which finds the function
 * name in the list and the function in the library. Code reached through an instance may be run
 * only while the library stays loaded.
 */
#include "Platform/TextImporters/PlugIn.hpp"

#include <dlfcn.h>

#include <cstring>

#include "Platform/TextImporters/ImporterFolders.hpp"

namespace sorvenix::platform::importers {
namespace {

// Comparing the parsed bytes ignores letter case. Text that is not a UUID matches nothing, not
// even itself.
bool sameUUID(std::string_view a, std::string_view b) {
  const std::optional<SorvenixUUIDBytes> left = uuidBytes(a);
  const std::optional<SorvenixUUIDBytes> right = uuidBytes(b);
  return left && right && std::memcmp(left->bytes, right->bytes, sizeof left->bytes) == 0;
}

// The value of a dictionary entry whose key is the same UUID as `uuid`.
const PropertyValue* findByUUID(const PropertyValue* dictionary, std::string_view uuid) {
  if (!dictionary || !dictionary->isDictionary()) return nullptr;
  for (const auto& [key, value] : dictionary->entries) {
    if (sameUUID(key, uuid)) return &value;
  }
  return nullptr;
}

}  // namespace

std::optional<SorvenixUUIDBytes> uuidBytes(std::string_view text) {
  if (text.size() != 36) return std::nullopt;
  SorvenixUUIDBytes result{};
  std::size_t byte = 0;
  for (std::size_t i = 0; i < text.size();) {
    // These are the four hyphens. The groups between them have even lengths, so a digit pair never
    // crosses a hyphen or the end, and the 32 digits fill exactly 16 bytes.
    if (i == 8 || i == 13 || i == 18 || i == 23) {
      if (text[i] != '-') return std::nullopt;
      ++i;
      continue;
    }
    int pair = 0;
    for (int k = 0; k < 2; ++k, ++i) {
      const char c = text[i];
      int digit;
      if (c >= '0' && c <= '9')
        digit = c - '0';
      else if (c >= 'a' && c <= 'f')
        digit = c - 'a' + 10;
      else if (c >= 'A' && c <= 'F')
        digit = c - 'A' + 10;
      else
        return std::nullopt;
      pair = pair * 16 + digit;
    }
    result.bytes[byte++] = static_cast<std::uint8_t>(pair);
  }
  return result;
}

std::unique_ptr<PlugIn> PlugIn::create(const std::string& bundle) {
  std::optional<PropertyValue> info = readPropertyListFile(infoPlistPath(bundle));
  if (!info || !info->isDictionary()) return nullptr;
  // RTLD_NOW resolves undefined symbols at once, so a missing function fails here and not during
  // an import.
  void* handle = ::dlopen(sharedObjectPath(bundle).c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) return nullptr;
  // The PlugIn takes over the handle. Its constructor is private, which rules out make_unique.
  return std::unique_ptr<PlugIn>(new PlugIn(handle, std::move(*info)));
}

PlugIn::~PlugIn() {
  if (!kept_) ::dlclose(handle_);
}

std::vector<std::string> PlugIn::factoriesForType(std::string_view typeID) const {
  std::vector<std::string> factories;
  const PropertyValue* listed = findByUUID(info_.find("CFPlugInTypes"), typeID);
  if (!listed || !listed->isArray()) return factories;
  for (const PropertyValue& factory : listed->array) {
    if (factory.isString()) factories.push_back(factory.string);
  }
  return factories;
}

void* PlugIn::instanceCreate(std::string_view factoryID, std::string_view typeID) const {
  const PropertyValue* function = findByUUID(info_.find("CFPlugInFactories"), factoryID);
  const std::optional<SorvenixUUIDBytes> type = uuidBytes(typeID);
  if (!function || !function->isString() || !type) return nullptr;
  void* symbol = ::dlsym(handle_, function->string.c_str());
  if (!symbol) return nullptr;
  const auto factory = reinterpret_cast<SorvenixImporterFactory>(symbol);
  return factory(nullptr, *type);
}

}  // namespace sorvenix::platform::importers
