#include "SorvenixPreviewUI/Layout/TextLayout.hpp"

#include "Platform/Text/Text.hpp"

#include <pango/pangocairo.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>

namespace sorvenix::preview {

namespace {

// Pages come from other programs: a text longer than this is cut before it
// reaches Pango, which lays out every byte it is given; a text of at most n
// lines is cut at n times kMaximumBytesPerLine, more than the widest line a
// window shows can hold.
constexpr std::size_t kMaximumBytes = 256 * 1024;
constexpr std::size_t kMaximumBytesPerLine = 4 * 1024;

// The length in bytes of the first `count` characters (code points) of
// valid UTF-8 text.
std::size_t prefixOf(std::string_view text, std::size_t count) {
  std::size_t at = 0;
  for (std::size_t seen = 0; at < text.size() && seen < count; ++seen) {
    ++at;
    while (at < text.size() && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80) ++at;
  }
  return at;
}

// The length of text's longest prefix of at most `most` bytes that does not
// end inside a UTF-8 sequence.
std::size_t cutLength(const std::string& text, std::size_t most) {
  if (text.size() <= most) return text.size();
  std::size_t cut = most;
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
  return cut;
}

PangoWeight pangoWeight(Weight w) {
  switch (w) {
    case Weight::ultraLight:
      return PANGO_WEIGHT_THIN;
    case Weight::thin:
      return PANGO_WEIGHT_ULTRALIGHT;
    case Weight::light:
      return PANGO_WEIGHT_LIGHT;
    case Weight::regular:
      return PANGO_WEIGHT_NORMAL;
    case Weight::medium:
      return PANGO_WEIGHT_MEDIUM;
    case Weight::semibold:
      return PANGO_WEIGHT_SEMIBOLD;
    case Weight::bold:
      return PANGO_WEIGHT_BOLD;
    case Weight::heavy:
      return PANGO_WEIGHT_ULTRABOLD;
    case Weight::black:
      return PANGO_WEIGHT_HEAVY;
  }
  return PANGO_WEIGHT_NORMAL;
}

double finiteOr(double v, double fallback) { return std::isfinite(v) ? v : fallback; }

struct Layout {
  PangoLayout* layout = nullptr;
  ~Layout() {
    if (layout) g_object_unref(layout);
  }
};

// Makes the layout of `content` at `scale` of the font size, wrapped at
// `width` (none: no wrapping) and cut to `maxHeight` (none: all lines).
using Decorate = std::function<void(PangoAttrList*)>;

PangoLayout* makeLayout(PangoContext* pango, std::string_view content, const TextStyle& style, HAlign alignment,
                        double scale, std::optional<double> width, const Decorate& decorate = nullptr) {
  PangoLayout* layout = pango_layout_new(pango);
  pango_layout_set_text(layout, content.data(), static_cast<int>(content.size()));
  PangoFontDescription* desc = pango_font_description_new();
  pango_font_description_set_family(desc, familyFor(style.font.design));
  pango_font_description_set_weight(desc, pangoWeight(style.font.weight));
  const double size = std::clamp(finiteOr(style.font.size, 13), 0.5, 1000.0) * scale;
  pango_font_description_set_absolute_size(desc, size * PANGO_SCALE);
  pango_layout_set_font_description(layout, desc);
  pango_font_description_free(desc);

  PangoAttrList* attrs = pango_attr_list_new();
  if (style.tracking != 0 && std::isfinite(style.tracking)) {
    pango_attr_list_insert(attrs,
                           pango_attr_letter_spacing_new(static_cast<int>(style.tracking * scale * PANGO_SCALE)));
  }
  if (style.font.monospacedDigits) pango_attr_list_insert(attrs, pango_attr_font_features_new("tnum=1"));
  if (style.strikethrough) pango_attr_list_insert(attrs, pango_attr_strikethrough_new(TRUE));
  if (decorate) decorate(attrs);
  pango_layout_set_attributes(layout, attrs);
  pango_attr_list_unref(attrs);

  if (style.lineSpacing > 0 && std::isfinite(style.lineSpacing)) {
    pango_layout_set_spacing(layout, static_cast<int>(style.lineSpacing * PANGO_SCALE));
  }
  pango_layout_set_alignment(layout, alignment == HAlign::center     ? PANGO_ALIGN_CENTER
                                     : alignment == HAlign::trailing ? PANGO_ALIGN_RIGHT
                                                                     : PANGO_ALIGN_LEFT);
  pango_layout_set_ellipsize(layout, PANGO_ELLIPSIZE_END);
  // Pango's default height keeps one line per paragraph when it ellipsizes;
  // lines are limited by limitLines alone.
  pango_layout_set_height(layout, G_MAXINT);
  if (width && std::isfinite(*width)) {
    pango_layout_set_width(layout, static_cast<int>(std::max(1.0, *width) * PANGO_SCALE));
    pango_layout_set_wrap(layout, PANGO_WRAP_WORD_CHAR);
  } else {
    pango_layout_set_width(layout, -1);
  }
  return layout;
}

// Cuts the layout to its first `lines` lines or to `height`, whichever is
// less, with an ellipsis where text is left out.
void limitLines(PangoLayout* layout, std::optional<int> lines, std::optional<double> height) {
  const int count = pango_layout_get_line_count(layout);
  std::optional<double> limit;
  if (lines && *lines > 0 && count > *lines) {
    PangoRectangle logical;
    PangoLayoutIter* it = pango_layout_get_iter(layout);
    for (int i = 0; i < *lines - 1; ++i) pango_layout_iter_next_line(it);
    pango_layout_iter_get_line_extents(it, nullptr, &logical);
    pango_layout_iter_free(it);
    limit = (logical.y + logical.height) / static_cast<double>(PANGO_SCALE);
  }
  if (height && std::isfinite(*height)) limit = std::min(limit.value_or(*height), *height);
  if (limit) {
    int total = 0;
    pango_layout_get_size(layout, nullptr, &total);
    if (total / static_cast<double>(PANGO_SCALE) > *limit + 0.01) {
      pango_layout_set_height(layout, static_cast<int>((*limit + 0.01) * PANGO_SCALE));
    }
  }
}

bool cut(PangoLayout* layout, std::optional<double> width) {
  if (pango_layout_is_ellipsized(layout)) return true;
  if (width && std::isfinite(*width)) {
    // A single word wider than the line is broken by characters: the text
    // would read better smaller.
    PangoRectangle logical;
    pango_layout_get_extents(layout, nullptr, &logical);
    return logical.width / static_cast<double>(PANGO_SCALE) > *width + 0.01;
  }
  return false;
}

guint16 channel(double v) { return static_cast<guint16>(std::clamp(v, 0.0, 1.0) * 65535); }

class TextView final : public Node, public std::enable_shared_from_this<TextView> {
 public:
  TextView(std::string content, TextStyle style, std::vector<TextLink> links, Colour linkColour)
      : style_(std::move(style)), links_(std::move(links)), linkColour_(linkColour) {
    std::size_t most = kMaximumBytes;
    if (style_.lineLimit && *style_.lineLimit > 0) {
      most = std::min(most, static_cast<std::size_t>(*style_.lineLimit) * kMaximumBytesPerLine);
    }
    content.resize(cutLength(content, most));
    content_ = platform::text::repairUTF8(content);
    // Runs cut off with the text go; the cut may have moved repaired bytes.
    std::erase_if(links_, [this](const TextLink& l) { return l.begin >= l.end || l.end > content_.size(); });
  }

