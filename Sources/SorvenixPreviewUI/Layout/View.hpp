// The card layout core: an immutable tree of views that sizes itself by
// proposals (a parent offers, the child chooses its size, the parent places
// it) and draws with Cairo. It is the small part of SwiftUI's layout model
// the preview cards use: stacks, padding, frames, spacers, layout
// priorities, first-text baselines, "the first that fits", scrolling clips.
//
// A View is a shared, immutable node; nullptr stands for "nothing" and is
// skipped by every container. Views are built once per content and may be
// laid out and drawn many times.
//
// Threads: a tree may be shared between threads once built; a LayoutContext
// and a Canvas belong to one thread.
#pragma once

#include "SorvenixPreviewUI/Layout/Environment.hpp"
#include "SorvenixPreviewUI/Layout/Geometry.hpp"

#include <cairo.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

typedef struct _PangoContext PangoContext;

namespace sorvenix::preview {

class Canvas;
class LayoutContext;
class Node;

// How far a window's scroll views are scrolled, in points from the top of
// their content, by scroll view; one that is not in the map is at its top.
using ScrollOffsets = std::unordered_map<const Node*, double>;

class Node {
 public:
  virtual ~Node() = default;

  // The size the view takes when offered `proposal`. Called through
  // LayoutContext::size, which caches the answer for one pass.
  virtual Size sizeThatFits(const Proposal& proposal, LayoutContext& context, const Environment& env) const = 0;

  // Draws the view into `frame` (its placed rectangle, in the canvas's
  // current user space).
  virtual void draw(Canvas& canvas, const Rect& frame, const Environment& env) const = 0;

  // Distance from the top of the view, placed at `size`, to the baseline of
  // its first line of text; nullopt when it holds no text.
  virtual std::optional<double> firstBaseline(Size size, LayoutContext& context, const Environment& env) const;

  // Stacks give space to higher priorities first.
  virtual double layoutPriority() const { return 0; }

  // Stacks give spacers only what their other children leave.
  virtual bool isSpacer() const { return false; }
};

using View = std::shared_ptr<const Node>;
using Views = std::vector<View>;

// One layout pass: caches sizes per view, environment and proposal, and owns
// the Pango context that measures text (points, no hinting, so that text
// measures the same at every display scale).
class LayoutContext {
 public:
  LayoutContext();
  ~LayoutContext();
  LayoutContext(const LayoutContext&) = delete;
  LayoutContext& operator=(const LayoutContext&) = delete;

  Size size(const View& view, const Proposal& proposal, const Environment& env);
  std::optional<double> firstBaseline(const View& view, Size size, const Environment& env);
  PangoContext* pango() const { return pango_; }

  // The scroll positions the pass lays out and draws at (none: every
  // scroll view at its top). Requires: the map outlives the pass.
  void scrollAt(const ScrollOffsets* offsets) { scrollOffsets_ = offsets; }
  double scrollOffset(const Node* scrollView) const;

  // How many sizes the pass has worked out so far (each view, environment
  // and proposal once): a measure of a layout's work.
  std::size_t sizesWorkedOut() const { return sizes_.size(); }

  // Text wraps by the width it was offered, but reports the width of its
  // widest line; laid out again at that width, a line whose trailing space
  // no longer fits would wrap anew. So text notes which offered width gave
  // which reported one, and wraps by the offered width when drawn.
  void noteWrapWidth(const Node* text, double reported, double offered);
  std::optional<double> wrapWidth(const Node* text, double reported) const;

  // What a view worked out for an environment and a proposal, kept for the
  // pass (laid-out text: shaping is the dearest part of a layout). The
  // entry keeps `view` alive, so its address names it for the whole pass.
  std::shared_ptr<void> memo(const Node* view, const Environment& env, const Proposal& proposal) const;
  void keepMemo(View view, const Environment& env, const Proposal& proposal, std::shared_ptr<void> value);

 private:
  struct Key {
    const Node* node;
    std::size_t env;
    double width, height;  // NaN-free stand-ins: -1 for "unspecified"
    bool operator==(const Key&) const = default;
  };
  struct KeyHash {
    std::size_t operator()(const Key& k) const;
  };
  // Each entry keeps its view alive, so that no other view can take its
  // address (and its cached sizes) during the pass.
  struct Entry {
    View view;
    Size size;
  };
  std::unordered_map<Key, Entry, KeyHash> sizes_;
  std::unordered_map<Key, double, KeyHash> wrapWidths_;
  struct Memo {
    View view;
    std::shared_ptr<void> value;
  };
  std::unordered_map<Key, Memo, KeyHash> memos_;
  PangoContext* pango_;
  const ScrollOffsets* scrollOffsets_ = nullptr;
};

class Stage;

// Where a link was drawn, in device pixels of the canvas's target.
struct LinkArea {
  Rect area;
  std::string url;
};

// Where a scroll view was drawn, in device pixels of the canvas's target,
// how far it stood scrolled and how far its content lets it scroll, in
// points.
struct ScrollArea {
  Rect area;
  const Node* view = nullptr;
  double offset = 0;
  double maxOffset = 0;
};

// The drawing side of a pass: the Cairo context (user space in points),
// the layout context, the stage the page stands on (nullptr: no backdrop,
// no pointer) and what the glass surfaces blur.
class Canvas {
 public:
  Canvas(cairo_t* cr, LayoutContext& context, double scale, Stage* stage);
  ~Canvas();
  Canvas(const Canvas&) = delete;
  Canvas& operator=(const Canvas&) = delete;

  cairo_t* cr() const { return cr_; }
  LayoutContext& context() const { return context_; }
  // Device pixels per point.
  double scale() const { return scale_; }
  Stage* stage() const { return stage_; }

  // Draws `view` sized for `frame` into it.
  void draw(const View& view, const Rect& frame, const Environment& env);

  // A blurred copy of what the target holds now, in device pixels, taken at
  // the first call of the pass (the glass of every card blurs it).
  cairo_surface_t* blurredTarget();

  // Links note where they were drawn, so that a window can open them when
  // clicked.
  void addLinkArea(LinkArea area) { links_.push_back(std::move(area)); }
  const std::vector<LinkArea>& linkAreas() const { return links_; }

  // Scroll views note where they were drawn, so that a window can scroll
  // the one under the pointer; outer ones come before those inside them.
  void addScrollArea(ScrollArea area) { scrolls_.push_back(area); }
  const std::vector<ScrollArea>& scrollAreas() const { return scrolls_; }

  // Which texts are drawn where (frames in the user space they are drawn
  // in), for readers of a card that look at its words rather than its
  // pixels; nothing is noted unless a watcher is set.
  using TextWatcher = std::function<void(const std::string& text, const Rect& frame)>;
  void watchTexts(TextWatcher watcher) { textWatcher_ = std::move(watcher); }
  void textDrawn(const std::string& text, const Rect& frame) const {
    if (textWatcher_) textWatcher_(text, frame);
  }

 private:
  cairo_t* cr_;
  LayoutContext& context_;
  double scale_;
  Stage* stage_;
  cairo_surface_t* blurred_ = nullptr;
  std::vector<LinkArea> links_;
  std::vector<ScrollArea> scrolls_;
  TextWatcher textWatcher_;
};

// Helpers for views that build paths in a rectangle.
void roundedRectanglePath(cairo_t* cr, const Rect& r, double radius);
void setSource(cairo_t* cr, const Colour& c);

}  // namespace sorvenix::preview
