// The kit's tasks: cancellation seen where it is looked for, locals handed
// to child tasks, serial notification work, and tasks that wait for each
// other beyond the number of processors.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <future>
#include <stdexcept>
#include <mutex>
#include <vector>

#include "Platform/Dispatch/Semaphore.hpp"
#include "plugin-kit/tasks/SerialTasks.hpp"
#include "plugin-kit/tasks/Task.hpp"
#include "plugin-kit/tasks/TaskTable.hpp"

namespace sorvenix::kit {
namespace {

TEST(Task, CancelWakesASleepAndIsSeenByChecks) {
  auto task = startTask([] { sleep(std::chrono::hours(1)); });
  task.cancel();
  EXPECT_THROW(task.value(), CancellationError);

  platform::Semaphore started, go;
  auto checking = startTask([&] {
    started.signal();
    go.wait();
    const bool seen = isCancelled();
    checkCancellation();
    return seen;
  });
  started.wait();
  checking.cancel();
  go.signal();
  EXPECT_THROW(checking.value(), CancellationError);

  // Outside tasks nothing is ever cancelled.
  EXPECT_NO_THROW(checkCancellation());
  EXPECT_NO_THROW(sleep(std::chrono::milliseconds(1)));
}

TEST(Task, ChildTasksInheritLocalsButNotCancellation) {
  auto context = std::make_shared<TaskContext>(TaskLocals{.queryId = 17});
  std::promise<std::pair<std::optional<std::int64_t>, bool>> seen;
  tasks::run(context, [&] {
    context->cancel();
    auto child = startTask([] { return std::make_pair(currentTaskLocals().queryId, isCancelled()); });
    seen.set_value(child.value());
  });
  EXPECT_EQ(seen.get_future().get(), std::make_pair(std::optional<std::int64_t>(17), false));
  EXPECT_EQ(currentTaskLocals().queryId, std::nullopt);
}

TEST(Task, TasksWaitingForEachOtherDoNotDeadlock) {
  // More tasks than processors, each waiting until all have started.
  constexpr int count = 64;
  std::atomic<int> started{0};
  std::vector<Task<void>> all;
  for (int i = 0; i < count; ++i) {
    all.push_back(startTask([&] {
      ++started;
      while (started < count) sleep(std::chrono::milliseconds(1));
    }));
  }
  for (auto& task : all) task.value();
  EXPECT_EQ(started, count);
}

TEST(SerialTasks, RunOneAtATimeInOrder) {
  SerialTasks serial;
  std::mutex lock;
  std::vector<int> order;
  std::atomic<int> running{0}, overlaps{0};
  platform::Semaphore done;
  constexpr int count = 200;
  for (int i = 0; i < count; ++i) {
    serial.enqueue([&, i] {
      if (++running > 1) ++overlaps;
      if (i % 3 == 0) {
        --running;
        throw std::runtime_error("dropped");  // later work still runs
      }
      {
        std::lock_guard guard(lock);
        order.push_back(i);
      }
      --running;
      if (i == count - 1) done.signal();
    });
  }
  done.wait();
  EXPECT_EQ(overlaps, 0);
  ASSERT_FALSE(order.empty());
  EXPECT_TRUE(std::is_sorted(order.begin(), order.end()));
  EXPECT_EQ(order.size(), static_cast<std::size_t>(count - (count + 2) / 3));  // every third threw
}

TEST(TaskTable, CancelReachesTheFiledTaskUntilItIsRemoved) {
  TaskTable table;
  int cancelled = 0;
  const auto first = table.file(1, [&] { cancelled += 1; });
  table.cancel(1);
  table.cancel(2);  // not filed
  // A second request under the same id replaces the entry; the first one's
  // removal leaves it alone.
  const auto second = table.file(1, [&] { cancelled += 10; });
  table.remove(1, first);
  table.cancel(1);
  table.remove(1, second);
  table.cancel(1);
  EXPECT_EQ(cancelled, 11);
}

}  // namespace
}  // namespace sorvenix::kit
