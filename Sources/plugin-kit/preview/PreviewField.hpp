// One label/value row of a preview: PreviewContent::Field, also the rows of
// a weather look's details (PreviewLook.hpp). Declared apart because each of
// the two records holds the other's kind of value.
//
// JSON: {"label", "value", "symbol"?, "tags"?} (Codec.hpp rules).
// Threads: a plain value.
#pragma once

#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "plugin-kit/Codec.hpp"

namespace sorvenix::kit {

struct PreviewField {
  std::string label = {};
  std::string value = {};                             // for a tag row: the tags joined by ", "
  std::optional<std::string> symbol = {};             // an SF Symbols image name
  std::optional<std::vector<std::string>> tags = {};  // present for a row of tags, each non-empty
  friend bool operator==(const PreviewField&, const PreviewField&) = default;
  static constexpr auto jsonFields() {
    return std::tuple{field("label", &PreviewField::label), field("value", &PreviewField::value),
                      field("symbol", &PreviewField::symbol), field("tags", &PreviewField::tags)};
  }
};

}  // namespace sorvenix::kit
