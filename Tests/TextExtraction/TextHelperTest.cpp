// The text helper's client with the real sorvenix-text, whose importers are
// test importers that answer, hang or die on purpose.
#include "plugin-host/TextExtraction/TextHelper.hpp"

#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <thread>
#include <vector>

#include "Support/DocumentFixtures.hpp"
#include "Support/ProcessWatch.hpp"
#include "Support/ScopedEnv.hpp"
#include "Support/TemporaryFolder.hpp"
#include "text-helper/ExtractRequest.hpp"
#include "text-helper/ImporterBundles.hpp"

namespace fixtures = sorvenix::testing;
using fixtures::ProcessWatch;
using fixtures::TemporaryFolder;
using sorvenix::host::TextHelper;
using sorvenix::kit::RPCError;
using sorvenix::texthelper::testing::writeImporter;

namespace {

// Bytes of text asked for where the whole text is wanted.
constexpr std::int64_t wholeText = 1 << 20;

// The text, or "error <code>: <message>".
std::string helperOutcome(TextHelper& helper, const std::string& path) {
  try {
    return helper.text(path, wholeText).text;
  } catch (const RPCError& error) {
    return "error " + std::to_string(error.code()) + ": " + error.message();
  }
}

class TextHelperClient : public ::testing::Test {
 protected:
  TextHelperClient() {
    const std::string system = folder_.folder("system");
    writeImporter(system, "Echo", {"text/csv"}, "TestEchoFactory");
    writeImporter(system, "Hanging", {"text/x-tex"}, "TestHangingFactory");
    writeImporter(system, "Dying", {"text/calendar"}, "TestDyingFactory");
    env_.set("SORVENIX_IMPORTERS", system);
    env_.set("XDG_DATA_HOME", folder_.folder("data"));
  }

  std::string document(const std::string& name) const { return folder_.write(name, "some words\n"); }
  std::string echoed(const std::string& path) const { return "text/csv|" + path; }

  pid_t runningPid() {
    const std::optional<pid_t> pid = helper_.processId();
    EXPECT_TRUE(pid.has_value());
    return pid.value_or(-1);
  }

