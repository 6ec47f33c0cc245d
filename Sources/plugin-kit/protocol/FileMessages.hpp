// Records that carry file information between the host and its plug-ins:
// the feed of file changes ("files.changed"), the listing of the files a
// plug-in may see ("host.files"), document text ("host.text"; also the
// answer to "items.text" and to the text helper's "extract") and private
// copies of files ("host.copy").
//
// Units: sizes are 64-bit byte counts; times are seconds since 1970 as
// doubles, whose fraction carries the sub-second part.
//
// JSON forms and decoding rules: Codec.hpp; every member starts absent or
// empty. FileChange, HostFile, CopiedFile, HostCopyParams and HostCopyResult
// compare field by field with strings as Unicode text (RecordEquality.hpp).
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "plugin-kit/Codec.hpp"
#include "plugin-kit/RecordEquality.hpp"

namespace sorvenix::kit {

// One change of one path; element of FilesChangedParams.changes.
struct FileChange {
  // What happened; travels as its string (rawValue / fromRawValue<Kind>).
  enum class Kind { created, modified, removed };

  std::string path = {};  // an absolute path, or the address of an item shared with the plug-in
  Kind change = Kind::created;
  std::optional<bool> folder = {};  // true: the removed path was a folder; never written false by the host
  std::optional<std::int64_t> size = {};
  std::optional<double> modified = {};
  friend bool operator==(const FileChange& a, const FileChange& b) { return unicodeEqual(a, b); }
  static constexpr auto jsonFields() {
    return std::tuple{field("path", &FileChange::path), field("change", &FileChange::change),
                      field("folder", &FileChange::folder), field("size", &FileChange::size),
                      field("modified", &FileChange::modified)};
  }
};

template <>
struct EnumStrings<FileChange::Kind> {
  static constexpr std::array cases{std::pair{FileChange::Kind::created, std::string_view("created")},
                                    std::pair{FileChange::Kind::modified, std::string_view("modified")},
                                    std::pair{FileChange::Kind::removed, std::string_view("removed")}};
};

// Params of "files.changed": never empty, at most 1,000 changes, in the
// order the host queued them.
struct FilesChangedParams {
  std::vector<FileChange> changes = {};
  static constexpr auto jsonFields() { return std::tuple{field("changes", &FilesChangedParams::changes)}; }
};

// Params of "host.files".
struct HostFilesParams {
  std::optional<std::string> cursor = {};  // absent for the first page, else the previous page's cursor
  std::int64_t limit = 0;                  // the host clamps it to 1 ... 10,000
  static constexpr auto jsonFields() {
    return std::tuple{field("cursor", &HostFilesParams::cursor), field("limit", &HostFilesParams::limit)};
  }
};

// One file (or shared item) a plug-in may see.
struct HostFile {
  std::string path = {};
  std::optional<std::int64_t> size = {};
  std::optional<double> modified = {};
  friend bool operator==(const HostFile& a, const HostFile& b) { return unicodeEqual(a, b); }
  static constexpr auto jsonFields() {
    return std::tuple{field("path", &HostFile::path), field("size", &HostFile::size),
                      field("modified", &HostFile::modified)};
  }
};

// Result of "host.files": one page; without cursor it is the last.
struct HostFilesResult {
  std::vector<HostFile> files = {};
  std::optional<std::string> cursor = {};
  static constexpr auto jsonFields() {
    return std::tuple{field("files", &HostFilesResult::files), field("cursor", &HostFilesResult::cursor)};
  }
};

// Params of "host.text".
struct HostTextParams {
  std::string path = {};                      // a file path, or the address of a shared item
  std::optional<std::int64_t> maxBytes = {};  // the host reads absent as 8,388,608
  static constexpr auto jsonFields() {
    return std::tuple{field("path", &HostTextParams::path), field("maxBytes", &HostTextParams::maxBytes)};
  }
};

// Result of "host.text", "items.text" and "extract"; both keys always.
struct HostTextResult {
  std::string text = {};
  bool truncated = false;

  // How the host makes one from a text and a byte limit: `text` whole when
  // its UTF-8 length is at most maxBytes; else its longest prefix that ends
  // on a character boundary (an extended grapheme cluster: no partial UTF-8
  // sequence, no letter without its combining marks, no part of an emoji
  // sequence) and is at most maxBytes long, with truncated true. A negative
  // maxBytes counts as 0. Text that is not well-formed UTF-8 is repaired
  // first (U+FFFD). The text is cut the same way where its JSON form
  // (escapes and quotes included) would take more than maxWrittenBytes: by
  // default what a line of the system's connections leaves for it, so the
  // answer always reaches the plug-in or agent that asked.
  static HostTextResult cutting(std::string text, std::int64_t maxBytes,
                                std::size_t maxWrittenBytes = maxWrittenTextBytes);

  // RPCConnection::defaultLineBytes less room for the answer around the text.
  static const std::size_t maxWrittenTextBytes;

  static constexpr auto jsonFields() {
    return std::tuple{field("text", &HostTextResult::text), field("truncated", &HostTextResult::truncated)};
  }
};

// Params of "host.copy": paths the manifest lists under access.files ("~"
// for the home folder).
struct HostCopyParams {
  std::vector<std::string> paths = {};
  friend bool operator==(const HostCopyParams& a, const HostCopyParams& b) { return unicodeEqual(a, b); }
  static constexpr auto jsonFields() { return std::tuple{field("paths", &HostCopyParams::paths)}; }
};

// One copy the host made.
struct CopiedFile {
  std::string path = {};  // as the plug-in wrote it in the request
  std::string copy = {};  // the readable copy
  std::optional<std::int64_t> size = {};
  std::optional<double> modified = {};
  friend bool operator==(const CopiedFile& a, const CopiedFile& b) { return unicodeEqual(a, b); }
  static constexpr auto jsonFields() {
    return std::tuple{field("path", &CopiedFile::path), field("copy", &CopiedFile::copy),
                      field("size", &CopiedFile::size), field("modified", &CopiedFile::modified)};
  }
};

// Result of "host.copy": one entry per requested existing regular file.
struct HostCopyResult {
  std::vector<CopiedFile> files = {};
  friend bool operator==(const HostCopyResult& a, const HostCopyResult& b) { return unicodeEqual(a, b); }
  static constexpr auto jsonFields() { return std::tuple{field("files", &HostCopyResult::files)}; }
};

}  // namespace sorvenix::kit
