/*
 * Walks a zip archive once from front to back with libarchive and collects the members the caller
 * asks for in a map by name. Each header passes the entry count, the caller's filter and the
 * declared size before any data is inflated; the inflating loop then counts real bytes against the
 * part's limit and a budget shared by the whole archive. Any failure throws, so no partial map is
 * returned.
 */
#include "text-helper/Readers/ZipParts.hpp"

#include <archive.h>
#include <archive_entry.h>

#include <memory>

namespace sorvenix::readers::detail {
namespace {

using Archive = std::unique_ptr<archive, int (*)(archive*)>;

[[noreturn]] void fail(const std::string& why) { throw ReaderError(why); }

std::string errorText(archive* reader) {
  const char* text = archive_error_string(reader);
  return text ? text : "unknown error";
}

// Inflates the current member into `out`, refusing it past `partLimit` bytes
// or when the archive's running total passes `archiveLeft`.
void readMember(archive* reader, const std::string& name, std::uint64_t partLimit, std::uint64_t& archiveLeft,
                std::string& out) {
  char buffer[65536];
  for (;;) {
    const la_ssize_t n = archive_read_data(reader, buffer, sizeof buffer);
    if (n == 0) return;
    if (n < 0) fail("can't inflate " + name + ": " + errorText(reader));
    const auto count = static_cast<std::uint64_t>(n);
    // Both limits are tested before the piece is added, so `out` never exceeds partLimit and the
    // subtraction below can't wrap around.
    if (out.size() + count > partLimit) fail(name + " inflates to more than " + std::to_string(partLimit) + " bytes");
    if (count > archiveLeft) fail("the archive inflates to more than the reader allows");
    archiveLeft -= count;
    out.append(buffer, static_cast<std::size_t>(n));
  }
}

}  // namespace

std::map<std::string, std::string, std::less<>> readZipParts(const std::string& path,
                                                             const std::function<bool(std::string_view)>& wanted,
                                                             const ReadLimits& limits) {
  Archive reader(archive_read_new(), archive_read_free);
  if (!reader) fail("out of memory");
  archive_read_support_format_zip(reader.get());
  if (archive_read_open_filename(reader.get(), path.c_str(), 65536) != ARCHIVE_OK) {
    fail("not a readable zip archive: " + errorText(reader.get()));
  }
  std::map<std::string, std::string, std::less<>> parts;
  std::uint64_t archiveLeft = limits.maxArchiveBytes;
  std::size_t entries = 0;
  for (;;) {
    archive_entry* entry = nullptr;
    const int status = archive_read_next_header(reader.get(), &entry);
    if (status == ARCHIVE_EOF) break;
    // Codes below ARCHIVE_WARN are failures; a mere warning still leaves a usable entry.
    if (status < ARCHIVE_WARN) fail("damaged zip archive: " + errorText(reader.get()));
    if (++entries > limits.maxEntries)
      fail("the archive has more than " + std::to_string(limits.maxEntries) + " entries");
    const char* rawName = archive_entry_pathname(entry);
    const std::string name = rawName ? rawName : "";
    // For a repeated name the first member wins. Skipped entries have already been counted above.
    if (!wanted(name) || parts.contains(name)) continue;
    // The declared size may be absent or wrong, so this only refuses early; readMember() enforces
    // the limit.
    if (archive_entry_size_is_set(entry) && archive_entry_size(entry) >= 0 &&
        static_cast<std::uint64_t>(archive_entry_size(entry)) > limits.maxPartBytes) {
      fail(name + " declares more than " + std::to_string(limits.maxPartBytes) + " bytes");
    }
    std::string bytes;
    readMember(reader.get(), name, limits.maxPartBytes, archiveLeft, bytes);
    parts.emplace(name, std::move(bytes));
  }
  return parts;
}

}  // namespace sorvenix::readers::detail
