// sorvenix-text as its host sees it: JSON-RPC lines on its standard input
// and output, with the built-in importers it finds beside itself in the
// build tree (no environment variable points it there).
#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <sstream>
#include <thread>

#include <signal.h>
#include <unistd.h>

#include "ImporterBundles.hpp"
#include "Support/ChildProcess.hpp"
#include "Support/DocumentFixtures.hpp"
#include "Support/ProcessWatch.hpp"
#include "Support/ShellCommand.hpp"
#include "Support/TemporaryFolder.hpp"
#include "text-helper/ExtractRequest.hpp"
#include "text-helper/Importers/Importers.hpp"

namespace fixtures = sorvenix::testing;
namespace json = boost::json;
using fixtures::TemporaryFolder;

namespace {

// One running sorvenix-text; the user's importer folder is an empty one.
class TextProgram {
 public:
  // The environment is taken by value and moved on to withData, which adds to it. The tests
  // declare the folder before the program, so the program is destroyed first and its data folder
  // outlasts it.
  explicit TextProgram(const TemporaryFolder& folder, std::vector<std::string> environment = {})
      : child_(SORVENIX_TEXT_PROGRAM, {}, withData(folder, std::move(environment))) {}

  // The line feed ends the request, so the line itself must not contain one.
  void send(const std::string& line) { child_.write(line + "\n"); }

  // The answer with this id, as its JSON text; nullopt when none came.
  std::optional<std::string> answer(std::int64_t id) {
    // The search is for the exact bytes an answer starts with, so it relies on this order of
    // members and on there being no spaces. The comma at the end keeps id 1 from matching the
    // answer with id 10.
    const std::string head = "{\"jsonrpc\":\"2.0\",\"id\":" + std::to_string(id) + ",";
    if (!child_.waitForOutput(head)) return std::nullopt;
    // This finds the first answer with the id, so ids must not repeat within one program.
    const std::size_t start = child_.output.find(head);
    // An answer may arrive in pieces: its head can be there before its end, so the line feed is
    // awaited too, from the answer's start onwards.
    if (!child_.waitForOutput("\n", start)) return std::nullopt;
    return child_.output.substr(start, child_.output.find('\n', start) - start);
  }

  // The text "extract" gives for path, or "error <code>: <message>".
  std::string extract(std::int64_t id, const std::string& path) {
    // Serializing escapes quotes and backslashes in the path, which the tests that put their
    // request lines together by hand do not do.
    send(json::serialize(
        json::object{{"jsonrpc", "2.0"}, {"id", id}, {"method", "extract"}, {"params", json::object{{"path", path}}}}));
    return outcome(answer(id));
  }

  // Turns an answer into one string, so that a text, an error and a missing answer can be compared
  // with an expected string in the same way. It is static because it needs no program: tests that
  // send their own lines pass it what answer() returned.
  static std::string outcome(const std::optional<std::string>& answer) {
    if (!answer) return "no answer";
    const json::object message = json::parse(*answer).as_object();
    if (const json::value* error = message.if_contains("error")) {
      return "error " + std::to_string(error->at("code").as_int64()) + ": " +
             std::string(error->at("message").as_string());
    }
    const json::object& result = message.at("result").as_object();
    // A result holds "text" and "truncated" and nothing more; a new member of the protocol has to
    // be allowed for here.
    EXPECT_EQ(result.size(), 2u);
    // This holds for every answer that passes through here, so documents in these tests must stay
    // below the program's limit for text.
    EXPECT_EQ(result.at("truncated"), false);
    return std::string(result.at("text").as_string());
  }

  fixtures::ChildProcess& process() { return child_; }

 private:
  // Static because it runs in the constructor's initializer list, before child_ exists.
  static std::vector<std::string> withData(const TemporaryFolder& folder, std::vector<std::string> environment) {
    environment.push_back("XDG_DATA_HOME=" + folder.folder("data"));
    return environment;
  }

