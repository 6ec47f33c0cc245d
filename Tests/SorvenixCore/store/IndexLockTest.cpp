#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <thread>
#include <vector>

#include "SorvenixCore/store/IndexLock.hpp"

namespace sorvenix::core {
namespace {

using namespace std::chrono_literals;

// Whether the flag is set within a few seconds: what must happen soon is
// waited for generously, so that a busy machine does not fail the test.
bool soon(const std::atomic<bool>& flag) {
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (!flag && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(1ms);
  return flag;
}

// Whether the flag is still clear a little later: what must not happen
// yet.
bool stillClear(const std::atomic<bool>& flag) {
  std::this_thread::sleep_for(100ms);
  return !flag;
}

// A thread that takes the lock in one mode, says so, and lets it go when
// told; it records its name in the crowd's order as it gets in.
struct Holder {
  std::atomic<bool> in{false};
  std::atomic<bool> release{false};
  std::thread thread;
};

// Holders of one lock; all are told to let go before any is waited for, so
// that a failed expectation does not leave one waiting for another.
class Crowd {
 public:
  explicit Crowd(IndexLock& lock) : lock_(lock) {}
  ~Crowd() {
    for (auto& holder : holders_) holder->release = true;
    for (auto& holder : holders_) holder->thread.join();
  }

  Holder& add(bool alone, std::string name) {
    holders_.push_back(std::make_unique<Holder>());
    Holder& holder = *holders_.back();
    holder.thread = std::thread([this, &holder, alone, name = std::move(name)] {
      if (alone) {
        lock_.lock();
      } else {
        lock_.lock_shared();
      }
      {
        std::lock_guard guard(mutex_);
        order_.push_back(name);
      }
      holder.in = true;
      while (!holder.release) std::this_thread::sleep_for(1ms);
      if (alone) {
        lock_.unlock();
      } else {
        lock_.unlock_shared();
      }
    });
    return holder;
  }

  std::vector<std::string> order() {
    std::lock_guard guard(mutex_);
    return order_;
  }

 private:
  IndexLock& lock_;
  std::vector<std::unique_ptr<Holder>> holders_;
  std::mutex mutex_;
  std::vector<std::string> order_;
};

TEST(IndexLock, ReadersShareItAndAWriterHasItAlone) {
  IndexLock lock;
  Crowd crowd(lock);
  Holder& first = crowd.add(false, "first");
  ASSERT_TRUE(soon(first.in));
  Holder& second = crowd.add(false, "second");
  EXPECT_TRUE(soon(second.in)) << "a reader waited for a reader";

  Holder& writer = crowd.add(true, "writer");
  EXPECT_TRUE(stillClear(writer.in));
  first.release = true;
  EXPECT_TRUE(stillClear(writer.in)) << "a writer got in beside a reader";
  second.release = true;
  ASSERT_TRUE(soon(writer.in));

  Holder& reader = crowd.add(false, "reader");
  EXPECT_TRUE(stillClear(reader.in)) << "a reader got in beside a writer";
  writer.release = true;
  EXPECT_TRUE(soon(reader.in));
}

// A writer waits for the readers in, not for those that come after it: a
// reader that arrives while a writer waits goes in after the writer.
TEST(IndexLock, AReaderThatComesWhileAWriterWaitsGoesInAfterIt) {
  IndexLock lock;
  Crowd crowd(lock);
  Holder& longReader = crowd.add(false, "long reader");
  ASSERT_TRUE(soon(longReader.in));
  Holder& writer = crowd.add(true, "writer");
  std::this_thread::sleep_for(20ms);  // the writer is waiting
  Holder& late = crowd.add(false, "late reader");
  EXPECT_TRUE(stillClear(late.in)) << "a reader went in before a waiting writer";
  longReader.release = true;
  ASSERT_TRUE(soon(writer.in));
  EXPECT_TRUE(stillClear(late.in)) << "a reader got in beside a writer";
  writer.release = true;
  ASSERT_TRUE(soon(late.in));
  EXPECT_EQ(crowd.order(), (std::vector<std::string>{"long reader", "writer", "late reader"}));
}

// Readers that queued while a writer held the lock go in before the next
// writer in line, which then waits only for them: writers that follow one
// another do not keep searches out.
TEST(IndexLock, ReadersThatQueuedDuringAHoldGoBeforeTheNextWriter) {
  IndexLock lock;
  Crowd crowd(lock);
  Holder& first = crowd.add(true, "first writer");
  ASSERT_TRUE(soon(first.in));
  Holder& reader = crowd.add(false, "reader");
  std::this_thread::sleep_for(20ms);  // the reader is waiting
  Holder& second = crowd.add(true, "second writer");
  std::this_thread::sleep_for(20ms);  // and so is the second writer
  first.release = true;
  ASSERT_TRUE(soon(reader.in)) << "a reader waited for a writer that came after it";
  EXPECT_TRUE(stillClear(second.in)) << "a writer got in beside a reader";
  reader.release = true;
  ASSERT_TRUE(soon(second.in));
  EXPECT_EQ(crowd.order(), (std::vector<std::string>{"first writer", "reader", "second writer"}));
}

// Turning a hold alone into a shared one lets the waiting readers in and
// keeps the waiting writer out.
TEST(IndexLock, SharingAHoldLetsNoWriterInBetween) {
  IndexLock lock;
  lock.lock();
  Crowd crowd(lock);
  Holder& writer = crowd.add(true, "writer");
  Holder& reader = crowd.add(false, "reader");
  EXPECT_TRUE(stillClear(reader.in));
  lock.unlockAndLockShared();
  EXPECT_TRUE(soon(reader.in));
  EXPECT_TRUE(stillClear(writer.in));
  EXPECT_TRUE(lock.isReadByCurrentThread());
  EXPECT_FALSE(lock.isHeldByCurrentThread());
  lock.unlock_shared();
  reader.release = true;
  EXPECT_TRUE(soon(writer.in));
}

// What each mode lets a thread do, as the checks and try_lock see it.
TEST(IndexLock, TheChecksTellTheModes) {
  struct Case {
    const char* mode;
    bool alone;
  };
  for (const Case& c : {Case{"alone", true}, Case{"shared", false}}) {
    SCOPED_TRACE(c.mode);
    IndexLock lock;
    EXPECT_FALSE(lock.isHeld());
    EXPECT_FALSE(lock.isReadByCurrentThread());
    if (c.alone) {
      lock.lock();
    } else {
      lock.lock_shared();
    }
    EXPECT_TRUE(lock.isHeld());
    EXPECT_EQ(lock.isHeldByCurrentThread(), c.alone);
    EXPECT_TRUE(lock.isReadByCurrentThread());
    bool otherSees = false, otherReads = true, otherGetsItAlone = true;
    std::thread([&] {
      otherSees = lock.isHeld();
      otherReads = lock.isReadByCurrentThread();
      otherGetsItAlone = lock.try_lock();
    }).join();
    EXPECT_TRUE(otherSees);
    EXPECT_FALSE(otherReads);
    EXPECT_FALSE(otherGetsItAlone);
    if (c.alone) {
      lock.unlock();
    } else {
      lock.unlock_shared();
    }
    EXPECT_FALSE(lock.isHeld());
    EXPECT_FALSE(lock.isReadByCurrentThread());
  }
}

}  // namespace
}  // namespace sorvenix::core
