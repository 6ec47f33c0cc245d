// The sorvenix-quicklook program end to end: render writes a PNG of each
// card kind (kept in the build folder's pictures/ for people to look at)
// without loading the windowing library, errors give messages and exit
// statuses, and show opens a window under a virtual X server and draws into
// it.
#include "GLSupport.hpp"
#include "PageFixtures.hpp"

#include "Support/ChildProcess.hpp"
#include "Support/TemporaryFolder.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <thread>

namespace sorvenix::preview {
namespace {

using sorvenix::testing::ChildProcess;
using sorvenix::testing::TemporaryFolder;

std::string picturePath(const std::string& name) {
  std::filesystem::create_directories(SORVENIX_PICTURE_FOLDER);
  return std::string(SORVENIX_PICTURE_FOLDER) + "/" + name + ".png";
}

TEST(Program, RendersEveryCardKind) {
  TemporaryFolder folder;
  const std::string text =
      R"([{"kind":"text","text":"The numbers for the third quarter came in above plan; costs stayed flat."},)"
      R"({"kind":"list","items":[{"text":"Check the totals"},{"text":"Send to Ana"}]}])";
  struct Case {
    const char* name;
    std::string look;
    std::vector<std::string> flags;
    const char* size;  // printed preferred size
    int scale;
  } cases[] = {
      {"preview-generic", R"({"symbol":"doc.text","tint":"#FF3B30"})", {}, "540x", 1},
      {"preview-generic-dark-2x", R"({"tint":"#5E5CE6"})", {"--dark", "--scale", "2", "--time", "4"}, "540x", 2},
      {"preview-weather", std::string(testing::kWeatherLook), {"--time", "1.5", "--pointer", "0.5,0.5"}, "480x", 1},
      {"preview-event", std::string(testing::kEventLook), {}, "540x660", 1},
      {"preview-note", std::string(testing::kNoteLook), {"--reduce-transparency"}, "580x", 1},
      {"preview-note-dark-contrast", std::string(testing::kNoteLook), {"--dark", "--increase-contrast"}, "580x", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string page =
        folder.write(std::string(c.name) + ".html", testing::markerPage(testing::contentJSON(c.look, text)));
    const std::string out = picturePath(c.name);
    std::vector<std::string> args{"render", page, "--out", out};
    args.insert(args.end(), c.flags.begin(), c.flags.end());
    // The dynamic loader logs every library it loads.
    ChildProcess run(SORVENIX_QUICKLOOK_PROGRAM, args, {"LD_DEBUG=files"});
    ASSERT_EQ(run.wait(), 0) << run.error;
    ASSERT_NE(run.error.find("libcairo"), std::string::npos) << "no log of the libraries loaded";
    EXPECT_EQ(run.error.find("libSDL2"), std::string::npos) << "render loaded the windowing library";
    ASSERT_EQ(run.output.rfind(c.size, 0), 0u) << run.output;
    const int width = std::stoi(run.output);
    const int height = std::stoi(run.output.substr(run.output.find('x') + 1));
    const auto picture = testing::readPicture(out);
    ASSERT_TRUE(picture.has_value());
    EXPECT_EQ(picture->width, width * c.scale);
    EXPECT_EQ(picture->height, height * c.scale);
    // Opaque everywhere: the backdrop covers the page.
    for (int y = 0; y < picture->height; y += 37) {
      for (int x = 0; x < picture->width; x += 41) ASSERT_EQ(picture->at(x, y, 3), 255) << x << "," << y;
    }
  }
}

TEST(Program, ErrorsAreClearAndFail) {
  TemporaryFolder folder;
  const std::string noBody = folder.write("nobody.html", "<p>no body here</p>");
  const std::string emptyBody = folder.write("empty.html", "<title></title><body>\n</body>");
  struct Case {
    std::vector<std::string> args;
    int status;
    const char* message;
  } cases[] = {
      {{"render", folder / "missing.html", "--out", folder / "x.png"}, 1, "can't be read"},
      {{"render", noBody, "--out", folder / "x.png"}, 1, "isn't in the correct format"},
      {{"show", noBody}, 1, "isn't in the correct format"},
      {{"render", emptyBody, "--out", folder / "x.png"}, 1, "has no content to show"},
      {{"render", noBody}, 2, "render needs --out"},
      {{"render", noBody, "--out", folder / "x.png", "--scale", "nan"}, 2, "--scale needs a number"},
      {{"render", noBody, "--out", folder / "x.png", "--pointer", "2,0"}, 2, "--pointer needs"},
      {{"draw", noBody}, 2, "unknown command: draw"},
      {{}, 2, "usage:"},
  };
  for (const auto& c : cases) {
    ChildProcess run(SORVENIX_QUICKLOOK_PROGRAM, c.args);
    EXPECT_EQ(run.wait(), c.status) << run.error;
    EXPECT_NE(run.error.find(c.message), std::string::npos) << run.error;
    EXPECT_TRUE(run.output.empty()) << run.output;
  }
  EXPECT_FALSE(std::filesystem::exists(folder / "x.png"));
}

// Without a display SDL falls back to drivers that show nothing; show says
// so and ends instead of animating a window no one sees.
TEST(Program, ShowWithoutADisplayRefusesAtOnce) {
  TemporaryFolder folder;
  const std::string page =
      folder.write("show.html", testing::markerPage(testing::contentJSON(
                                    R"({"tint":"#FF9500"})", R"([{"kind":"text","text":"Never seen."}])")));
  const std::string runtime = folder.folder("runtime");
  const std::vector<std::string> noDisplay{"DISPLAY=", "WAYLAND_DISPLAY=", "XDG_RUNTIME_DIR=" + runtime,
                                           "DBUS_SESSION_BUS_ADDRESS=disabled:"};
  for (const char* driver : {"", "offscreen", "dummy"}) {
    SCOPED_TRACE(driver);
    std::vector<std::string> environment = noDisplay;
    environment.push_back(std::string("SDL_VIDEODRIVER=") + driver);
    ChildProcess show(SORVENIX_QUICKLOOK_PROGRAM, {"show", page}, environment);
    // A window that animated unseen would run until killed at the deadline.
    EXPECT_EQ(show.wait(std::chrono::seconds(30)), 1) << show.error;
    EXPECT_EQ(show.error.rfind("sorvenix-quicklook: no window can be opened: ", 0), 0u) << show.error;
    EXPECT_EQ(show.output, "");
  }
}

// A screenshot of an X display in xwd's format, as a picture (true-colour
// pixels of 24 or 32 bits, the kinds Xvfb makes at depth 24; lines may be
// padded beyond their pixels).
std::optional<Picture> parseXwd(const std::string& bytes) {
  auto field = [&](int i) -> std::uint32_t {
    const auto* b = reinterpret_cast<const unsigned char*>(bytes.data()) + i * 4;
    return (std::uint32_t(b[0]) << 24) | (std::uint32_t(b[1]) << 16) | (std::uint32_t(b[2]) << 8) | b[3];
  };
  if (bytes.size() < 100) return std::nullopt;
  const std::uint32_t headerSize = field(0), width = field(4), height = field(5), byteOrder = field(7),
                      bitsPerPixel = field(11), bytesPerLine = field(12), redMask = field(14), greenMask = field(15),
                      blueMask = field(16), colours = field(19);
  const std::size_t start = headerSize + static_cast<std::size_t>(colours) * 12;
  if (width == 0 || bytes.size() < start + static_cast<std::size_t>(bytesPerLine) * height) return std::nullopt;
  const std::uint32_t bytesPerPixel = bitsPerPixel / 8;
  if ((bitsPerPixel != 24 && bitsPerPixel != 32) || bytesPerLine < width * bytesPerPixel) return std::nullopt;
  auto shiftOf = [](std::uint32_t mask) {
    int s = 0;
    while (mask && !(mask & 1)) {
      mask >>= 1;
      ++s;
    }
    return s;
  };
  Picture p;
  p.width = static_cast<int>(width);
  p.height = static_cast<int>(height);
  p.rgba.resize(static_cast<std::size_t>(width) * height * 4);
  for (std::uint32_t y = 0; y < height; ++y) {
    for (std::uint32_t x = 0; x < width; ++x) {
      const auto* b =
          reinterpret_cast<const unsigned char*>(bytes.data()) + start + y * bytesPerLine + x * bytesPerPixel;
      std::uint32_t v = 0;
      for (std::uint32_t k = 0; k < bytesPerPixel; ++k) {
        const std::uint32_t byte = b[byteOrder ? k : bytesPerPixel - 1 - k];
        v = (v << 8) | byte;
      }
      std::uint8_t* out = &p.rgba[(static_cast<std::size_t>(y) * width + x) * 4];
      out[0] = static_cast<std::uint8_t>((v & redMask) >> shiftOf(redMask));
      out[1] = static_cast<std::uint8_t>((v & greenMask) >> shiftOf(greenMask));
      out[2] = static_cast<std::uint8_t>((v & blueMask) >> shiftOf(blueMask));
      out[3] = 255;
    }
  }
  return p;
}

TEST(Program, ShowOpensAWindowAndDrawsUnderXvfb) {
  TemporaryFolder folder;
  const std::string page =
      folder.write("show.html", testing::markerPage(testing::contentJSON(
                                    R"({"tint":"#FF9500"})", R"([{"kind":"text","text":"Drawn in a window."}])")));
  // -displayfd 1: the server picks a free display and writes its number.
  ChildProcess server("/usr/bin/Xvfb", {"-displayfd", "1", "-screen", "0", "800x800x24", "-nolisten", "tcp"});
  ASSERT_TRUE(server.waitForOutput("\n", 0, std::chrono::seconds(30))) << server.error;
  const std::string display = ":" + server.output.substr(0, server.output.find('\n'));

  // No session bus goes with the virtual display; said so, libdbus does not
  // try to start one (an attempt that leaks a buffer inside libdbus).
  ChildProcess show(SORVENIX_QUICKLOOK_PROGRAM, {"show", page},
                    {"DISPLAY=" + display, "DBUS_SESSION_BUS_ADDRESS=disabled:"});
  ASSERT_TRUE(show.waitForOutput("\n", 0, std::chrono::seconds(60))) << show.error;
  EXPECT_EQ(show.output.rfind("540x", 0), 0u) << show.output;

  // The window lies centred on the screen; wait until its middle shows the
  // card over the orange silk rather than the black root window.
  std::optional<Picture> screen;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  bool drawn = false;
  while (!drawn && std::chrono::steady_clock::now() < deadline) {
    ChildProcess grab("/usr/bin/xwd", {"-root", "-silent", "-display", display});
    if (grab.wait() == 0) screen = parseXwd(grab.output);
    if (screen) {
      const int r = screen->at(400, 400, 0), g = screen->at(400, 400, 1), b = screen->at(400, 400, 2);
      drawn = r + g + b > 300 && r > b;  // light and warm
    }
    if (!drawn) std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
  ASSERT_TRUE(screen.has_value());
  testing::keepPicture(*screen, "show-under-xvfb");
  EXPECT_TRUE(drawn) << "the window was not drawn";

  show.signal(SIGTERM);
  EXPECT_EQ(show.wait(std::chrono::seconds(30)), 0) << show.error;
  server.signal(SIGTERM);
  server.wait(std::chrono::seconds(30));
}

// Ctrl-C ends the window as closing it does, also where the shell started
// it with SIGINT ignored (a script's background job), and so do SIGTERM and
// SIGHUP.
TEST(Program, CtrlCEndsTheWindow) {
  TemporaryFolder folder;
  const std::string page =
      folder.write("show.html", testing::markerPage(testing::contentJSON(
                                    R"({"tint":"#FF9500"})", R"([{"kind":"text","text":"Ended by a signal."}])")));
  ChildProcess server("/usr/bin/Xvfb", {"-displayfd", "1", "-screen", "0", "800x800x24", "-nolisten", "tcp"});
  ASSERT_TRUE(server.waitForOutput("\n", 0, std::chrono::seconds(30))) << server.error;
  const std::string display = ":" + server.output.substr(0, server.output.find('\n'));
  const struct {
    const char* ignoring;  // what the shell ignores before it starts the program
    int signal;
  } cases[] = {{"", SIGINT}, {"INT", SIGINT}, {"", SIGTERM}, {"", SIGHUP}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.ignoring) + " " + std::to_string(c.signal));
    const std::string ignore = *c.ignoring ? std::string("trap '' ") + c.ignoring + "; " : "";
    ChildProcess show("/bin/sh", {"-c", ignore + "exec \"$0\" show \"$1\"", SORVENIX_QUICKLOOK_PROGRAM, page},
                      {"DISPLAY=" + display, "DBUS_SESSION_BUS_ADDRESS=disabled:"});
    ASSERT_TRUE(show.waitForOutput("\n", 0, std::chrono::seconds(60))) << show.error;
    show.signal(c.signal);
    EXPECT_EQ(show.wait(std::chrono::seconds(30)), 0) << show.error;
  }
  server.signal(SIGTERM);
  server.wait(std::chrono::seconds(30));
}

}  // namespace
}  // namespace sorvenix::preview
