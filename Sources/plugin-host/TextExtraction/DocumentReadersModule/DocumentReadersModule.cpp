// The module behind plugin-host/TextExtraction/DocumentReaders.hpp: the
// document readers, with poppler and the rest they need, exporting one entry.
#include <string>
#include <type_traits>

#include "plugin-host/TextExtraction/DocumentReaders.hpp"

namespace readers = sorvenix::readers;
namespace module = sorvenix::host::documentReadersModule;

extern "C" __attribute__((visibility("default"))) bool sorvenixReadDocument(const std::string& path,
                                                                            readers::DocumentFormat format,
                                                                            const readers::ReadLimits& limits,
                                                                            readers::DocumentText& text) {
  try {
    text = readers::readDocument(path, format, limits);
    return true;
  } catch (const readers::ReaderError&) {
    return false;
  }
}

// The loader finds the entry by this name.
static_assert(std::is_same_v<decltype(sorvenixReadDocument), module::Entry>);
