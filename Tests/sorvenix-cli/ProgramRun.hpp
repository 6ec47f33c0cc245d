// Runs the real sorvenix-cli program with pipes on its standard input,
// output and error, for end-to-end tests.
#pragma once

#include "Support/ChildProcess.hpp"

#include <string>
#include <vector>

namespace sorvenix::cli::testing {

class ProgramRun : public sorvenix::testing::ChildProcess {
 public:
  explicit ProgramRun(const std::vector<std::string>& arguments, const std::vector<std::string>& environment = {})
      : ChildProcess(SORVENIX_CLI_PROGRAM, arguments, environment) {}
};

}  // namespace sorvenix::cli::testing
