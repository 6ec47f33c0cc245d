// Writes Settings extension bundles for tests: folders "<name>.appex" with
// Contents/Info.plist, string tables, search terms, App Intents metadata and
// a program file, property lists in the binary format through libplist.
#pragma once

#include "SettingPrinter.hpp"
#include "Support/TemporaryFolder.hpp"

#include <plist/plist.h>

#include <cstdint>
#include <cstdlib>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace sorvenix::settings::testing {

// A property-list value to write: a string, an integer, an array or a
// dictionary (members in the order given).
struct Plist {
  using Array = std::vector<Plist>;
  using Dictionary = std::vector<std::pair<std::string, Plist>>;

  std::variant<std::string, std::int64_t, Array, Dictionary> value;

  Plist(const char* text) : value(std::string(text)) {}
  Plist(std::string text) : value(std::move(text)) {}
  Plist(std::int64_t number) : value(number) {}
  static Plist array(Array elements) { return Plist(Tag{}, std::move(elements)); }
  static Plist dictionary(Dictionary members) { return Plist(Tag{}, std::move(members)); }

  // A new libplist tree; the caller frees it.
  plist_t build() const {
    if (const auto* text = std::get_if<std::string>(&value)) return plist_new_string(text->c_str());
    if (const auto* number = std::get_if<std::int64_t>(&value))
      return plist_new_uint(static_cast<std::uint64_t>(*number));
    if (const auto* elements = std::get_if<Array>(&value)) {
      plist_t array = plist_new_array();
      for (const Plist& element : *elements) plist_array_append_item(array, element.build());
      return array;
    }
    plist_t dictionary = plist_new_dict();
    for (const auto& [key, member] : std::get<Dictionary>(value))
      plist_dict_set_item(dictionary, key.c_str(), member.build());
    return dictionary;
  }

  // The binary ("bplist00") form.
  std::string binary() const { return serialised(plist_to_bin, plist_to_bin_free); }
  // The XML form.
  std::string xml() const { return serialised(plist_to_xml, plist_to_xml_free); }

 private:
  struct Tag {};
  template <typename T>
  Plist(Tag, T content) : value(std::move(content)) {}

  template <typename Write, typename Free>
  std::string serialised(Write write, Free release) const {
    plist_t tree = build();
    char* bytes = nullptr;
    std::uint32_t length = 0;
    write(tree, &bytes, &length);
    std::string result(bytes ? bytes : "", bytes ? length : 0);
    release(bytes);
    plist_free(tree);
    return result;
  }
};

// Localisation name to (key to text): a ".loctable" file's content.
using Table = std::map<std::string, std::map<std::string, std::string>>;

inline Plist tablePlist(const Table& table) {
  Plist::Dictionary languages;
  for (const auto& [language, texts] : table) {
    Plist::Dictionary members;
    for (const auto& [key, text] : texts) members.emplace_back(key, text);
    languages.emplace_back(language, Plist::dictionary(std::move(members)));
  }
  return Plist::dictionary(std::move(languages));
}

// One section row of a search-terms file.
struct Row {
  std::string title;
  std::string index;
};

// Section key to its rows.
using SearchTerms = std::vector<std::pair<std::string, std::vector<Row>>>;

inline Plist searchTermsPlist(const SearchTerms& sections) {
  Plist::Dictionary keys;
  for (const auto& [key, rows] : sections) {
    Plist::Array list;
    for (const Row& row : rows) list.push_back(Plist::dictionary({{"title", row.title}, {"index", row.index}}));
    keys.emplace_back(key, Plist::dictionary({{"localizableStrings", Plist::array(std::move(list))}}));
  }
  return Plist::dictionary(std::move(keys));
}

// The Info.plist members of a Settings extension with identifier `id`.
inline Plist::Dictionary paneInfo(const std::string& id, const std::string& point = "com.apple.Settings.extension.ui") {
  return {{"CFBundleIdentifier", id},
          {"EXAppExtensionAttributes", Plist::dictionary({{"EXExtensionPointIdentifier", point}})}};
}

class Bundle {
 public:
  // The bundle folder `relative` (such as "Extensions/Wi-Fi.appex") below
  // the folder's root.
  Bundle(const sorvenix::testing::TemporaryFolder& folder, std::string relative)
      : folder_(folder), relative_(std::move(relative)) {
    folder_.folder(relative_ + "/Contents/Resources");
  }

  std::string path() const { return folder_ / relative_; }

  Bundle& info(Plist::Dictionary members) {
    return file("Contents/Info.plist", Plist::dictionary(std::move(members)).binary());
  }
  Bundle& resource(const std::string& name, std::string_view bytes) {
    return file("Contents/Resources/" + name, bytes);
  }
  Bundle& table(const std::string& name, const Table& table) { return resource(name, tablePlist(table).binary()); }
  Bundle& searchTerms(const std::string& language, const std::string& name, const SearchTerms& sections) {
    return resource(language + ".lproj/" + name, searchTermsPlist(sections).binary());
  }
  Bundle& metadata(std::string_view json) { return resource("Metadata.appintents/extract.actionsdata", json); }
  Bundle& program(const std::string& name, std::string_view bytes) { return file("Contents/MacOS/" + name, bytes); }

  Bundle& file(const std::string& relative, std::string_view bytes) {
    folder_.write(relative_ + "/" + relative, bytes);
    return *this;
  }

 private:
  const sorvenix::testing::TemporaryFolder& folder_;
  std::string relative_;
};

}  // namespace sorvenix::settings::testing
