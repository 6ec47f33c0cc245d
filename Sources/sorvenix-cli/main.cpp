// sorvenix-cli: index mode (load or scan, watch, search on standard input,
// save).
#include <csignal>
#include <cstdio>
#include <string>
#include <vector>

#include "sorvenix-cli/Options.hpp"

int main(int argc, char** argv) {
  // Every printed line reaches a pipe at once.
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  std::signal(SIGPIPE, SIG_IGN);
  const std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
  const sorvenix::cli::Options options = sorvenix::cli::Options::parse(arguments);
  (void)options;
  return 0;
}
