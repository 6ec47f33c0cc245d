/*
 * Forwards a read to an entry function looked up in a separately loaded module, and turns a
 * missing module and a failed read alike into nullopt.
 */
#include "plugin-host/TextExtraction/DocumentReaders.hpp"

#include <algorithm>
#include <cstdio>

#include "Platform/SharedLibraries/SharedLibrary.hpp"

namespace sorvenix::host {
namespace {

documentReadersModule::Entry* moduleEntry() {
  // A static local is initialised once even when threads race here, so a failed load is remembered
  // too: it is reported once and not tried again in this process.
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

std::optional<readers::DocumentText> readDocumentText(const std::string& path, readers::DocumentFormat format,
                                                      std::size_t maxTextBytes) {
  documentReadersModule::Entry* entry = moduleEntry();
  readers::ReadLimits limits;
  // The caller can only lower the default bound; a larger maxTextBytes leaves it as it is.
  limits.maxTextBytes = std::min(limits.maxTextBytes, maxTextBytes);
  readers::DocumentText text;
  if (!entry || !entry(path, format, limits, text)) return std::nullopt;
  return text;
}

}  // namespace sorvenix::host
