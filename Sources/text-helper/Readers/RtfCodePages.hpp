// Decoding the bytes of RTF documents: Windows code pages through ICU
// converters. Internal to the RTF reader; one object per document, used by
// one thread.
#pragma once

#include <unicode/ucnv.h>

#include <map>
#include <string>
#include <string_view>

namespace sorvenix::readers::detail {

// The code page of an RTF font charset (\fcharsetN), or 0 when the charset
// takes the document's code page (ANSI, default, symbol and unknown ones).
int codePageOfCharset(int charset);

class CodePages {
 public:
  CodePages() = default;
  ~CodePages();
  CodePages(const CodePages&) = delete;
  CodePages& operator=(const CodePages&) = delete;

  // Appends `bytes` decoded in `codePage` to `out` as UTF-8; bytes that the
  // code page does not map become U+FFFD. An unknown code page decodes as
  // Windows-1252.
  void decode(int codePage, std::string_view bytes, std::string& out);

 private:
  UConverter* converter(int codePage);

  // Owned; nullptr for a code page ICU does not know.
  std::map<int, UConverter*> converters_;
};

}  // namespace sorvenix::readers::detail
