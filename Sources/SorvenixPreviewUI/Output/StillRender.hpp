// A preview drawn once into a picture: the card chosen for the content at
// its preferred size, over one frame of its backdrop rendered headless.
#pragma once

#include "SorvenixPreviewUI/Backdrop/BackdropView.hpp"
#include "SorvenixPreviewUI/Cards/Stage.hpp"
#include "SorvenixPreviewUI/Desktop/PortalSettings.hpp"
#include "SorvenixPreviewUI/Layout/Environment.hpp"
#include "SorvenixPreviewUI/Layout/View.hpp"
#include "SorvenixPreviewUI/Output/Picture.hpp"
#include "SorvenixPreviewUI/Preview/PreviewContent.hpp"

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace sorvenix::preview {

// The desktop settings a preview is drawn with.
struct Appearance {
  bool dark = false;
  bool reduceTransparency = false;
  bool increasedContrast = false;
  bool reduceMotion = false;
};

Environment environmentFor(const Appearance& appearance);

// The appearance the desktop's portal asks for, with `flags` over it: a flag
// turns its setting on whatever the portal says.
Appearance withPortal(const Appearance& flags, const PortalAppearance& portal);

struct StillOptions {
  Appearance appearance;
  double scale = 1;  // pixels per point, 1...4
  double time = 0;   // seconds of backdrop animation
  // Pointer over the window, -1...1 left to right and bottom to top.
  std::optional<std::array<float, 2>> pointer;
  // The instant the cards take as now, in seconds since 1970; the clock's
  // when absent.
  std::optional<double> now;
};

struct Still {
  Size preferred;   // points
  Picture picture;  // preferred * scale pixels
};

// A backdrop view made ready before the card is drawn: its pipeline built
// and its shaders run once on a small frame (a software renderer compiles a
// shader for the machine on its first draw), with the clock it draws by.
struct PreparedBackdrop {
  std::unique_ptr<BackdropView> view;
  std::shared_ptr<double> clock;  // the seconds view's clock answers
};

// Makes a PreparedBackdrop of `kind` in the GL context current on the
// calling thread; nothing when the pipeline cannot be built.
std::optional<PreparedBackdrop> prepareBackdrop(BackdropScene::Kind kind, bool reduceMotion);

// Asked once, on the rendering thread, when the first backdrop is drawn
// (after the card is measured and laid out). hasGL: a GL ES 3 context is
// then current there (without one the backdrops show their placeholder
// colours); prepared: a view to draw the backdrop with, when its kind is
// the scene's.
struct GLState {
  bool hasGL = false;
  std::optional<PreparedBackdrop> prepared;
};
using GLReady = std::function<GLState()>;

Still renderStill(const PreviewContent& content, const StillOptions& options, const GLReady& glReady);

// hasGL: a GL ES 3 context is current.
Still renderStill(const PreviewContent& content, const StillOptions& options, bool hasGL);

// Where a drawn preview has links and scroll views, in device pixels.
struct DrawnAreas {
  std::vector<LinkArea> links;
  std::vector<ScrollArea> scrolls;
};

// Draws `root` into the whole of `size` points on `cr` (whose user space is
// already scaled to points), laying out only what shows within that size;
// the stage supplies the backdrop and pointer, `scrolled` where the scroll
// views stand (all at their tops when absent).
DrawnAreas drawRoot(cairo_t* cr, const View& root, Size size, double scale, const Environment& env, Stage* stage,
                    const ScrollOffsets* scrolled = nullptr);

// The picture of an ARGB32 image surface.
Picture pictureOf(cairo_surface_t* surface);

// An ARGB32 image surface of RGBA rows (top first, alpha 255).
cairo_surface_t* surfaceOf(const std::vector<std::uint8_t>& rgba, int width, int height);

}  // namespace sorvenix::preview
