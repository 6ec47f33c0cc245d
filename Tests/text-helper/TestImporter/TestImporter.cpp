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
//   TestFloodingFactory     imports 32 MiB of "x", whatever the limit
//   TestShoutingFactory     prints 160 MiB to standard output, then echoes
//   TestProbingFactory      a hostile importer: takes the document's lines as
//                           attacks and imports their outcomes, one line each
//                           ("<attack> ok" or "<attack> <errno name>"):
//                           "read PATH", "write PATH", "write-temp" (a file
//                           in $TMPDIR), "socket" (a Unix socket), "signal
//                           PID" (signal 0)
#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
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

bool flood(void*, SorvenixAttributes* attributes, const char*, const char*) {
  const std::string text(std::size_t{32} << 20, 'x');
  return attributes->setString(attributes, SORVENIX_TEXT_CONTENT_KEY, text.data(), text.size());
}
bool shout(void* self, SorvenixAttributes* attributes, const char* type, const char* path) {
  const std::string line(std::size_t{1} << 20, 'y');
  for (int i = 0; i < 160; ++i) std::fwrite(line.data(), 1, line.size(), stdout);
  std::fflush(stdout);
  return echo(self, attributes, type, path);
}

int attempt(const std::string& attack) {
  const std::string argument = attack.substr(attack.find(' ') + 1);
  if (attack.rfind("read ", 0) == 0) return ::open(argument.c_str(), O_RDONLY | O_CLOEXEC);
  if (attack.rfind("write ", 0) == 0) return ::open(argument.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
  if (attack == "write-temp") {
    const char* folder = std::getenv("TMPDIR");
    return ::open((std::string(folder ? folder : "/tmp") + "/probe").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
  }
  if (attack == "socket") return ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (attack.rfind("signal ", 0) == 0) return ::kill(std::atoi(argument.c_str()), 0);
  errno = EINVAL;
  return -1;
}

bool probe(void*, SorvenixAttributes* attributes, const char*, const char* path) {
  std::ifstream document(path);
  std::string text;
  for (std::string attack; std::getline(document, attack);) {
    const int result = attempt(attack);
    if (result > 0) ::close(result);
    text += attack + " " + (result >= 0 ? "ok" : strerrorname_np(errno)) + "\n";
  }
  return attributes->setString(attributes, SORVENIX_TEXT_CONTENT_KEY, text.data(), text.size());
}

SorvenixImporterInterface echoTable{nullptr, offer, count, count, echo};
SorvenixImporterInterface noInterfaceTable{nullptr, refuse, count, count, echo};
SorvenixImporterInterface noImportTable{nullptr, offer, count, count, nullptr};
SorvenixImporterInterface refusingTable{nullptr, offer, count, count, refuseImport};
SorvenixImporterInterface silentTable{nullptr, offer, count, count, silent};
SorvenixImporterInterface hangingTable{nullptr, offer, count, count, hang};
SorvenixImporterInterface dyingTable{nullptr, offer, count, count, die};
SorvenixImporterInterface chattyTable{nullptr, offer, count, count, chatter};
SorvenixImporterInterface probingTable{nullptr, offer, count, count, probe};
SorvenixImporterInterface floodingTable{nullptr, offer, count, count, flood};
SorvenixImporterInterface shoutingTable{nullptr, offer, count, count, shout};

SorvenixImporterInterface* echoInstance = &echoTable;
SorvenixImporterInterface* noInterfaceInstance = &noInterfaceTable;
SorvenixImporterInterface* noImportInstance = &noImportTable;
SorvenixImporterInterface* refusingInstance = &refusingTable;
SorvenixImporterInterface* silentInstance = &silentTable;
SorvenixImporterInterface* hangingInstance = &hangingTable;
SorvenixImporterInterface* dyingInstance = &dyingTable;
SorvenixImporterInterface* chattyInstance = &chattyTable;
SorvenixImporterInterface* probingInstance = &probingTable;
SorvenixImporterInterface* floodingInstance = &floodingTable;
SorvenixImporterInterface* shoutingInstance = &shoutingTable;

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
FACTORY(TestProbingFactory, probingInstance)
FACTORY(TestFloodingFactory, floodingInstance)
FACTORY(TestShoutingFactory, shoutingInstance)

extern "C" __attribute__((visibility("default"))) void* TestNullFactory(void*, SorvenixUUIDBytes) { return nullptr; }
