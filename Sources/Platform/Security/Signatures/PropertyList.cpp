#include "Platform/Security/Signatures/PropertyList.hpp"

#include "Platform/Text/Text.hpp"

#include <plist/plist.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <memory>
#include <type_traits>

namespace sorvenix::platform::security {
namespace {

constexpr int maxDepth = 32;

struct PlistFree {
  void operator()(plist_t node) const { plist_free(node); }
};
using Plist = std::unique_ptr<std::remove_pointer_t<plist_t>, PlistFree>;

struct Converter {
  UnsupportedValues unsupported;
  std::string& error;

  // Converts `node` into `out`. Returns false to stop (error set); a value
  // that is left out returns true with `out` untouched and `kept` false.
  bool convert(plist_t node, const std::string& where, int depth, boost::json::value& out, bool& kept) {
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
        if (!std::isfinite(number)) return leaveOut(where, kept);
        out = number;
        return true;
      }
      case PLIST_STRING: {
        std::uint64_t length = 0;
        const char* text = plist_get_string_ptr(node, &length);
        const std::string_view view(text ? text : "", text ? static_cast<std::size_t>(length) : 0);
        if (!text::isValidUTF8(view)) return leaveOut(where, kept);
        out = view;
        return true;
      }
      case PLIST_ARRAY: return convertArray(node, where, depth, out);
      case PLIST_DICT: return convertDictionary(node, where, depth, out);
      default: return leaveOut(where, kept);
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
      if (kept) array.push_back(std::move(element));
    }
    out = std::move(array);
    return true;
  }

  bool convertDictionary(plist_t node, const std::string& where, int depth, boost::json::value& out) {
    boost::json::object object;
    plist_dict_iter iterator = nullptr;
    plist_dict_new_iter(node, &iterator);
    bool ok = true;
    for (;;) {
      char* rawKey = nullptr;
      plist_t item = nullptr;
      plist_dict_next_item(node, iterator, &rawKey, &item);
      if (!item) {
        free(rawKey);
        break;
      }
      const std::string key = rawKey ? rawKey : "";
      free(rawKey);
      const std::string path = where.empty() ? key : where + "." + key;
      bool kept = false;
      boost::json::value value;
      if (!text::isValidUTF8(key)) {
        if (!leaveOut(path, kept)) ok = false;
      } else if (!convert(item, path, depth + 1, value, kept)) {
        ok = false;
      }
      if (!ok) break;
      if (kept) object[key] = std::move(value);
    }
    free(iterator);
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
  if (bytes.empty() || bytes.size() > std::numeric_limits<std::uint32_t>::max()) {
    error = "not a property list";
    return std::nullopt;
  }
  plist_t root = nullptr;
  plist_from_memory(bytes.data(), static_cast<std::uint32_t>(bytes.size()), &root);
  const Plist owned(root);
  if (!root || plist_get_node_type(root) != PLIST_DICT) {
    error = root ? "the property list is not a dictionary" : "not a property list";
    return std::nullopt;
  }
  Converter converter{unsupported, error};
  boost::json::value value;
  if (!converter.convertDictionary(root, "", 0, value)) return std::nullopt;
  return std::move(value.get_object());
}

}  // namespace sorvenix::platform::security
