#include "plugin-kit/RecordEquality.hpp"

#include "Platform/Text/Text.hpp"

namespace sorvenix::kit {

bool sameText(std::string_view a, std::string_view b) {
  if (a == b) return true;
  namespace text = platform::text;
  if (text::isASCII(a) && text::isASCII(b)) return false;
  // Repairing would make different ill-formed bytes look alike.
  if (!text::isValidUTF8(a) || !text::isValidUTF8(b)) return false;
  return text::nfc(a) == text::nfc(b);
}

}  // namespace sorvenix::kit
