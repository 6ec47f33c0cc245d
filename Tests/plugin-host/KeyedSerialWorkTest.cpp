// Work per plug-in one at a time: later items of a key wait as closures, in
// order, other keys run beside them, and a key's waiting line is bounded.
#include "plugin-host/host/KeyedSerialWork.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <future>
#include <mutex>
#include <string>
#include <vector>

#include "Platform/Dispatch/GlobalQueue.hpp"

namespace sorvenix::host {
namespace {

using namespace std::chrono_literals;

TEST(KeyedSerialWork, AKeysItemsRunOneAtATimeInOrderBesideOtherKeys) {
  KeyedSerialWork work(platform::globalQueue(platform::QoS::utility), 2);
  std::mutex mutex;
  std::vector<std::string> ran;
  const auto note = [&](const std::string& what) {
    std::lock_guard guard(mutex);
    ran.push_back(what);
  };

  std::promise<KeyedSerialWork::Done> firstDone;
  ASSERT_TRUE(work.submit("a", [&](KeyedSerialWork::Done done) {
    note("a1");
    firstDone.set_value(std::move(done));
  }));
  std::promise<void> lastRan;
  ASSERT_TRUE(work.submit("a", [&](KeyedSerialWork::Done done) {
    note("a2");
    done();
    done();  // a second call changes nothing
  }));
  ASSERT_TRUE(work.submit("a", [&](KeyedSerialWork::Done done) {
    note("a3");
    done();
    lastRan.set_value();
  }));
  EXPECT_FALSE(work.submit("a", [](KeyedSerialWork::Done done) { done(); })) << "a third item waited";

  // Another key is not held up by the running item.
  std::promise<void> otherRan;
  ASSERT_TRUE(work.submit("b", [&](KeyedSerialWork::Done done) {
    note("b1");
    done();
    otherRan.set_value();
  }));
  ASSERT_EQ(otherRan.get_future().wait_for(20s), std::future_status::ready);
  auto done = firstDone.get_future();
  ASSERT_EQ(done.wait_for(20s), std::future_status::ready);
  {
    std::lock_guard guard(mutex);
    EXPECT_EQ(std::count(ran.begin(), ran.end(), "a2"), 0) << "a2 ran before a1 was done";
  }
  done.get()();
  ASSERT_EQ(lastRan.get_future().wait_for(20s), std::future_status::ready);
  std::lock_guard guard(mutex);
  std::vector<std::string> ofA;
  for (const std::string& item : ran) {
    if (item.starts_with("a")) ofA.push_back(item);
  }
  EXPECT_EQ(ofA, (std::vector<std::string>{"a1", "a2", "a3"}));
}

}  // namespace
}  // namespace sorvenix::host