  Size sizeThatFits(const Proposal& p, LayoutContext& ctx, const Environment& env) const override {
    PangoLayout* layout = laidOut(p, ctx, env);
    PangoRectangle logical;
    pango_layout_get_extents(layout, nullptr, &logical);
    double w = logical.width / static_cast<double>(PANGO_SCALE);
    if (p.width && std::isfinite(*p.width)) {
      w = std::min(w, std::max(0.0, *p.width));
      ctx.noteWrapWidth(this, w, *p.width);
    }
    return {w, logical.height / static_cast<double>(PANGO_SCALE)};
  }

  void draw(Canvas& canvas, const Rect& frame, const Environment& env) const override {
    PangoLayout* layout = laidOut({wrapWidth(canvas.context(), frame.width), frame.height}, canvas.context(), env);
    cairo_t* cr = canvas.cr();
    cairo_save(cr);
    setSource(cr, env.resolve(style_.colour.value_or(Style::primary())));
    cairo_move_to(cr, frame.x, frame.y);
    pango_cairo_show_layout(cr, layout);
    canvas.textDrawn(content_, frame);
    if (!links_.empty()) noteLinkAreas(canvas, layout, frame);
    cairo_restore(cr);
  }

  std::optional<double> firstBaseline(Size size, LayoutContext& ctx, const Environment& env) const override {
    PangoLayout* layout = laidOut({wrapWidth(ctx, size.width), size.height}, ctx, env);
    return pango_layout_get_baseline(layout) / static_cast<double>(PANGO_SCALE);
  }