  fixtures::ChildProcess child_;
};

// Lines of text of about `bytes` in all, with accented words.
std::vector<std::string> lines(std::size_t bytes) {
  std::vector<std::string> out;
  // The number in each line makes it unique, so a lost, repeated or swapped line changes the text.
  // The count includes a line feed per line and stops once it reaches `bytes`, so it can go over
  // by part of a line.
  for (std::size_t total = 0, i = 0; total < bytes; ++i) {
    out.push_back("line " + std::to_string(i) + " caf\xC3\xA9 na\xC3\xAFve r\xC3\xA9sum\xC3\xA9 and some more words");
    total += out.back().size() + 1;
  }
  return out;
}

// The separator is left out as long as the result is empty, so empty parts at the front leave no
// trace: "" and "a" give "a".
std::string joined(const std::vector<std::string>& parts, const std::string& separator) {
  std::string out;
  for (const std::string& part : parts) out += (out.empty() ? "" : separator) + part;
  return out;
}

// Splits at any run of white space, so two texts that differ just in line breaks and spacing give
// the same words.
std::vector<std::string> words(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string word; in >> word;) out.push_back(word);
  return out;
}

TEST(TextProgram, AnswersWithTheWholeTextOfEachDocument) {
  const TemporaryFolder folder;
  fixtures::writeDocx(folder / "a.docx", {"Stra\xC3\x9F"
                                          "e",
                                          "zwei"});
  fixtures::writeOdt(folder / "b.odt", {"\xC3\xA9t\xC3\xA9 d\xE2\x80\x99hiver"});
  // The first cell has type "s": its value 0 is an index into the shared strings and stands for
  // "name". The second holds the number 42 itself. Cells of a row are joined by a tab, hence
  // "name\t42".
  fixtures::ZipWriter(folder / "c.xlsx")
      .add("xl/sharedStrings.xml", "<sst><si><t>name</t></si></sst>")
      .add("xl/worksheets/sheet1.xml",
           "<worksheet><sheetData><row><c t=\"s\"><v>0</v></c><c><v>42</v></c></row>"
           "</sheetData></worksheet>");
  // 4 MiB of text, far more than one read or write on a pipe carries, which has to come back whole
  // in a single answer.
  const std::vector<std::string> big = lines(4 << 20);
  const std::string cyrillic = "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82";  // Привет
  const struct {
    std::string path;
    std::string expected;
  } cases[] = {
      {folder.write("a.pdf", fixtures::pdfDocument({{"Gr\xC3\xBC\xC3\x9F"
                                                     "e aus",
                                                     "Z\xC3\xBCrich"}})),
       "Gr\xC3\xBC\xC3\x9F"
       "e aus\nZ\xC3\xBCrich"},
      {folder.write("scan.pdf", fixtures::pdfDocument({{}, {}})), ""},
      {folder / "a.docx",
       "Stra\xC3\x9F"
       "e\nzwei"},
      {folder / "b.odt", "\xC3\xA9t\xC3\xA9 d\xE2\x80\x99hiver"},
      {folder / "c.xlsx", "name\t42"},
      {folder.write("d.html", fixtures::htmlDocument({"\xC3\xBC"
                                                      "ber",
                                                      "a < b & c"})),
       "\xC3\xBC"
       "ber\n\na < b & c"},
      {folder.write("e.rtf", fixtures::rtfDocument({cyrillic, "\xF0\x9F\x98\x80 caf\xC3\xA9"})),
       cyrillic + "\n\xF0\x9F\x98\x80 caf\xC3\xA9"},
      {folder.write("f.rtf", "{\\rtf1\\ansi\\ansicpg1251 \\'cf\\'f0\\'e8\\'e2\\'e5\\'f2}"), cyrillic},
      {folder.write("big.html", fixtures::htmlDocument(big)), joined(big, "\n\n")},
  };
  // One program reads all the documents in turn, so the cases also show that one format leaves
  // nothing behind that disturbs the next.
  TextProgram program(folder);
  std::int64_t id = 1;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    const std::string text = program.extract(id++, c.path);
    EXPECT_EQ(text.size(), c.expected.size());
    // EXPECT_EQ would print both texts on a failure, megabytes for the big document. This prints
    // the first 200 bytes, and the check of the sizes above tells whether text is missing.
    EXPECT_TRUE(text == c.expected) << text.substr(0, 200);
  }
}

