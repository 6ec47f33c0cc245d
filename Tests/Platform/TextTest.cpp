// Text helpers. Decoding, NFC and lowercase are checked against Python's
// codecs and unicodedata as an oracle; graphemes and the Foundation-style
// fold against fixed tables.
#include "Platform/Text/Text.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "Support/TextBytes.hpp"

namespace text = sorvenix::platform::text;

namespace {

using sorvenix::testing::hex;

std::string unhex(std::string_view digits) {
  std::string out;
  for (std::size_t i = 0; i + 1 < digits.size(); i += 2)
    out.push_back(static_cast<char>(std::stoi(std::string(digits.substr(i, 2)), nullptr, 16)));
  return out;
}

// What Python makes of each input: its fields, in order, are
// bytes.decode('utf-8', 'replace'), NFC of that, its lower(), NFC then
// lower(), "1" when a strict decode succeeds, and the UTF-16 length.
struct PythonResult {
  std::string decoded, nfc, lower, nfcLower;
  bool valid = false;
  std::size_t utf16Length = 0;
};

constexpr const char* oracleScript = R"(
import sys, unicodedata as u
for arg in sys.argv[1:]:
    b = bytes.fromhex(arg[1:])
    s = b.decode("utf-8", "replace")
    try:
        b.decode("utf-8"); valid = "1"
    except UnicodeDecodeError:
        valid = "0"
    fields = [s, u.normalize("NFC", s), s.lower(), u.normalize("NFC", s).lower()]
    print("h" + " h".join(f.encode("utf-8").hex() for f in fields), valid, len(s.encode("utf-16-le")) // 2)
)";

// Runs the oracle on inputs, or nothing when python3 cannot be run.
std::optional<std::vector<PythonResult>> askPython(const std::vector<std::string>& inputs) {
  if (std::system("command -v python3 >/dev/null 2>&1") != 0) return std::nullopt;
  std::string command = "python3 -c '";
  command += oracleScript;  // holds no single quote
  command += "'";
  for (const std::string& input : inputs) command += " h" + hex(input);  // "h" keeps empty inputs
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return std::nullopt;
  std::string output;
  char chunk[4096];
  for (std::size_t n; (n = std::fread(chunk, 1, sizeof chunk, pipe)) > 0;) output.append(chunk, n);
  if (pclose(pipe) != 0) return std::nullopt;

  std::vector<PythonResult> results;
  std::size_t lineStart = 0;
  while (lineStart < output.size()) {
    const std::size_t lineEnd = output.find('\n', lineStart);
    std::vector<std::string> fields;
    std::string line = output.substr(lineStart, lineEnd - lineStart);
    for (std::size_t at = 0; at <= line.size();) {
      const std::size_t space = std::min(line.find(' ', at), line.size());
      fields.push_back(line.substr(at, space - at));
      at = space + 1;
    }
    if (fields.size() != 6) return std::nullopt;
    results.push_back({unhex(fields[0].substr(1)), unhex(fields[1].substr(1)), unhex(fields[2].substr(1)),
                       unhex(fields[3].substr(1)), fields[4] == "1", std::stoul(fields[5])});
    lineStart = lineEnd == std::string::npos ? output.size() : lineEnd + 1;
  }
  if (results.size() != inputs.size()) return std::nullopt;
  return results;
}

// Characters are Unicode 14 or older, so any Python 3.11+ agrees with ICU 72.
const std::vector<std::string> oracleTable = {
    "",
    "abc",
    "ABC.TXT",
    std::string("a\0B", 3),  // NUL passes through
    "Read Me (2).PDF",
    "e\xCC\x81"
    "cole",  // NFD é
    "E\xCC\x81"
    "COLE",
    "A\xCC\x8A",                             // A + ring
    "\xE2\x84\xAB",                          // ANGSTROM SIGN, NFC gives U+00C5
    "\xE1\x84\x80\xE1\x85\xA1\xE1\x86\xA8",  // conjoining jamo, NFC gives one syllable
    "a\xCC\xA3\xCC\x87",                     // marks out of canonical order
    "\xC3\x80\xC3\x89\xC3\x8E\xC3\x95\xC3\x9C",
    "\xE1\xBA\x9E",                      // capital sharp s
    "\xC7\x85",                          // titlecase dz
    "\xCE\xA3",                          // lone capital sigma: not final
    "\xCE\x9F\xCE\x94\xCE\x9F\xCE\xA3",  // ΟΔΟΣ: final sigma
    "\xCE\x9F\xCE\x94\xCE\x9F\xCE\xA3 \xCE\x9F\xCE\x94\xCE\x9F\xCE\xA3",
    "\xCE\x91\xCE\xA3\xCE\x91",  // medial sigma
    "\xCE\x91\xCE\xA3\xCC\x81",  // sigma before a combining mark
    "\xCE\x91\xCE\xA3"
    "1",
    "\xCE\x91.\xCE\xA3",
    "\xCE\x91\xCE\xA3.\xCE\x92",  // '.' is case-ignorable: not final
    "\xC4\xB0",                   // İ lowercases to i + U+0307
    "\xC4\xB0STANBUL",
    "\xC4\xB1I",                                                                  // dotless i, capital I
    "\xD0\x9F\xD0\xA0\xD0\x98\xD0\x92\xD0\x95\xD0\xA2 \xD0\x9C\xD0\xB8\xD1\x80",  // Cyrillic
    "\xD0\x95\xCC\x88",                                                           // Е + diaeresis
    "\xE5\x8C\x97\xE4\xBA\xAC\xE5\xB8\x82",                                       // Han
    "\xD9\x85\xD8\xB1\xD8\xAD\xD8\xA8\xD8\xA7",                                   // Arabic
    "\xE0\xA4\xA8\xE0\xA4\xAE\xE0\xA4\xB8\xE0\xA5\x8D\xE0\xA4\xA4\xE0\xA5\x87",   // Devanagari
    "\xE0\xA5\x98",                                                               // QA: excluded from composition
    "\xD4\xB5\xD5\x92",                                                           // Armenian
    "\xE1\xB2\x90\xE1\xB2\x91",                                                   // Georgian Mtavruli
    "\xE1\x8E\xA0",                                                               // Cherokee
    "\xEF\xBC\xA1\xEF\xBC\xA2",  // fullwidth AB: lowercase keeps the width
    "\xF0\x90\x90\x80",          // Deseret capital, outside the BMP
    "\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7",  // ZWJ family
    "\xF0\x9F\x87\xAB\xF0\x9F\x87\xB7",                                          // flag
    "\xEF\xBF\xBD",                                                              // a real U+FFFD is valid
    "\xEF\xBF\xBE\xF4\x8F\xBF\xBF\xED\x9F\xBF\xEE\x80\x80",                      // noncharacters and range ends
    "\xFF",
    "\xC0\x80",
    "\xC1\xBF",
    "\xE0\x80\xAF",  // overlong
    "\xF0\x80\x80\xAF",
    "\xED\xA0\x80",              // surrogate
    "\xED\xA0\x80\xED\xB0\x80",  // surrogate pair
    "\xF4\x90\x80\x80",
    "\xF8\x88\x80\x80\x80",
    "\x80\x80\xBF",
    "a\xC3",  // truncated at the end
    "\xE2\x82\xAC\xE2\x82",
    "\xF0\x9F\x98\x80\x80",
    "\xE2\x82z",
    "\xC3\x84"
    "B\xFF"
    "C",
    "\xCE\xA3\xFF",  // U+FFFD is not cased
};

TEST(TextOracle, AgreesWithPython) {
  const auto python = askPython(oracleTable);
  if (!python) GTEST_SKIP() << "python3 is not available to compute the expected values";
  for (std::size_t i = 0; i < oracleTable.size(); ++i) {
    const std::string& input = oracleTable[i];
    const PythonResult& expected = (*python)[i];
    SCOPED_TRACE("input " + hex(input));
    EXPECT_EQ(text::repairUTF8(input), expected.decoded);
    EXPECT_EQ(text::isValidUTF8(input), expected.valid);
    EXPECT_EQ(text::nfc(input), expected.nfc);
    EXPECT_EQ(text::lowercase(input), expected.lower);
    EXPECT_EQ(text::foldNFCLower(input), expected.nfcLower);
    EXPECT_EQ(text::utf16Length(input), expected.utf16Length);
    const std::u16string units = text::toUTF16(input);
    EXPECT_EQ(units.size(), expected.utf16Length);
    EXPECT_EQ(text::fromUTF16(units), expected.decoded);
  }
}

// Random bytes, mostly near UTF-8 lead and continuation ranges, find the
// decoder cases a hand-written table misses.
TEST(TextOracle, RandomBytesDecodeLikePython) {
  std::mt19937 random(12345);
  const unsigned char interesting[] = {0x00, 0x41, 0x7F, 0x80, 0x8F, 0x90, 0x9F, 0xA0, 0xBF,
                                       0xC0, 0xC1, 0xC2, 0xDF, 0xE0, 0xE1, 0xEC, 0xED, 0xEE,
                                       0xEF, 0xF0, 0xF1, 0xF3, 0xF4, 0xF5, 0xF8, 0xFE, 0xFF};
  std::vector<std::string> inputs;
  for (int i = 0; i < 3000; ++i) {
    std::string s;
    const int length = static_cast<int>(random() % 9);
    for (int j = 0; j < length; ++j) {
      const auto pick = random();
      s.push_back(
          static_cast<char>(pick % 4 == 0 ? (pick >> 8) & 0xFF : interesting[(pick >> 8) % sizeof interesting]));
    }
    inputs.push_back(s);
  }
  const auto python = askPython(inputs);
  if (!python) GTEST_SKIP() << "python3 is not available to compute the expected values";
  for (std::size_t i = 0; i < inputs.size(); ++i) {
    SCOPED_TRACE("input " + hex(inputs[i]));
    EXPECT_EQ(text::repairUTF8(inputs[i]), (*python)[i].decoded);
    EXPECT_EQ(text::isValidUTF8(inputs[i]), (*python)[i].valid);
    EXPECT_EQ(text::utf16Length(inputs[i]), (*python)[i].utf16Length);
  }
}

TEST(TextFold, ReusedBufferGivesSameResult) {
  std::string out = "left over from before";
  for (const std::string& input : oracleTable) {
    text::foldNFCLower(input, out);
    EXPECT_EQ(out, text::foldNFCLower(input)) << hex(input);
  }
}

// The per-thread ICU objects and scratch buffers give each thread the same
// answers as the main thread.
TEST(TextThreads, ConcurrentCallsAgree) {
  struct Expected {
    std::string fold, foundation;
    std::vector<std::size_t> boundaries;
  };
  std::vector<Expected> expected;
  for (const std::string& input : oracleTable)
    expected.push_back({text::foldNFCLower(input), text::foundationFold(input), text::graphemeBoundaries(input)});
  std::vector<int> mismatches(4, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      std::string out;
      for (int round = 0; round < 20; ++round) {
        for (std::size_t i = 0; i < oracleTable.size(); ++i) {
          text::foldNFCLower(oracleTable[i], out);
          mismatches[t] += out != expected[i].fold;
          mismatches[t] += text::foundationFold(oracleTable[i]) != expected[i].foundation;
          mismatches[t] += text::graphemeBoundaries(oracleTable[i]) != expected[i].boundaries;
        }
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (int t = 0; t < 4; ++t) EXPECT_EQ(mismatches[t], 0) << "thread " << t;
}

struct FoldCase {
  const char* input;
  const char* folded;
};

// Each case folds as expected; every result, also of the oracle's inputs,
// is valid UTF-8 and folds to itself.
template <typename Fold>
void expectFolds(Fold fold, std::initializer_list<FoldCase> cases) {
  for (const FoldCase& c : cases) {
    const std::string folded = fold(c.input);
    EXPECT_EQ(folded, c.folded) << hex(c.input);
    EXPECT_EQ(fold(folded), folded) << "not a fixed point: " << hex(c.input);
  }
  for (const std::string& input : oracleTable) {
    const std::string folded = fold(input);
    EXPECT_TRUE(text::isValidUTF8(folded)) << hex(input);
    EXPECT_EQ(fold(folded), folded) << "not a fixed point: " << hex(input);
  }
}

TEST(TextFold, FoundationFold) {
  expectFolds(text::foundationFold,
              {
                  {"Read Me.TXT", "read me.txt"},
                  {"Caf\xC3\xA9", "cafe"},
                  {"CAFE\xCC\x81", "cafe"},
                  {"\xC3\x85ngstr\xC3\xB6m", "angstrom"},
                  {"\xE2\x84\xAB", "a"},  // ANGSTROM SIGN
                  {"Stra\xC3\x9F"
                   "e",
                   "strasse"},
                  {"\xCE\x9F\xCE\x94\xCE\x9F\xCE\xA3", "\xCE\xBF\xCE\xB4\xCE\xBF\xCF\x83"},  // both sigmas fold to σ
                  {"\xCE\xBF\xCE\xB4\xCE\xBF\xCF\x82", "\xCE\xBF\xCE\xB4\xCE\xBF\xCF\x83"},
                  {"\xCE\x86\xCE\xB8\xCE\xB7\xCE\xBD\xCE\xB1", "\xCE\xB1\xCE\xB8\xCE\xB7\xCE\xBD\xCE\xB1"},  // tonos
                  {"\xC4\xB0stanbul", "istanbul"},
                  {"\xC3\x98resund", "\xC3\xB8resund"},                          // ø has no decomposition
                  {"\xEF\xBC\xA1\xEF\xBC\xA2\xEF\xBC\xA3\xEF\xBC\x91", "abc1"},  // fullwidth
                  {"a\xE3\x80\x80"
                   "b",
                   "a b"},                                                               // ideographic space
                  {"\xEF\xBD\xB6\xEF\xBE\x9E\xEF\xBD\xB7", "\xE3\x82\xAB\xE3\x82\xAD"},  // halfwidth ｶﾞｷ
                  {"\xE3\x82\xAC\xE3\x82\xAD", "\xE3\x82\xAB\xE3\x82\xAD"},              // ガキ
                  {"\xEF\xBE\xA1", "\xE3\x84\xB1"},                                      // halfwidth hangul letter
                  {"\xED\x95\x9C\xEA\xB5\xAD", "\xED\x95\x9C\xEA\xB5\xAD"},              // Hangul syllables recompose
                  {"\xD0\x81\xD0\xBB\xD0\x9A\xD0\x90", "\xD0\xB5\xD0\xBB\xD0\xBA\xD0\xB0"},  // Ё loses its diaeresis
                  {"\xE5\x8C\x97\xE4\xBA\xAC", "\xE5\x8C\x97\xE4\xBA\xAC"},
                  {"\xC3\x89\xFF", "e\xEF\xBF\xBD"},
              });
}

TEST(TextFold, CaseAndWidthKeepsDiacritics) {
  expectFolds(text::foldCaseAndWidth,
              {
                  {"N\xC3\xA4"
                   "chste WOCHE",
                   "n\xC3\xA4"
                   "chste woche"},
                  {"NA\xCC\x88"
                   "CHSTE",
                   "n\xC3\xA4"
                   "chste"},                                                     // decomposed comes back composed
                  {"\xEF\xBC\xAE\xEF\xBC\xA5\xEF\xBC\xB8\xEF\xBC\xB4", "next"},  // fullwidth
                  {"A\xC3\x91O", "a\xC3\xB1o"},
                  {"\xEF\xBD\xB6\xEF\xBE\x9E", "\xE3\x82\xAC"},  // halfwidth ｶﾞ keeps its voicing
                  {"\xE4\xB8\x8B\xE5\x91\xA8\xE3\x80\x80x", "\xE4\xB8\x8B\xE5\x91\xA8 x"},  // ideographic space
                  {"Stra\xC3\x9F"
                   "e",
                   "strasse"},
                  {"\xC3\x89\xFF", "\xC3\xA9\xEF\xBF\xBD"},
              });
  // Only diacritics remain for the full folding to take away.
  for (const std::string& input : oracleTable)
    EXPECT_EQ(text::foundationFold(text::foldCaseAndWidth(input)), text::foundationFold(input)) << hex(input);
}

TEST(TextGraphemes, Boundaries) {
  struct Case {
    std::string input;
    std::vector<std::size_t> boundaries;  // of the repaired text
  };
  const Case cases[] = {
      {"", {0}},
      {"abc", {0, 1, 2, 3}},
      {"a\r\nb\n\r", {0, 1, 3, 4, 5, 6}},  // CR LF is one cluster
      {"e\xCC\x81x", {0, 3, 4}},
      {"\xE1\x84\x80\xE1\x85\xA1\xE1\x86\xA8", {0, 9}},                                            // conjoining jamo
      {"\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7.", {0, 18, 19}},  // ZWJ family
      {"\xF0\x9F\x87\xAB\xF0\x9F\x87\xB7\xF0\x9F\x87\xA9\xF0\x9F\x87\xAA", {0, 8, 16}},            // two flags
      {"\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD", {0, 8}},                                                // skin tone modifier
      {"\xE5\x8C\x97\xE4\xBA\xAC", {0, 3, 6}},
      {"a\xFF"
       "b",
       {0, 1, 4, 5}},  // U+FFFD takes three bytes
      {"\xCC\x81"
       "a",
       {0, 2, 3}},  // a leading mark is its own cluster
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("input " + hex(c.input));
    EXPECT_EQ(text::graphemeBoundaries(c.input), c.boundaries);
    EXPECT_EQ(text::graphemeCount(c.input), c.boundaries.size() - 1);
    const std::string valid = text::repairUTF8(c.input);
    for (std::size_t limit = 0; limit <= valid.size() + 2; ++limit) {
      std::size_t expected = 0;
      for (std::size_t b : c.boundaries)
        if (b <= limit) expected = b;
      EXPECT_EQ(text::graphemeBoundaryAtOrBelow(valid, limit), expected) << "limit " << limit;
    }
    for (std::size_t count = 0; count <= c.boundaries.size() + 1; ++count) {
      const std::size_t expected = c.boundaries[std::min(count, c.boundaries.size() - 1)];
      EXPECT_EQ(text::graphemePrefixLength(valid, count), expected) << "count " << count;
    }
  }
}

TEST(TextUTF16, Offsets) {
  const std::string s =
      "a\xC3\xA9\xF0\x9F\x98\x80"
      "b";  // a é 😀 b
  const std::pair<std::size_t, std::size_t> offsets[] = {{0, 0}, {1, 1}, {3, 2}, {7, 4}, {8, 5}, {100, 5}};
  for (auto [byteOffset, expected] : offsets) EXPECT_EQ(text::utf16Offset(s, byteOffset), expected) << byteOffset;
  EXPECT_EQ(text::utf16Length(s), 5u);
}

TEST(TextUTF16, LoneSurrogatesBecomeReplacement) {
  const std::u16string units = {u'a', 0xD800, u'b', 0xDC00, 0xD83D, 0xDE00, 0xD83D};
  EXPECT_EQ(text::fromUTF16(units),
            "a\xEF\xBF\xBD"
            "b\xEF\xBF\xBD\xF0\x9F\x98\x80\xEF\xBF\xBD");
}

TEST(TextSplit, PiecesBetweenSeparatorsWithoutEmptyOnes) {
  struct Case {
    std::string_view bytes;
    std::vector<std::string_view> pieces;
  };
  const Case cases[] = {
      {"", {}},
      {"/", {}},
      {"//", {}},
      {"a", {"a"}},
      {"/usr/share", {"usr", "share"}},
      {"/a//b/", {"a", "b"}},
      {"a/b/", {"a", "b"}},
      {"\xC3\xA9/x", {"\xC3\xA9", "x"}},
  };
  for (const Case& c : cases) EXPECT_EQ(text::splitAt(c.bytes, '/'), c.pieces) << c.bytes;
  EXPECT_EQ(text::splitAt("  run  keep ", ' '), (std::vector<std::string_view>{"run", "keep"}));
}

}  // namespace
