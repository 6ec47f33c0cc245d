// The bound every reader keeps on the text it makes (ReadLimits::
// maxTextBytes), counted as the text is made. Internal to the readers.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "text-helper/Readers/DocumentReader.hpp"

namespace sorvenix::readers::detail {

// Text up to a limit: once it is longer than the limit it takes nothing
// more, and it ends with the whole character that crossed the limit (which
// is what DocumentText promises of a cut text).
class BoundedText {
 public:
  explicit BoundedText(std::size_t limit) : limit_(limit) {}

  // True once the text is longer than the limit: the reader may stop.
  bool full() const { return text_.size() > limit_; }

  // Appends `run`, or as much of it as the limit allows.
  void append(std::string_view run);
  void append(std::size_t count, char c);

  // The text so far, for readers that look back or take back white space.
  std::string& text() { return text_; }

  // The text, cut when full.
  DocumentText finish() &&;

 private:
  std::string text_;
  std::size_t limit_;
};

// `text` within `limit`, for a reader that made its text in one piece (HTML:
// never longer than its file).
DocumentText boundedText(std::string text, std::size_t limit);

}  // namespace sorvenix::readers::detail
