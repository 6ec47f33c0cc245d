// Zip archives for the packaging tests, written by outside tools so that
// the reader is tested against archives it did not make: Python's zipfile
// for hand-made entries (links, modes and names no tool would write) and
// `zip -y` for a tree on disk.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "Support/ShellCommand.hpp"
#include "Support/TemporaryFolder.hpp"

namespace sorvenix::host::testing {

struct ZipEntry {
  enum class Kind { file, folder, link, fifo };
  std::string name;
  Kind kind = Kind::file;
  std::string data;  // a file's bytes, a link's text
  unsigned mode = 0644;
};

inline ZipEntry file(std::string name, std::string data = "x", unsigned mode = 0644) {
  return {std::move(name), ZipEntry::Kind::file, std::move(data), mode};
}
inline ZipEntry folder(std::string name) { return {std::move(name), ZipEntry::Kind::folder, "", 0755}; }
inline ZipEntry link(std::string name, std::string target) {
  return {std::move(name), ZipEntry::Kind::link, std::move(target), 0777};
}

inline std::string pythonBytes(const std::string& text) {
  std::string literal = "bytes([";
  for (unsigned char c : text) literal += std::to_string(c) + ",";
  return literal + "])";
}

struct ZipFile {
  std::string path;
  std::vector<ZipEntry> entries;
};

// Writes each file's entries, in order and exactly as given, into its zip
// file; one Python process for all of them.
inline void writeZips(const std::vector<ZipFile>& files) {
  std::string script = "import zipfile\n";
  for (const auto& [path, entries] : files) {
    script +=
        "z = zipfile.ZipFile(" + pythonBytes(path) + ".decode('utf-8','surrogateescape'), 'w', zipfile.ZIP_DEFLATED)\n";
    for (const ZipEntry& entry : entries) {
      unsigned type = 0100000;
      if (entry.kind == ZipEntry::Kind::folder) type = 0040000;
      if (entry.kind == ZipEntry::Kind::link) type = 0120000;
      if (entry.kind == ZipEntry::Kind::fifo) type = 0010000;
      script += "i = zipfile.ZipInfo(" + pythonBytes(entry.name) + ".decode('utf-8','surrogateescape'))\n";
      script += "i.create_system = 3\ni.external_attr = (" + std::to_string(type | entry.mode) + " << 16)" +
                (entry.kind == ZipEntry::Kind::folder ? " | 0x10" : "") + "\n";
      script += "z.writestr(i, " + pythonBytes(entry.data) + ")\n";
    }
    script += "z.close()\n";
  }
  sorvenix::testing::TemporaryFolder scratch;
  const std::string scriptPath = scratch.write("make.py", script);
  const auto result = sorvenix::testing::runShellCommand("python3 " + scriptPath + " 2>&1");
  ASSERT_EQ(result.status, 0) << result.output;
}

inline void writeZip(const std::string& path, const std::vector<ZipEntry>& entries) { writeZips({{path, entries}}); }

// `zip -y -r` of `folder` (links stored as links), run in its parent folder.
inline void zipTree(const std::string& folder, const std::string& archive) {
  const std::filesystem::path path(folder);
  const auto result =
      sorvenix::testing::runShellCommand("cd " + sorvenix::testing::shellQuoted(path.parent_path().string()) +
                                         " && zip -q -y -r " + sorvenix::testing::shellQuoted(archive) + " " +
                                         sorvenix::testing::shellQuoted(path.filename().string()) + " 2>&1");
  ASSERT_EQ(result.status, 0) << result.output;
}

// The names in a zip file, as Python's zipfile lists them.
inline std::vector<std::string> zipNames(const std::string& archive) {
  const auto result = sorvenix::testing::runShellCommand(
      "python3 -c 'import sys, zipfile; print(\"\\n\".join(zipfile.ZipFile(sys.argv[1]).namelist()))' " +
      sorvenix::testing::shellQuoted(archive));
  std::vector<std::string> names;
  std::size_t start = 0;
  while (start < result.output.size()) {
    const std::size_t end = result.output.find('\n', start);
    const std::string line = result.output.substr(start, end - start);
    if (!line.empty()) names.push_back(line);
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return names;
}

}  // namespace sorvenix::host::testing
