// SerialTasks: runs bodies as tasks one after another, in the order they
// were enqueued; each starts only after the previous one has finished.
//
// One drain job at a time runs the queued bodies on the task pool, so no
// thread is parked per waiting body. Bodies run without cancellation and
// with empty task locals; an exception a body throws is dropped.
//
// Threads: enqueue may be called from any thread, also from a body.
#pragma once

#include <deque>
#include <functional>
#include <memory>
#include <mutex>

namespace sorvenix::kit {

class SerialTasks {
 public:
  SerialTasks() : state_(std::make_shared<State>()) {}

  // Queues body behind every body enqueued before; returns at once.
  void enqueue(std::function<void()> body);

 private:
  struct State {
    std::mutex lock;
    // Guarded by lock:
    std::deque<std::function<void()>> waiting;
    bool draining = false;
  };
  static void drain(const std::shared_ptr<State>& state);

  std::shared_ptr<State> state_;
};

}  // namespace sorvenix::kit
