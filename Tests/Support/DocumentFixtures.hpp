// Small documents written from scratch for tests and benchmarks: PDF (one
// standard font, WinAnsi text), zip archives (libarchive), and Word,
// OpenDocument, RTF and HTML files of plain paragraphs.
#pragma once

#include <archive.h>
#include <archive_entry.h>

#include <cstdio>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace sorvenix::testing {

// Characters up to U+00FF as Latin-1 bytes (WinAnsi agrees there), others '?'.
inline std::string latin1(std::string_view utf8) {
  // Walks the text by its lead bytes: ASCII is copied, a two-byte sequence is decoded, and
  // everything else becomes a single '?'. The result therefore has one byte per character, which
  // pdfDocument relies on when it escapes byte by byte.
  std::string out;
  for (std::size_t i = 0; i < utf8.size();) {
    const auto lead = static_cast<unsigned char>(utf8[i]);
    if (lead < 0x80) {
      out.push_back(static_cast<char>(lead));
      ++i;
    } else if ((lead & 0xE0) == 0xC0 && i + 1 < utf8.size()) {
      // The bytes C3 A9 give (3 << 6) | 0x29 = 0xE9, which fits in one byte; C4 80 gives 0x100,
      // the first value that turns into '?'.
      const unsigned cp = ((lead & 0x1F) << 6) | (static_cast<unsigned char>(utf8[i + 1]) & 0x3F);
      out.push_back(cp <= 0xFF ? static_cast<char>(cp) : '?');
      i += 2;
    } else {
      // Longer sequences, stray continuation bytes and a two-byte lead at the very end come here.
      // The loop below skips the continuation bytes, so a three-byte euro sign yields one '?' and
      // not three.
      out.push_back('?');
      ++i;
      while (i < utf8.size() && (static_cast<unsigned char>(utf8[i]) & 0xC0) == 0x80) ++i;
    }
  }
  return out;
}

// A PDF file of the given objects, numbered from 1 (the first is the
// catalog), with its cross-reference table and trailer.
inline std::string pdfOfObjects(const std::vector<std::string>& objects) {
  // The second line is a PDF comment of bytes above 0x7F, by which tools that guess a file's type
  // take it as binary. The two lines are 15 bytes long, so object 1 starts at offset 15.
  std::string pdf = "%PDF-1.4\n%\xE2\xE3\xCF\xD3\n";
  std::vector<std::size_t> offsets;
  for (std::size_t i = 0; i < objects.size(); ++i) {
    // The offset has to be taken before the object is appended, as the cross-reference table
    // points at the start of "N 0 obj".
    offsets.push_back(pdf.size());
    pdf += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
  }
  const std::size_t xref = pdf.size();
  // Entry 0 is the head of the free list and belongs to no object, hence the count of
  // objects.size() + 1, here and in /Size.
  pdf += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
  for (const std::size_t offset : offsets) {
    // A cross-reference entry is exactly 20 bytes, with the space before the newline counted,
    // because readers find entries by multiplying; the 21st byte is for the terminating null.
    // Offset 15 becomes "0000000015 00000 n ".
    char entry[21];
    std::snprintf(entry, sizeof entry, "%010zu 00000 n \n", offset);
    pdf += entry;
  }
  pdf += "trailer\n<< /Size " + std::to_string(objects.size() + 1) + " /Root 1 0 R >>\nstartxref\n" +
         std::to_string(xref) + "\n%%EOF\n";
  return pdf;
}