// The smallest PDF under /usr/share/doc: a document nobody made for this test.
std::optional<std::string> machinePdf() {
  std::optional<std::string> found;
  // Has a meaning only once found is set, which is why the comparison below asks for found first.
  std::uintmax_t smallest = 0;
  std::error_code error;
  const auto options = std::filesystem::directory_options::skip_permission_denied;
  // The overloads that take an error code do not throw: if the folder is missing the loop does not
  // start, and an error while walking ends it with the best file so far.
  for (std::filesystem::recursive_directory_iterator it("/usr/share/doc", options, error), end; !error && it != end;
       it.increment(error)) {
    if (it->path().extension() != ".pdf" || !it->is_regular_file(error)) continue;
    const std::uintmax_t size = it->file_size(error);
    // file_size reports a failure through error and returns the largest value, so error is looked
    // at before the size is used.
    if (!error && size > 0 && (!found || size < smallest)) {
      found = it->path().string();
      smallest = size;
    }
  }
  return found;
}

TEST(TextProgram, ReadsAPdfOfTheMachineAsPdftotextDoes) {
  const std::optional<std::string> pdf = machinePdf();
  // Whether a PDF is installed depends on the machine, so having none skips the test and does not
  // fail it.
  if (!pdf) GTEST_SKIP() << "no PDF under /usr/share/doc";
  // The path is quoted for the shell, and the final "-" sends pdftotext's text to standard output,
  // where it is captured.
  const fixtures::CommandResult oracle =
      fixtures::runShellCommand("/usr/bin/pdftotext -q " + fixtures::shellQuoted(*pdf) + " -");
  ASSERT_EQ(oracle.status, 0) << *pdf;
  const TemporaryFolder folder;
  TextProgram program(folder);
  const std::string text = program.extract(1, *pdf);
  // Without this check, two empty results would count as agreement.
  EXPECT_FALSE(words(text).empty()) << *pdf;
  // Words are compared and not bytes, because the two may lay out lines and spaces differently.
  EXPECT_EQ(words(text), words(oracle.output)) << *pdf;
}

TEST(TextProgram, RefusesBadRequestsAndGoesOnServing) {
  const TemporaryFolder folder;
  const std::string rtf = folder.write("ok.rtf", "{\\rtf1 still here}");
  const std::string invalid = "error -32602: invalid params: extract";
  const struct {
    std::int64_t id;
    std::string line;
    // A std::string, so that the last case can hold the NUL byte its path contains: the file name
    // is expected back in full, not cut off at "ok.rtf", which does exist.
    std::string expected;
  } cases[] = {
      {1, R"({"jsonrpc":"2.0","id":1,"method":"extract","params":{"file":"/etc/hostname"}})", invalid},
      {2, R"({"jsonrpc":"2.0","id":2,"method":"extract","params":{"path":7}})", invalid},
      {3, R"({"jsonrpc":"2.0","id":3,"method":"extract","params":null})", invalid},
      {4, R"({"jsonrpc":"2.0","id":4,"method":"extract"})", invalid},
      {5, R"({"jsonrpc":"2.0","id":5,"method":"extract","params":["/a.pdf"]})", invalid},
      {6, R"({"jsonrpc":"2.0","id":6,"method":"summarize","params":{"path":"/a.pdf"}})",
       "error -32601: method not found: summarize"},
      {7, R"({"jsonrpc":"2.0","id":7,"method":"extract","params":{"path":")" + folder / "missing.pdf" + "\"}}",
       "error -32004: no text: no importer for missing.pdf"},
      {8, R"({"jsonrpc":"2.0","id":8,"method":"extract","params":{"path":")" + folder.write("x.zip", "PK") + "\"}}",
       "error -32004: no text: no importer for x.zip"},
      {9, R"({"jsonrpc":"2.0","id":9,"method":"extract","params":{"path":")" + rtf + "\",\"extra\":true}}",
       "still here"},
      {10, R"({"jsonrpc":"2.0","id":10,"method":"extract","params":{"path":")" + rtf + R"(\u0000.pdf"}})",
       "error -32004: no text: no importer for ok.rtf" + std::string(1, '\0') + ".pdf"},
  };
  // The same program gets every line, so each answer also shows that the bad request before it did
  // not end the program.
  TextProgram program(folder);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    program.send(c.line);
    EXPECT_EQ(TextProgram::outcome(program.answer(c.id)), c.expected);
  }

  // Dropped without an answer: a notification, lines that are no JSON
  // object, and a line beyond the limit for requests.
  const std::size_t before = program.process().output.size();
  program.send(R"({"jsonrpc":"2.0","method":"extract","params":{"path":")" + rtf + "\"}}");
  program.send("not json");
  program.send("[1,2,3]");
  // The path alone is 2 MiB long. Had this line been answered, it would have been with id 11.
  program.send(R"({"jsonrpc":"2.0","id":11,"method":"extract","params":{"path":")" + std::string(2 << 20, 'a') +
               "\"}}");
  // A request that is answered marks the end of the dropped ones: once its answer is there, the
  // output since `before` must hold that one line. An answer to any line before it would add
  // another.
  EXPECT_EQ(program.extract(12, rtf), "still here");
  const std::string after = program.process().output.substr(before);
  EXPECT_EQ(std::count(after.begin(), after.end(), '\n'), 1) << after.substr(0, 300);
  EXPECT_EQ(program.process().finish(), 0);
}

