// Reading the JSON files of a plug-in bundle (plugin.json, l10n/*.json):
// outside input, read whole within a size limit and decoded by the wire's
// record codec.
//
// Threads: pure functions apart from the file reads.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "plugin-kit/RPCError.hpp"

namespace sorvenix::host {

// A bundle's JSON files hold a few kilobytes; this bounds a hostile one.
inline constexpr std::size_t maxBundleJSONBytes = 4 << 20;

// The bytes of the regular file at `path`; nullopt when it is missing,
// unreadable, no regular file or larger than maxBundleJSONBytes.
std::optional<std::string> readBundleFile(const std::string& path);

// What a codec failure says, without the wire's "invalid params: " before
// it: "settings[2].type: expected a string, found 3".
std::string decodingProblem(const kit::RPCError& error);

// The description of text that is not one JSON value.
inline constexpr std::string_view notJSON = "the data isn't valid JSON";

}  // namespace sorvenix::host
