/*
 * Unwraps a note body down to the note message and gives its text either whole or split into
 * styled paragraphs. Both results start from noteOf; the plain text is then only repaired and
 * stripped, while the paragraphs are cut in UTF-16, because the attribute runs measure their
 * lengths in its units. Attachment marks go last there, since the runs count them as part of the
 * text.
 */
#include "Notes/NotesStore/NoteBody.hpp"

#include "Notes/NotesStore/Gunzip.hpp"
#include "Notes/NotesStore/Protobuf.hpp"
#include "Platform/Text/Text.hpp"

namespace sorvenix::notes::NoteStore {
namespace {

// The body's message: inflated, or the body itself when it is no gzip
// stream but opens like a message (field 1, length-delimited).
std::optional<std::string> message(std::string_view body) {
  if (auto inflated = gunzip(body)) return inflated;
  // 0A is the key byte of field 1 with wire type 2: 1 << 3 | 2 = 10.
  if (!body.empty() && body.front() == '\x0A') return std::string(body);
  return std::nullopt;
}

// The note message of the body's document, copied out of the message.
std::optional<std::string> noteOf(std::string_view body) {
  const auto bytes = message(body);
  const auto document = bytes ? Protobuf::field(2, *bytes) : std::nullopt;
  const auto note = document ? Protobuf::field(3, *document) : std::nullopt;
  if (!note) return std::nullopt;
  // The note is a view into `bytes`, which ends with this function, so it must be copied to be
  // returned.
  return std::string(*note);
}

// U+FFFC OBJECT REPLACEMENT CHARACTER in UTF-8.
constexpr std::string_view objectReplacement = "\xEF\xBF\xBC";

// One pass: an attachment-heavy body holds many marks, and erasing them one
// by one would move the rest of the text once per mark.
std::string withoutObjectReplacements(std::string_view text) {
  std::string kept;
  kept.reserve(text.size());
  for (std::size_t from = 0;;) {
    const std::size_t at = text.find(objectReplacement, from);
    // With no mark left, `at` is npos and the count is larger than what remains; substr cuts it to
    // the rest of the text.
    kept.append(text.substr(from, at - from));
    if (at == std::string_view::npos) return kept;
    from = at + objectReplacement.size();
  }
}

struct Style {
  Paragraph::Kind kind = Paragraph::Kind::text;
  std::optional<bool> checked;
};

Style styleOf(std::string_view run) {
  const auto style = Protobuf::field(2, run);
  const auto type = style ? Protobuf::number(1, *style) : std::nullopt;
  if (!type) return {};
  switch (*type) {
    case 0:
    case 1:
    case 2:
      return {Paragraph::Kind::heading, std::nullopt};
    case 100:
    case 101:
      return {Paragraph::Kind::bullet, std::nullopt};
    case 102:
      return {Paragraph::Kind::numbered, std::nullopt};
    case 103: {
      const auto item = Protobuf::field(5, *style);
      const auto done = item ? Protobuf::number(2, *item) : std::nullopt;
      // A missing item or number compares unequal to 1, so a checklist paragraph has false rather
      // than nullopt.
      return {Paragraph::Kind::checklist, done == std::uint64_t{1}};
    }
    default:
      return {};
  }
}

}  // namespace

std::optional<std::string> text(std::string_view body) {
  const auto note = noteOf(body);
  const auto text = note ? Protobuf::field(2, *note) : std::nullopt;
  if (!text) return std::nullopt;
  return withoutObjectReplacements(platform::text::repairUTF8(*text));
}

std::optional<std::vector<Paragraph>> paragraphs(std::string_view body) {
  const auto note = noteOf(body);
  const auto text = note ? Protobuf::field(2, *note) : std::nullopt;
  if (!text) return std::nullopt;
  const std::u16string units = platform::text::toUTF16(*text);

  std::vector<Paragraph> result;
  std::u16string buffer;
  std::optional<Style> current;
  const auto finish = [&] {
    result.push_back({current->kind, withoutObjectReplacements(platform::text::fromUTF16(buffer)), current->checked});
    buffer.clear();
    current.reset();
  };
  std::size_t offset = 0;
  for (const std::string_view run : Protobuf::fields(5, *note, false)) {
    const auto length = Protobuf::number(1, run);
    // `offset` never exceeds the size, so the subtraction cannot wrap, whereas adding a huge
    // length to `offset` could.
    if (!length || *length > units.size() - offset) return std::nullopt;
    const std::size_t end = offset + *length;
    const Style style = styleOf(run);
    for (; offset < end; ++offset) {
      // Set only at a paragraph's first unit: for "ab\ncd" with runs of 4 and 1 units, "cd" takes
      // the style of the first run, which holds its c.
      if (!current) current = style;
      if (units[offset] == u'\n')
        finish();
      else
        buffer.push_back(units[offset]);
    }
  }
  if (offset != units.size() || offset == 0) return std::nullopt;
  if (!buffer.empty()) finish();
  return result;
}

}  // namespace sorvenix::notes::NoteStore
