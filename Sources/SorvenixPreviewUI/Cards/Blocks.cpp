/*
 * Turns a card's content into one column of views. blocks copies the content into shared storage
 * and gives the stack a builder that makes one view per index. That builder calls block, which
 * picks the view by kind and leaves lists to list, where an item becomes a row of its mark and its
 * words. The builders capture by value, since they can run after the caller's arguments are gone.
 */
#include "SorvenixPreviewUI/Cards/Blocks.hpp"

#include "SorvenixPreviewUI/Cards/LinkedText.hpp"
#include "SorvenixPreviewUI/Cards/Symbols.hpp"
#include "SorvenixPreviewUI/Cards/Tint.hpp"
#include "SorvenixPreviewUI/Layout/Frames.hpp"
#include "SorvenixPreviewUI/Layout/Shapes.hpp"
#include "SorvenixPreviewUI/Layout/Stacks.hpp"
#include "SorvenixPreviewUI/Layout/TextLayout.hpp"

#include <limits>
#include <memory>
#include <string>

namespace sorvenix::preview {

namespace {

using Block = PreviewContent::Block;
using ListItem = PreviewContent::ListItem;

// Marks without a font of their own take the platform's body size.
constexpr double kBodyFontSize = 13;

// A set checked value wins over numbering, so such an item in an ordered list shows a circle and
// no number. position counts from 0: the third item arrives as 2 and reads "3.".
View mark(const ListItem& item, std::size_t position, bool ordered, double size, Colour tint) {
  if (item.checked) {
    if (*item.checked) return symbol("checkmark.circle.fill", {kBodyFontSize}, Style::of(tint));
    return symbol("circle", {kBodyFontSize}, Style::tertiary());
  }
  if (ordered) {
    TextStyle number = styled(size, Weight::regular, Style::secondary());
    number.font.monospacedDigits = true;
    return text(std::to_string(position + 1) + ".", number);
  }
  // The dot's bottom sits 4 points above the text's baseline.
  return firstBaselineGuide(frame(fill(Shape::circle(), Paint::of(Style::tertiary())), 5.0, 5.0),
                            [](Size s) { return s.height + 4; });
}

View list(const Block& block, double size, Colour tint, Colour link) {
  // Missing items give an empty list and so no rows. The row builder captures this pointer, which
  // keeps the items alive after list has returned.
  auto items = std::make_shared<const std::vector<ListItem>>(block.items.value_or(std::vector<ListItem>{}));
  const bool ordered = block.ordered.value_or(false);
  return vstack(HAlign::leading, 7, Children(items->size(), [=](std::size_t i) {
                  const ListItem& item = (*items)[i];
                  const bool ticked = item.checked.value_or(false);
                  View words = linkedText(
                      item.text, styled(size, Weight::regular, ticked ? Style::secondary() : Style::primary()), link);
                  return hstack(VAlign::firstTextBaseline, 9, {mark(item, i, ordered, size, tint), words});
                }));
}

View block(const Block& b, double size, Colour tint, Colour link) {
  // The conditional yields a temporary string in both cases, and binding it to a const reference
  // keeps it alive to the end of the function. A block without text is shown as an empty string.
  const std::string& words = b.text ? *b.text : std::string();
  switch (b.kind) {
    case Block::Kind::text: {
      TextStyle style = styled(size, Weight::regular);
      style.lineSpacing = size * 0.34;
      return linkedText(words, style, link);
    }
    case Block::Kind::heading:
      return padding(text(words, styled(size + 3, Weight::semibold)), EdgeInsets{4, 0, 0, 0});
    case Block::Kind::list:
      return list(b, size, tint, link);
    case Block::Kind::note:
      return noteText(words);
  }
  // Reached only when kind holds none of the values above.
  return nullptr;
}

}  // namespace

View noteText(const std::string& words) { return text(words, styled(12, Weight::regular, Style::secondary())); }

View blocks(const std::vector<PreviewContent::Block>& content, double size, Colour tint) {
  const Colour link = colourOf(accentColour());
  // Blocks are made as the layout reaches them, from a copy the view keeps.
  auto kept = std::make_shared<const std::vector<Block>>(content);
  Children views(kept->size(), [=](std::size_t i) { return block((*kept)[i], size, tint, link); });
  return frame(vstack(HAlign::leading, 12, std::move(views)),
               FlexibleFrame{.maxWidth = std::numeric_limits<double>::infinity(), .alignment = Alignment::leading()});
}

}  // namespace sorvenix::preview
