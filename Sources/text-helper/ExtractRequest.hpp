// The text helper's one request, "extract": the params the host sends and
// sorvenix-text reads. The answer is a kit::HostTextResult with the whole
// text and truncated false; errors are kit::RPCError values.
#pragma once

#include <string>
#include <string_view>
#include <tuple>

#include "plugin-kit/Codec.hpp"

namespace sorvenix::texthelper {

inline constexpr std::string_view extractMethod = "extract";

// {"path": string}; other keys are ignored. A missing or non-string "path",
// and params that are absent, null or no object, do not decode.
struct ExtractParams {
  std::string path = {};  // the document; a relative path is taken from the helper's working folder
  static constexpr auto jsonFields() { return std::tuple{kit::field("path", &ExtractParams::path)}; }
};

}  // namespace sorvenix::texthelper
