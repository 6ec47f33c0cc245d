// A fresh folder under the system's temporary folder, removed with everything
// in it (links are not followed) when the object goes away.
#pragma once

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <stdexcept>
#include <string>

namespace sorvenix::testing {

class TempFolder {
 public:
  TempFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "sorvenix-test-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
  }
  ~TempFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  const std::string& path() const { return path_; }
  std::string operator/(const std::string& relative) const { return path_ + "/" + relative; }

  // Creates the folder relative (and its parents).
  std::string folder(const std::string& relative) const {
    std::filesystem::create_directories(path_ + "/" + relative);
    return path_ + "/" + relative;
  }
  // Creates (or truncates) the file relative, holding contents.
  std::string file(const std::string& relative, const std::string& contents = "") const {
    const std::string p = path_ + "/" + relative;
    const int fd = open(p.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) throw std::runtime_error("cannot create " + p);
    if (!contents.empty() && write(fd, contents.data(), contents.size()) != static_cast<ssize_t>(contents.size())) {
      close(fd);
      throw std::runtime_error("cannot write " + p);
    }
    close(fd);
    return p;
  }
  // Creates the symbolic link relative pointing at target.
  std::string link(const std::string& relative, const std::string& target) const {
    const std::string p = path_ + "/" + relative;
    if (symlink(target.c_str(), p.c_str()) != 0) throw std::runtime_error("cannot link " + p);
    return p;
  }

 private:
  std::string path_;
};

}  // namespace sorvenix::testing
