/*
 * Maps request ids to cancel actions under one mutex, with rising tickets telling apart entries
 * filed under the same id.
 */
#include "plugin-kit/tasks/TaskTable.hpp"

namespace sorvenix::kit {

std::uint64_t TaskTable::file(std::int64_t id, std::function<void()> cancelAction) {
  std::lock_guard guard(lock_);
  const std::uint64_t ticket = nextTicket_++;
  tasks_.insert_or_assign(id, Entry{ticket, std::move(cancelAction)});
  return ticket;
}

void TaskTable::cancel(std::int64_t id) {
  std::function<void()> action;
  {
    std::lock_guard guard(lock_);
    const auto found = tasks_.find(id);
    if (found == tasks_.end()) return;
    // Copied so that the action runs unlocked: it may then call back into the table, and a
    // concurrent remove() cannot destroy it mid-call.
    action = found->second.cancel;
  }
  action();
}

void TaskTable::remove(std::int64_t id, std::uint64_t ticket) {
  std::lock_guard guard(lock_);
  const auto found = tasks_.find(id);
  // With id 7 filed twice under tickets 1 and 2, remove(7, 1) finds ticket 2 and does nothing.
  if (found != tasks_.end() && found->second.ticket == ticket) tasks_.erase(found);
}

}  // namespace sorvenix::kit
