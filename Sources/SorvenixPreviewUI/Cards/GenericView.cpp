/*
 * Builds the card for content in general: a header with an optional symbol tile, then the field
 * rows and the blocks where there are any. One tint, taken from the look, colours the backdrop,
 * the symbols and the blocks, while links in the subtitle use the accent colour.
 */
#include "SorvenixPreviewUI/Cards/Blocks.hpp"
#include "SorvenixPreviewUI/Cards/CardFrame.hpp"
#include "SorvenixPreviewUI/Cards/CardViews.hpp"
#include "SorvenixPreviewUI/Cards/Fields.hpp"
#include "SorvenixPreviewUI/Cards/LinkedText.hpp"
#include "SorvenixPreviewUI/Cards/Silk.hpp"
#include "SorvenixPreviewUI/Cards/Symbols.hpp"
#include "SorvenixPreviewUI/Layout/Frames.hpp"
#include "SorvenixPreviewUI/Layout/Modifiers.hpp"
#include "SorvenixPreviewUI/Layout/Stacks.hpp"
#include "SorvenixPreviewUI/Layout/TextLayout.hpp"

namespace sorvenix::preview {

namespace {

// The look's symbol on a tilting glass tile; an empty or unknown name
// leaves the tile empty.
View symbolTile(const std::string& name, Colour colour) {
  View glyph = frame(symbol(name, {30, Weight::medium}, Style::of(colour)), 72.0, 72.0);
  glyph = shadow(card(glyph, 20), Colour::black(0.2), 12, 0, 6);
  return frame(tilt(glyph, 9), 72.0, 72.0);
}

// The tile is made whenever the look has a symbol name, even an empty one; without a look or a
// symbol there is no tile. The subtitle goes through `linkedText`, so web links in it can be
// clicked, while the title stays plain text.
View header(const PreviewContent& content, Colour colour) {
  View tile;
  if (content.look && content.look->symbol) tile = symbolTile(*content.look->symbol, colour);
  TextStyle title;
  title.font = {25, Weight::bold};
  title.lineLimit = 4;
  title.minimumScaleFactor = 0.8;
  View subtitle;
  if (content.subtitle && !content.subtitle->empty()) {
    TextStyle style;
    style.font = {14, Weight::medium};
    style.colour = Style::secondary();
    subtitle = linkedText(*content.subtitle, style, colourOf(accentColour()));
  }
  return hstack(VAlign::center, 18,
                {tile, vstack(HAlign::leading, 6, {text(content.title, title), subtitle}), spacer(0)});
}

}  // namespace

View genericView(const PreviewContent& content) {
  const Rgb3 tint = itemColour(content);
  const Colour colour = colourOf(tint);
  return page(silkScene(tint), false, true, [&] {
    View fieldRows = content.fields.empty() ? nullptr : fields(content.fields, colour, 4);
    View body = content.blocks.empty() ? nullptr : card(padding(blocks(content.blocks, 14.5, colour), 18), 22);
    return padding(vstack(HAlign::leading, 20, {header(content, colour), fieldRows, body}), 28);
  });
}

// Content without a look and a look without a tint both reach `itemTint` as an absent value, so
// they end up with the same colour.
Rgb3 itemColour(const PreviewContent& content) { return itemTint(content.look ? content.look->tint : std::nullopt); }

}  // namespace sorvenix::preview
