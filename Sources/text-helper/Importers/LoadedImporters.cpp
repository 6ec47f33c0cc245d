/*
 * Runs importer plug-ins inside this process and collects what they hand back through a C callback
 * table. text gets an interface from load, which looks in loaded_ before creating a plug-in, and
 * passes it an Attributes whose setString gathers values during the call. The text value is then
 * looked up by key and cut. Failures to load or to give text travel as kit::RPCError, which
 * loadEarly drops.
 */
#include "text-helper/Importers/LoadedImporters.hpp"

#include <algorithm>
#include <cstdint>
#include <memory>

#include "Platform/Paths/PathNames.hpp"
#include "Platform/TextImporters/ImporterFolders.hpp"
#include "Platform/TextImporters/PlugIn.hpp"
#include "plugin-kit/RPCError.hpp"

namespace sorvenix::texthelper {
namespace {

namespace importers = platform::importers;
namespace paths = platform::paths;

// Bytes kept of a value beyond the text's limit: the character that
// crosses the limit, whole, so that the cut finds its boundary.
constexpr std::size_t keptPastLimit = 4;

// The attribute dictionary handed to an import: string values by key, each
// kept up to the text's limit.
struct Attributes {
  explicit Attributes(std::size_t maxTextLength) : table{this, &Attributes::setString, maxTextLength, false} {}
  // table.context holds this object's own address, so a copy would write into the original's
  // strings. Deleting the copy operations also leaves the type without implicit moves.
  Attributes(const Attributes&) = delete;
  Attributes& operator=(const Attributes&) = delete;

  SorvenixAttributes table;
  std::map<std::string, std::string> strings;

  // Static, so that it fits a plain function pointer; the object is recovered from context. A null
  // value is accepted only with length 0 and stored as an empty string. Setting a key again
  // replaces its earlier value.
  static bool setString(SorvenixAttributes* self, const char* key, const char* value, size_t length) {
    if (!self || !key || (!value && length > 0)) return false;
    // With a limit of 10, a value of 100 bytes keeps 14 and one of 12 keeps all 12. The first
    // branch guards the sum: for a limit near SIZE_MAX it would wrap to a tiny number and cut
    // nearly everything.
    const std::size_t kept =
        self->maxTextLength > SIZE_MAX - keptPastLimit ? length : std::min(length, self->maxTextLength + keptPastLimit);
    auto* attributes = static_cast<Attributes*>(self->context);
    attributes->strings[key] = std::string(value ? value : "", kept);
    return true;
  }
};

kit::RPCError cantLoad(const std::string& bundle) {
  return kit::RPCError::noText("can't load " + paths::lastPathComponent(bundle));
}

}  // namespace

SorvenixImporterInterface** LoadedImporters::load(const std::string& bundle) {
  // Only interfaces that passed all the checks below are in the map, so a hit needs no further
  // test.
  if (const auto found = loaded_.find(bundle); found != loaded_.end()) return found->second;
  const std::unique_ptr<importers::PlugIn> plugIn = importers::PlugIn::create(bundle);
  if (!plugIn) throw cantLoad(bundle);
  const std::vector<std::string> factories = plugIn->factoriesForType(SORVENIX_IMPORTER_TYPE_ID);
  if (factories.empty()) throw cantLoad(bundle);
  void* instance = plugIn->instanceCreate(factories.front(), SORVENIX_IMPORTER_TYPE_ID);
  if (!instance) throw cantLoad(bundle);

  const kit::RPCError noInterface =
      kit::RPCError::noText(paths::lastPathComponent(bundle) + " has no importer interface");
  auto* const* instanceTable = static_cast<SorvenixImporterInterface**>(instance);
  const SorvenixImporterInterface* functions = *instanceTable;
  if (!functions || !functions->QueryInterface || !functions->Release) throw noInterface;
  void* result = nullptr;
  // The interface is requested while the instance is still held; after Release the instance may no
  // longer be called.
  const std::int32_t status =
      functions->QueryInterface(instance, *importers::uuidBytes(SORVENIX_IMPORTER_INTERFACE_ID), &result);
  functions->Release(instance);
  auto** interface = static_cast<SorvenixImporterInterface**>(result);
  // The interface is a pointer to a pointer to a function table, so both levels are tested before
  // the function itself.
  if (status != 0 || !interface || !*interface || !(*interface)->ImporterImportData) throw noInterface;
  // Comes after the last check, so a bundle that fails is not kept, and before plugIn goes out of
  // scope, as loaded_ holds only a raw pointer.
  plugIn->keepLoaded();
  loaded_.emplace(bundle, interface);
  return interface;
}

void LoadedImporters::loadEarly(const std::string& bundle) {
  // Only kit::RPCError is dropped; any other exception, such as std::bad_alloc, still reaches the
  // caller.
  try {
    load(bundle);
  } catch (const kit::RPCError&) {
  }
}

kit::HostTextResult LoadedImporters::text(const std::string& bundle, const std::string& path, const std::string& type,
                                          std::size_t maxTextBytes) {
  SorvenixImporterInterface** interface = load(bundle);
  Attributes attributes(maxTextBytes);
  const bool imported = (*interface)->ImporterImportData(interface, &attributes.table, type.c_str(), path.c_str());
  const auto found = attributes.strings.find(SORVENIX_TEXT_CONTENT_KEY);
  // A false return discards text that was already set, while an empty string stored under the key
  // counts as text and is returned.
  if (!imported || found == attributes.strings.end()) {
    throw kit::RPCError::noText(paths::lastPathComponent(bundle) + " found no text in " +
                                paths::lastPathComponent(path));
  }
  // Cut here to the limit alone: what a line may carry is the business of
  // whoever sends the text on.
  kit::HostTextResult text = kit::HostTextResult::cutting(
      std::move(found->second), static_cast<std::int64_t>(std::min<std::size_t>(maxTextBytes, INT64_MAX)), SIZE_MAX);
  // cutting sees only the bytes that were stored, so a text the importer itself ended below the
  // limit would look whole without its own flag.
  text.truncated = text.truncated || attributes.table.textTruncated;
  return text;
}

}  // namespace sorvenix::texthelper
