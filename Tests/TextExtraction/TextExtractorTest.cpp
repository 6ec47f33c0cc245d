// Text extraction: plain-text files read here and within the limit, other
// documents through the text helper (a stand-in here) and then the
// document readers, and the errors when nothing gives a text.
#include "plugin-host/TextExtraction/TextExtractor.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "Platform/Text/Text.hpp"
#include "Support/DocumentFixtures.hpp"
#include "Support/TemporaryFolder.hpp"
#include "plugin-kit/RPCError.hpp"

namespace fixtures = sorvenix::testing;
using fixtures::TemporaryFolder;
using sorvenix::host::TextExtractor;
using sorvenix::kit::HostTextResult;
using sorvenix::kit::RPCError;

namespace {

// Answers with a fixed text, or fails with a fixed error; counts requests.
class StandInHelper final : public sorvenix::host::DocumentTextSource {
 public:
  explicit StandInHelper(std::optional<std::string> answer) : answer_(std::move(answer)) {}
  HostTextResult text(const std::string&, std::int64_t) override {
    ++requests;
    if (answer_) return {*answer_, false};
    throw RPCError::noText("no importer for it");
  }
  int requests = 0;

 private:
  std::optional<std::string> answer_;
};

// Asked for a document of `folder`, swaps it there for a link to `secret`,
// then reads the name it was given and answers with that, or fails.
class Swapping final : public sorvenix::host::DocumentTextSource {
 public:
  Swapping(const TemporaryFolder& folder, std::string secret, bool answers)
      : folder_(folder), secret_(std::move(secret)), answers_(answers) {}
  HostTextResult text(const std::string& path, std::int64_t) override {
    given = path;
    const std::string document = folder_ / std::filesystem::path(path).filename().string();
    folder_.link("swap", secret_);
    std::filesystem::rename(folder_ / "swap", document);
    if (!answers_) throw RPCError::noText("no importer for it");
    return {TemporaryFolder::read(path), false};
  }
  std::string given;

