/*
 * Feeds JSON texts through the records for file changes, listings, texts and copies, and checks
 * what they decode and encode to. Most checks are rows for expectRecordCases: an input, then "="
 * if it comes back unchanged, "!" and the message if it is refused, or the text it is rewritten
 * to. The last test compares records directly, without JSON.
 */
#include "plugin-kit/protocol/FileMessages.hpp"

#include <gtest/gtest.h>

#include "RecordCases.hpp"

namespace sorvenix::kit {
namespace {

using testing::expectRecordCases;

TEST(FileMessages, ChangeRecords) {
  // Near 1.7e9 neighbouring doubles lie about 2.4e-7 apart, so digits past the seventh decimal
  // cannot survive. The size 5000000000 does not fit in 32 bits, and a null size is dropped on
  // writing.
  expectRecordCases<FileChange>({
      // A double keeps about 17 digits: the time comes back in its shortest exact form.
      {R"({"path":"/home/ana/a.txt","change":"modified","size":5,"modified":1700000000.123456789})",
       R"({"path":"/home/ana/a.txt","change":"modified","size":5,"modified":1700000000.1234567})"},
      {R"({"path":"/home/ana/old","change":"removed","folder":true})", "="},
      {R"({"path":"/a","change":"created","size":null})", R"({"path":"/a","change":"created"})"},
      {R"({"path":"/a","change":"created","size":5000000000})", "="},
      {R"({"path":"/a","change":"created","size":12.5})", "!invalid params: size: expected an integer, found 12.5"},
      {R"({"path":"/a","change":"deleted"})",
       R"(!invalid params: change: expected one of "created", "modified", "removed", found "deleted")"},
      {R"({"path":"/a","change":"Created"})",
       R"(!invalid params: change: expected one of "created", "modified", "removed", found "Created")"},
      {R"({"change":"created"})", "!invalid params: path: expected a string, found nothing"},
  });
  // One bad entry refuses the whole message, and the path names its zero-based index.
  expectRecordCases<FilesChangedParams>({
      {R"({"changes":[{"path":"/a","change":"created"},{"path":"/b","change":"removed"}]})", "="},
      {R"({"changes":[{"path":"/a","change":"created"},{"path":"/b","change":"deleted"}]})",
       R"(!invalid params: changes[1].change: expected one of "created", "modified", "removed", found "deleted")"},
  });
  EXPECT_EQ(rawValue(FileChange::Kind::removed), "removed");
  EXPECT_EQ(fromRawValue<FileChange::Kind>("modified"), FileChange::Kind::modified);
  EXPECT_EQ(fromRawValue<FileChange::Kind>("MODIFIED"), std::nullopt);
}

TEST(FileMessages, AccessRecords) {
  // The limit is required but the cursor is not. A limit of 0 passes, as decoding looks at the
  // type here and not at whether the number is useful.
  expectRecordCases<HostFilesParams>({
      {R"({"limit":0})", "="},
      {R"({"cursor":"c:100","limit":50000})", "="},
      {"{}", "!invalid params: limit: expected an integer, found nothing"},
  });
  // Size and modified may each be missing, and a path may be an item address as well as a file
  // path.
  expectRecordCases<HostFilesResult>({
      {R"({"files":[]})", "="},
      {R"({"files":[{"path":"/a","size":1,"modified":2.5},{"path":"item://notes/n1","modified":3}],"cursor":"c"})",
       "="},
      {R"({"files":[{"size":1}]})", "!invalid params: files[0].path: expected a string, found nothing"},
  });
  expectRecordCases<HostTextParams>({
      {R"({"path":"/a"})", "="},
      {R"({"path":"/a","maxBytes":3})", "="},
      {R"({"maxBytes":3})", "!invalid params: path: expected a string, found nothing"},
  });
  expectRecordCases<HostTextResult>({
      {R"({"text":"","truncated":false})", "="},
      {R"({"text":"h\u00e9","truncated":true})", "{\"text\":\"h\xC3\xA9\",\"truncated\":true}"},
      {R"({"text":""})", "!invalid params: truncated: expected a boolean, found nothing"},
  });
  // A leading ~ passes through as text, and an empty list is valid.
  expectRecordCases<HostCopyParams>({{R"({"paths":["~/Library/x.db","/missing"]})", "="}, {R"({"paths":[]})", "="}});
  expectRecordCases<HostCopyResult>({
      {R"({"files":[{"path":"~/Library/x.db","copy":"/run/user/1000/sorvenix-copies/x.db","size":4096,"modified":1.5}]})",
       "="},
      {R"({"files":[]})", "="},
      {R"({"files":[{"path":"~/x"}]})", "!invalid params: files[0].copy: expected a string, found nothing"},
  });
}

TEST(FileMessages, EqualityComparesTextsAsUnicodeAndTellsAbsentFromFalse) {
  // The two paths differ in bytes, C3 A9 against e plus CC 81, but are canonically equivalent in
  // Unicode. The nullopt is the folder member, which the next check sets to false.
  const FileChange composed{"/home/ana/caf\xC3\xA9.txt", FileChange::Kind::modified, std::nullopt, 5, 1.5};
  FileChange decomposed = composed;
  decomposed.path = "/home/ana/cafe\xCC\x81.txt";
  EXPECT_EQ(composed, decomposed);
  FileChange folderFalse = composed;
  folderFalse.folder = false;
  EXPECT_NE(composed, folderFalse);
  FileChange removed = composed;
  removed.change = FileChange::Kind::removed;
  EXPECT_NE(composed, removed);
  // Ill-formed names are equal only to the same bytes.
  EXPECT_NE((HostFile{"/a\xFF"}), (HostFile{"/a\xFE"}));
  EXPECT_EQ((HostFile{"/a\xFF"}), (HostFile{"/a\xFF"}));
  // The Unicode comparison also reaches records inside a list, whereas the order of a list counts.
  EXPECT_EQ((HostCopyResult{{CopiedFile{"~/caf\xC3\xA9", "/c"}}}),
            (HostCopyResult{{CopiedFile{"~/cafe\xCC\x81", "/c"}}}));
  EXPECT_NE((HostCopyParams{{"a", "b"}}), (HostCopyParams{{"b", "a"}}));
}

}  // namespace
}  // namespace sorvenix::kit
