// The children of a stack or a flow: given all at once, or made one by one
// as the layout reaches them, so that a list of a hundred thousand rows
// builds only the rows it lays out. A child once made is kept for the life
// of its container: a view keeps its identity (layout caches, scroll
// positions and hover state are keyed by it) from one pass to the next.
//
// Threads: every member may be called from several threads at once.
#pragma once

#include "SorvenixPreviewUI/Layout/View.hpp"

#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>

namespace sorvenix::preview {

class Children {
 public:
  // The given views, without the nullptr entries.
  explicit Children(Views views);

  // count children, child i made by make(i) when first asked for. A child
  // made as nullptr stands as an empty view: nothing to draw and no size,
  // though a stack still puts its spacing beside it.
  Children(std::size_t count, std::function<View(std::size_t)> make);

  Children(Children&&) = default;

  std::size_t size() const { return count_; }
  bool empty() const { return count_ == 0; }

  // Child i. Requires: i < size().
  View operator[](std::size_t i) const;

 private:
  struct Made {
    std::mutex lock;
    std::vector<View> views;  // guarded by lock; nullptr until made
  };

  std::size_t count_ = 0;
  Views views_;
  std::function<View(std::size_t)> make_;
  std::unique_ptr<Made> made_;
};

}  // namespace sorvenix::preview
