// Factories for the loader's tests, one behaviour each:
//   TestEchoFactory         imports "<content type>|<path>" as the text
//   TestNullFactory         makes no instance
//   TestNoInterfaceFactory  an instance that offers no importer interface
//   TestNoImportFactory     an interface without its import function
//   TestRefusingFactory     imports nothing and says so
//   TestSilentFactory       says it imported but sets no text
//   TestHangingFactory      never returns from an import
//   TestDyingFactory        ends its process in the middle of an import
//   TestChattyFactory       prints to standard output, then echoes
#include <signal.h>
#include <unistd.h>

#include <cstdio>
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
bool hang(void*, SorvenixAttributes*, const char*, const char*) {
  for (;;) ::pause();
}
bool die(void*, SorvenixAttributes*, const char*, const char*) {
  ::raise(SIGKILL);
  return false;
}
bool chatter(void* self, SorvenixAttributes* attributes, const char* type, const char* path) {
  std::printf("{\"jsonrpc\":\"2.0\",\"id\":1,\"result\":{\"text\":\"chatter\",\"truncated\":false}}\n");
  std::fflush(stdout);
  return echo(self, attributes, type, path);
}

SorvenixImporterInterface echoTable{nullptr, offer, count, count, echo};
SorvenixImporterInterface noInterfaceTable{nullptr, refuse, count, count, echo};
SorvenixImporterInterface noImportTable{nullptr, offer, count, count, nullptr};
SorvenixImporterInterface refusingTable{nullptr, offer, count, count, refuseImport};
SorvenixImporterInterface silentTable{nullptr, offer, count, count, silent};
SorvenixImporterInterface hangingTable{nullptr, offer, count, count, hang};
SorvenixImporterInterface dyingTable{nullptr, offer, count, count, die};
SorvenixImporterInterface chattyTable{nullptr, offer, count, count, chatter};

SorvenixImporterInterface* echoInstance = &echoTable;
SorvenixImporterInterface* noInterfaceInstance = &noInterfaceTable;
SorvenixImporterInterface* noImportInstance = &noImportTable;
SorvenixImporterInterface* refusingInstance = &refusingTable;
SorvenixImporterInterface* silentInstance = &silentTable;
SorvenixImporterInterface* hangingInstance = &hangingTable;
SorvenixImporterInterface* dyingInstance = &dyingTable;
SorvenixImporterInterface* chattyInstance = &chattyTable;

}  // namespace

#define FACTORY(name, instance) \
  extern "C" __attribute__((visibility("default"))) void* name(void*, SorvenixUUIDBytes) { return &instance; }

FACTORY(TestEchoFactory, echoInstance)
FACTORY(TestNoInterfaceFactory, noInterfaceInstance)
FACTORY(TestNoImportFactory, noImportInstance)
FACTORY(TestRefusingFactory, refusingInstance)
FACTORY(TestSilentFactory, silentInstance)
FACTORY(TestHangingFactory, hangingInstance)
FACTORY(TestDyingFactory, dyingInstance)
FACTORY(TestChattyFactory, chattyInstance)

extern "C" __attribute__((visibility("default"))) void* TestNullFactory(void*, SorvenixUUIDBytes) { return nullptr; }