 private:
  const TemporaryFolder& folder_;
  std::string secret_;
  bool answers_;
};

constexpr std::int64_t unlimited = 1 << 20;

// The message of the RPCError thrown, or the text when none is.
std::string outcome(const std::string& path, sorvenix::host::DocumentTextSource* helper) {
  try {
    return TextExtractor::text(path, helper, unlimited).text;
  } catch (const RPCError& error) {
    return "error " + std::to_string(error.code()) + ": " + error.message();
  }
}

TEST(TextExtractor, PlainTextFilesAreReadAsUTF8) {
  const TemporaryFolder folder;
  StandInHelper helper("never asked");
  const struct {
    const char* name;
    std::string file;
    std::string content;
    std::int64_t limit;
    std::string expected;
    bool truncated;
  } cases[] = {
      {"capital extension", "README.MD", "# Title\n", unlimited, "# Title\n", false},
      {"bad UTF-8 becomes U+FFFD", "bad.txt", "a\xC3(b\xFF", unlimited, "a\xEF\xBF\xBD(b\xEF\xBF\xBD", false},
      {"cut at the limit", "long.log", "0123456789", 4, "0123", true},
      {"cut between characters", "accents.csv", "h\xC3\xA9llo", 2, "h", true},
      {"a negative limit is 0", "neg.json", "{}", -3, "", true},
      {"an empty file", "empty.py", "", 0, "", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const HostTextResult result = TextExtractor::text(folder.write(c.file, c.content), &helper, c.limit);
    EXPECT_EQ(result.text, c.expected);
    EXPECT_EQ(result.truncated, c.truncated);
  }
  EXPECT_EQ(helper.requests, 0);
}

// A 5 GB log (sparse, so it costs no disk): read whole it would exhaust the
// test's memory; read to the limit it costs a few kilobytes.
TEST(TextExtractor, AHugePlainTextFileIsReadOnlyToTheLimit) {
  const TemporaryFolder folder;
  const std::string path = folder / "huge.log";
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::pwrite(fd, "start", 5, 0), 5);
  ASSERT_EQ(::ftruncate(fd, std::int64_t{5} << 30), 0);
  ::close(fd);
  const HostTextResult result = TextExtractor::text(path, nullptr, 1000);
  EXPECT_EQ(result.text.size(), 1000u);
  EXPECT_TRUE(result.text.starts_with("start"));
  EXPECT_TRUE(result.truncated);
}

TEST(TextExtractor, UnreadablePlainTextFilesAreInternalErrors) {
  const TemporaryFolder folder;
  const std::string fifo = folder / "pipe.log";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  for (const std::string& path : {folder / "missing.txt", folder.folder("folder.md"), fifo}) {
    SCOPED_TRACE(path);
    EXPECT_EQ(outcome(path, nullptr), "error -32603: can't read " + path);
  }
}

// A document that is not there gets the helper's answer for such a file,
// without the helper being asked.
TEST(TextExtractor, AMissingDocumentIsAnsweredAsTheHelperWould) {
  const TemporaryFolder folder;
  StandInHelper helper("never asked");
  EXPECT_EQ(outcome(folder / "gone/deeper.docx", &helper), "error -32004: no text: no importer for deeper.docx");
  EXPECT_EQ(outcome(folder / "gone.pdf", nullptr), "error -32004: no text: .pdf");
  EXPECT_EQ(helper.requests, 0);
}

// The whole text is counted, though the answer keeps only its beginning:
// plain text read on in pieces whose ends fall inside characters, and a
// helper's whole answer.
TEST(TextExtractor, CountedTextCountsTheWholeText) {
  const TemporaryFolder folder;
  std::string mixed;
  while (mixed.size() < (std::size_t{5} << 18)) {
    mixed += "line\r\n\xF0\x9F\x87\xA9\xF0\x9F\x87\xAA e\xCC\x81 \xE4\xB8\xAD\xFF";
  }
  StandInHelper helper(mixed);
  const struct {
    std::string path;
    std::int64_t limit;
    std::string whole;
  } cases[] = {
      {folder.write("mixed.log", mixed), 10, mixed},
      {folder.write("short.txt", "h\xC3\xA9llo"), 0, "h\xC3\xA9llo"},
      {folder.write("short.md", "h\xC3\xA9llo"), unlimited, "h\xC3\xA9llo"},
      {folder.write("mixed.pdf", ""), 10, mixed},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    const TextExtractor::Counted counted = TextExtractor::countedText(c.path, &helper, c.limit);
    const HostTextResult plain = TextExtractor::text(c.path, &helper, c.limit);
    EXPECT_EQ(counted.text.text, plain.text);
    EXPECT_EQ(counted.text.truncated, plain.truncated);
    EXPECT_EQ(counted.characters, sorvenix::platform::text::graphemeCount(c.whole));
  }
}

TEST(TextExtractor, DocumentsGoToTheHelperThenToTheReaders) {
  const TemporaryFolder folder;
  const std::string pdf = folder.write("a.pdf", fixtures::pdfDocument({{"from the reader"}}));
  const std::string scan = folder.write("scan.pdf", fixtures::pdfDocument({{}}));
  const std::string docx = folder / "a.docx";
  fixtures::writeDocx(docx, {"word text"});
  const std::string odt = folder / "a.odt";
  fixtures::writeOdt(odt, {"odt text"});
  const std::string bomb = folder / "bomb.docx";
  fixtures::ZipWriter(bomb).addZeros("word/document.xml", 80u << 20);
  const std::string doc = folder.write("old.doc", "\xD0\xCF\x11\xE0");
  const std::string rtfd = folder.folder("a.rtfd");
  folder.write("a.rtfd/TXT.rtf", "{\\rtf1 inside}");
  const std::string webarchive = folder.write("page.webarchive", "bplist00");
  const std::string zip = folder.write("a.zip", "PK");
  const std::string bare = folder.write("README", "no extension");
  const std::string html = folder.write("a.HTM", "<p>caf&eacute;</p>");
  const std::string rtf = folder.write("a.rtf", "{\\rtf1 caf\\'e9}");
  const std::string fakePdf = folder.write("fake.pdf", "not a pdf");

  StandInHelper answering("from the helper");
  StandInHelper failing(std::nullopt);
  const std::string helperError = "error -32004: no text: no importer for it";
  const struct {
    std::string path;
    sorvenix::host::DocumentTextSource* helper;
    std::string expected;
  } cases[] = {
      {pdf, &answering, "from the helper"},
      {doc, &answering, "from the helper"},
      {pdf, &failing, "from the reader"},
      {scan, &failing, ""},
      {docx, &failing, "word text"},
      {fakePdf, &failing, helperError},
      {doc, &failing, helperError},
      {pdf, nullptr, "from the reader"},
      {scan, nullptr, ""},
      {docx, nullptr, "word text"},
      {odt, nullptr, "odt text"},
      {html, nullptr, "caf\xC3\xA9"},
      {rtf, nullptr, "caf\xC3\xA9"},
      {bomb, nullptr, "error -32004: no text: .docx"},
      {doc, nullptr, "error -32004: no text: .doc"},
      {rtfd, nullptr, "error -32004: no text: .rtfd"},
      {webarchive, nullptr, "error -32004: no text: .webarchive"},
      {zip, nullptr, "error -32004: no text: .zip"},
      {fakePdf, nullptr, "error -32004: no text: .pdf"},
      {bare, nullptr, "error -32004: no text: ."},
      {folder / "missing.odt", &answering, "error -32004: no text: no importer for missing.odt"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path + (c.helper == &answering ? " answering" : c.helper ? " failing" : " no helper"));
    EXPECT_EQ(outcome(c.path, c.helper), c.expected);
  }
}

// The caller checked the path; what is read is the file it named then. A
// link at the last step is refused, and one swapped in after the file was
// opened leads neither the helper nor the readers anywhere else.
TEST(TextExtractor, ALinkAtTheLastStepRedirectsNothing) {
  const TemporaryFolder folder;
  const std::string secretText = folder.write("secret.txt", "secret");
  const std::string secretPdf = folder.write("secret.pdf", fixtures::pdfDocument({{"secret"}}));
  StandInHelper helper("from the helper");
  for (const auto& [link, target] : {std::pair{folder / "link.txt", secretText}, {folder / "link.pdf", secretPdf}}) {
    folder.link(std::filesystem::path(link).filename().string(), target);
    for (sorvenix::host::DocumentTextSource* given : {static_cast<sorvenix::host::DocumentTextSource*>(&helper),
                                                      static_cast<sorvenix::host::DocumentTextSource*>(nullptr)}) {
      SCOPED_TRACE(link + (given ? " helper" : " no helper"));
      EXPECT_EQ(outcome(link, given), "error -32603: can't read " + link);
    }
  }
  EXPECT_EQ(helper.requests, 0);

  Swapping reading(folder, secretText, true);
  EXPECT_EQ(outcome(folder.write("a.doc", "mine"), &reading), "mine");
  EXPECT_EQ(std::filesystem::path(reading.given).filename(), "a.doc") << "the helper sees the document's own name";
  Swapping failing(folder, secretPdf, false);
  EXPECT_EQ(outcome(folder.write("a.pdf", fixtures::pdfDocument({{"mine"}})), &failing), "mine")
      << "the PDF reader reads the file opened";
}

// A folder on the way that is a link (one swapped in after the caller
// resolved the path) leads the open elsewhere than the path checked: refused
// for plain text and documents alike.
TEST(TextExtractor, AFileReachedThroughALinkedFolderIsNotRead) {
  const TemporaryFolder folder;
  folder.write("hidden/secret.txt", "secret");
  folder.write("hidden/secret.pdf", fixtures::pdfDocument({{"secret"}}));
  folder.link("work", folder / "hidden");
  StandInHelper helper("from the helper");
  for (const std::string name : {"secret.txt", "secret.pdf"}) {
    const std::string through = folder / ("work/" + name);
    EXPECT_EQ(outcome(through, &helper), "error -32603: can't read " + through) << name;
    EXPECT_FALSE(outcome(folder / ("hidden/" + name), nullptr).starts_with("error"))
        << "the same file by its real path is read";
  }
  EXPECT_EQ(helper.requests, 0);
}

TEST(TextExtractor, TheHelpersTextIsCutToo) {
  const TemporaryFolder folder;
  StandInHelper helper("h\xC3\xA9llo");
  const HostTextResult result = TextExtractor::text(folder.write("a.pdf", ""), &helper, 2);
  EXPECT_EQ(result.text, "h");
  EXPECT_TRUE(result.truncated);
}

}  // namespace
