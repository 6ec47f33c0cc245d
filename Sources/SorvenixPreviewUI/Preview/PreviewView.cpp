/*
 * Chooses the card and backdrop for a content and works out the size its preview asks for.
 * chooseCard decides for both the view and the backdrop, so the two agree. previewView gives the
 * card two frames, one for measuring and one for display; preferredSize measures through the first
 * and has preferredHeight round and limit the result.
 */
#include "SorvenixPreviewUI/Preview/PreviewView.hpp"

#include "SorvenixPreviewUI/Cards/CardFrame.hpp"
#include "SorvenixPreviewUI/Cards/CardViews.hpp"
#include "SorvenixPreviewUI/Layout/Frames.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace sorvenix::preview {

namespace {

constexpr double kInfinity = std::numeric_limits<double>::infinity();
constexpr Rgb3 kNoteTint{1.0f, 0.8f, 0.16f};
constexpr double kShortest = 260, kTallest = 780;

// Each part of the look dereferenced here was found present by chooseCard; a change to its tests
// must keep that true.
View chosenCard(const PreviewContent& content, std::optional<double> now) {
  const auto& look = content.look;
  switch (chooseCard(content)) {
    case CardKind::weather:
      return weatherView(content, *look->weather);
    case CardKind::event:
      return eventView(content, *look->event, now);
    case CardKind::note:
      return noteView(content, *look->note, kNoteTint);
    case CardKind::generic:
      break;
  }
  return genericView(content);
}

}  // namespace

CardKind chooseCard(const PreviewContent& content) {
  if (!content.look) return CardKind::generic;
  const auto& look = *content.look;
  if (look.weather) return CardKind::weather;
  if (look.event) return CardKind::event;
  if (look.note) return CardKind::note;
  return CardKind::generic;
}

BackdropScene::Kind backdropKind(const PreviewContent& content) {
  switch (chooseCard(content)) {
    case CardKind::weather:
      return BackdropScene::Kind::sky;
    case CardKind::note:
      return BackdropScene::Kind::paper;
    case CardKind::event:
    case CardKind::generic:
      break;
  }
  return BackdropScene::Kind::silk;
}

View previewView(const PreviewContent& content, std::optional<double> now) {
  View card = chosenCard(content, now);
  // The first frame, used while measuring, leaves the height to the card; the second would stretch
  // to the 4000 that preferredSize offers.
  return measuringSwitch(frame(card, FlexibleFrame{.maxWidth = kInfinity}),
                         frame(card, FlexibleFrame{.maxWidth = kInfinity, .maxHeight = kInfinity}));
}

double preferredHeight(double measured) {
  // std::clamp would hand nan back, since it compares false with both limits. Other heights go on:
  // 612.2 becomes 613, 100 becomes 260 and 900 becomes 780.
  if (std::isnan(measured)) return kShortest;
  return std::clamp(std::ceil(measured), kShortest, kTallest);
}

Size preferredSize(const PreviewContent& content, const Environment& env) {
  if (content.look && content.look->event) return {540, 660};
  double width = 540;
  if (content.look && content.look->weather) {
    width = 480;
  } else if (content.look && content.look->note) {
    width = 580;
  }
  // No instant is passed on: contents with an event look have already returned, so no card
  // measured here counts from one.
  const View measured = measuring(frame(previewView(content), width, std::nullopt), true);
  LayoutContext context;
  // Nothing below the tallest preview can show: what lies there need not
  // be laid out to know that the height is the tallest.
  Environment shown = env;
  shown.visible = {width, kTallest};
  const Size s = context.size(measured, {width, 4000.0}, shown);
  return {width, preferredHeight(s.height)};
}

}  // namespace sorvenix::preview