  TemporaryFolder folder_;
  fixtures::ScopedEnv env_;
  TextHelper helper_{SORVENIX_TEXT_PROGRAM};
};

TEST_F(TextHelperClient, OneProgramServesEveryRequestAndKeepsRunningAfterItsErrors) {
  EXPECT_EQ(helper_.processId(), std::nullopt) << "nothing starts before the first request";
  const std::string table = document("a.csv");
  EXPECT_EQ(helper_.text(table, wholeText).text, echoed(table));
  const pid_t first = runningPid();

  const std::string zip = folder_.write("b.zip", "PK");
  EXPECT_EQ(helperOutcome(helper_, zip), "error -32004: no text: no importer for b.zip");
  EXPECT_EQ(helperOutcome(helper_, folder_ / "gone.csv"), "error -32004: no text: no importer for gone.csv");

  std::vector<std::thread> callers;
  std::vector<std::string> answers(4);
  for (std::size_t i = 0; i < answers.size(); ++i) {
    callers.emplace_back([&, i] {
      const std::string path = document("t" + std::to_string(i) + ".csv");
      for (int round = 0; round < 5 && answers[i].empty(); ++round) {
        if (helper_.text(path, wholeText).text != echoed(path)) answers[i] = "wrong text for " + path;
      }
    });
  }
  for (std::thread& caller : callers) caller.join();
  EXPECT_EQ(answers, std::vector<std::string>(4));
  EXPECT_EQ(runningPid(), first);
}

// The text comes back cut to the size asked for, and to the helper's own
// bound when more is asked, also from an importer that gives far more.
TEST_F(TextHelperClient, TheProgramAnswersNoMoreTextThanAskedFor) {
  writeImporter(folder_ / "system", "Flooding", {"text/markdown"}, "TestFloodingFactory");
  const std::string notes = document("notes.md");
  for (const std::int64_t asked : {std::int64_t{0}, std::int64_t{1000}, std::int64_t{1} << 20, std::int64_t{1} << 40}) {
    SCOPED_TRACE(asked);
    const sorvenix::kit::HostTextResult answer = helper_.text(notes, asked);
    const std::size_t expected = std::min<std::uint64_t>(asked, sorvenix::texthelper::maxTextBytes);
    EXPECT_EQ(answer.text, std::string(expected, 'x'));
    EXPECT_TRUE(answer.truncated);
  }
}

TEST_F(TextHelperClient, ATimeOutKillsTheProgramAndTheNextRequestStartsAnother) {
  const std::string table = document("a.csv");
  ASSERT_EQ(helper_.text(table, wholeText).text, echoed(table));
  const pid_t first = runningPid();
  const ProcessWatch watch(first);

  helper_.setTimeout(std::chrono::milliseconds(500));
  EXPECT_EQ(helperOutcome(helper_, document("paper.tex")),
            "error -32004: no text: the importer took too long on paper.tex");
  EXPECT_EQ(helper_.processId(), std::nullopt);
  EXPECT_TRUE(watch.ended()) << "the program is killed";

  helper_.setTimeout(TextHelper::defaultTimeout);
  EXPECT_EQ(helper_.text(table, wholeText).text, echoed(table));
  EXPECT_NE(runningPid(), first);
}

// The client kills the program's whole group at a time-out; what the
// program kept on disk for that document (its worker's work folder) goes
// too, and so does the worker.
TEST_F(TextHelperClient, ATimedOutDocumentLeavesNothingOnDisk) {
  const std::string runtime = folder_.folder("runtime");
  env_.set("XDG_RUNTIME_DIR", runtime);
  const std::string table = document("a.csv");
  ASSERT_EQ(helper_.text(table, wholeText).text, echoed(table));
  const std::vector<pid_t> spawners = fixtures::childrenOf(runningPid());
  ASSERT_EQ(spawners.size(), 1u);
  const ProcessWatch spawner(spawners.front());

  helper_.setTimeout(std::chrono::milliseconds(500));
  EXPECT_EQ(helperOutcome(helper_, document("paper.tex")),
            "error -32004: no text: the importer took too long on paper.tex");
  // The spawner ends once it has killed the worker and removed its folder.
  EXPECT_TRUE(spawner.ended());
  EXPECT_TRUE(std::filesystem::is_empty(runtime + "/sorvenix"));
}

TEST_F(TextHelperClient, AProgramThatDiesDuringARequestIsReportedAsCrashed) {
  EXPECT_EQ(helperOutcome(helper_, document("invite.ics")),
            "error -32004: no text: the importer crashed on invite.ics");
  EXPECT_EQ(helper_.processId(), std::nullopt);
  const std::string table = document("a.csv");
  EXPECT_EQ(helper_.text(table, wholeText).text, echoed(table)) << "the next request starts a fresh program";
}

TEST_F(TextHelperClient, AProgramEndedBetweenRequestsIsReplacedWithoutAnError) {
  const std::string table = document("a.csv");
  ASSERT_EQ(helper_.text(table, wholeText).text, echoed(table));
  const pid_t first = runningPid();
  const ProcessWatch watch(first);
  ASSERT_EQ(::kill(first, SIGKILL), 0);
  ASSERT_TRUE(watch.ended());
  EXPECT_EQ(helper_.text(table, wholeText).text, echoed(table));
  EXPECT_NE(runningPid(), first);

  const pid_t second = runningPid();
  const ProcessWatch stopped(second);
  helper_.stop();
  EXPECT_EQ(helper_.processId(), std::nullopt);
  EXPECT_TRUE(stopped.ended());
  EXPECT_EQ(helper_.text(table, wholeText).text, echoed(table));
}

TEST_F(TextHelperClient, AProgramThatCannotStartFailsEachRequest) {
  const std::string table = document("a.csv");
  const std::string plain = folder_.write("bin/sorvenix-text", "#!/bin/sh\n");
  const struct {
    std::string executable;
    std::string expected;
  } cases[] = {
      {folder_ / "nowhere/sorvenix-text",
       "error -32004: no text: the text helper can't start: No such file or directory"},
      {plain, "error -32004: no text: the text helper can't start: Permission denied"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.executable);
    TextHelper helper(c.executable);
    EXPECT_EQ(helperOutcome(helper, table), c.expected);
    EXPECT_EQ(helperOutcome(helper, table), c.expected);
    EXPECT_EQ(helper.processId(), std::nullopt);
  }
}

// Through the extractor: the helper reads the document it is handed (by a
// name that leads to the file the host opened); and a document that crashes
// or stalls the helper, or costs it more than it may give, is not read again
// inside the host, whose readers would have given a text here; they stand
// in only for a helper that cannot start.
TEST_F(TextHelperClient, ADocumentThatStopsTheHelperIsNotReadInTheHost) {
  using sorvenix::host::TextExtractor;
  const std::string system = folder_ / "system";
  sorvenix::texthelper::testing::copyBuiltinImporter("HTML", system, "HTML");
  writeImporter(system, "DyingWord", {"application/vnd.openxmlformats-officedocument.wordprocessingml.document"},
                "TestDyingFactory");
  writeImporter(system, "HangingOdt", {"application/vnd.oasis.opendocument.text"}, "TestHangingFactory");
  // No reader in the host takes .xhtml: its text can only come from the helper.
  const std::string xhtml = folder_.write("a.xhtml", "<html><body><p>xhtml text</p></body></html>");
  const std::string docx = folder_ / "a.docx";
  fixtures::writeDocx(docx, {"word text"});
  const std::string odt = folder_ / "a.odt";
  fixtures::writeOdt(odt, {"odt text"});
  // An importer reached through the import tool that prints past what the
  // tool may: the helper answers with an internal error.
  writeImporter(folder_ / "data/sorvenix/Importers", "Shouting", {"application/rtf"}, "TestShoutingFactory");
  const std::string rtf = folder_.write("a.rtf", "{\\rtf1 rtf text}");
  TextHelper missing(folder_ / "nowhere/sorvenix-text");
  const TextHelper::Seconds ample = TextHelper::defaultTimeout;
  const struct {
    std::string path;
    TextHelper* helper;
    TextHelper::Seconds timeout;
    std::string expected;
  } cases[] = {
      {xhtml, &helper_, ample, "xhtml text"},
      {docx, &helper_, ample, "error -32004: no text: the importer crashed on a.docx"},
      {odt, &helper_, std::chrono::milliseconds(500), "error -32004: no text: the importer took too long on a.odt"},
      {docx, &missing, ample, "word text"},
      {rtf, &helper_, ample, "error -32603: " + std::string(SORVENIX_MDIMPORT_PROGRAM) + " printed more than "},
      {rtf, &missing, ample, "rtf text"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    c.helper->setTimeout(c.timeout);
    std::string result;
    try {
      result = TextExtractor::text(c.path, c.helper, 1 << 20).text;
    } catch (const RPCError& error) {
      result = "error " + std::to_string(error.code()) + ": " + error.message();
    }
    // A message that ends in a space goes on with a number.
    EXPECT_EQ(c.expected.ends_with(' ') ? result.substr(0, c.expected.size()) : result, c.expected);
  }
}

TEST(TextHelper, IsFoundBesideTheRunningProgramWhenItCanBeRun) {
  const TemporaryFolder folder;
  EXPECT_EQ(TextHelper::besideProgram(folder / "nowhere/host"), nullptr);
  folder.write("plain/sorvenix-text", "#!/bin/sh\n");
  EXPECT_EQ(TextHelper::besideProgram(folder / "plain/host"), nullptr) << "not executable";
  folder.folder("linked");
  folder.link("linked/sorvenix-text", SORVENIX_TEXT_PROGRAM);
  const std::unique_ptr<TextHelper> linked = TextHelper::besideProgram(folder / "linked/host");
  ASSERT_NE(linked, nullptr);
  EXPECT_EQ(linked->executable(), folder / "linked/sorvenix-text");
  EXPECT_EQ(linked->timeout(), TextHelper::defaultTimeout);
  std::filesystem::remove(folder / "linked/sorvenix-text");
  EXPECT_EQ(helperOutcome(*linked, folder.write("a.csv", "x\n")),
            "error -32004: no text: the text helper can't start: No such file or directory");

  // The tests are built beside the program.
  ASSERT_NE(TextHelper::bundled(), nullptr);
  EXPECT_EQ(TextHelper::bundled()->executable(), SORVENIX_TEXT_PROGRAM);
  EXPECT_EQ(TextHelper::bundled(), TextHelper::bundled());
  // Agents have a program of their own, never behind the plug-ins' documents.
  const TextHelper* const agents = TextHelper::bundled(TextHelper::Lane::agents);
  ASSERT_NE(agents, nullptr);
  EXPECT_NE(agents, TextHelper::bundled(TextHelper::Lane::plugins));
  EXPECT_EQ(agents->executable(), SORVENIX_TEXT_PROGRAM);
}

}  // namespace
