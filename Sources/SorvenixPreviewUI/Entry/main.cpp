// sorvenix-quicklook: shows a plug-in item's preview page as a card over its
// animated backdrop, once into a PNG (render) or in a window (show).
#include "SorvenixPreviewUI/Backdrop/HeadlessGL.hpp"
#include "SorvenixPreviewUI/Layout/FontCaches.hpp"
#include "SorvenixPreviewUI/Output/Window.hpp"
#include "SorvenixPreviewUI/Preview/Command.hpp"
#include "SorvenixPreviewUI/Preview/PageReader.hpp"
#include "SorvenixPreviewUI/Preview/PreviewView.hpp"

#include <csignal>
#include <cstdio>
#include <future>
#include <memory>
#include <string>
#include <variant>
#include <vector>

using namespace sorvenix::preview;

namespace {

struct PreparedGL {
  std::unique_ptr<HeadlessGL> gl;
  std::optional<PreparedBackdrop> backdrop;
  std::string error;
};

// Loading the GL driver, compiling the shaders and running them once take
// about as long as measuring and laying out the card, so they run meanwhile
// on a thread of their own, which then hands the context over.
PreparedGL prepareGL(BackdropScene::Kind kind, bool reduceMotion) {
  PreparedGL prepared;
  prepared.gl = HeadlessGL::create(prepared.error);
  if (prepared.gl) {
    prepared.backdrop = prepareBackdrop(kind, reduceMotion);
    prepared.gl->release();
  }
  return prepared;
}

int render(const Command& given, const PreviewContent& content) {
  Command command = given;
  command.options.appearance = withPortal(given.options.appearance, readPortalAppearance());
  std::future<PreparedGL> preparing =
      std::async(std::launch::async, prepareGL, backdropKind(content), command.options.appearance.reduceMotion);
  PreparedGL prepared;
  const GLReady glReady = [&] {
    prepared = preparing.get();
    if (prepared.gl && !prepared.gl->makeCurrent()) prepared.error = "the GL context cannot be used";
    if (!prepared.error.empty()) {
      std::fprintf(stderr, "sorvenix-quicklook: no backdrop animation (%s)\n", prepared.error.c_str());
      return GLState{};
    }
    return GLState{true, std::move(prepared.backdrop)};
  };
  const Still still = renderStill(content, command.options, glReady);
  std::string error;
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
  // Before any thread starts.
  if (command.kind == Command::Kind::show) blockQuitSignals();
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
