// Actions, commands and launched programs through a real host: which actions
// apply, run ids, the end of a run whoever ends it, confirmations, the paths
// a running action grants, refusals for switched-off plug-ins, and a stop
// that takes the plug-in's programs and runs with it.
#include <filesystem>
#include <future>
#include <set>
#include <thread>
#include <variant>

#include <boost/json/parse.hpp>

#include "HostFixtures.hpp"
#include "LaunchFixtures.hpp"
#include "Platform/Paths/PathNames.hpp"

namespace sorvenix::host::testing {
namespace {

using namespace std::chrono_literals;
using Ends = Recorded<std::optional<kit::RPCError>>;

// What test-plugin's actions, commands and programs need declared. No
// modifier: several plug-ins of one host declare these, and a modifier is
// one plug-in's alone.
const std::string declarations =
    R"(,"actions":[{"id":"quick","title":"Quick","files":"none"},)"
    R"({"id":"hold","title":"Hold","folders":true},{"id":"ask","title":"Ask","files":"none"},)"
    R"({"id":"die","title":"Die","files":"none"},{"id":"launch","title":"Launch","files":"none","input":true}],)"
    R"("commands":[{"id":"say","title":"Say"},{"id":"quiet","title":"Quiet"}],)"
    R"("access":{"read":[],"launch":[{"id":"cat","title":"Cat","command":"/bin/cat"}]})";

// One run's callbacks, recorded. Shared with the host, which may call them
// after the test has ended.
struct RunRecord {
  std::shared_ptr<Recorded<kit::PanelUpdate>> updates = std::make_shared<Recorded<kit::PanelUpdate>>();
  std::shared_ptr<Ends> ends = std::make_shared<Ends>();
  // How the user answers a confirmation; none: dismissed.
  std::optional<std::string> answer;

