/*
 * Copies a folder recursively, creating each target folder before its entries and setting its
 * permissions after them. Every failure is thrown, which ends the whole copy.
 */
#include "Platform/Files/CopyTree.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

#include "Platform/Files/CopyBytes.hpp"
#include "Platform/Files/FileDescriptor.hpp"
#include "Platform/Files/WriteErrors.hpp"

namespace sorvenix::platform::files {
namespace {

namespace fs = std::filesystem;

[[noreturn]] void cannotWrite(const fs::path& file, int error) {
  throw fs::filesystem_error("cannot write", file, writeError(error));
}

void copyFile(const fs::path& from, const fs::path& to, fs::perms permissions) {
  const FileDescriptor source(::open(from.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  if (!source) throw fs::filesystem_error("cannot read", from, std::error_code(errno, std::generic_category()));
  // O_EXCL refuses a name that already exists. The mode limits later opens, not this descriptor,
  // so even a read-only 0444 file can be filled here.
  FileDescriptor target(::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                               static_cast<mode_t>(permissions & fs::perms::mask)));
  if (!target) cannotWrite(to, errno);
  if (const int error = cloneOrCopyBytes(source.get(), target.get()); error != 0) cannotWrite(to, error);
  // Past the umask, as the source has them.
  if (::fchmod(target.get(), static_cast<mode_t>(permissions & fs::perms::mask)) != 0) cannotWrite(to, errno);
  // Some file systems report a write that found no room only here.
  if (::close(target.release()) != 0) cannotWrite(to, errno);
}

}  // namespace

void copyTree(const std::string& from, const std::string& to) {
  // Fails if the target exists. The owner gets full access for now, so that entries can be created
  // whatever the source's permissions are.
  if (::mkdir(to.c_str(), 0700) != 0) cannotWrite(to, errno);
  for (const fs::directory_entry& entry : fs::directory_iterator(from)) {
    const fs::path target = fs::path(to) / entry.path().filename();
    // Examines the entry itself, so a link to a folder is copied as a link and not descended into.
    const fs::file_status status = entry.symlink_status();
    if (fs::is_symlink(status)) {
      fs::copy_symlink(entry.path(), target);
    } else if (fs::is_directory(status)) {
      copyTree(entry.path(), target);
    } else if (fs::is_regular_file(status)) {
      copyFile(entry.path(), target, status.permissions());
    } else {
      // Sockets, pipes and devices end the copy with an error instead of being left out.
      throw fs::filesystem_error("cannot copy", entry.path(), std::make_error_code(std::errc::not_supported));
    }
  }
  // Last: a folder without write permission would refuse its own files.
  fs::permissions(to, fs::status(from).permissions());
}

}  // namespace sorvenix::platform::files
