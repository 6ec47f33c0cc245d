// The text helper's one request, "extract": the params the host sends and
// sorvenix-text reads. The answer is a kit::HostTextResult with the whole
// text and truncated false; errors are kit::RPCError values.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <tuple>

#include "plugin-kit/Codec.hpp"

namespace sorvenix::texthelper {

inline constexpr std::string_view extractMethod = "extract";

// The longest line either side sends: an answer (a whole document's text)
// is read up to maxAnswerBytes, a request (one path) up to maxRequestBytes.
// A longer message is not sent; it fails alone (RPCConnection.hpp), so an
// answer too long reaches the host as an error, not as a silence.
inline constexpr std::size_t maxAnswerBytes = std::size_t{256} << 20;
inline constexpr std::size_t maxRequestBytes = std::size_t{1} << 20;

// {"path": string}; other keys are ignored. A missing or non-string "path",
// and params that are absent, null or no object, do not decode.
struct ExtractParams {
  std::string path = {};  // the document; a relative path is taken from the helper's working folder
  static constexpr auto jsonFields() { return std::tuple{kit::field("path", &ExtractParams::path)}; }
};

}  // namespace sorvenix::texthelper
