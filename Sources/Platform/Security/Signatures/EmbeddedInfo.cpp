/*
 * Finds one named section in an ELF file and parses its bytes as a property list. readInfoSection
 * checks the file's kind, byte order and class and picks the 32- or 64-bit form of sectionOf,
 * which goes from the header to the section table, then to the name table, then to the section.
 * Sizes are bounded before memory is allocated for them, and reads use pread, so the descriptor's
 * offset doesn't move.
 */
#include "Platform/Security/Signatures/EmbeddedInfo.hpp"

#include "Platform/Security/Signatures/PropertyList.hpp"

#include <elf.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <vector>

namespace sorvenix::platform::security {
namespace {

// A hostile header may claim any number of sections; real executables have
// tens, and 64 Ki of them already cover the extended-numbering case.
constexpr std::uint64_t maxSections = 1 << 16;

#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
constexpr unsigned char nativeData = ELFDATA2LSB;
#else
constexpr unsigned char nativeData = ELFDATA2MSB;
#endif

bool readExactly(int fd, void* into, std::uint64_t size, std::uint64_t offset) {
  auto* bytes = static_cast<char*>(into);
  std::uint64_t done = 0;
  while (done < size) {
    const ssize_t n = pread(fd, bytes + done, size - done, static_cast<off_t>(offset + done));
    if (n < 0 && errno == EINTR) continue;
    // 0 is the end of the file, reached early if it shrank after its size was taken; a partial
    // read counts as failure.
    if (n <= 0) return false;
    done += static_cast<std::uint64_t>(n);
  }
  return true;
}

// True when [offset, offset + size) lies inside a file of fileSize bytes.
bool inside(std::uint64_t offset, std::uint64_t size, std::uint64_t fileSize) {
  // Written as a subtraction because offset + size could wrap around. With offset 100, size 50 and
  // a file of 120 bytes, 50 is more than the 20 left, so it is refused.
  return offset <= fileSize && size <= fileSize - offset;
}

template <typename Ehdr, typename Shdr>
std::optional<std::string> sectionOf(int fd, std::uint64_t fileSize) {
  Ehdr header;
  if (!inside(0, sizeof header, fileSize) || !readExactly(fd, &header, sizeof header, 0)) return std::nullopt;
  // The table is read as an array of Shdr, so entries of another size would be misread.
  if (header.e_shoff == 0 || header.e_shentsize != sizeof(Shdr)) return std::nullopt;

  // Section 0 carries the real count and name-table index when they overflow the header's fields.
  Shdr first;
  if (!inside(header.e_shoff, sizeof first, fileSize) || !readExactly(fd, &first, sizeof first, header.e_shoff)) {
    return std::nullopt;
  }
  const std::uint64_t count = header.e_shnum != 0 ? header.e_shnum : first.sh_size;
  const std::uint64_t namesIndex = header.e_shstrndx != SHN_XINDEX ? header.e_shstrndx : first.sh_link;
  // The bound on count also keeps the multiplication below from overflowing and the table at 4 MiB
  // or less, for 64-byte entries.
  if (count == 0 || count > maxSections || namesIndex >= count) return std::nullopt;
  if (!inside(header.e_shoff, count * sizeof(Shdr), fileSize)) return std::nullopt;
  std::vector<Shdr> sections(count);
  if (!readExactly(fd, sections.data(), count * sizeof(Shdr), header.e_shoff)) return std::nullopt;

  const Shdr& namesHeader = sections[namesIndex];
  // A NOBITS section takes no space in the file, so its offset and size describe no bytes to read.
  // The name table may have at most 65536 * 64 bytes, which is 4 MiB.
  if (namesHeader.sh_type == SHT_NOBITS || namesHeader.sh_size > maxSections * 64 ||
      !inside(namesHeader.sh_offset, namesHeader.sh_size, fileSize)) {
    return std::nullopt;
  }
  std::string names(namesHeader.sh_size, '\0');
  if (!readExactly(fd, names.data(), names.size(), namesHeader.sh_offset)) return std::nullopt;

  const Shdr* found = nullptr;
  for (const Shdr& section : sections) {
    if (section.sh_name >= names.size()) continue;
    const char* name = names.data() + section.sh_name;
    const std::size_t room = names.size() - section.sh_name;
    // strnlen returns room when no terminator lies inside the table; such a name is skipped before
    // string_view measures it.
    if (strnlen(name, room) == room || std::string_view(name) != infoSectionName) continue;
    if (found) return std::nullopt;  // Two of them: which one was meant is unknowable.
    found = &section;
  }
  if (!found || found->sh_type == SHT_NOBITS || found->sh_size == 0 || found->sh_size > maxInfoBytes ||
      !inside(found->sh_offset, found->sh_size, fileSize)) {
    return std::nullopt;
  }
  std::string bytes(found->sh_size, '\0');
  if (!readExactly(fd, bytes.data(), bytes.size(), found->sh_offset)) return std::nullopt;
  return bytes;
}

}  // namespace

std::optional<std::string> readInfoSection(int fd) {
  struct stat st {};
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  const auto fileSize = static_cast<std::uint64_t>(st.st_size);
  unsigned char ident[EI_NIDENT];
  if (!inside(0, sizeof ident, fileSize) || !readExactly(fd, ident, sizeof ident, 0)) return std::nullopt;
  // Headers are read straight into this machine's structs, so the other byte order would give
  // swapped numbers.
  if (std::memcmp(ident, ELFMAG, SELFMAG) != 0 || ident[EI_DATA] != nativeData) return std::nullopt;
  if (ident[EI_CLASS] == ELFCLASS64) return sectionOf<Elf64_Ehdr, Elf64_Shdr>(fd, fileSize);
  if (ident[EI_CLASS] == ELFCLASS32) return sectionOf<Elf32_Ehdr, Elf32_Shdr>(fd, fileSize);
  return std::nullopt;
}

std::optional<boost::json::object> readEmbeddedInfo(int fd) {
  const std::optional<std::string> bytes = readInfoSection(fd);
  if (!bytes) return std::nullopt;
  std::string error;
  // The parser's error text is dropped: to the caller, a malformed list looks the same as none.
  return propertyListDictionary(*bytes, UnsupportedValues::leaveOut, error);
}

}  // namespace sorvenix::platform::security
