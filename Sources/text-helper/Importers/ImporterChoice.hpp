// Which importers there are and which one reads a content type.
//
// An importer declares content types in its Info.plist
// (CFBundleDocumentTypes, each with an LSItemContentTypes array); the types
// the database does not know and the generic ones are dropped. For a file's
// type F the choice is: the first importer, in listing order, that declares
// F itself; else, of all declared types F conforms to, the deepest, the
// first such pair winning a tie.
//
// Pure functions over a ContentTypes, thread-safe as it is.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "Platform/ContentTypes/ContentTypes.hpp"

namespace sorvenix::texthelper {

struct Importer {
  std::string bundle;              // the "<name>.mdimporter" folder
  std::vector<std::string> types;  // declared types in order, unknown and generic ones left out
};

// The importer of `bundle`, or nullopt when its Info.plist cannot be read,
// its CFBundleDocumentTypes is not an array of dictionaries, or no usable
// type is left.
std::optional<Importer> readImporter(const std::string& bundle, const platform::contenttypes::ContentTypes& types);

// readImporter of each bundle, in order, skipping those that give none.
std::vector<Importer> readImporters(const std::vector<std::string>& bundles,
                                    const platform::contenttypes::ContentTypes& types);

// The importer for a file of content type `type`, or nullptr. The result
// points into `all`.
const Importer* chooseImporter(const std::vector<Importer>& all, const std::string& type,
                               const platform::contenttypes::ContentTypes& types);

}  // namespace sorvenix::texthelper
