/*
 * Lays out the event card as a date leaf beside a title column, with optional field rows and a
 * block area below. The entry point works out tint, locale, time zone and pill text once, then
 * hands them to the helpers, so the leaf and the pill agree on which calendar day the event falls.
 * Completion shows in two places: the title is struck through, and a leaf without a start time
 * gets a check mark.
 */
#include "SorvenixPreviewUI/Cards/EventView.hpp"

#include "SorvenixPreviewUI/Cards/Blocks.hpp"
#include "SorvenixPreviewUI/Cards/CardFrame.hpp"
#include "SorvenixPreviewUI/Cards/CardViews.hpp"
#include "SorvenixPreviewUI/Cards/Fields.hpp"
#include "SorvenixPreviewUI/Cards/Silk.hpp"
#include "SorvenixPreviewUI/Cards/Symbols.hpp"
#include "SorvenixPreviewUI/Layout/Choice.hpp"
#include "SorvenixPreviewUI/Layout/Frames.hpp"
#include "SorvenixPreviewUI/Layout/Modifiers.hpp"
#include "SorvenixPreviewUI/Layout/Shapes.hpp"
#include "SorvenixPreviewUI/Layout/Stacks.hpp"
#include "SorvenixPreviewUI/Layout/TextLayout.hpp"

#include <chrono>
#include <limits>
#include <memory>

namespace sorvenix::preview {

namespace {

using Event = PreviewLook::Event;

constexpr double kInfinity = std::numeric_limits<double>::infinity();

// Moves each channel the share `amount` of the way to `with`: 0.5 mixed with white at 0.16 gives
// 0.5 + 0.5 * 0.16 = 0.58. The result is fully opaque, whatever the opacity of `c`.
Colour mixed(Colour c, Colour with, double amount) {
  return {c.red + (with.red - c.red) * amount, c.green + (with.green - c.green) * amount,
          c.blue + (with.blue - c.blue) * amount, 1};
}

// The platform's gradient of a single colour: a little lighter at the top,
// a little deeper at the bottom.
LinearGradient gradientOf(Colour c) { return {{mixed(c, Colour::white(), 0.16), mixed(c, Colour::black(), 0.06)}}; }

View dateLeaf(const Event& event, const icu::Locale& locale, const icu::TimeZone& zone, Colour colour) {
  View face;
  if (!event.start) {
    const bool done = event.completed.value_or(false);
    // The symbol fills the leaf, so that the leaf's card keeps its size.
    face = frame(symbol(done ? "checkmark.circle.fill" : "circle", {46, Weight::light}, Style::of(colour)),
                 FlexibleFrame{.maxWidth = kInfinity, .maxHeight = kInfinity});
  } else {
    const LeafTexts texts = leafTexts(*event.start, locale, zone);
    TextStyle month = styled(12, Weight::bold, Style::of(Colour::white()));
    month.tracking = 1.2;
    // The text is stretched to full width and 26 points of height before the background goes on,
    // so the gradient covers the whole band and not just the area behind the letters.
    View band =
        background(frame(frame(text(texts.month, month), FlexibleFrame{.maxWidth = kInfinity}), std::nullopt, 26.0),
                   fill(Shape::rectangle(), Paint::of(gradientOf(colour))));
    TextStyle day = styled(44, Weight::semibold);
    day.font.design = Design::rounded;
    // The unbounded height lets the number take what the band and the weekday leave of the leaf.
    View number = padding(frame(text(texts.day, day), FlexibleFrame{.maxHeight = kInfinity}), EdgeInsets{2, 0, 0, 0});
    View weekday =
        padding(text(texts.weekday, styled(11.5, Weight::semibold, Style::secondary())), EdgeInsets{0, 0, 9, 0});
    face = vstack(HAlign::center, 0, {band, number, weekday});
  }
  // The clip comes first, so that the square corners of the band follow the card's rounding; the
  // shadow comes last, as a clip around it would cut it off.
  return shadow(card(clip(face, Shape::rounded(22)), 22), Colour::black(0.22), 14, 0, 8);
}

View titleColumn(const PreviewContent& content, const Event& event, const std::optional<std::string>& pillText,
                 Colour colour) {
  TextStyle title = styled(26, Weight::bold);
  title.lineLimit = 3;
  title.minimumScaleFactor = 0.8;
  if (event.completed.value_or(false)) {
    title.strikethrough = true;
    title.strikethroughColour = Style::secondary();
  }
  View subtitle;
  if (content.subtitle && !content.subtitle->empty()) {
    subtitle = text(*content.subtitle, styled(14.5, Weight::medium, Style::secondary()));
  }
  View pill;
  if (pillText) {
    pill = padding(background(padding(text(*pillText, styled(12, Weight::semibold, Style::of(colour))),
                                      EdgeInsets{3.5, 9, 3.5, 9}),
                              fill(Shape::capsule(), Paint::of(colour.opacity(0.16)))),
                   EdgeInsets{2, 0, 0, 0});
  }
  // The minimum of 104 equals the leaf's height in `eventView`; change the two together.
  return frame(vstack(HAlign::leading, 7, {text(content.title, title), subtitle, pill}),
               FlexibleFrame{.minHeight = 104});
}

// The blocks in a plain card when they fit, else scrolling from the top.
View blockArea(const PreviewContent& content, Colour colour) {
  if (content.blocks.empty()) return nullptr;
  // The padding is inside the scrolling choice too, so it moves with the content instead of
  // narrowing the visible area.
  View padded = padding(blocks(content.blocks, 14.5, colour), 18);
  return card(clip(firstThatFits(Axis::vertical, {padded, verticalScroll(padded)}), Shape::rounded(22)), 22);
}

double currentSeconds() {
  using namespace std::chrono;
  return duration<double>(system_clock::now().time_since_epoch()).count();
}

}  // namespace

View eventView(const PreviewContent& content, const Event& event, std::optional<double> now) {
  const Rgb3 tint = itemColour(content);
  const Colour colour = colourOf(tint);
  const icu::Locale locale = displayLocale(content);
  // `createDefault` hands over a new object that the caller must delete, hence the owning pointer.
  const std::unique_ptr<icu::TimeZone> zone(icu::TimeZone::createDefault());
  // Worked out once per call, with the clock used only when `now` is absent; a fixed `now` gives a
  // repeatable pill.
  const std::optional<std::string> pill = away(event, locale, now.value_or(currentSeconds()), *zone);
  // The closure holds the locals by reference, so it may run only while this call lasts.
  return page(silkScene(tint), false, false, [&] {
    View header = hstack(VAlign::top, 20,
                         {frame(dateLeaf(event, locale, *zone, colour), 96.0, 104.0),
                          titleColumn(content, event, pill, colour), spacer(0)});
    // The higher priority lets the rows claim their height before the block area, which can scroll
    // in what remains.
    View rows = content.fields.empty() ? nullptr : layoutPriority(fields(content.fields, colour, 2), 1);
    return frame(padding(vstack(HAlign::leading, 20, {header, rows, blockArea(content, colour)}), 28),
                 FlexibleFrame{.maxHeight = kInfinity, .alignment = Alignment::top()});
  });
}

}  // namespace sorvenix::preview
