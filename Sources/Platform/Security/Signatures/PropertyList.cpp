/*
 * Turns property list bytes into a JSON object by one recursive walk. The bytes are parsed into a
 * tree whose root must be a dictionary, and arrays and dictionaries then call back into convert
 * for what they hold. Values without a JSON form go through one function, which drops them or
 * stops the walk as the caller chose. A false return passes straight up to the root, so the error
 * sentence set where the walk stopped reaches the caller unchanged.
 */
#include "Platform/Security/Signatures/PropertyList.hpp"

#include "Platform/PropertyLists/LibPlist.hpp"
#include "Platform/Text/Text.hpp"

#include <cmath>
#include <cstdint>
#include <limits>

namespace sorvenix::platform::security {
namespace {

// Bounds the recursion. The root dictionary is depth 0 and its members depth 1, so anything at
// depth 33 is refused, even a plain number.
constexpr int maxDepth = 32;

struct Converter {
  UnsupportedValues unsupported;
  // Refers to the caller's string, which must outlive the converter.
  std::string& error;

  // Converts `node` into `out`. Returns false to stop (error set); a value
  // that is left out returns true with `out` untouched and `kept` false.
  bool convert(plist_t node, const std::string& where, int depth, boost::json::value& out, bool& kept) {
    // Containers stay kept even when everything inside them was dropped: an array of dates becomes
    // [], not a missing entry.
    kept = true;
    if (depth > maxDepth) return fail(where + " nests too deeply");
    switch (plist_get_node_type(node)) {
      case PLIST_BOOLEAN: {
        std::uint8_t flag = 0;
        plist_get_bool_val(node, &flag);
        out = flag != 0;
        return true;
      }
      case PLIST_UINT: {
        std::uint64_t number = 0;
        plist_get_uint_val(node, &number);
        // 2^63 - 1 is the last number stored as signed; 2^63 itself doesn't fit there and stays
        // unsigned.
        if (number <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
          out = static_cast<std::int64_t>(number);
        } else {
          out = number;
        }
        return true;
      }
      case PLIST_REAL: {
        double number = 0;
        plist_get_real_val(node, &number);
        // NaN and the infinities can't be written in JSON.
        if (!std::isfinite(number)) return leaveOut(where, kept);
        out = number;
        return true;
      }
      case PLIST_STRING: {
        const std::string_view view = plist::stringBytes(node);
        if (!text::isValidUTF8(view)) return leaveOut(where, kept);
        out = view;
        return true;
      }
      case PLIST_ARRAY:
        return convertArray(node, where, depth, out);
      case PLIST_DICT:
        return convertDictionary(node, where, depth, out);
      default:
        return leaveOut(where, kept);
    }
  }

  bool convertArray(plist_t node, const std::string& where, int depth, boost::json::value& out) {
    boost::json::array array;
    const std::uint32_t size = plist_array_get_size(node);
    for (std::uint32_t i = 0; i < size; ++i) {
      boost::json::value element;
      bool kept = false;
      if (!convert(plist_array_get_item(node, i), where + "[" + std::to_string(i) + "]", depth + 1, element, kept)) {
        return false;
      }
      // Dropped elements leave no gap: [1, date, 3] becomes [1, 3], while error paths still count
      // the list's own indexes.
      if (kept) array.push_back(std::move(element));
    }
    out = std::move(array);
    return true;
  }

  bool convertDictionary(plist_t node, const std::string& where, int depth, boost::json::value& out) {
    boost::json::object object;
    const bool ok = plist::forEachMember(node, [&](std::string_view key, plist_t item) {
      // Paths read like a[2].b, and a key at the root stands without a leading dot.
      const std::string path = where.empty() ? std::string(key) : where + "." + std::string(key);
      bool kept = false;
      boost::json::value value;
      // A key that isn't UTF-8 takes its whole entry with it; the value is not even converted.
      if (!text::isValidUTF8(key)) {
        if (!leaveOut(path, kept)) return false;
      } else if (!convert(item, path, depth + 1, value, kept)) {
        return false;
      }
      if (kept) object[key] = std::move(value);
      return true;
    });
    if (!ok) return false;
    out = std::move(object);
    return true;
  }

  bool leaveOut(const std::string& where, bool& kept) {
    kept = false;
    if (unsupported == UnsupportedValues::leaveOut) return true;
    return fail("the value of " + where + " has no JSON form");
  }

  bool fail(std::string message) {
    error = std::move(message);
    return false;
  }
};

}  // namespace

std::optional<boost::json::object> propertyListDictionary(std::string_view bytes, UnsupportedValues unsupported,
                                                          std::string& error) {
  std::string refusal;
  // Must live until the walk ends, because root only borrows from it.
  const plist::Tree owned = plist::parse(bytes, &refusal);
  const plist_t root = owned.get();
  if (!root || plist_get_node_type(root) != PLIST_DICT) {
    error = root ? "the property list is not a dictionary" : refusal.empty() ? "not a property list" : refusal;
    return std::nullopt;
  }
  Converter converter{unsupported, error};
  boost::json::value value;
  if (!converter.convertDictionary(root, "", 0, value)) return std::nullopt;
  return std::move(value.get_object());
}

}  // namespace sorvenix::platform::security
