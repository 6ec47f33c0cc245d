/*
 * Hands out child views either from a ready list or by making each on first request and keeping it
 * for later ones.
 */
#include "SorvenixPreviewUI/Layout/Children.hpp"

#include <algorithm>

namespace sorvenix::preview {

namespace {

class Empty final : public Node {
 public:
  Size sizeThatFits(const Proposal&, LayoutContext&, const Environment&) const override { return {}; }
  void draw(Canvas&, const Rect&, const Environment&) const override {}
};

}  // namespace

Children::Children(Views views) : views_(std::move(views)) {
  std::erase(views_, nullptr);
  count_ = views_.size();
}

Children::Children(std::size_t count, std::function<View(std::size_t)> make)
    : count_(count), make_(std::move(make)), made_(std::make_unique<Made>()) {}

View Children::operator[](std::size_t i) const {
  if (!made_) return views_[i];
  std::lock_guard guard(made_->lock);
  if (made_->views.size() <= i) made_->views.resize(i + 1);
  View& view = made_->views[i];
  if (!view) {
    // Runs with the lock held, so make_ must not ask this container for a child; a second thread
    // wanting the same child waits and gets this one.
    view = make_(i);
    if (!view) view = std::make_shared<Empty>();
  }
  return view;
}

}  // namespace sorvenix::preview