 private:
  // The width to wrap at when placed `width` wide: the offered width that
  // gave that width, else a hair more than it.
  double wrapWidth(LayoutContext& ctx, double width) const { return ctx.wrapWidth(this, width).value_or(width + 0.01); }

  // The layout for a proposal, made once per pass. Owned by the context.
  PangoLayout* laidOut(const Proposal& p, LayoutContext& ctx, const Environment& env) const {
    if (auto kept = ctx.memo(this, env, p)) return static_cast<PangoLayout*>(kept.get());
    PangoLayout* layout = build(p, ctx, env);
    ctx.keepMemo(shared_from_this(), env, p, std::shared_ptr<void>(layout, g_object_unref));
    return layout;
  }

  // Colours that depend on the environment: the strike-through line's and
  // the links'.
  void decorate(PangoAttrList* attrs, const Environment& env) const {
    if (style_.strikethrough && style_.strikethroughColour) {
      const Colour s = env.resolve(*style_.strikethroughColour);
      pango_attr_list_insert(attrs,
                             pango_attr_strikethrough_color_new(channel(s.red), channel(s.green), channel(s.blue)));
    }
    for (const TextLink& link : links_) {
      PangoAttribute* colour =
          pango_attr_foreground_new(channel(linkColour_.red), channel(linkColour_.green), channel(linkColour_.blue));
      colour->start_index = static_cast<guint>(link.begin);
      colour->end_index = static_cast<guint>(link.end);
      pango_attr_list_insert(attrs, colour);
      PangoAttribute* alpha = pango_attr_foreground_alpha_new(channel(linkColour_.alpha));
      alpha->start_index = static_cast<guint>(link.begin);
      alpha->end_index = static_cast<guint>(link.end);
      pango_attr_list_insert(attrs, alpha);
    }
  }

  // One area per line a link covers, in device pixels.
  void noteLinkAreas(Canvas& canvas, PangoLayout* layout, const Rect& frame) const {
    PangoLayoutIter* it = pango_layout_get_iter(layout);
    do {
      PangoLayoutLine* line = pango_layout_iter_get_line_readonly(it);
      PangoRectangle logical;
      pango_layout_iter_get_line_extents(it, nullptr, &logical);
      for (const TextLink& link : links_) {
        const int from = std::max<int>(static_cast<int>(link.begin), line->start_index);
        const int to = std::min<int>(static_cast<int>(link.end), line->start_index + line->length);
        if (from >= to) continue;
        int* ranges = nullptr;
        int count = 0;
        pango_layout_line_get_x_ranges(line, from, to, &ranges, &count);
        for (int k = 0; k < count; ++k) {
          double x0 = frame.x + ranges[2 * k] / static_cast<double>(PANGO_SCALE);
          double x1 = frame.x + ranges[2 * k + 1] / static_cast<double>(PANGO_SCALE);
          double y0 = frame.y + logical.y / static_cast<double>(PANGO_SCALE);
          double y1 = y0 + logical.height / static_cast<double>(PANGO_SCALE);
          cairo_user_to_device(canvas.cr(), &x0, &y0);
          cairo_user_to_device(canvas.cr(), &x1, &y1);
          canvas.addLinkArea({{std::min(x0, x1), std::min(y0, y1), std::fabs(x1 - x0), std::fabs(y1 - y0)}, link.url});
        }
        g_free(ranges);
      }
    } while (pango_layout_iter_next_line(it));
    pango_layout_iter_free(it);
  }

  // The part of the text that can show where the environment says how much
  // can be seen: as many lines as the visible height holds at the font's
  // size, of as many characters as the visible width holds at a fifth of it
  // each (no glyph but a mark or a joiner is narrower). A text cut there
  // fills more than what shows, so it measures as tall as the whole one
  // wherever the difference could show.
  std::string_view shownPart(const Environment& env) const {
    if (!std::isfinite(env.visible.width) || !std::isfinite(env.visible.height)) return content_;
    const double size = std::clamp(finiteOr(style_.font.size, 13), 0.5, 1000.0) *
                        std::clamp(finiteOr(style_.minimumScaleFactor, 1), 0.01, 1.0);
    const double lines = std::max(0.0, env.visible.height) / size + 2;
    const double perLine = std::max(0.0, env.visible.width) / (0.2 * size) + 2;
    const double characters = lines * perLine;
    if (characters >= static_cast<double>(content_.size())) return content_;
    return std::string_view(content_).substr(0, prefixOf(content_, static_cast<std::size_t>(characters)));
  }

