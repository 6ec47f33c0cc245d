#include "plugin-kit/preview/PreviewContent.hpp"

#include "plugin-kit/preview/Base64.hpp"

namespace sorvenix::kit {
namespace {

// The codec writes strings through the wire writer, which leaves "/" as it
// is and never writes one in an escape; compact JSON has no "/" outside its
// strings. So a backslash before every "/" gives exactly what the writer's
// escapeSlash switch would write.
std::string withEscapedSlashes(std::string_view json) {
  std::string out;
  out.reserve(json.size() + json.size() / 8);
  for (const char c : json) {
    if (c == '/') out.push_back('\\');
    out.push_back(c);
  }
  return out;
}

}  // namespace

std::string PreviewContent::comment() const {
  const std::optional<std::string> json = encode(*this);
  if (!json) return {};
  std::string marker(opening);
  marker += base64::encode(withEscapedSlashes(*json));
  marker += closing;
  return marker;
}

bool PreviewContent::isIn(std::string_view page) { return page.find(opening) != std::string_view::npos; }

}  // namespace sorvenix::kit
