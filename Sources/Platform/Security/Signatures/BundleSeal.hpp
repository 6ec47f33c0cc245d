// The seal a signature puts on the bundle around its executable: every other
// entry of the bundle folder by its path inside it, so that a changed
// plugin.json, translation or resource, one added or one taken away, breaks
// the signature as a changed executable does.
//
// A sealed entry is a regular file (the lower-case hex of SHA-256 of its
// bytes) or a symbolic link ("link:" and its text, never followed).
// Folders count only through what they hold. Outside the seal, because they
// change after signing: the executable itself (sealed by the envelope's own
// digest), its signature (`<executable>.sig`) and the `.copies` folder
// beside it, where the host puts the files it copies for the plug-in.
// Anything else (a FIFO, a device, a socket) cannot be sealed.
//
// The folder is outside input: it is walked by descriptor, links never
// followed, within maxSealedEntries entries and maxSealedDepth levels.
// Thread-safe; reads the file system.
#pragma once

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace sorvenix::platform::security {

// Bundles hold tens of files; the bounds keep a hostile one from making the
// check, or its envelope, unbounded.
inline constexpr std::size_t maxSealedEntries = 1 << 16;
inline constexpr int maxSealedDepth = 64;

inline constexpr std::string_view sealedLinkPrefix = "link:";

struct BundleSeal {
  // The executable's path inside the bundle ("bin/weather"): normal, relative
  // and below the bundle folder (isSealedPath).
  std::string executable;
  // Path inside the bundle -> its sealed value (above), in path order.
  std::map<std::string, std::string> files;

  friend bool operator==(const BundleSeal&, const BundleSeal&) = default;
};

// Whether `path` may name an entry of a seal: not empty, relative, no empty,
// "." or ".." component.
bool isSealedPath(std::string_view path);

// Whether `value` is a sealed entry's value: 64 lower-case hex digits, or
// sealedLinkPrefix and a non-empty text.
bool isSealedValue(std::string_view value);

// The seal of the bundle folder `bundle` around the executable at
// `executable` (a path inside it). nullopt, with a sentence naming the
// entry in `error`, when the executable is not inside the folder, an entry
// cannot be read or sealed, or the bounds are passed.
std::optional<BundleSeal> sealBundle(const std::string& bundle, const std::string& executable, std::string& error);

// Whether the bundle around the executable at `executablePath` holds
// exactly what `seal` lists. The bundle folder is `executablePath` (made
// lexically normal) without its last components `seal.executable`; false
// when the path does not end with them.
bool holdsSeal(const std::string& executablePath, const BundleSeal& seal);

}  // namespace sorvenix::platform::security
