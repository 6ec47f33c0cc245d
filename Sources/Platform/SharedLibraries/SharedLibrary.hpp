// Shared objects loaded on first use (dlopen) rather than by the dynamic
// loader at the program's start. For libraries that only occasional work
// needs: a library linked the usual way is loaded with all of its own
// dependencies before main runs, and the symbols of every loaded object are
// looked up across all of them, so a few large ones (poppler, the Secret
// Service's GLib) made sorvenixd's start several times longer.
//
// A library opened here is never closed: functions taken from it stay valid
// until the process ends, on any thread. A plain value; every member may be
// called from any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace sorvenix::platform {

class SharedLibrary {
 public:
  // The library `name` loaded (RTLD_NOW | RTLD_LOCAL): a file name that the
  // dynamic loader looks for in its usual folders ("libsecret-1.so.0"), or
  // a path. nullopt when it cannot be loaded; `why` then gets the loader's
  // reason.
  static std::optional<SharedLibrary> open(const std::string& name, std::string* why = nullptr);

  // Where the module `name` of this program is: "<name>.so" in
  // lib/sorvenix/modules beside the running program's bin folder
  // (build/bin/x: build/lib/sorvenix/modules/<name>.so; /usr/local/bin/x:
  // /usr/local/lib/...), whether or not it exists.
  static std::string modulePath(std::string_view name);

  // `symbol` of the library, or of the libraries it depends on, as a
  // pointer to the function type F; nullptr when there is none.
  template <class F>
  F* function(const char* symbol) const {
    return reinterpret_cast<F*>(address(symbol));
  }

  // Sets `slot` to function<F>(symbol); whether there was one.
  template <class F>
  bool bind(F*& slot, const char* symbol) const {
    slot = function<F>(symbol);
    return slot != nullptr;
  }

 private:
  explicit SharedLibrary(void* handle) : handle_(handle) {}
  void* address(const char* symbol) const;

  void* handle_;
};

}  // namespace sorvenix::platform