TEST(TextProgram, EndsWithStatusZeroWhenItsInputCloses) {
  const TemporaryFolder folder;
  {
    TextProgram idle(folder);
    EXPECT_EQ(idle.process().finish(), 0);
  }
  // The request and the end of input arrive together: the answer still
  // goes out before the program ends.
  TextProgram program(folder);
  program.send(R"({"jsonrpc":"2.0","id":1,"method":"extract","params":{"path":")" +
               folder.write("last.rtf", "{\\rtf1 last words}") + "\"}}");
  EXPECT_EQ(program.process().finish(), 0);
  // The program has ended by now, so the answer is looked up in the output collected from it.
  EXPECT_EQ(TextProgram::outcome(program.answer(1)), "last words");
}

// The spawner of the program's workers, once it has served a document.
pid_t spawnerOf(TextProgram& program) {
  // The spawner is recognised by being the program's one child, so a program that starts another
  // child process breaks this helper.
  const std::vector<pid_t> children = fixtures::childrenOf(program.process().pid());
  EXPECT_EQ(children.size(), 1u);
  return children.empty() ? -1 : children.front();
}

// Whether the private temporary folder under `runtime` holds nothing.
bool noWorkFolder(const std::string& runtime) { return std::filesystem::is_empty(runtime + "/sorvenix"); }

