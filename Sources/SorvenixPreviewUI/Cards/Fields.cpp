/*
 * Turns a list of fields into one card of rows with dividers between them. The outer function
 * keeps a shared copy of the list and gives the stack a function that makes the child at a given
 * index, either a row or a divider. Tag lists work the same way, with a chip per index.
 */
#include "SorvenixPreviewUI/Cards/Fields.hpp"

#include "SorvenixPreviewUI/Cards/CardFrame.hpp"
#include "SorvenixPreviewUI/Cards/LinkedText.hpp"
#include "SorvenixPreviewUI/Cards/Symbols.hpp"
#include "SorvenixPreviewUI/Cards/Tint.hpp"
#include "SorvenixPreviewUI/Layout/Choice.hpp"
#include "SorvenixPreviewUI/Layout/Flow.hpp"
#include "SorvenixPreviewUI/Layout/Frames.hpp"
#include "SorvenixPreviewUI/Layout/Modifiers.hpp"
#include "SorvenixPreviewUI/Layout/Shapes.hpp"
#include "SorvenixPreviewUI/Layout/Stacks.hpp"
#include "SorvenixPreviewUI/Layout/TextLayout.hpp"

#include <limits>
#include <memory>

namespace sorvenix::preview {

namespace {

using Field = PreviewContent::Field;

constexpr double kTagAreaHeight = 82;

View chip(const std::string& tag) {
  TextStyle style = styled(12.5, Weight::medium);
  style.lineLimit = 1;
  // Only the capsule is faded to 0.08; the text on top keeps its full strength.
  return background(padding(text(tag, style), EdgeInsets{3, 9, 3, 9}),
                    opacity(fill(Shape::capsule(), Paint::of(Style::primary())), 0.08));
}

// Tags that wrap into the cap show as they are; more scroll in it.
View tagArea(const std::vector<std::string>& tags) {
  auto kept = std::make_shared<const std::vector<std::string>>(tags);
  const View wrapped = flow(6, Children(kept->size(), [kept](std::size_t i) { return chip((*kept)[i]); }));
  const View scrolling = verticalScroll(frame(
      wrapped, FlexibleFrame{.maxWidth = std::numeric_limits<double>::infinity(), .alignment = Alignment::leading()}));
  return padding(capped(kTagAreaHeight, {firstThatFits(Axis::vertical, {wrapped, scrolling})}), EdgeInsets{3, 0, 0, 0});
}

View row(const Field& field, Colour tint, int lines, Colour link) {
  View icon;
  if (field.symbol) {
    icon = frame(symbol(*field.symbol, {14, Weight::medium}, Style::of(tint)), 20.0, std::nullopt);
  }
  View value;
  // Tags win over the value: once the list is present, even if empty, `field.value` is not shown.
  if (field.tags) {
    value = tagArea(*field.tags);
  } else {
    TextStyle style = styled(14.5, Weight::regular);
    style.lineLimit = lines;
    value = linkedText(field.value, style, link);
  }
  View words = vstack(HAlign::leading, 1, {text(field.label, styled(11.5, Weight::medium, Style::secondary())), value});
  return padding(hstack(VAlign::center, 14, {icon, words, spacer(0)}), EdgeInsets{10, 18, 10, 18});
}

}  // namespace

// The 52 is the sum of the measures in `row`: 18 of leading padding, 20 of symbol width and 14 of
// spacing, so the line starts where the words do. Change them together.
double dividerInset(const Field& field) { return field.symbol ? 52 : 18; }

View fields(const std::vector<Field>& content, Colour tint, int lines) {
  const Colour link = colourOf(accentColour());
  // Rows are made as the layout reaches them, from a copy the view keeps:
  // the field rows at even places, the dividers between them at odd ones.
  auto kept = std::make_shared<const std::vector<Field>>(content);
  // Three fields make five children. The empty case is separate because 2 * 0 - 1 would wrap round
  // to a huge unsigned count.
  const std::size_t count = kept->empty() ? 0 : 2 * kept->size() - 1;
  Children rows(count, [=](std::size_t k) {
    // Indices 0, 1, 2, 3, 4 map to fields 0, 1, 1, 2, 2, so a divider takes its inset from the row
    // below it.
    const Field& field = (*kept)[(k + 1) / 2];
    if (k % 2 == 1) return opacity(padding(divider(), EdgeInsets{0, dividerInset(field), 0, 0}), 0.6);
    return row(field, tint, lines, link);
  });
  return card(padding(vstack(HAlign::leading, 0, std::move(rows)), EdgeInsets::vertical(4)), 22);
}

}  // namespace sorvenix::preview
