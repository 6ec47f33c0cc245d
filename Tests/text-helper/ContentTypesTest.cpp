// Content types from the shared-mime-info database through GIO.
#include "Platform/ContentTypes/ContentTypes.hpp"

#include <gtest/gtest.h>

#include "Support/DocumentFixtures.hpp"
#include "Support/TemporaryFolder.hpp"

namespace contenttypes = sorvenix::platform::contenttypes;
using sorvenix::testing::TemporaryFolder;

namespace {

// The expectations in these tests hold against the type database installed on the machine, so a
// changed or missing database can fail them while the code stays the same.
const contenttypes::ContentTypes& types() { return contenttypes::systemContentTypes(); }

TEST(ContentTypes, FilesGetTheirTypeFromNameAndBytes) {
  const TemporaryFolder folder;
  const std::string docx = folder / "letter.docx";
  sorvenix::testing::writeDocx(docx, {"text"});
  // The two PDFs hold the same bytes under different names, so the one without an extension has to
  // be recognised by its content. The empty e.doc is the reverse: with no bytes to look at, its
  // name alone decides. The missing file gives no type even though its name ends in .pdf, so a
  // name counts just for something that exists.
  const struct {
    std::string path;
    std::optional<std::string> expected;
  } cases[] = {
      {folder.write("a.pdf", sorvenix::testing::pdfDocument({{"x"}})), "application/pdf"},
      {folder.write("no-extension", sorvenix::testing::pdfDocument({{"x"}})), "application/pdf"},
      {docx, "application/vnd.openxmlformats-officedocument.wordprocessingml.document"},
      {folder.write("b.RTF", "{\\rtf1 x}"), "application/rtf"},
      {folder.write("c.html", "<html><body>x</body></html>"), "text/html"},
      {folder.write("d.txt", "plain"), "text/plain"},
      {folder.write("e.doc", ""), "application/msword"},
      {folder.path(), "inode/directory"},
      {folder / "missing.pdf", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(types().ofFile(c.path), c.expected);
  }
}

TEST(ContentTypes, NamesConformanceAndDepth) {
  EXPECT_EQ(types().named("application/pdf"), "application/pdf");
  EXPECT_EQ(types().named("text/rtf"), "application/rtf") << "an alias names its type";
  // A well-formed name that no type is registered under and a string that is no type name at all
  // give the same empty result, not an error.
  EXPECT_EQ(types().named("application/x-nobody-knows"), std::nullopt);
  EXPECT_EQ(types().named("not a type"), std::nullopt);

  const std::string docx = "application/vnd.openxmlformats-officedocument.wordprocessingml.document";
  EXPECT_TRUE(types().conforms(docx, docx));
  // A docx is a zip archive, so it conforms to both itself and zip. The relation runs one way: the
  // reverse question below is false.
  EXPECT_TRUE(types().conforms(docx, "application/zip"));
  EXPECT_TRUE(types().conforms("text/html", "text/plain"));
  EXPECT_FALSE(types().conforms("application/zip", docx));
  EXPECT_FALSE(types().conforms("application/pdf", "text/plain"));
  // The count serves as a measure of how specific a type is, so a type has to count more
  // supertypes than one it conforms to.
  EXPECT_GT(types().supertypeCount(docx), types().supertypeCount("application/zip"));
  EXPECT_GT(types().supertypeCount("application/zip"), 0u);
}

TEST(ContentTypes, GenericTypes) {
  for (const char* generic : {"application/octet-stream", "text/plain", "all/all", "all/allfiles", "inode/directory"}) {
    EXPECT_TRUE(contenttypes::isGeneric(generic)) << generic;
  }
  // The entry text/plain-extra begins with a generic name, so it fails if the names are compared
  // by prefix instead of whole.
  for (const char* specific : {"text/html", "application/pdf", "text/plain-extra", "application/zip"}) {
    EXPECT_FALSE(contenttypes::isGeneric(specific)) << specific;
  }
}

}  // namespace