  // The callbacks capture copies of the shared pointers and of the answer, never the record
  // itself, so a late call still finds live recorders. The answer is copied when ui() is called,
  // so a test has to set it before that.
  ActionUI ui() const {
    return ActionUI{
        .update = [updates = updates](const kit::PanelUpdate& update) { updates->add(update); },
        .confirm = [answer = answer](const kit::ConfirmParams&,
                                     std::function<void(const std::optional<std::string>&)> reply) { reply(answer); },
        .finished = [ends = ends](const std::optional<kit::RPCError>& error) { ends->add(error); },
    };
  }
  // Waits for the run's end; its error, or nullopt for success.
  std::optional<kit::RPCError> end() const {
    // EXPECT lets the test go on after a timeout, so the list can still be empty below. The
    // made-up error then stands in for the end, because nullopt would read as a successful run.
    EXPECT_TRUE(ends->waitForCount(1));
    const auto all = ends->values();
    return all.empty() ? std::optional<kit::RPCError>(kit::RPCError(0, "no end")) : all.front();
  }
  // Waits for the first update and returns it.
  kit::PanelUpdate firstUpdate() const {
    // As in end(), a timeout fails the test but does not leave the function. A default update is
    // returned then, since front() on an empty list is undefined.
    EXPECT_TRUE(updates->waitForCount(1));
    const auto all = updates->values();
    return all.empty() ? kit::PanelUpdate{} : all.front();
  }
};

// Goes through the kit's decoder instead of filling the struct by hand, so that fields left out of
// the JSON get the state a decoded manifest would give them.
PluginManifest::Action parsedAction(const std::string& json) {
  return kit::decode<PluginManifest::Action>(kit::Params(boost::json::parse(json)));
}

class HostActionsTest : public HostTest {
 protected:
  // Pairs the installed plug-in with its declaration by value. The result is a snapshot that a
  // test can keep and run after the plug-in's state has changed.
  AvailableAction available(const std::string& id, const std::string& action) {
    const InstalledPlugin plugin = installed(id);
    for (const auto& declared : plugin.manifest.actions.value_or(std::vector<PluginManifest::Action>())) {
      if (declared.id == action) return AvailableAction{plugin, declared};
    }
    // The host's log is put into the failure message so that the cause can be seen there.
    // ADD_FAILURE does not end the test, so the caller gets an action with a default declaration.
    std::string lines;
    for (const std::string& line : log_.lines()) lines += "\n  " + line;
    ADD_FAILURE() << id << " declares no action " << action << "; the host logged:" << lines;
    return AvailableAction{plugin, {}};
  }
};

TEST(ActionApplies, SelectionsAgainstDeclarations) {
  const Selection none;
  const Selection pdf{{"/a/b.pdf", false}};
  const Selection upperPdf{{"/a/B.PDF", false}};
  const Selection bare{{"/a/README", false}};
  const Selection hidden{{"/a/.profile", false}};
  // The folder's name ends in .pdf on purpose: if folders were matched by their names like files,
  // the cases that refuse it or accept it under other kinds would come out differently.
  const Selection folder{{"/a/docs.pdf", true}};
  const Selection folderAndPdf{{"/a/docs", true}, {"/a/b.pdf", false}};
  const Selection twoPdfs{{"/a/b.pdf", false}, {"/a/c.pdf", false}};
  struct Case {
    std::string fields;  // the declaration's fields besides id and title
    Selection selection;
    bool applies;
  };
  // With "none" the action applies whatever is selected, even against its kinds. Otherwise
  // something must be selected, and "one" refuses two files. Kinds ignore case; the empty kind
  // stands for a file without an extension, which includes .profile, and an empty list matches no
  // file. Folders need "folders":true and then skip the kinds, but files beside them are still
  // checked: docs with b.pdf passes for pdf and fails for txt.
  const std::vector<Case> cases = {
      {R"("files":"none")", none, true},
      {R"("files":"none","kinds":["txt"])", folderAndPdf, true},
      {"", none, false},
      {"", twoPdfs, true},
      {R"("files":"many")", none, false},
      {R"("files":"one")", pdf, true},
      {R"("files":"one")", twoPdfs, false},
      {R"("kinds":["PDF"])", pdf, true},
      {R"("kinds":["PDF"])", upperPdf, true},
      {R"("kinds":["pdf"])", bare, false},
      {R"("kinds":[""])", bare, true},
      {R"("kinds":["profile"])", hidden, false},
      {R"("kinds":[""])", hidden, true},
      {R"("kinds":[])", pdf, false},
      {"", folder, false},
      {R"("folders":false)", folder, false},
      {R"("folders":true,"kinds":["txt"])", folder, true},
      {R"("kinds":["pdf"])", folderAndPdf, false},
      {R"("folders":true,"kinds":["pdf"])", folderAndPdf, true},
      {R"("folders":true,"kinds":["txt"])", folderAndPdf, false},
  };
  for (const Case& c : cases) {
    // Built for the failure message alone; a trailing slash marks a folder.
    std::string entries;
    for (const auto& entry : c.selection) entries += entry.path + (entry.isDir ? "/ " : " ");
    // The comma is added only when there are fields, to keep the JSON valid: "files":"one" gives
    // {"id":"a","title":"A","files":"one"}, and no fields give {"id":"a","title":"A"}.
    const std::string declared = R"({"id":"a","title":"A")" + (c.fields.empty() ? "" : "," + c.fields) + "}";
    EXPECT_EQ(PluginHost::applies(parsedAction(declared), c.selection), c.applies) << declared << " on " << entries;
  }
}

TEST_F(HostActionsTest, EnabledPluginsOfferActionsAndModifiersInInstalledOrder) {
  // A modifier is one plug-in's alone (the host skips a second that claims
  // it), so only a declares one.
  const std::string open = R"({"id":"open","title":"Open","kinds":["txt"])";
  bundle("a.sorvenixplugin", pluginJSON("com.example.a", R"(,"actions":[)" + open + R"(,"modifier":"go"}])"));
  bundle("b.sorvenixplugin", pluginJSON("com.example.b", R"(,"actions":[)" + open + "}]"));
  // This action names no kinds, so it would match both files looked up below. That it is not found
  // there, nor under its modifier, is therefore due to the switch-off alone.
  bundle("c.sorvenixplugin", pluginJSON("com.example.c", R"(,"actions":[{"id":"x","title":"X","modifier":"off"}])"));
  const auto host = create();
  host->setEnabled("com.example.c", false);

  const auto found = host->actions({{"/n/notes.txt", false}});
  ASSERT_EQ(found.size(), 2u);
  EXPECT_EQ(found[0].plugin.id(), "com.example.a");
  EXPECT_EQ(found[1].plugin.id(), "com.example.b");
  EXPECT_TRUE(host->actions({{"/n/notes.md", false}}).empty());

  ASSERT_TRUE(host->action("go"));
  EXPECT_EQ(host->action("go")->plugin.id(), "com.example.a");
  // Modifiers are compared exactly, unlike kinds, where case does not matter.
  EXPECT_FALSE(host->action("Go"));
  EXPECT_FALSE(host->action("off"));
}

// Switching a plug-in off hides its actions from lookups; an action looked
// up before still runs.
TEST_F(HostActionsTest, RunIdsCountAcrossPluginsAndFailures) {
  runnable("com.example.t", declarations);
  bundle("broken.sorvenixplugin", pluginJSON("com.example.broken", declarations));
  runnable("com.example.off", declarations);
  const auto host = create();
  const AvailableAction lookedUp = available("com.example.off", "quick");
  host->setEnabled("com.example.off", false);
  // An empty selection suits the actions with files "none", so the switched-off plug-in would turn
  // up here if the lookup ignored the switch.
  for (const AvailableAction& listed : host->actions({})) EXPECT_NE(listed.plugin.id(), "com.example.off");

  RunRecord first, broken, off, last;
  // Each run is awaited before the next begins, which fixes the numbering: t gets 1, broken 2, off
  // 3 and t again 4. The broken run's own number is seen only as the gap between 1 and 3.
  host->runAction(available("com.example.t", "quick"), {"/x"}, std::nullopt, first.ui());
  EXPECT_EQ(first.end(), std::nullopt);
  host->runAction(available("com.example.broken", "quick"), {}, std::nullopt, broken.ui());
  EXPECT_EQ(broken.end(), kit::RPCError::closed());
  host->runAction(lookedUp, {}, std::nullopt, off.ui());
  EXPECT_EQ(off.end(), std::nullopt);
  host->runAction(available("com.example.t", "quick"), {}, std::nullopt, last.ui());
  EXPECT_EQ(last.end(), std::nullopt);

  EXPECT_EQ(first.firstUpdate().runId, 1);
  EXPECT_EQ(first.firstUpdate().append, "") << "files \"none\" sends no paths";
  EXPECT_EQ(off.firstUpdate().runId, 3);
  EXPECT_EQ(last.firstUpdate().runId, 4);
  // The switched-off plug-in had not been started before, so running the kept action is what
  // starts it, and just once.
  EXPECT_EQ(log_.count([](const std::string& l) { return l.starts_with("plugin com.example.off started"); }), 1u);
}

// A reply and the plug-in's exit race; so do runs sent to a plug-in that
// exits and the restart that follows. Every run ends exactly once.
TEST_F(HostActionsTest, EveryRunEndsOnceWhenRepliesAndExitsRace) {
  runnable("com.example.race", declarations);
  const auto host = create();
  const AvailableAction quick = available("com.example.race", "quick");
  const AvailableAction die = available("com.example.race", "die");
  constexpr int runs = 1000;

  // Shared with the callbacks, so that one arriving after a failed ASSERT has left the test still
  // has something to write to. The mutex guards every field. Ends are counted per run because a
  // total alone could hide one run ending twice while another never ends.
  struct Tally {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<int> ends = std::vector<int>(runs, 0);
    std::vector<std::optional<kit::RPCError>> errors = std::vector<std::optional<kit::RPCError>>(runs);
    int total = 0;
  };
  auto tally = std::make_shared<Tally>();
  for (int run = 0; run < runs; ++run) {
    // Runs 50, 150 and so on up to 950 exit the plug-in: ten exits among 1000 runs.
    const bool dies = run % 100 == 50;
    ActionUI ui{
        .update = nullptr, .confirm = nullptr, .finished = [tally, run](const std::optional<kit::RPCError>& error) {
          std::lock_guard guard(tally->mutex);
          ++tally->ends[run];
          tally->errors[run] = error;
          ++tally->total;
          tally->changed.notify_all();
        }};
    host->runAction(dies ? die : quick, {}, std::nullopt, ui);
    // The runs after an exit go to the next process, so that every exit
    // races with the replies of a fresh burst.
    if (dies) {
      // Waits for the exiting run alone. The quick runs sent before it, such as 51 to 149 before
      // run 150, may still be open at this point, and that is the race being tested.
      std::unique_lock lock(tally->mutex);
      ASSERT_TRUE(tally->changed.wait_for(lock, 30s, [&] { return tally->ends[run] > 0; }));
    }
  }
  {
    std::unique_lock lock(tally->mutex);
    // Uses >= because a run that ended twice would push the total past 1000; the exact count is
    // checked further down.
    ASSERT_TRUE(tally->changed.wait_for(lock, 120s, [&] { return tally->total >= runs; }));
  }
  // Stopping comes before counting, so that a second end caused by the stop itself would show up
  // in the tally.
  ASSERT_TRUE(host->stopAll(10));
  std::lock_guard guard(tally->mutex);
  EXPECT_EQ(tally->total, runs);
  for (int run = 0; run < runs; ++run) {
    ASSERT_EQ(tally->ends[run], 1) << "run " << run;
    // A quick run ends either way; one that exits only as closed.
    if (run % 100 == 50 || tally->errors[run]) {
      EXPECT_EQ(tally->errors[run], kit::RPCError::closed()) << "run " << run;
    }
  }
}

TEST_F(HostActionsTest, RunningActionGrantsTheTargetsOfItsPaths) {
  runnable("com.example.g", declarations);
  const auto host = create();
  const std::string target = folder_.write("real/report.txt", "text");
  // One path reaches its target through a symlink, the other through "..", so a grant that merely
  // copied the given paths would not match the resolved ones expected below.
  const std::string link = folder_ / "link.txt";
  std::filesystem::create_symlink(target, link);
  const std::string folder = folder_.folder("real");
  EXPECT_TRUE(host->granted("com.example.g").empty());

  RunRecord holding;
  const auto handle =
      host->runAction(available("com.example.g", "hold"), {link, folder + "/../real"}, std::nullopt, holding.ui());
  // Waiting for this update also makes sure that the action is running before its grants are read.
  EXPECT_EQ(holding.firstUpdate().status, "holding " + link + "," + folder + "/../real") << "paths go as given";
  const std::vector<std::string> granted = host->granted("com.example.g");
  // Compared as sets because the order of grants is not part of the rule. The expected paths are
  // resolved too, since the test folder may itself lie behind a link.
  EXPECT_EQ(std::set<std::string>(granted.begin(), granted.end()),
            (std::set<std::string>{*platform::paths::realPath(target), *platform::paths::realPath(folder)}));
  EXPECT_EQ(host->sharedItems.granted("com.example.g"), granted);
  EXPECT_TRUE(host->granted("com.example.other").empty());

  // end() returns as soon as the end is reported, and the grants are then read without further
  // waiting. The host therefore has to withdraw them before it calls finished.
  handle->cancel();
  EXPECT_EQ(holding.end(), kit::RPCError::cancelled());
  EXPECT_TRUE(host->granted("com.example.g").empty());
}

TEST_F(HostActionsTest, OnlyAnOfferedOptionReachesThePlugin) {
  runnable("com.example.c", declarations);
  const auto host = create();
  // Here "yes" is an offered option, while "maybe" is not and "YES" differs in case. The plug-in
  // sees both of these just as it sees a dismissed confirmation.
  const std::vector<std::pair<std::optional<std::string>, std::string>> cases = {
      {"yes", "chose yes"}, {"maybe", "chose nothing"}, {"YES", "chose nothing"}, {std::nullopt, "chose nothing"}};
  for (const auto& [answer, shown] : cases) {
    RunRecord run;
    // Must come before ui(), which copies the answer.
    run.answer = answer;
    host->runAction(available("com.example.c", "ask"), {}, std::nullopt, run.ui());
    EXPECT_EQ(run.end(), std::nullopt);
    EXPECT_EQ(run.firstUpdate().append, shown) << answer.value_or("dismissed");
  }
}

TEST_F(HostActionsTest, CommandsOfSwitchedOffOrUndeclaredFailWithoutStarting) {
  runnable("com.example.cmd", declarations);
  const auto host = create();
  struct Case {
    std::string command;
    std::string id;
    // The table wraps its texts in std::string or std::optional explicitly, because a bare literal
    // could convert to either alternative.
    std::variant<std::optional<std::string>, std::string> outcome;  // the message, or the error's message
  };
  // "Say" is the command's title, not its id, so the second case shows that a title is no
  // substitute for the id.
  const std::vector<Case> refused = {
      {"say", "com.example.none", std::string("invalid params: no enabled plugin com.example.none")},
      {"Say", "com.example.cmd", std::string("invalid params: com.example.cmd has no command Say")},
  };
  for (const Case& c : refused) {
    std::optional<PluginHost::CommandOutcome> outcome;
    // The callback writes to a local variable and nothing waits for it, so the refusal has to
    // arrive before runCommand returns.
    host->runCommand(c.command, c.id, [&](const PluginHost::CommandOutcome& got) { outcome = got; });
    ASSERT_TRUE(outcome) << "answered at once";
    ASSERT_TRUE(std::holds_alternative<kit::RPCError>(*outcome));
    EXPECT_EQ(std::get<kit::RPCError>(*outcome).message(), std::get<std::string>(c.outcome));
  }
  EXPECT_FALSE(host->isRunning("com.example.cmd"));

  const std::vector<Case> answered = {
      {"say", "com.example.cmd", std::optional<std::string>("said")},
      {"quiet", "com.example.cmd", std::optional<std::string>()},
  };
  for (const Case& c : answered) {
    // Unlike a refusal, this answer comes from the plug-in's process and may arrive later, so the
    // test blocks on a future. A command without a message still succeeds, with nullopt.
    std::promise<PluginHost::CommandOutcome> promise;
    host->runCommand(c.command, c.id, [&](const PluginHost::CommandOutcome& got) { promise.set_value(got); });
    const PluginHost::CommandOutcome outcome = promise.get_future().get();
    ASSERT_TRUE(std::holds_alternative<std::optional<std::string>>(outcome)) << c.command;
    EXPECT_EQ(std::get<std::optional<std::string>>(outcome), std::get<std::optional<std::string>>(c.outcome));
  }

  host->setEnabled("com.example.cmd", false);
  std::optional<PluginHost::CommandOutcome> off;
  host->runCommand("say", "com.example.cmd", [&](const PluginHost::CommandOutcome& got) { off = got; });
  ASSERT_TRUE(off && std::holds_alternative<kit::RPCError>(*off));
  EXPECT_EQ(std::get<kit::RPCError>(*off).message(), "invalid params: no enabled plugin com.example.cmd");
  // Showing a panel must not start a switched-off plug-in either. The single start counted below
  // is the one that served both answered commands.
  host->showingPanel("com.example.cmd");
  EXPECT_FALSE(host->isRunning("com.example.cmd"));
  EXPECT_EQ(log_.count([](const std::string& line) { return line.starts_with("plugin com.example.cmd started ("); }),
            1u);
}

TEST_F(HostActionsTest, StopEndsTheProgramsAndTheRunOfThePlugin) {
  runnable("com.example.s", declarations);
  const auto host = create();
  auto ended = std::make_shared<Recorded<std::int64_t>>();
  // Set before the launch so that no program's end can be missed.
  host->launchEnded = [ended](std::int64_t handle) { ended->add(handle); };

  RunRecord run;
  host->runAction(available("com.example.s", "launch"), {}, std::string("2"), run.ui());
  // The input "2" asks for two programs, and the update lists their handles, 1 and 2.
  EXPECT_EQ(run.firstUpdate().append, "launched 1 2");
  ASSERT_EQ(host->launchables("com.example.s").size(), 1u);
  EXPECT_EQ(host->launchables("com.example.s")[0].path, "/bin/cat");

  host->stop("com.example.s");
  // A run cut off by a stop ends as closed, whereas one ended through its handle ends as
  // cancelled.
  EXPECT_EQ(run.end(), kit::RPCError::closed());
  ASSERT_TRUE(ended->waitForCount(2));
  const auto handles = ended->values();
  // The programs may end in either order, so the handles are compared as a set.
  EXPECT_EQ(std::set<std::int64_t>(handles.begin(), handles.end()), (std::set<std::int64_t>{1, 2}));
  EXPECT_TRUE(host->granted("com.example.s").empty());
  EXPECT_TRUE(log_.waitFor([](const std::string& line) { return line.starts_with("plugin com.example.s exited"); }));
  // Checked after the exit has been logged, so that a second end reported for the exit itself
  // would be counted.
  EXPECT_EQ(run.ends->values().size(), 1u);
}

TEST_F(HostActionsTest, IdleStopWaitsForTheRunningAction) {
  runnable("com.example.idle", declarations);
  const auto host = create();
  // Short enough for the idle check to fall well within the sleep below.
  host->idleTimeout = 0.05;

  RunRecord holding;
  const auto handle = host->runAction(available("com.example.idle", "hold"), {"/"}, std::nullopt, holding.ui());
  // The result is not needed; the wait makes sure that the action is under way before the idle
  // stop is scheduled.
  holding.firstUpdate();
  host->scheduleIdleStop(installed("com.example.idle"));
  // Nothing can be awaited for a stop that must not come: give the check
  // ample time to have run.
  std::this_thread::sleep_for(500ms);
  EXPECT_TRUE(host->isRunning("com.example.idle"));
  EXPECT_TRUE(holding.ends->values().empty());

  handle->cancel();
  EXPECT_EQ(holding.end(), kit::RPCError::cancelled());
  // The idle stop was scheduled once, while the action was running, and is not asked for again.
  // The host has to come back to it by itself after the run ends.
  EXPECT_TRUE(eventually([&] { return !host->isRunning("com.example.idle"); })) << "idle once the run is over";
}

}  // namespace
}  // namespace sorvenix::host::testing
