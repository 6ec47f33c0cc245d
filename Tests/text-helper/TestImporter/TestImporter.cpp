// Factories for the loader's tests, one behaviour each:
//   TestEchoFactory         imports "<content type>|<path>" as the text
//   TestNullFactory         makes no instance
//   TestNoInterfaceFactory  an instance that offers no importer interface
//   TestNoImportFactory     an interface without its import function
//   TestRefusingFactory     imports nothing and says so
//   TestSilentFactory       says it imported but sets no text
#include <cstring>
#include <string>

#include "Platform/TextImporters/ImporterInterface.h"

namespace {

std::int32_t offer(void* self, SorvenixUUIDBytes, void** result) {
  *result = self;
  return 0;
}
std::int32_t refuse(void*, SorvenixUUIDBytes, void** result) {
  *result = nullptr;
  return -1;
}
std::uint32_t count(void*) { return 1; }

bool echo(void*, SorvenixAttributes* attributes, const char* type, const char* path) {
  const std::string text = std::string(type) + "|" + path;
  return attributes->setString(attributes, SORVENIX_TEXT_CONTENT_KEY, text.data(), text.size());
}
bool refuseImport(void*, SorvenixAttributes*, const char*, const char*) { return false; }
bool silent(void*, SorvenixAttributes*, const char*, const char*) { return true; }

SorvenixImporterInterface echoTable{nullptr, offer, count, count, echo};
SorvenixImporterInterface noInterfaceTable{nullptr, refuse, count, count, echo};
SorvenixImporterInterface noImportTable{nullptr, offer, count, count, nullptr};
SorvenixImporterInterface refusingTable{nullptr, offer, count, count, refuseImport};
SorvenixImporterInterface silentTable{nullptr, offer, count, count, silent};

SorvenixImporterInterface* echoInstance = &echoTable;
SorvenixImporterInterface* noInterfaceInstance = &noInterfaceTable;
SorvenixImporterInterface* noImportInstance = &noImportTable;
SorvenixImporterInterface* refusingInstance = &refusingTable;
SorvenixImporterInterface* silentInstance = &silentTable;

}  // namespace

#define FACTORY(name, instance) \
  extern "C" __attribute__((visibility("default"))) void* name(void*, SorvenixUUIDBytes) { return &instance; }

FACTORY(TestEchoFactory, echoInstance)
FACTORY(TestNoInterfaceFactory, noInterfaceInstance)
FACTORY(TestNoImportFactory, noImportInstance)
FACTORY(TestRefusingFactory, refusingInstance)
FACTORY(TestSilentFactory, silentInstance)

extern "C" __attribute__((visibility("default"))) void* TestNullFactory(void*, SorvenixUUIDBytes) { return nullptr; }
