/*
 * Turns the property lists of importer bundles into a table of declared types and picks an entry
 * from it. readImporters runs readImporter over each bundle, and chooseImporter then searches the
 * resulting vector, first for the type itself and then by conformance. No state is kept here: the
 * table and the type database come from the caller.
 */
#include "text-helper/Importers/ImporterChoice.hpp"

#include <algorithm>

#include "Platform/TextImporters/ImporterFolders.hpp"
#include "Platform/TextImporters/PropertyList.hpp"

namespace sorvenix::texthelper {

namespace contenttypes = platform::contenttypes;
using platform::importers::PropertyValue;

std::optional<Importer> readImporter(const std::string& bundle, const contenttypes::ContentTypes& types) {
  const std::optional<PropertyValue> info =
      platform::importers::readPropertyListFile(platform::importers::infoPlistPath(bundle));
  if (!info || !info->isDictionary()) return std::nullopt;
  const PropertyValue* documentTypes = info->find("CFBundleDocumentTypes");
  // One element that is not a dictionary rejects the whole bundle, whereas a malformed
  // LSItemContentTypes below drops only its own document type.
  if (!documentTypes || !documentTypes->isArray() ||
      !std::all_of(documentTypes->array.begin(), documentTypes->array.end(),
                   [](const PropertyValue& element) { return element.isDictionary(); })) {
    return std::nullopt;
  }
  Importer importer{bundle, {}};
  for (const PropertyValue& documentType : documentTypes->array) {
    const PropertyValue* identifiers = documentType.find("LSItemContentTypes");
    if (!identifiers || !identifiers->isArray() ||
        !std::all_of(identifiers->array.begin(), identifiers->array.end(),
                     [](const PropertyValue& element) { return element.isString(); })) {
      continue;
    }
    for (const PropertyValue& identifier : identifiers->array) {
      // The name the database returns is stored, not the identifier as declared, because
      // chooseImporter compares it with == against the type it is given.
      const std::optional<std::string> type = types.named(identifier.string);
      if (type && !contenttypes::isGeneric(*type)) importer.types.push_back(*type);
    }
  }
  if (importer.types.empty()) return std::nullopt;
  return importer;
}

std::vector<Importer> readImporters(const std::vector<std::string>& bundles, const contenttypes::ContentTypes& types) {
  std::vector<Importer> all;
  for (const std::string& bundle : bundles) {
    if (std::optional<Importer> importer = readImporter(bundle, types)) all.push_back(std::move(*importer));
  }
  return all;
}

const Importer* chooseImporter(const std::vector<Importer>& all, const std::string& type,
                               const contenttypes::ContentTypes& types) {
  // This pass must cover every importer before conformance is tried; otherwise an earlier importer
  // of a mere supertype would beat a later one that declares the type itself.
  for (const Importer& importer : all) {
    if (std::find(importer.types.begin(), importer.types.end(), type) != importer.types.end()) return &importer;
  }
  const Importer* best = nullptr;
  std::size_t bestDepth = 0;
  for (const Importer& importer : all) {
    for (const std::string& declared : importer.types) {
      if (!types.conforms(type, declared)) continue;
      const std::size_t depth = types.supertypeCount(declared);
      // !best lets a match of depth 0 in, since bestDepth also starts at 0. With matching depths
      // 1, 3, 3 the second is taken, and the strict > keeps it over the third.
      if (!best || depth > bestDepth) {
        best = &importer;
        bestDepth = depth;
      }
    }
  }
  return best;
}

}  // namespace sorvenix::texthelper