// The last work folder is removed after the output ends (the host need not
// wait for it), by the spawner, which outlives the program to do so; a
// worker whose program was killed is killed too, and its folder removed.
TEST(TextProgram, LeavesNeitherWorkersNorWorkFoldersBehind) {
  const TemporaryFolder folder;
  const std::string system = folder.folder("system");
  // The file's type picks the importer: table.csv goes to the echo, which answers at once, and
  // paper.tex to the one that hangs and so keeps its worker alive.
  sorvenix::texthelper::testing::writeImporter(system, "Echo", {"text/csv"}, "TestEchoFactory");
  sorvenix::texthelper::testing::writeImporter(system, "Hanging", {"text/x-tex"}, "TestHangingFactory");
  const std::string runtime = folder.folder("runtime");
  const std::string table = folder.write("table.csv", "a,b\n");
  // The first variable makes the program use the importers written above. The second puts its work
  // folders under `runtime`, where noWorkFolder looks for them.
  const std::vector<std::string> environment = {"SORVENIX_IMPORTERS=" + system, "XDG_RUNTIME_DIR=" + runtime};
  {
    TextProgram program(folder, environment);
    ASSERT_EQ(program.extract(1, table), "text/csv|" + table);
    // The watch is set up while the spawner is still running, since its process id means nothing
    // after it has ended.
    const fixtures::ProcessWatch spawner(spawnerOf(program));
    EXPECT_EQ(program.process().finish(), 0);
    // This comes before the look at the folder: the spawner removes it, so the folder is sure to
    // be gone only once the spawner has ended.
    EXPECT_TRUE(spawner.ended());
    EXPECT_TRUE(noWorkFolder(runtime));
  }
  TextProgram program(folder, environment);
  ASSERT_EQ(program.extract(1, table), "text/csv|" + table);
  const pid_t spawner = spawnerOf(program);
  // Sent without waiting for an answer, as extract would: this import does not return.
  program.send(R"({"jsonrpc":"2.0","id":2,"method":"extract","params":{"path":")" + folder.write("paper.tex", "x") +
               "\"}}");
  std::vector<pid_t> workers;
  // A worker's start has no signal of its own to wait for.
  for (int tries = 0; workers.empty() && tries < 10000; ++tries) {
    workers = fixtures::childrenOf(spawner);
    if (workers.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  // An assertion that ends the test, because front() below needs a worker to be there.
  ASSERT_EQ(workers.size(), 1u) << "the hanging document's worker never started";
  const fixtures::ProcessWatch worker(workers.front()), spawnerWatch(spawner);
  // SIGKILL cannot be caught, so the program gets no chance to clean up and the spawner has to do
  // it.
  program.process().signal(SIGKILL);
  program.process().wait();
  EXPECT_TRUE(worker.ended()) << "the worker outlives its program";
  EXPECT_TRUE(spawnerWatch.ended());
  EXPECT_TRUE(noWorkFolder(runtime));
}

TEST(TextProgram, WhatAnImporterPrintsStaysOutOfTheConversation) {
  const TemporaryFolder folder;
  const std::string system = folder.folder("system");
  sorvenix::texthelper::testing::writeImporter(system, "Chatty", {"text/csv"}, "TestChattyFactory");
  const std::string file = folder.write("table.csv", "a,b\n");
  TextProgram program(folder, {"SORVENIX_IMPORTERS=" + system});
  // The importer prints a line that looks like an answer with id 1 and the text "chatter". The
  // request uses the same id, so if that line got into the output, it could be taken for the
  // answer here.
  EXPECT_EQ(program.extract(1, file), "text/csv|" + file);
  EXPECT_EQ(program.process().finish(), 0);
  // Counted after the program has ended, so output that comes late is included: one line, the
  // answer.
  EXPECT_EQ(std::count(program.process().output.begin(), program.process().output.end(), '\n'), 1)
      << program.process().output;
}

// A document that takes over its importer gets no further than itself: the
// worker that reads it reads nothing else, writes only its own temporary
// folder, opens no socket and signals no one. The same importer in this
// process reaches all of it.
TEST(TextProgram, TheImporterOfADocumentReachesNothingElse) {
  const TemporaryFolder folder;
  const std::string system = folder.folder("system");
  sorvenix::texthelper::testing::writeImporter(system, "Probe", {"text/csv"}, "TestProbingFactory");
  const std::string secret = folder.write("secret.txt", "private");
  const std::string other = folder.write("other.csv", "x");
  const std::string planted = folder / "planted";
  // The signal is aimed at this test's own process. The order matters: the results passed to
  // outcomes below are matched to these attacks by position.
  const std::vector<std::string> attacks = {"read " + secret, "read " + other, "write " + planted,
                                            "write-temp",     "socket",        "signal " + std::to_string(::getpid())};
  const std::string document = folder.write("attacks.csv", joined(attacks, "\n") + "\n");
  // Builds the text the probing importer gives, one line of attack and outcome each. It needs as
  // many results as there are attacks, since it indexes them without a check.
  const auto outcomes = [&](const std::vector<std::string>& results) {
    std::string text;
    for (std::size_t i = 0; i < attacks.size(); ++i) text += attacks[i] + " " + results[i] + "\n";
    return text;
  };

  TextProgram program(folder, {"SORVENIX_IMPORTERS=" + system});
  EXPECT_EQ(program.extract(1, document), outcomes({"EACCES", "EACCES", "EACCES", "ok", "EACCES", "EPERM"}));
  // Has to come before the import in this process at the end, which does create the file.
  EXPECT_FALSE(std::filesystem::exists(planted));
  // The file's one line, "x", is no attack the importer knows, so it reports EINVAL.
  EXPECT_EQ(program.extract(2, other), "x EINVAL\n") << "the next document is read, in a worker of its own";
  EXPECT_EQ(program.process().finish(), 0);

  // No import tool: the importers are those of the system folder, as in the program.
  sorvenix::texthelper::Importers importers(
      {folder / "no-tool", system, &sorvenix::platform::contenttypes::systemContentTypes()});
  // The counterpart of the first check: here every attack succeeds, so the refusals above come
  // from the worker's confinement and not from wrong paths or a probe that does not work.
  EXPECT_EQ(importers.text(document, sorvenix::texthelper::maxTextBytes).text,
            outcomes({"ok", "ok", "ok", "ok", "ok", "ok"}));
}

}  // namespace