// A PDF with one page per element of `pages`, each line of a page set in
// Helvetica. A page without lines has no text, only a filled square, so a
// document of such pages has no text layer.
inline std::string pdfDocument(const std::vector<std::vector<std::string>>& pages) {
  // Numbers follow from the order of the push_back calls: 1 catalog, 2 page tree, 3 font, then for
  // page p the page itself at 4 + 2p and its content at 5 + 2p. Two pages are objects 4 and 6 with
  // contents 5 and 7. An object added in front of the pages shifts these formulas and the fixed
  // references.
  std::vector<std::string> objects;  // object i+1
  objects.push_back("<< /Type /Catalog /Pages 2 0 R >>");
  std::string kids;
  for (std::size_t p = 0; p < pages.size(); ++p) kids += std::to_string(4 + 2 * p) + " 0 R ";
  objects.push_back("<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pages.size()) + " >>");
  objects.push_back("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>");
  for (std::size_t p = 0; p < pages.size(); ++p) {
    std::string content;
    if (pages[p].empty()) {
      content = "0 0 1 rg 72 72 200 200 re f\n";
    } else {
      content = "BT /F1 11 Tf 14 TL 72 760 Td\n";
      for (const std::string& line : pages[p]) {
        std::string escaped;
        for (const char c : latin1(line)) {
          const auto byte = static_cast<unsigned char>(c);
          // Parentheses delimit a PDF string and the backslash escapes, so these three need a
          // backslash of their own.
          if (c == '(' || c == ')' || c == '\\') {
            escaped += '\\';
            escaped += c;
          } else if (byte >= 0x80) {
            char octal[5];
            // 0xE9 becomes \351. Bytes from 0x80 up always take three octal digits, so a digit
            // that follows in the text is not read as part of the escape.
            std::snprintf(octal, sizeof octal, "\\%03o", byte);
            escaped += octal;
          } else {
            escaped += c;
          }
        }
        content += "(" + escaped + ") Tj T*\n";
      }
      content += "ET\n";
    }
    objects.push_back(
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 3 0 R >> >> "
        "/Contents " +
        std::to_string(5 + 2 * p) + " 0 R >>");
    objects.push_back("<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "endstream");
  }
  return pdfOfObjects(objects);
}

// Writes a deflated zip archive to `path`. A member given as a size of
// zeros is written piecewise, so that large ones cost no memory.
class ZipWriter {
 public:
  explicit ZipWriter(const std::string& path) : archive_(archive_write_new()) {
    archive_write_set_format_zip(archive_);
    // A failed open is only remembered in ok_; add and addZeros then write nothing, and finish
    // returns false.
    ok_ = archive_write_open_filename(archive_, path.c_str()) == ARCHIVE_OK;
  }
  // Lets a temporary ZipWriter, as in writeDocx and writeOdt, complete its archive at the end of
  // the statement. The result is lost there; call finish to learn it.
  ~ZipWriter() { finish(); }
  ZipWriter(const ZipWriter&) = delete;
  ZipWriter& operator=(const ZipWriter&) = delete;

  ZipWriter& add(const std::string& name, std::string_view bytes) {
    header(name, bytes.size());
    if (!bytes.empty()) ok_ = ok_ && archive_write_data(archive_, bytes.data(), bytes.size()) >= 0;
    return *this;
  }

  ZipWriter& addZeros(const std::string& name, std::size_t size) {
    header(name, size);
    const std::string zeros(1 << 20, '\0');
    // 2.5 MiB goes out as 1, 1 and 0.5 MiB from the same buffer. A failed header or write ends the
    // loop.
    for (std::size_t left = size; left > 0 && ok_;) {
      const std::size_t n = left < zeros.size() ? left : zeros.size();
      ok_ = archive_write_data(archive_, zeros.data(), n) >= 0;
      left -= n;
    }
    return *this;
  }

  // Closes the archive; true when everything was written.
  bool finish() {
    if (archive_) {
      // The close stands left of && so that it runs even after an earlier failure. Clearing
      // archive_ makes a second call, such as the destructor's, just return the same result.
      ok_ = archive_write_close(archive_) == ARCHIVE_OK && ok_;
      archive_write_free(archive_);
      archive_ = nullptr;
    }
    return ok_;
  }

 private:
  void header(const std::string& name, std::size_t size) {
    archive_entry* entry = archive_entry_new();
    archive_entry_set_pathname(entry, name.c_str());
    archive_entry_set_filetype(entry, AE_IFREG);
    archive_entry_set_perm(entry, 0644);
    archive_entry_set_size(entry, static_cast<la_int64_t>(size));
    // Once ok_ is false no further header is written, but the entry is freed either way.
    ok_ = ok_ && archive_write_header(archive_, entry) == ARCHIVE_OK;
    archive_entry_free(entry);
  }

  archive* archive_;
  bool ok_ = false;
};

// For element content only: quotes are left as they are, so the result does not suit an attribute
// value.
inline std::string xmlEscaped(std::string_view text) {
  std::string out;
  for (const char c : text) {
    if (c == '<')
      out += "&lt;";
    else if (c == '>')
      out += "&gt;";
    else if (c == '&')
      out += "&amp;";
    else
      out += c;
  }
  return out;
}

// word/document.xml with the given body (w:p elements and the like).
inline std::string wordDocumentXml(std::string_view body) {
  // The body is inserted as it is, so text in it must already be escaped.
  return "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
         "<w:document xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\" "
         "xmlns:mc=\"http://schemas.openxmlformats.org/markup-compatibility/2006\"><w:body>" +
         std::string(body) + "</w:body></w:document>";
}

// content.xml with the given office:body content.
inline std::string openDocumentContentXml(std::string_view body) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
         "<office:document-content xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
         "xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\" "
         "xmlns:table=\"urn:oasis:names:tc:opendocument:xmlns:table:1.0\" "
         "xmlns:draw=\"urn:oasis:names:tc:opendocument:xmlns:drawing:1.0\" "
         "xmlns:presentation=\"urn:oasis:names:tc:opendocument:xmlns:presentation:1.0\" office:version=\"1.2\">"
         "<office:body>" +
         std::string(body) + "</office:body></office:document-content>";
}

// Each paragraph is one run; xml:space="preserve" keeps its leading and trailing spaces.
inline void writeDocx(const std::string& path, const std::vector<std::string>& paragraphs) {
  std::string body;
  for (const std::string& p : paragraphs)
    body += "<w:p><w:r><w:t xml:space=\"preserve\">" + xmlEscaped(p) + "</w:t></w:r></w:p>";
  ZipWriter(path)
      .add("[Content_Types].xml",
           "<?xml version=\"1.0\"?><Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\"/>")
      .add("word/document.xml", wordDocumentXml(body));
}

inline void writeOdt(const std::string& path, const std::vector<std::string>& paragraphs) {
  std::string body = "<office:text>";
  for (const std::string& p : paragraphs) body += "<text:p>" + xmlEscaped(p) + "</text:p>";
  body += "</office:text>";
  ZipWriter(path)
      .add("mimetype", "application/vnd.oasis.opendocument.text")
      .add("content.xml", openDocumentContentXml(body));
}

inline std::string rtfDocument(const std::vector<std::string>& paragraphs) {
  std::string rtf = "{\\rtf1\\ansi\\ansicpg1252\\deff0{\\fonttbl{\\f0\\fswiss Helvetica;}}\n";
  for (const std::string& p : paragraphs) {
    for (std::size_t i = 0; i < p.size();) {
      const auto lead = static_cast<unsigned char>(p[i]);
      if (lead < 0x80) {
        if (p[i] == '\\' || p[i] == '{' || p[i] == '}') rtf += '\\';
        rtf += p[i++];
        continue;
      }
      const int length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
      char32_t cp = lead & (length == 2 ? 0x1F : length == 3 ? 0x0F : 0x07);
      // For the euro sign, E2 82 AC, cp goes 0x2, 0x82, 0x20AC. The size check stops a sequence
      // cut off at the end from reading past the string.
      for (int k = 1; k < length && i + k < p.size(); ++k)
        cp = (cp << 6) | (static_cast<unsigned char>(p[i + k]) & 0x3F);
      i += static_cast<std::size_t>(length);
      auto unit = [&](unsigned u) { rtf += "\\u" + std::to_string(static_cast<int>(static_cast<short>(u))) + "?"; };
      // Above U+FFFF a surrogate pair is needed: U+1F600 less 0x10000 is 0xF600, giving 0xD83D and
      // 0xDE00.
      if (cp >= 0x10000) {
        unit(0xD800 + ((cp - 0x10000) >> 10));
        unit(0xDC00 + ((cp - 0x10000) & 0x3FF));
      } else {
        unit(cp);
      }
    }
    rtf += "\\par\n";
  }
  return rtf + "}";
}

inline std::string htmlDocument(const std::vector<std::string>& paragraphs) {
  std::string html =
      "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>Fixture</title>"
      "<style>p { margin: 0 }</style></head><body>\n";
  for (const std::string& p : paragraphs) html += "<p>" + xmlEscaped(p) + "</p>\n";
  return html + "</body></html>\n";
}

}  // namespace sorvenix::testing
