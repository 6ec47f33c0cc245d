// Reading a preview page file into its content. The page itself is read
// by the plug-in kit's reader (PreviewContent::fromPage): the marker's
// content when it decodes, else the page's <title> and the plain text of
// its <body>.
//
// Pages come from other programs: the file is read only when it is a regular
// file of at most kMaximumPageBytes and holds valid UTF-8; a page whose
// content has nothing to show (an empty body) is refused like one that has
// no content at all.
#pragma once

#include "SorvenixPreviewUI/Preview/PreviewContent.hpp"

#include <cstddef>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace sorvenix::preview {

constexpr std::size_t kMaximumPageBytes = 16 * 1024 * 1024;

// The page cannot be shown. what() is a sentence for the user.
class PageError : public std::runtime_error {
 public:
  enum class Kind {
    unreadable,  // missing, not a regular file, too large, or a read error
    notUTF8,     // bytes that are not UTF-8
    corrupt,     // no decodable marker and no body (the platform's code 259)
    empty,       // a content with nothing to show: no title, subtitle, fields,
                 // blocks or look (a page with an empty body)
  };
  PageError(Kind kind, const std::string& message) : std::runtime_error(message), kind_(kind) {}
  Kind kind() const { return kind_; }

 private:
  Kind kind_;
};

// The content of the page file at `path`. Throws PageError.
PreviewContent readPage(const std::string& path);

// The content of a page's text: the marker's content when it decodes, else
// the title-and-body fallback; nullopt when the page has neither.
std::optional<PreviewContent> contentOfPage(std::string_view page);

}  // namespace sorvenix::preview
