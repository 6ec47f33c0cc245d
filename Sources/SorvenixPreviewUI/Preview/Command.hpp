// The command line of sorvenix-quicklook:
//   render PAGE --out FILE.png [flags]  draws the preview once, writes it as
//                                       PNG and prints its preferred size
//   show PAGE [flags]                   shows it animated in a window
// flags: --dark --scale N --time T --pointer X,Y --reduce-transparency
//        --increase-contrast --reduce-motion
#pragma once

#include "SorvenixPreviewUI/Output/StillRender.hpp"

#include <string>
#include <variant>
#include <vector>

namespace sorvenix::preview {

struct Command {
  enum class Kind { render, show };
  Kind kind = Kind::render;
  std::string page;
  std::string out;  // render only
  StillOptions options;
};

struct UsageError {
  std::string message;
};

std::variant<Command, UsageError> parseCommand(const std::vector<std::string>& arguments);

const char* usageText();

// Exit statuses of the program.
constexpr int kExitOK = 0;
constexpr int kExitPageError = 1;  // the page cannot be read or shown, or the PNG written
constexpr int kExitUsage = 2;

}  // namespace sorvenix::preview
