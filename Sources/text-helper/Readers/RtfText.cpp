/*
 * Turns RTF bytes into plain UTF-8 in one forward pass. The read loop sends braces, backslashes
 * and plain characters to their own handlers; a backslash leads to a control symbol, a hex byte or
 * a control word, whose parameter is parsed before apply() acts on it. Formatting state is copied
 * at an opening brace and restored at the closing one, while the font map and the document's code
 * page belong to the reader and outlast the group that set them. Encoded bytes and a high
 * surrogate wait in the reader, so code that writes text must settle them first to keep the order.
 */
#include "text-helper/Readers/RtfText.hpp"

#include <unicode/utf8.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <vector>

#include "text-helper/Readers/BoundedText.hpp"
#include "text-helper/Readers/DocumentReader.hpp"
#include "text-helper/Readers/Formats.hpp"
#include "text-helper/Readers/RtfCodePages.hpp"

namespace sorvenix::readers {
namespace {

// Word refuses documents nested deeper; nothing legitimate comes close.
constexpr std::size_t maxGroupDepth = 1024;

// Destinations whose text is not the document's text.
constexpr std::array<std::string_view, 31> skippedDestinations{
    "author",   "buptim",  "colortbl", "comment",  "creatim",           "datastore",  "doccomm",    "falt",
    "fldinst",  "footer",  "footerf",  "footerl",  "footerr",           "generator",  "header",     "headerf",
    "headerl",  "headerr", "info",     "keywords", "listoverridetable", "listtable",  "nonshppict", "objdata",
    "operator", "pict",    "printim",  "revtbl",   "rsidtbl",           "stylesheet", "themedata",
};

// Control words that stand for one character.
constexpr std::array<std::pair<std::string_view, char32_t>, 17> characterWords{{
    {"par", '\n'},
    {"line", '\n'},
    {"sect", '\n'},
    {"page", '\n'},
    {"tab", '\t'},
    {"emdash", 0x2014},
    {"endash", 0x2013},
    {"bullet", 0x2022},
    {"lquote", 0x2018},
    {"rquote", 0x2019},
    {"ldblquote", 0x201C},
    {"rdblquote", 0x201D},
    {"emspace", 0x2003},
    {"enspace", 0x2002},
    {"qmspace", 0x2005},
    {"zwj", 0x200D},
    {"zwnj", 0x200C},
}};

// A fontTable group gives no text, but its control words still run to fill the font map. In a
// skipped group they are ignored too, except \bin, whose data must be stepped over.
enum class Destination { text, fontTable, skipped };

// The state a group hands down to the groups inside it; its own changes end with its closing
// brace.
struct Group {
  Destination destination = Destination::text;
  int unicodeSkip = 1;  // \ucN
  int font = -1;        // \fN in force, -1 for the default font
};

bool isLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

int hexDigit(char c) {
  if (isDigit(c)) return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// U8_APPEND_UNSAFE checks nothing, so callers must pass a valid code point that is no surrogate;
// unicode() puts U+FFFD in place of unpaired ones.
void appendUTF8(std::string& out, char32_t cp) {
  char buffer[U8_MAX_LENGTH];
  std::int32_t length = 0;
  U8_APPEND_UNSAFE(buffer, length, static_cast<UChar32>(cp));
  out.append(buffer, static_cast<std::size_t>(length));
}

class RtfReader {
 public:
  // Keeps only a view of `rtf`, so the bytes must outlive the reader.
  RtfReader(std::string_view rtf, std::size_t maxTextBytes) : rtf_(rtf), maxTextBytes_(maxTextBytes) {}

  DocumentText read() {
    // Checked as the text grows: a run of bytes or a control word adds a
    // few characters at most.
    while (position_ < rtf_.size() && out_.size() <= maxTextBytes_) {
      const char c = rtf_[position_++];
      if (c == '{') {
        openGroup();
      } else if (c == '}') {
        if (!closeGroup()) break;
      } else if (c == '\\') {
        escape();
      } else if (c != '\r' && c != '\n') {
        // Raw line breaks only wrap the RTF source. They are dropped without a flush, so a run of
        // bytes can continue across them.
        character(c);
      }
    }
    // Input that ends without its last brace can leave bytes or a high surrogate waiting.
    flushBytes();
    if (out_.size() > maxTextBytes_) return detail::boundedText(std::move(out_), maxTextBytes_);
    while (!out_.empty() && (out_.back() == '\n' || out_.back() == ' ')) out_.pop_back();
    return {std::move(out_), false};
  }

 private:
  bool skipping() const { return group_.destination == Destination::skipped; }

  void openGroup() {
    flushBytes();
    if (groups_.size() >= maxGroupDepth) throw ReaderError("RTF groups nest too deeply");
    groups_.push_back(group_);
    skipCount_ = 0;
  }

  // False at the closing brace of the document.
  bool closeGroup() {
    flushBytes();
    skipCount_ = 0;
    if (groups_.empty()) return false;
    group_ = groups_.back();
    groups_.pop_back();
    // An empty stack means the outermost group has just closed; read() then stops and ignores
    // whatever follows.
    return !groups_.empty();
  }

  // A fallback character after \uN is dropped instead of read.
  bool consumesFallback() {
    if (skipCount_ == 0) return false;
    --skipCount_;
    return true;
  }

  void character(char c) {
    if (skipping() || group_.destination == Destination::fontTable || consumesFallback()) return;
    if (static_cast<unsigned char>(c) >= 0x80) {
      byte(static_cast<unsigned char>(c));
      return;
    }
    flushBytes();
    out_.push_back(c);
  }

  // A byte in the code page in force, held until the run of bytes ends so
  // that multi-byte characters decode whole.
  void byte(unsigned char value) {
    const int page = codePage();
    // \fN does not flush by itself, so a change of code page shows up only here, when the next
    // byte arrives. The flush also keeps bytes and a high surrogate from waiting at the same time.
    if ((!bytes_.empty() && bytesPage_ != page) || highSurrogate_) flushBytes();
    bytesPage_ = page;
    bytes_.push_back(static_cast<char>(value));
  }

  void decodeBytes() {
    if (bytes_.empty()) return;
    codePages_.decode(bytesPage_, bytes_, out_);
    bytes_.clear();
  }

  // Ends whatever waits for more: a run of bytes, or a high surrogate whose
  // partner did not come.
  void flushBytes() {
    decodeBytes();
    if (highSurrogate_) appendUTF8(out_, 0xFFFD);
    highSurrogate_ = 0;
  }

  int codePage() const {
    // A font that is missing from the table and one mapped to 0 both fall through to the
    // document's code page.
    const int font = group_.font >= 0 ? group_.font : defaultFont_;
    if (const auto found = fontCodePages_.find(font); found != fontCodePages_.end() && found->second) {
      return found->second;
    }
    return documentCodePage_;
  }

  void unicode(std::int64_t parameter) {
    skipCount_ = static_cast<std::size_t>(std::max(0, group_.unicodeSkip));
    if (skipping() || group_.destination == Destination::fontTable) return;
    // Not flushBytes(): that would replace a waiting high surrogate just when its partner may have
    // come.
    decodeBytes();
    // RTF writes units above 32767 as negative numbers: -10179 + 65536 = 55357, which is 0xD83D.
    const auto unit = static_cast<char32_t>(parameter < 0 ? parameter + 65536 : parameter) & 0xFFFF;
    if (unit >= 0xDC00 && unit <= 0xDFFF && highSurrogate_) {
      // For 0xD83D and 0xDE00: 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
      appendUTF8(out_, 0x10000 + ((highSurrogate_ - 0xD800) << 10) + (unit - 0xDC00));
      highSurrogate_ = 0;
      return;
    }
    if (highSurrogate_) appendUTF8(out_, 0xFFFD);
    highSurrogate_ = 0;
    if (unit >= 0xD800 && unit <= 0xDBFF)
      highSurrogate_ = unit;
    else
      appendUTF8(out_, unit >= 0xDC00 && unit <= 0xDFFF ? 0xFFFD : unit);
  }

  void escape() {
    if (position_ >= rtf_.size()) return;
    const char c = rtf_[position_];
    if (isLetter(c)) {
      controlWord();
      return;
    }
    ++position_;
    if (c == '\'') {
      const int high = position_ < rtf_.size() ? hexDigit(rtf_[position_]) : -1;
      const int low = position_ + 1 < rtf_.size() ? hexDigit(rtf_[position_ + 1]) : -1;
      // Without two hex digits only the \' itself is consumed, and reading goes on right after it.
      if (high < 0 || low < 0) return;
      position_ += 2;
      if (skipping() || group_.destination == Destination::fontTable || consumesFallback()) return;
      // \'e9 gives 14 * 16 + 9 = 233. Values below 0x80 join the run as well, since the second
      // byte of a multi-byte character can be that low.
      byte(static_cast<unsigned char>(high * 16 + low));
      return;
    }
    if (c == '*') {
      // Marks the whole group, before its destination word is read; groups nested in it inherit
      // the mark.
      group_.destination = Destination::skipped;
      return;
    }
    if (skipping() || group_.destination == Destination::fontTable || consumesFallback()) return;
    switch (c) {
      case '\\':
      case '{':
      case '}':
        emit(static_cast<char32_t>(c));
        break;
      case '~':
        emit(0xA0);
        break;
      case '_':
        emit(0x2011);
        break;
      case '\n':
      case '\r':
        emit('\n');
        break;
      default:
        break;  // \- optional hyphen, \| \: index marks
    }
  }

  void emit(char32_t character) {
    flushBytes();
    appendUTF8(out_, character);
  }

  void controlWord() {
    const std::size_t start = position_;
    while (position_ < rtf_.size() && isLetter(rtf_[position_]) && position_ - start < 32) ++position_;
    const std::string_view word = rtf_.substr(start, position_ - start);
    bool negative = false;
    if (position_ < rtf_.size() && rtf_[position_] == '-') {
      negative = true;
      ++position_;
    }
    std::int64_t parameter = 0;
    bool hasParameter = false;
    for (int digits = 0; position_ < rtf_.size() && isDigit(rtf_[position_]); ++digits, ++position_) {
      // Digits past the tenth are consumed but not added, so the value stays far from overflowing
      // 64 bits.
      if (digits < 10) parameter = parameter * 10 + (rtf_[position_] - '0');
      hasParameter = true;
    }
    if (negative) parameter = -parameter;
    // One space after a control word is its delimiter and not text; a second one would be text.
    if (position_ < rtf_.size() && rtf_[position_] == ' ') ++position_;
    apply(word, hasParameter ? parameter : std::optional<std::int64_t>());
  }

  void apply(std::string_view word, std::optional<std::int64_t> parameter) {
    const auto value = [&](std::int64_t fallback) { return parameter.value_or(fallback); };
    if (word == "bin") {
      // Binary data: never text, never control words, even in skipped groups.
      const auto length = static_cast<std::size_t>(std::clamp<std::int64_t>(value(0), 0, rtf_.size() - position_));
      // Runs before the skip and fallback tests because the data may contain braces or backslashes
      // that would upset the group stack. The length is held to what is left: \bin500 with 20
      // bytes remaining moves 20.
      position_ += length;
      return;
    }
    if (skipping()) return;
    if (word == "u") {
      unicode(value(0));
      return;
    }
    if (consumesFallback()) return;
    if (std::find(skippedDestinations.begin(), skippedDestinations.end(), word) != skippedDestinations.end()) {
      group_.destination = Destination::skipped;
    } else if (word == "fonttbl") {
      group_.destination = Destination::fontTable;
    } else if (word == "f") {
      if (group_.destination == Destination::fontTable)
        tableFont_ = static_cast<int>(value(0));
      else
        group_.font = static_cast<int>(value(0));
    } else if (word == "fcharset" && group_.destination == Destination::fontTable) {
      // Applies to the font named by the latest \fN in the table, so \fN has to come first. A
      // later \cpg for the same font overrides this.
      fontCodePages_[tableFont_] = detail::codePageOfCharset(static_cast<int>(value(0)));
    } else if (word == "cpg" && group_.destination == Destination::fontTable) {
      fontCodePages_[tableFont_] = static_cast<int>(value(0));
    } else if (word == "deff") {
      defaultFont_ = static_cast<int>(value(0));
    } else if (word == "plain") {
      group_.font = -1;
    } else if (word == "uc") {
      group_.unicodeSkip = static_cast<int>(std::clamp<std::int64_t>(value(1), 0, 16));
    } else if (word == "ansicpg") {
      documentCodePage_ = static_cast<int>(value(1252));
    } else if (word == "ansi") {
      documentCodePage_ = 1252;
    } else if (word == "mac") {
      documentCodePage_ = 10000;
    } else if (word == "pc") {
      documentCodePage_ = 437;
    } else if (word == "pca") {
      documentCodePage_ = 850;
    } else if (group_.destination == Destination::text) {
      textWord(word);
    }
  }

  void textWord(std::string_view word) {
    if (word == "cell" || word == "nestcell") {
      emit('\t');
    } else if (word == "row" || word == "nestrow") {
      // Bytes still waiting must land before the tabs are trimmed. The cells "a", "b" and an empty
      // one give "a\tb\t\t", which becomes "a\tb\n".
      flushBytes();
      while (!out_.empty() && out_.back() == '\t') out_.pop_back();
      out_.push_back('\n');
    } else {
      // A word that matches nothing here, such as one for formatting, is ignored.
      for (const auto& [name, character] : characterWords) {
        if (name == word) emit(character);
      }
    }
  }

  std::string_view rtf_;
  const std::size_t maxTextBytes_;
  std::size_t position_ = 0;
  std::string out_;

  Group group_;
  std::vector<Group> groups_;
  std::size_t skipCount_ = 0;  // fallback characters still to drop after \uN
  // The first half of a surrogate pair, 0 for none; it survives only until the next text, byte or
  // brace.
  char32_t highSurrogate_ = 0;

  int documentCodePage_ = 1252;
  int defaultFont_ = 0;
  int tableFont_ = 0;
  std::map<int, int> fontCodePages_;  // font number to code page, 0 = the document's

  detail::CodePages codePages_;
  std::string bytes_;  // undecoded bytes of the current run
  int bytesPage_ = 1252;
};

}  // namespace

DocumentText readRtf(const std::string& path, DocumentFormat format, const ReadLimits& limits) {
  detail::requireFormat(format, DocumentFormat::rtf);
  // The temporary string lives until the end of this statement, long enough for the reader's view
  // of it.
  return rtfPlainText(detail::wholeFile(path, limits), limits.maxTextBytes);
}

DocumentText rtfPlainText(std::string_view rtf, std::size_t maxTextBytes) {
  // A UTF-8 byte order mark may precede the signature. It has to go first, as the reader expects
  // to start at the opening brace.
  if (rtf.starts_with("\xEF\xBB\xBF")) rtf.remove_prefix(3);
  if (!rtf.starts_with("{\\rtf")) throw ReaderError("not an RTF document");
  return RtfReader(rtf, maxTextBytes).read();
}

}  // namespace sorvenix::readers
