#include "Notes/NotesPlugin/ReadTimer.hpp"

#include "plugin-kit/tasks/Task.hpp"

namespace sorvenix::notes {
namespace {

class SystemTimer final : public ReadTimer {
 public:
  Moment now() override { return std::chrono::steady_clock::now(); }

  void after(std::chrono::duration<double> delay, std::function<void()> work) override {
    kit::startTask([delay, work = std::move(work)] {
      try {
        kit::sleep(delay);
      } catch (const kit::CancellationError&) {
        // A cut sleep still ends in the read it was waiting for.
      }
      work();
    });
  }
};

}  // namespace

std::shared_ptr<ReadTimer> ReadTimer::system() { return std::make_shared<SystemTimer>(); }

}  // namespace sorvenix::notes
