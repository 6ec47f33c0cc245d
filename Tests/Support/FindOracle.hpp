// GNU find as the oracle for what a tree holds.
#pragma once

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace sorvenix::testing {

// The paths `find ROOT -xdev -mindepth 1 EXPRESSION` prints with -print0,
// sorted as bytes. On failure a one-element list naming it, so a comparison
// fails visibly.
inline std::vector<std::string> foundPaths(const std::string& root, const std::string& expression = "-print0") {
  const std::string command = "find '" + root + "' -xdev -mindepth 1 " + expression;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return {"popen failed"};
  std::string out;
  char chunk[65536];
  for (std::size_t n; (n = fread(chunk, 1, sizeof chunk, pipe)) > 0;) out.append(chunk, n);
  if (pclose(pipe) != 0) return {"find failed"};
  std::vector<std::string> paths;
  for (std::size_t at = 0; at < out.size();) {
    const std::size_t end = out.find('\0', at);
    paths.push_back(out.substr(at, end - at));
    at = end + 1;
  }
  std::sort(paths.begin(), paths.end());
  return paths;
}

}  // namespace sorvenix::testing