  PangoLayout* layoutAt(double scale, const Proposal& p, LayoutContext& ctx, const Environment& env) const {
    const HAlign alignment = style_.alignment.value_or(env.multilineTextAlignment);
    PangoLayout* layout = makeLayout(ctx.pango(), shownPart(env), style_, alignment, scale, p.width,
                                     [&](PangoAttrList* attrs) { decorate(attrs, env); });
    limitLines(layout, style_.lineLimit, p.height);
    return layout;
  }

  PangoLayout* build(const Proposal& p, LayoutContext& ctx, const Environment& env) const {
    if (p.width && *p.width <= 0) {
      // Stacks offer no width to learn how narrow a child can be; text
      // then reports a width of 0 whatever its lines. Wrapping it at every
      // character would shape it anew for each line.
      return layoutAt(1, {std::nullopt, p.height}, ctx, env);
    }
    const double least = std::clamp(finiteOr(style_.minimumScaleFactor, 1), 0.01, 1.0);
    PangoLayout* layout = layoutAt(1, p, ctx, env);
    if (least >= 1 || !cut(layout, p.width)) return layout;
    g_object_unref(layout);
    // Shrink: the largest scale in [least, 1] at which nothing is cut,
    // found to a hundredth. Cut even at `least` (as every text is at a
    // width of 0), the text stays cut there and nothing is searched.
    PangoLayout* smallest = layoutAt(least, p, ctx, env);
    if (cut(smallest, p.width)) return smallest;
    double lo = least, hi = 1;
    PangoLayout* best = smallest;
    for (int step = 0; step < 7 && hi - lo > 0.01; ++step) {
      const double mid = (lo + hi) / 2;
      PangoLayout* trial = layoutAt(mid, p, ctx, env);
      if (cut(trial, p.width)) {
        hi = mid;
        g_object_unref(trial);
      } else {
        lo = mid;
        g_object_unref(best);
        best = trial;
      }
    }
    return best;
  }

  std::string content_;
  TextStyle style_;
  std::vector<TextLink> links_;
  Colour linkColour_;
};

}  // namespace

const char* familyFor(Design design) {
  switch (design) {
    case Design::serif:
      return "DejaVu Serif, Noto Serif, serif";
    case Design::monospaced:
      return "DejaVu Sans Mono, monospace";
    case Design::symbols:
      return "Material Design Icons";
    case Design::standard:
    case Design::rounded:
      return "Inter, DejaVu Sans, sans-serif";
  }
  return "sans-serif";
}

TextStyle styled(double size, Weight weight, std::optional<Style> colour) {
  TextStyle s;
  s.font = {size, weight};
  s.colour = colour;
  return s;
}

View text(std::string content, TextStyle style) {
  return std::make_shared<TextView>(std::move(content), std::move(style), std::vector<TextLink>{}, Colour{});
}

View text(std::string content, TextStyle style, std::vector<TextLink> links, Colour linkColour) {
  return std::make_shared<TextView>(std::move(content), std::move(style), std::move(links), linkColour);
}

double widestLine(LayoutContext& context, const std::vector<std::string_view>& lines, const Font& font, double enough) {
  // Lines go to Pango in bundles, each bundle one paragraph per line (no
  // wrapping: the layout is as wide as its widest line).
  constexpr std::size_t kBundle = 32;
  TextStyle style;
  style.font = font;
  double widest = 0;
  for (std::size_t first = 0; first < lines.size() && widest < enough; first += kBundle) {
    std::string bundle;
    for (std::size_t i = first; i < std::min(lines.size(), first + kBundle); ++i) {
      bundle.append(lines[i].substr(0, kMaximumBytes));
      bundle.push_back('\n');
    }
    Layout l{makeLayout(context.pango(), platform::text::repairUTF8(bundle), style, HAlign::leading, 1, std::nullopt)};
    PangoRectangle logical;
    pango_layout_get_extents(l.layout, nullptr, &logical);
    widest = std::max(widest, logical.width / static_cast<double>(PANGO_SCALE));
  }
  return widest;
}

double measureLine(LayoutContext& context, const std::string& content, const Font& font) {
  TextStyle style;
  style.font = font;
  Layout l{makeLayout(context.pango(), platform::text::repairUTF8(content), style, HAlign::leading, 1, std::nullopt)};
  PangoRectangle logical;
  pango_layout_get_extents(l.layout, nullptr, &logical);
  return logical.width / static_cast<double>(PANGO_SCALE);
}

}  // namespace sorvenix::preview
