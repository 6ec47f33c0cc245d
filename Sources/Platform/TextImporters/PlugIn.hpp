// An importer folder's plug-in: its shared object loaded with dlopen and the
// factories its Info.plist names (ImporterInterface.h describes the keys).
//
// A PlugIn unloads its shared object when destroyed unless keepLoaded() was
// called, which a caller does once it holds an interface from it: interfaces
// stay valid until the process ends. Not thread-safe; one thread at a time.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Platform/TextImporters/ImporterInterface.h"
#include "Platform/TextImporters/PropertyList.hpp"

namespace sorvenix::platform::importers {

class PlugIn {
 public:
  // The bundle's plug-in: Info.plist read and Contents/Linux/<name>.so loaded
  // (RTLD_NOW | RTLD_LOCAL). nullptr when either fails.
  static std::unique_ptr<PlugIn> create(const std::string& bundle);

  ~PlugIn();
  PlugIn(const PlugIn&) = delete;
  PlugIn& operator=(const PlugIn&) = delete;

  // The factory UUIDs listed for `typeID` under CFPlugInTypes, in order
  // (UUIDs compare without regard to case); empty when there are none.
  std::vector<std::string> factoriesForType(std::string_view typeID) const;

  // An instance of `typeID` from the factory function that CFPlugInFactories
  // names for `factoryID`; nullptr when the name is missing, the shared object
  // does not export it, or the factory makes nothing.
  void* instanceCreate(std::string_view factoryID, std::string_view typeID) const;

  void keepLoaded() { kept_ = true; }

 private:
  PlugIn(void* handle, PropertyValue info) : handle_(handle), info_(std::move(info)) {}

  void* handle_;
  PropertyValue info_;
  bool kept_ = false;
};

// The 16 bytes of a UUID written as 8-4-4-4-12 hex digits (either case), or
// nullopt for anything else.
std::optional<SorvenixUUIDBytes> uuidBytes(std::string_view text);

}  // namespace sorvenix::platform::importers
