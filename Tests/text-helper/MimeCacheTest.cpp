// The database cache read directly must never answer differently from GIO,
// whose answers it stands in for; checked against GIO itself over every
// pattern of the installed database.
#include "Platform/ContentTypes/MimeCache.hpp"

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "Support/ScopedEnv.hpp"
#include "Support/TemporaryFolder.hpp"

namespace contenttypes = sorvenix::platform::contenttypes;
using contenttypes::MimeCache;
using sorvenix::testing::ScopedEnv;
using sorvenix::testing::TemporaryFolder;

namespace {

// A file that can't be opened gives an empty string and no error, so the callers check sizes or
// counts to avoid passing on nothing.
std::string wholeFile(const std::string& path) {
  std::ostringstream bytes;
  bytes << std::ifstream(path, std::ios::binary).rdbuf();
  return bytes.str();
}

std::string upper(std::string text) {
  // std::toupper() is undefined for negative values, which bytes above 0x7F may have as plain
  // char; hence the cast to unsigned char first.
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

// No file bytes are passed, so GIO judges by the name alone, as the cache does. The returned
// string belongs to the caller and is freed once copied.
std::string gioGuess(const std::string& name) {
  gchar* type = g_content_type_guess(name.c_str(), nullptr, 0, nullptr);
  std::string guessed = type;
  g_free(type);
  return guessed;
}

// File names that each pattern of the database's globs2 file matches, in
// several cases, and names that sit between patterns.
std::vector<std::string> namesFromPatterns(const std::string& globs2) {
  std::vector<std::string> names = {"report.pdf", "Report.PDF", "letter.docx", "notes.odt",    "page.html",
                                    "a.rtf",      "x.tar.gz",   "X.TAR.GZ",    "lib.so.1",     "backup~",
                                    "Makefile",   "makefile",   "core",        "CORE",         "README",
                                    "a.c",        "A.C",        "page.1",      "no-extension", ".hidden",
                                    "photo.JPG",  "a.b.c.pdf",  ".pdf",        "pdf",          "x.PdF"};
  std::istringstream lines(globs2);
  for (std::string line; std::getline(lines, line);) {
    if (line.empty() || line[0] == '#') continue;
    // A line reads weight:type:pattern, with optional flags behind another colon. If there is no
    // colon, first + 1 wraps round to 0, the second search finds nothing either, and the line is
    // skipped.
    const std::size_t first = line.find(':'), second = line.find(':', first + 1);
    if (first == std::string::npos || second == std::string::npos) continue;
    std::string pattern = line.substr(second + 1);
    // Cuts off the flags: "*.c:cs" becomes "*.c".
    pattern = pattern.substr(0, pattern.find(':'));
    std::string name;
    // Turns the pattern into a name it matches: "*.pdf" gives "Some.Name.pdf", with an extra dot
    // to test suffix matching. The loop below adds SOME.NAME.PDF, xSome.Name.pdf and
    // Some.Name.pdfx, the last of which may match another pattern or none.
    for (const char c : pattern)
      name += c == '*' ? std::string("Some.Name") : c == '?' ? std::string("q") : std::string(1, c);
    for (const std::string& variant : {name, upper(name), "x" + name, name + "x"}) names.push_back(variant);
  }
  return names;
}

// Looks up the machine's own MIME folder before each test. A skip in SetUp() also keeps the test
// body from running, so the tests use sole_ without checking it.
class MimeCacheTest : public ::testing::Test {
 protected:
  void SetUp() override {
    sole_ = MimeCache::ofSoleMimeFolder();
    if (!sole_) GTEST_SKIP() << "no single MIME folder with a cache here";
  }
  std::optional<MimeCache::InFolder> sole_;
};

TEST_F(MimeCacheTest, TypesOfNamesAreGiosWheneverCertain) {
  const MimeCache& cache = sole_->cache;
  std::size_t certain = 0;
  for (const std::string& name : namesFromPatterns(wholeFile(sole_->folder + "/globs2"))) {
    SCOPED_TRACE(name);
    const std::optional<std::string> type = cache.typeOfName(name);
    // No answer means that the cache is not certain and leaves the name to GIO; only definite
    // answers have to agree.
    if (!type) continue;
    ++certain;
    EXPECT_EQ(*type, gioGuess(name));
  }
  // Without this a cache that never answers would pass the loop above.
  EXPECT_GT(certain, 1000u) << "most names are settled by the cache alone";
  // These pin down both outcomes. For x.tar.gz the longer suffix must win over .gz alone.
  const struct {
    const char* name;
    std::optional<std::string> type;
  } cases[] = {
      {"report.pdf", "application/pdf"},
      {"Report.PDF", "application/pdf"},
      {"letter.docx", "application/vnd.openxmlformats-officedocument.wordprocessingml.document"},
      {"notes.odt", "application/vnd.oasis.opendocument.text"},
      {"page.html", std::nullopt},  // XHTML shares the suffix: the bytes decide
      {"a.rtf", "application/rtf"},
      {"x.tar.gz", "application/x-compressed-tar"},
      {"no-extension", std::nullopt},     // only the bytes can tell
      {"caf\xC3\xA9.pdf", std::nullopt},  // bytes outside ASCII are left to GIO
      {"a[1].pdf", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(cache.typeOfName(c.name), c.type);
  }
}

TEST_F(MimeCacheTest, AliasesAreGios) {
  const MimeCache& cache = sole_->cache;
  std::istringstream lines(wholeFile(sole_->folder + "/aliases"));
  std::size_t aliases = 0;
  // Each line holds an alias and its type, separated by white space; the loop counts the pairs so
  // that a missing or empty file is noticed below.
  for (std::string alias, type; lines >> alias >> type; ++aliases) {
    gchar* gio = g_content_type_from_mime_type(alias.c_str());
    EXPECT_EQ(cache.unalias(alias), gio) << alias;
    g_free(gio);
  }
  EXPECT_GT(aliases, 100u);
  EXPECT_EQ(cache.unalias("text/rtf"), "application/rtf");
  // Whatever is not an alias comes back unchanged, be it a known type, an unknown one, malformed
  // text or nothing.
  for (const char* type : {"application/pdf", "application/x-nobody-knows", "not a type", ""}) {
    EXPECT_EQ(cache.unalias(type), type);
  }
}

// Cut short or with words overwritten anywhere, a cache is refused or
// answers without reading outside its bytes (the sanitizers watch).
TEST_F(MimeCacheTest, DamagedCachesNeverReadOutsideTheirBytes) {
  const std::string bytes = wholeFile(sole_->folder + "/mime.cache");
  ASSERT_GT(bytes.size(), 4096u);
  // The answers are ignored, since damaged data may give any; what matters is that the lookups
  // stay within the bytes. A refused cache ends here.
  const auto exercise = [](const std::optional<MimeCache>& cache) {
    if (!cache) return;
    for (const char* name : {"report.pdf", "x.tar.gz", "Makefile", "core", "some.thing.odt"}) cache->typeOfName(name);
    cache->unalias("text/rtf");
  };
  // 509 is not a multiple of 4, so successive cuts fall at all four positions within a 32-bit
  // word.
  for (std::size_t size = 0; size < bytes.size(); size += 509) exercise(MimeCache::fromBytes(bytes.substr(0, size)));
  // As offsets or counts these are zero, the largest value, one close to the signed limit, and the
  // file's size, which is the first offset past its end.
  for (const std::uint32_t value : {0x00000000u, 0xFFFFFFFFu, 0x7FFFFFF0u, static_cast<std::uint32_t>(bytes.size())}) {
    // Starts at 4 to keep the version word intact; otherwise the cache could be refused for its
    // version before the damage is met. From there each 97th word is overwritten.
    for (std::size_t at = 4; at + 4 <= bytes.size(); at += 4 * 97) {
      std::string damaged = bytes;
      // The cache stores numbers with the highest byte first, so 0x7FFFFFF0 is written as 7F FF FF
      // F0.
      for (int i = 0; i < 4; ++i) damaged[at + i] = static_cast<char>(value >> (24 - 8 * i));
      exercise(MimeCache::fromBytes(std::move(damaged)));
    }
  }
  std::string otherVersion = bytes;
  // The second byte is the low half of the 16-bit major version.
  otherVersion[1] = 2;
  EXPECT_FALSE(MimeCache::fromBytes(otherVersion));
  EXPECT_FALSE(MimeCache::fromBytes(""));
}

// GIO merges several MIME folders: then none is read alone.
TEST_F(MimeCacheTest, OnlyASoleMimeFolderIsReadAlone) {
  // Read before the environment changes, while sole_ still describes the machine's folder.
  const std::string cache = wholeFile(sole_->folder + "/mime.cache");
  const TemporaryFolder home, system, more;
  system.write("mime/mime.cache", cache);
  ScopedEnv env;
  env.set("HOME", home.path());
  // With this variable gone the user's data folder is .local/share under HOME, which is where the
  // user's patterns are written below.
  env.set("XDG_DATA_HOME", nullptr);
  env.set("XDG_DATA_DIRS", system.path() + ":" + more.path());
  const std::optional<MimeCache::InFolder> sole = MimeCache::ofSoleMimeFolder();
  ASSERT_TRUE(sole);
  EXPECT_EQ(sole->folder, system.path() + "/mime");
  EXPECT_EQ(sole->cache.typeOfName("report.pdf"), "application/pdf");

  // A second folder counts even without a mime.cache of its own. Each addition is removed again
  // before the next step, so that each refusal has one cause.
  more.write("mime/globs2", "50:text/x-mine:*.pdf\n");
  EXPECT_FALSE(MimeCache::ofSoleMimeFolder()) << "a second folder";
  std::filesystem::remove_all(more / "mime");
  home.write(".local/share/mime/globs2", "50:text/x-mine:*.pdf\n");
  EXPECT_FALSE(MimeCache::ofSoleMimeFolder()) << "the user's folder";
  std::filesystem::remove_all(home / ".local");
  // The folder is the only one again, but its cache can't be parsed.
  system.write("mime/mime.cache", "not a cache");
  EXPECT_FALSE(MimeCache::ofSoleMimeFolder()) << "GIO would read the text files";
  env.set("HOME", nullptr);
  EXPECT_FALSE(MimeCache::ofSoleMimeFolder()) << "no home to look in";
}

}  // namespace
