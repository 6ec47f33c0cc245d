// sorvenix-quicklook: shows a plug-in item's preview page as a card over its
// animated backdrop, once into a PNG (render) or in a window (show).
#include "SorvenixPreviewUI/Backdrop/HeadlessGL.hpp"
#include "SorvenixPreviewUI/Layout/FontCaches.hpp"
#include "SorvenixPreviewUI/Output/Window.hpp"
#include "SorvenixPreviewUI/Preview/Command.hpp"
#include "SorvenixPreviewUI/Preview/PageReader.hpp"

#include <csignal>
#include <cstdio>
#include <string>
#include <variant>
#include <vector>

using namespace sorvenix::preview;

namespace {

int render(const Command& command, const PreviewContent& content) {
  std::string error;
  auto gl = HeadlessGL::create(error);
  if (!gl) std::fprintf(stderr, "sorvenix-quicklook: no backdrop animation (%s)\n", error.c_str());
  const Still still = renderStill(content, command.options, gl != nullptr);
  if (!writePng(still.picture, command.out, error)) {
    std::fprintf(stderr, "sorvenix-quicklook: the picture could not be written: %s\n", error.c_str());
    return kExitPageError;
  }
  std::printf("%gx%g\n", still.preferred.width, still.preferred.height);
  return kExitOK;
}

}  // namespace

int main(int argc, char** argv) {
  std::signal(SIGPIPE, SIG_IGN);
  const std::vector<std::string> arguments(argv + 1, argv + argc);
  const auto parsed = parseCommand(arguments);
  if (const auto* usage = std::get_if<UsageError>(&parsed)) {
    std::fprintf(stderr, "sorvenix-quicklook: %s\n%s", usage->message.c_str(), usageText());
    return kExitUsage;
  }
  const Command& command = std::get<Command>(parsed);
  PreviewContent content;
  try {
    content = readPage(command.page);
  } catch (const PageError& e) {
    std::fprintf(stderr, "sorvenix-quicklook: %s\n", e.what());
    return kExitPageError;
  }
  const int status =
      command.kind == Command::Kind::render ? render(command, content) : runShow(content, command.options);
  releaseFontCaches();
  return status;
}
