// A file mapped read-only into memory, for scanning large files (program
// files) without copying them.
//
// The mapping is private and read-only; it stays valid while the object
// lives. A file that another process truncates while it is mapped makes the
// reader fault (SIGBUS), as with any mapping: map only files that are not
// being rewritten, such as installed programs. Distinct objects may be used
// on distinct threads; one object's bytes may be read by several threads.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace sorvenix::platform::files {

class MappedFile {
 public:
  // Maps the first min(file size, maxBytes) bytes of the regular file at
  // `path`. nullopt when it cannot be opened, is not a regular file, or the
  // mapping fails. An empty file maps to no bytes.
  static std::optional<MappedFile> open(const std::string& path, std::size_t maxBytes);

  MappedFile(MappedFile&& other) noexcept;
  MappedFile& operator=(MappedFile&& other) noexcept;
  MappedFile(const MappedFile&) = delete;
  MappedFile& operator=(const MappedFile&) = delete;
  ~MappedFile();

  std::string_view bytes() const { return {static_cast<const char*>(data_), size_}; }

 private:
  MappedFile(void* data, std::size_t size) : data_(data), size_(size) {}
  void* data_ = nullptr;
  std::size_t size_ = 0;
};

}  // namespace sorvenix::platform::files
