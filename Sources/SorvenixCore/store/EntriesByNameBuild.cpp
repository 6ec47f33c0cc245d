#include "SorvenixCore/store/EntriesByNameBuild.hpp"

#include <utility>

#include "Platform/Dispatch/GlobalQueue.hpp"

namespace sorvenix::core {

bool EntriesByNameBuild::running() const {
  std::lock_guard guard(mutex_);
  return job_ != nullptr;
}

bool EntriesByNameBuild::finished() const {
  std::shared_ptr<Job> job;
  {
    std::lock_guard guard(mutex_);
    job = job_;
  }
  if (!job) return false;
  std::lock_guard lock(job->mutex);
  return job->table.has_value();
}

void EntriesByNameBuild::startUnlessRunning(const Buffer<std::uint32_t>& nameIds, std::int64_t entries,
                                            std::int64_t names, std::int64_t layoutVersion) {
  std::lock_guard guard(mutex_);
  if (job_) return;
  job_ = std::make_shared<Job>();
  platform::globalQueue(platform::QoS::utility)
      // The copy keeps the storage mapped; the elements are read through a
      // span taken here, since the index may append to that storage (and
      // change its count) while the build runs.
      .async([job = job_, keep = nameIds, ids = nameIds.span().first(static_cast<std::size_t>(entries)), names,
              layoutVersion] {
        EntriesByName table;
        table.build(ids, names, layoutVersion);
        std::lock_guard lock(job->mutex);
        job->table = std::move(table);
        job->finished.notify_all();
      });
}

std::optional<EntriesByName> EntriesByNameBuild::take(bool waitForIt) {
  std::lock_guard guard(mutex_);
  if (!job_) return std::nullopt;
  std::unique_lock lock(job_->mutex);
  if (waitForIt) job_->finished.wait(lock, [&] { return job_->table.has_value(); });
  if (!job_->table) return std::nullopt;
  std::optional<EntriesByName> table = std::move(job_->table);
  lock.unlock();
  job_.reset();
  return table;
}

}  // namespace sorvenix::core
