/*
 * Runs a layout pass over a tree of nodes and paints the result through cairo. Parents ask for
 * child sizes through the context, which computes each once per node, environment hash and
 * proposal, and also keeps what nodes store for themselves, such as shaped text. A canvas draws
 * with a context too, so drawing can reuse what measuring left there.
 */
#include "SorvenixPreviewUI/Layout/View.hpp"

#include "SorvenixPreviewUI/Layout/Blur.hpp"

#include <pango/pangocairo.h>

#include <algorithm>
#include <cmath>
#include <functional>

namespace sorvenix::preview {

std::optional<double> Node::firstBaseline(Size, LayoutContext&, const Environment&) const { return std::nullopt; }

LayoutContext::LayoutContext() {
  PangoFontMap* map = pango_cairo_font_map_get_default();
  pango_ = pango_font_map_create_context(map);
  cairo_font_options_t* options = cairo_font_options_create();
  // With hinting off here and glyph positions left unrounded below, advances stay fractional, so
  // text measures in proportion to its font size.
  cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
  cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
  cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_GRAY);
  pango_cairo_context_set_font_options(pango_, options);
  cairo_font_options_destroy(options);
  // One point is one unit of user space.
  pango_cairo_context_set_resolution(pango_, 72);
  pango_context_set_round_glyph_positions(pango_, FALSE);
}

LayoutContext::~LayoutContext() { g_object_unref(pango_); }

std::size_t LayoutContext::KeyHash::operator()(const Key& k) const {
  std::size_t h = std::hash<const void*>()(k.node);
  h = h * 31 + k.env;
  h = h * 31 + std::hash<double>()(k.width);
  h = h * 31 + std::hash<double>()(k.height);
  return h;
}

// A null view measures as zero. An absent length is keyed as -1, which keeps it apart from an
// offer of 0.
Size LayoutContext::size(const View& view, const Proposal& proposal, const Environment& env) {
  if (!view) return {};
  const Key key{view.get(), env.hash(), proposal.width.value_or(-1), proposal.height.value_or(-1)};
  if (auto found = sizes_.find(key); found != sizes_.end()) return found->second.size;
  Size s = view->sizeThatFits(proposal, *this, env);
  // Outside numbers (a NaN width from a page) must not poison the pass.
  if (!std::isfinite(s.width) || s.width < 0) s.width = std::isinf(s.width) && s.width > 0 ? 1e6 : 0;
  // NaN and negative heights become 0 and positive infinity 1e6, so sums over children stay
  // finite.
  if (!std::isfinite(s.height) || s.height < 0) s.height = std::isinf(s.height) && s.height > 0 ? 1e6 : 0;
  // The entry holds the view as well, so the address in the key cannot pass to another node while
  // the entry stands.
  sizes_.emplace(key, Entry{view, s});
  return s;
}

double LayoutContext::scrollOffset(const Node* scrollView) const {
  if (!scrollOffsets_) return 0;
  const auto found = scrollOffsets_->find(scrollView);
  return found == scrollOffsets_->end() ? 0 : found->second;
}

// A text offered 200 that reports 143.5 is later placed 143.5 wide; this entry lets it wrap at 200
// again and break its lines in the same places. The lookup needs exactly the reported width.
void LayoutContext::noteWrapWidth(const Node* text, double reported, double offered) {
  wrapWidths_[Key{text, 0, reported, 0}] = offered;
}

std::optional<double> LayoutContext::wrapWidth(const Node* text, double reported) const {
  auto found = wrapWidths_.find(Key{text, 0, reported, 0});
  if (found == wrapWidths_.end()) return std::nullopt;
  return found->second;
}

// The value is untyped and the caller casts it back, so a node must store one type only.
std::shared_ptr<void> LayoutContext::memo(const Node* view, const Environment& env, const Proposal& p) const {
  auto found = memos_.find(Key{view, env.hash(), p.width.value_or(-1), p.height.value_or(-1)});
  return found == memos_.end() ? nullptr : found->second.value;
}

void LayoutContext::keepMemo(View view, const Environment& env, const Proposal& p, std::shared_ptr<void> value) {
  // The key must be built before the next line moves the view away.
  const Key key{view.get(), env.hash(), p.width.value_or(-1), p.height.value_or(-1)};
  memos_[key] = Memo{std::move(view), std::move(value)};
}

std::optional<double> LayoutContext::firstBaseline(const View& view, Size size, const Environment& env) {
  if (!view) return std::nullopt;
  return view->firstBaseline(size, *this, env);
}

Canvas::Canvas(cairo_t* cr, LayoutContext& context, double scale, Stage* stage)
    : cr_(cr), context_(context), scale_(scale), stage_(stage) {}

Canvas::~Canvas() {
  if (blurred_) cairo_surface_destroy(blurred_);
}

void Canvas::draw(const View& view, const Rect& frame, const Environment& env) {
  if (view) view->draw(*this, frame, env);
}

// The copy is made at the first call and reused, so painting done after that does not appear in
// it. The canvas owns the surface.
cairo_surface_t* Canvas::blurredTarget() {
  if (!blurred_) {
    // A frosted pane blurs over about 20 points.
    blurred_ = blurredCopy(cairo_get_target(cr_), 20 * scale_);
  }
  return blurred_;
}

void roundedRectanglePath(cairo_t* cr, const Rect& r, double radius) {
  // The radius is held to half the shorter side: 20 on a 100 by 24 rectangle becomes 12.
  const double rad = std::max(0.0, std::min({radius, r.width / 2, r.height / 2}));
  if (rad <= 0) {
    cairo_rectangle(cr, r.x, r.y, r.width, r.height);
    return;
  }
  // Continuous (squircle) corners are drawn as circular arcs: at card
  // sizes the difference is under a point.
  cairo_new_sub_path(cr);
  // Angles grow clockwise with y pointing down, and cairo joins each arc to the last with a
  // straight edge.
  cairo_arc(cr, r.x + r.width - rad, r.y + rad, rad, -M_PI / 2, 0);
  cairo_arc(cr, r.x + r.width - rad, r.y + r.height - rad, rad, 0, M_PI / 2);
  cairo_arc(cr, r.x + rad, r.y + r.height - rad, rad, M_PI / 2, M_PI);
  cairo_arc(cr, r.x + rad, r.y + rad, rad, M_PI, 3 * M_PI / 2);
  cairo_close_path(cr);
}

void setSource(cairo_t* cr, const Colour& c) { cairo_set_source_rgba(cr, c.red, c.green, c.blue, c.alpha); }

}  // namespace sorvenix::preview
