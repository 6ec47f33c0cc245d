// The reads that file changes cause, with time moved by hand: the plug-in
// object is served over a pipe pair by the kit's session, its timer is a
// fake whose clock the test sets.
#include "Notes/NotesPlugin/NotesPlugin.hpp"

#include "NotesPlugin/NotesHome.hpp"
#include "Support/ScopedEnv.hpp"
#include "plugin-kit/ScriptedHost.hpp"

#include <gtest/gtest.h>

#include <deque>

namespace sorvenix::notes {
namespace {

using namespace std::chrono_literals;
using testing::body;
using testing::NotesHome;

class FakeTimer final : public ReadTimer {
 public:
  Moment now() override {
    std::lock_guard guard(lock_);
    return now_;
  }
  void after(std::chrono::duration<double> delay, std::function<void()> work) override {
    std::lock_guard guard(lock_);
    delays_.push_back(delay.count());
    pending_.push_back(
        {now_ + std::chrono::duration_cast<std::chrono::steady_clock::duration>(delay), std::move(work)});
  }
  void advance(std::chrono::duration<double> time) {
    std::lock_guard guard(lock_);
    now_ += std::chrono::duration_cast<std::chrono::steady_clock::duration>(time);
  }
  // Runs, on the calling thread, the work whose time has come.
  int fireDue() {
    int fired = 0;
    for (;;) {
      std::function<void()> work;
      {
        std::lock_guard guard(lock_);
        auto due = std::find_if(pending_.begin(), pending_.end(), [&](const auto& p) { return p.first <= now_; });
        if (due == pending_.end()) return fired;
        work = std::move(due->second);
        pending_.erase(due);
      }
      work();
      ++fired;
    }
  }
  // Drops the work that never came due (it holds on to the plug-in).
  void clear() {
    std::deque<std::pair<Moment, std::function<void()>>> dropped;
    std::lock_guard guard(lock_);
    dropped.swap(pending_);
  }
  std::vector<double> delays() {
    std::lock_guard guard(lock_);
    return delays_;
  }

 private:
  std::mutex lock_;
  Moment now_ = Moment(std::chrono::hours(1000));
  std::vector<double> delays_;
  std::deque<std::pair<Moment, std::function<void()>>> pending_;
};

class ReadDebounce : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const std::string& entry : home.environment()) {
      const std::size_t equals = entry.find('=');
      env.set(entry.substr(0, equals).c_str(), entry.substr(equals + 1));
    }
    home.database().addNote({.identifier = "n", .title = "t", .body = body("t")});
    plugin = std::make_shared<NotesPlugin>(home.cacheFile(), timer);
    host = std::make_unique<kit::testing::ScriptedHost>(plugin);
    host->call(1, "initialize", R"({"protocol":1,"hostVersion":"test","settings":{}})");
    EXPECT_EQ(nextLog(), "read 1 notes");  // the start-up read
  }

  void TearDown() override { timer->clear(); }

  std::string nextLog() {
    for (;;) {
      const boost::json::value message = host->nextNotification();
      if (!message.is_object()) return "";
      if (message.at("method") == "log") return std::string(message.at("params").at("message").as_string());
    }
  }

  void changed() { plugin->filesChanged({kit::FileChange{}}, host->host()); }

  NotesHome home;
  sorvenix::testing::ScopedEnv env;
  std::shared_ptr<FakeTimer> timer = std::make_shared<FakeTimer>();
  std::shared_ptr<NotesPlugin> plugin;
  std::unique_ptr<kit::testing::ScriptedHost> host;
};

TEST_F(ReadDebounce, ABurstLongAfterTheLastReadGivesOneReadTwoSecondsAfterItsFirstChange) {
  timer->advance(100s);
  changed();
  timer->advance(0.5s);
  changed();
  timer->advance(1s);
  changed();
  EXPECT_EQ(timer->delays(), std::vector<double>{2});
  EXPECT_EQ(timer->fireDue(), 0);  // 1.5 s after the first change
  timer->advance(0.5s);
  EXPECT_EQ(timer->fireDue(), 1);
  EXPECT_EQ(nextLog(), "read 1 notes");
  EXPECT_TRUE(host->quietFor(200ms));
}

TEST_F(ReadDebounce, AChangeSoonAfterAReadWaitsUntilThirtySecondsHavePassed) {
  timer->advance(10s);
  changed();
  timer->advance(5s);
  changed();  // absorbed by the pending read
  EXPECT_EQ(timer->delays(), std::vector<double>{20});
  timer->advance(14.9s);
  EXPECT_EQ(timer->fireDue(), 0);
  timer->advance(0.1s);
  EXPECT_EQ(timer->fireDue(), 1);
  EXPECT_EQ(nextLog(), "read 1 notes");
  // Once its read has begun, the next change schedules another one.
  changed();
  EXPECT_EQ(timer->delays(), (std::vector<double>{20, 30}));
}

TEST_F(ReadDebounce, ReadsDoNotOverlap) {
  // Many reads at once: each one copies, reads and discards on its own, so
  // none finds its copies removed by another.
  std::vector<kit::Task<std::optional<std::string>>> syncs;
  for (int i = 0; i < 6; ++i) {
    syncs.push_back(kit::startTask([this] { return plugin->runCommand("sync", host->host()); }));
  }
  for (auto& sync : syncs) EXPECT_EQ(sync.value(), "1 notes.");
}

}  // namespace
}  // namespace sorvenix::notes
