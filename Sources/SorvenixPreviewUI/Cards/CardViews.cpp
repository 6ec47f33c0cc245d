/*
 * Composes the generic, weather, event and note cards from the preview content. Each builder sets
 * up a backdrop scene and passes page a lambda that lays out the title and the block texts. The
 * lambdas capture by reference, which holds because page calls them before it returns. Helpers
 * answer null for parts that have nothing to show, and those nulls go into the stacks as they are.
 */
#include "SorvenixPreviewUI/Cards/CardViews.hpp"

#include "SorvenixPreviewUI/Cards/CardFrame.hpp"
#include "SorvenixPreviewUI/Layout/Frames.hpp"
#include "SorvenixPreviewUI/Layout/Modifiers.hpp"
#include "SorvenixPreviewUI/Layout/Stacks.hpp"
#include "SorvenixPreviewUI/Layout/Text.hpp"

#include <limits>

namespace sorvenix::preview {

namespace {

constexpr double kInfinity = std::numeric_limits<double>::infinity();

TextStyle styled(double size, Weight weight, Design design = Design::standard) {
  TextStyle s;
  s.font = {size, weight, design, false};
  return s;
}

// A missing look and a look without a tint both reach itemTint as an empty optional, so the
// fallback colour is decided there.
BackdropScene silk(const std::optional<PreviewContent::Look>& look) {
  BackdropScene scene;
  scene.kind = BackdropScene::Kind::silk;
  scene.b = {0, 0, 0, 0.3f};
  scene.tint = itemTint(look ? look->tint : std::nullopt);
  return scene;
}

View subtitle(const PreviewContent& content, double size) {
  // An empty subtitle counts as a missing one, so no blank line of text is made for it.
  if (!content.subtitle || content.subtitle->empty()) return nullptr;
  TextStyle s = styled(size, Weight::medium);
  s.colour = Style::secondary();
  return text(*content.subtitle, s);
}

// The blocks' texts, one under the other, in a card; nothing without text.
View blockTexts(const PreviewContent& content, double size) {
  Views rows;
  for (const auto& block : content.blocks) {
    // A block that has both text and items gives its text first, then one row per item.
    if (block.text && !block.text->empty()) rows.push_back(text(*block.text, styled(size, Weight::regular)));
    if (block.items) {
      for (const auto& item : *block.items) rows.push_back(text("• " + item.text, styled(size, Weight::regular)));
    }
  }
  // Leaves before the card is made, so content without rows doesn't show an empty surface.
  if (rows.empty()) return nullptr;
  // The order matters: the frame widens the column first, the padding then insets it by 18 points,
  // and the card lies under both.
  return card(padding(frame(vstack(HAlign::leading, 12, std::move(rows)),
                            FlexibleFrame{.maxWidth = kInfinity, .alignment = Alignment::topLeading()}),
                      18),
              22);
}

}  // namespace

View genericView(const PreviewContent& content) {
  return page(silk(content.look), false, true, [&] {
    TextStyle title = styled(25, Weight::bold);
    title.lineLimit = 4;
    // Lets the title shrink from 25 to 20 points.
    title.minimumScaleFactor = 0.8;
    View header = hstack(VAlign::center, 18,
                         {vstack(HAlign::leading, 6, {text(content.title, title), subtitle(content, 14)}), spacer(0)});
    return padding(vstack(HAlign::leading, 20, {header, blockTexts(content, 14.5)}), 28);
  });
}

View weatherView(const PreviewContent& content, const PreviewContent::Look::Weather& weather) {
  View body = page(BackdropScene::sky(weather.code, weather.isDay), true, true, [&] {
    TextStyle temperature = styled(104, Weight::thin);
    temperature.tracking = -2;
    TextStyle condition = styled(19, Weight::medium);
    condition.colour = Style::of(Colour::white(0.92));
    View hero = vstack(HAlign::center, 0,
                       {text(weather.place, styled(25, Weight::medium)),
                        padding(text(weather.temperature, temperature), EdgeInsets{-8, 20, -8, 0}),
                        text(weather.condition, condition)});
    hero = padding(frame(hero, FlexibleFrame{.maxWidth = kInfinity}), EdgeInsets{0, 0, 8, 0});
    // The shadow is applied before the captions join the rows, so only the place, temperature and
    // condition cast one.
    hero = shadow(hero, Colour::black(0.28), 10, 0, 2);
    Views rows{hero};
    for (const auto& block : content.blocks) {
      // Only block texts appear on this card; a block that has just items adds no row.
      if (!block.text) continue;
      TextStyle caption = styled(11, Weight::regular);
      caption.colour = Style::of(Colour::white(0.55));
      caption.alignment = HAlign::center;
      rows.push_back(text(*block.text, caption));
    }
    return padding(vstack(HAlign::center, 18, std::move(rows)), EdgeInsets{34, 22, 22, 22});
  });
  // The scheme wraps the whole page, so the backdrop too is drawn in its dark form whatever the
  // surrounding appearance.
  return colorScheme(foreground(body, Colour::white()), ColorScheme::dark);
}

View eventView(const PreviewContent& content, const PreviewContent::Look::Event& event) {
  return page(silk(content.look), false, false, [&] {
    TextStyle title = styled(26, Weight::bold);
    title.lineLimit = 3;
    title.minimumScaleFactor = 0.8;
    // An event that doesn't say whether it is completed counts as open.
    if (event.completed.value_or(false)) {
      title.strikethrough = true;
      title.strikethroughColour = Style::secondary();
    }
    View column = vstack(HAlign::leading, 7, {text(content.title, title), subtitle(content, 14.5)});
    // This page doesn't scroll and centres its layers, so the frame takes the full height and
    // holds the content at the top.
    return frame(padding(vstack(HAlign::leading, 20, {column, blockTexts(content, 14.5)}), 28),
                 FlexibleFrame{.maxHeight = kInfinity, .alignment = Alignment::top()});
  });
}

View noteView(const PreviewContent& content, const PreviewContent::Look::Note& note, Rgb3 tint) {
  BackdropScene scene;
  scene.kind = BackdropScene::Kind::paper;
  scene.tint = tint;
  (void)note;
  return page(scene, false, true, [&] {
    TextStyle title = styled(30, Weight::bold, Design::serif);
    title.lineLimit = 4;
    View column = vstack(HAlign::leading, 16, {text(content.title, title), blockTexts(content, 15.5)});
    // The cap includes the side padding: of 680 points, 44 on each side leave at most 592 for the
    // column. The outer frame then fills whatever width lies beyond the cap.
    View inner = frame(padding(padding(column, EdgeInsets::vertical(38)), EdgeInsets::horizontal(44)),
                       FlexibleFrame{.maxWidth = 680, .alignment = Alignment::leading()});
    return frame(inner, FlexibleFrame{.maxWidth = kInfinity});
  });
}

}  // namespace sorvenix::preview
