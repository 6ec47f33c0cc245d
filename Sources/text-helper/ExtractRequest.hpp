// The text helper's one request, "extract": the params the host sends and
// sorvenix-text reads. The answer is a kit::HostTextResult: the document's
// text, read up to the size asked for (at most maxTextBytes) and cut there,
// truncated true when it was cut. Errors are kit::RPCError values:
// RPCError::noText when no importer gave a text (the host may then read the
// document itself), RPCError::internalError when reading the document
// failed for what it costs (memory ran out, the import tool printed more
// than it may, an answer too long to send): the host must not read such a
// document again in its own process.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>

#include "plugin-kit/Codec.hpp"
#include "text-helper/Readers/DocumentReader.hpp"

namespace sorvenix::texthelper {

inline constexpr std::string_view extractMethod = "extract";

// The longest line either side sends: an answer (a document's text) is read
// up to maxAnswerBytes, a request (one path) up to maxRequestBytes. The
// helper cuts a text so that its answer fits; a longer message would not be
// sent but fail alone (RPCConnection.hpp), reaching the host as an error,
// not as a silence.
inline constexpr std::size_t maxAnswerBytes = std::size_t{256} << 20;
inline constexpr std::size_t maxRequestBytes = std::size_t{1} << 20;

// The most text an answer holds: what the readers make of a document at most.
inline constexpr std::size_t maxTextBytes = readers::defaultMaxTextBytes;

// {"path": string, "maxBytes": integer, optional}; other keys are ignored. A
// missing or non-string "path", and params that are absent, null or no
// object, do not decode.
struct ExtractParams {
  std::string path = {};  // the document; a relative path is taken from the helper's working folder
  // The most bytes of text wanted (a negative value is 0); absent, or more
  // than maxTextBytes: maxTextBytes.
  std::optional<std::int64_t> maxBytes = {};
  static constexpr auto jsonFields() {
    return std::tuple{kit::field("path", &ExtractParams::path), kit::field("maxBytes", &ExtractParams::maxBytes)};
  }

  // The bytes of text the helper reads: maxBytes within [0, maxTextBytes].
  std::size_t textLimit() const {
    if (!maxBytes) return maxTextBytes;
    return *maxBytes <= 0 ? 0 : static_cast<std::size_t>(std::min<std::uint64_t>(*maxBytes, maxTextBytes));
  }
};

}  // namespace sorvenix::texthelper
