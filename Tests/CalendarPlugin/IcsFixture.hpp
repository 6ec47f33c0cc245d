// A vdir tree written by the test: collections of .ics items in a
// temporary folder, removed at the end.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace sorvenix::calendar::testing {

class CalendarFolder {
 public:
  CalendarFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "calendar-test-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp");
    root = pattern;
  }
  ~CalendarFolder() {
    std::error_code ignored;
    std::filesystem::permissions(root, std::filesystem::perms::owner_all, ignored);
    std::filesystem::remove_all(root, ignored);
  }
  CalendarFolder(const CalendarFolder&) = delete;
  CalendarFolder& operator=(const CalendarFolder&) = delete;

  // Writes collection/name with the lines given, CRLF-terminated as the
  // format asks; returns its path.
  std::string item(const std::string& collection, const std::string& name, const std::string& body) {
    std::filesystem::create_directories(root / collection);
    std::string text;
    std::size_t start = 0;
    while (start < body.size()) {
      std::size_t end = body.find('\n', start);
      if (end == std::string::npos) end = body.size();
      text += body.substr(start, end - start) + "\r\n";
      start = end + 1;
    }
    return write(root / collection / name, text);
  }

  std::string write(const std::filesystem::path& path, const std::string& text) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary);
    out << text;
    return path.string();
  }

  std::filesystem::path root;
};

// A VCALENDAR around components.
inline std::string calendarOf(const std::string& components) {
  return "BEGIN:VCALENDAR\nVERSION:2.0\nPRODID:-//sorvenix tests//EN\n" + components + "END:VCALENDAR\n";
}

}  // namespace sorvenix::calendar::testing
