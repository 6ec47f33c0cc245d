/*
 * Wraps dlopen and dlsym, and derives module paths by cutting up the running executable's path as
 * text.
 */
#include "Platform/SharedLibraries/SharedLibrary.hpp"

#include <dlfcn.h>

#include "Platform/Paths/Paths.hpp"

namespace sorvenix::platform {

std::optional<SharedLibrary> SharedLibrary::open(const std::string& name, std::string* why) {
  void* handle = ::dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle) return SharedLibrary(handle);
  if (why) {
    // dlerror may return null, from which no std::string can be built, hence the fallback text.
    const char* reason = ::dlerror();
    *why = reason ? reason : name + ": cannot be loaded";
  }
  return std::nullopt;
}

std::string SharedLibrary::modulePath(std::string_view name) {
  // Without /proc the installed place is the likeliest.
  const std::string program = paths::runningExecutable().value_or("/usr/bin/program");
  // The first cut drops the program's name, the second its folder: /opt/s/bin/x gives /opt/s/bin,
  // then /opt/s.
  const std::string bin = program.substr(0, program.rfind('/'));
  return bin.substr(0, bin.rfind('/')) + "/lib/sorvenix/modules/" + std::string(name) + ".so";
}

void* SharedLibrary::address(const char* symbol) const { return ::dlsym(handle_, symbol); }

}  // namespace sorvenix::platform
