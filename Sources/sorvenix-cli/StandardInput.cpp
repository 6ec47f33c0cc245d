/*
 * Has POSIX getline allocate a buffer for each line, copies the line out and frees the buffer.
 */
#include "sorvenix-cli/StandardInput.hpp"

#include <cstdio>
#include <cstdlib>

namespace sorvenix::cli {

std::optional<std::string> readInputLine() {
  char* buffer = nullptr;
  std::size_t capacity = 0;
  const ssize_t length = ::getline(&buffer, &capacity, stdin);
  std::optional<std::string> line;
  if (length >= 0) {
    line.emplace(buffer, static_cast<std::size_t>(length));
    // "a\r\n" gives "a", but an unterminated last line "a\r" keeps its "\r".
    if (!line->empty() && line->back() == '\n') {
      line->pop_back();
      if (!line->empty() && line->back() == '\r') line->pop_back();
    }
  }
  std::free(buffer);
  return line;
}

}  // namespace sorvenix::cli
