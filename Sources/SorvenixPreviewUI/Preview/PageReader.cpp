/*
 * Turns a page file into content that has something to show, or throws a PageError whose kind and
 * message tell which step refused it. The steps run in order: bounded read, UTF-8 test, decoding,
 * then the test for emptiness, so each works on what the one before accepted.
 */
#include "SorvenixPreviewUI/Preview/PageReader.hpp"

#include "Platform/Files/ReadFile.hpp"
#include "Platform/Text/Text.hpp"
#include "plugin-kit/preview/html/WhiteSpace.hpp"

#include <cerrno>
#include <cstring>
#include <sys/stat.h>

namespace sorvenix::preview {

namespace {

bool blank(std::string_view text) { return kit::trimmed(text).empty(); }

// A title or subtitle that trims to nothing counts as missing, while a look alone is enough to
// show.
bool showsNothing(const PreviewContent& content) {
  return blank(content.title) && blank(content.subtitle.value_or("")) && content.fields.empty() &&
         content.blocks.empty() && !content.look;
}

}  // namespace

std::optional<PreviewContent> contentOfPage(std::string_view page) { return PreviewContent::fromPage(page); }

PreviewContent readPage(const std::string& path) {
  errno = 0;
  const auto bytes = platform::files::readRegularFile(path, kMaximumPageBytes);
  if (!bytes) {
    // Looks at the path again only to word the reason; when this finds nothing wrong, the general
    // wording stays.
    struct stat st {};
    std::string reason = "the file could not be read";
    if (stat(path.c_str(), &st) != 0) {
      reason = std::strerror(errno);
    } else if (!S_ISREG(st.st_mode)) {
      reason = "not a regular file";
    } else if (static_cast<std::size_t>(st.st_size) > kMaximumPageBytes) {
      reason = "larger than " + std::to_string(kMaximumPageBytes / (1024 * 1024)) + " MiB";
    }
    throw PageError(PageError::Kind::unreadable, "The preview page " + path + " can't be read: " + reason + ".");
  }
  if (!platform::text::isValidUTF8(*bytes)) {
    throw PageError(PageError::Kind::notUTF8, "The preview page " + path + " isn't valid UTF-8 text.");
  }
  auto content = contentOfPage(*bytes);
  if (!content) {
    throw PageError(PageError::Kind::corrupt,
                    "The preview page " + path + " couldn't be opened because it isn't in the correct format.");
  }
  if (showsNothing(*content)) {
    throw PageError(PageError::Kind::empty, "The preview page " + path + " has no content to show.");
  }
  return *std::move(content);
}

}  // namespace sorvenix::preview
