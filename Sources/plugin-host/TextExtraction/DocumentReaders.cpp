#include "plugin-host/TextExtraction/DocumentReaders.hpp"

#include <cstdio>

#include "Platform/SharedLibraries/SharedLibrary.hpp"

namespace sorvenix::host {
namespace {

documentReadersModule::Entry* moduleEntry() {
  static documentReadersModule::Entry* const entry = []() -> documentReadersModule::Entry* {
    const std::string path = platform::SharedLibrary::modulePath(documentReadersModule::name);
    std::string why;
    if (const auto module = platform::SharedLibrary::open(path, &why)) {
      if (auto* found = module->function<documentReadersModule::Entry>(documentReadersModule::entryName)) return found;
      why = path + ": no " + documentReadersModule::entryName;
    }
    std::fprintf(stderr, "documents are read by the text helper alone: %s\n", why.c_str());
    return nullptr;
  }();
  return entry;
}

}  // namespace

std::optional<std::string> readDocumentText(const std::string& path, readers::DocumentFormat format) {
  documentReadersModule::Entry* entry = moduleEntry();
  std::string text;
  if (!entry || !entry(path, format, text)) return std::nullopt;
  return text;
}

}  // namespace sorvenix::host
