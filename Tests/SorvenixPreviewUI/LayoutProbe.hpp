// Test views for the layout core: a block with a chosen ideal size and
// flexibility that records where it was drawn, and the texts a view draws.
#pragma once

#include "SorvenixPreviewUI/Layout/View.hpp"

#include <algorithm>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace sorvenix::preview::testing {

struct Placed {
  std::vector<Rect> frames;
};

// Ideal (w, h); along each axis it accepts proposals within [min, max].
class Block final : public Node {
 public:
  Block(Size ideal, Size least, Size most, std::shared_ptr<Placed> placed)
      : ideal_(ideal), least_(least), most_(most), placed_(std::move(placed)) {}

  Size sizeThatFits(const Proposal& p, LayoutContext&, const Environment&) const override {
    auto pick = [](std::optional<double> offered, double ideal, double lo, double hi) {
      return offered ? std::clamp(*offered, lo, hi) : ideal;
    };
    return {pick(p.width, ideal_.width, least_.width, most_.width),
            pick(p.height, ideal_.height, least_.height, most_.height)};
  }
  void draw(Canvas&, const Rect& frame, const Environment&) const override { placed_->frames.push_back(frame); }
  std::optional<double> firstBaseline(Size size, LayoutContext&, const Environment&) const override {
    if (baseline_) return *baseline_ * size.height;
    return std::nullopt;
  }
  std::optional<double> baseline_;  // as a fraction of the height

 private:
  Size ideal_, least_, most_;
  std::shared_ptr<Placed> placed_;
};

inline constexpr double kInf = std::numeric_limits<double>::infinity();

inline std::shared_ptr<Block> fixed(double w, double h, std::shared_ptr<Placed> placed) {
  return std::make_shared<Block>(Size{w, h}, Size{w, h}, Size{w, h}, std::move(placed));
}

inline std::shared_ptr<Block> flexible(double w, double h, double minW, double maxW, std::shared_ptr<Placed> placed) {
  return std::make_shared<Block>(Size{w, h}, Size{minW, h}, Size{maxW, h}, std::move(placed));
}

// Lays `view` out in `size` on a scratch surface and returns where each
// recorded block went, in drawing order.
std::vector<Rect> placeIn(const View& view, Size size, std::shared_ptr<Placed> placed, Environment env = {});

// The texts `view` draws when laid out in `size`, with their frames, in
// drawing order.
struct DrawnText {
  std::string text;
  Rect frame;
};
std::vector<DrawnText> textsDrawn(const View& view, Size size, Environment env = {});

}  // namespace sorvenix::preview::testing
