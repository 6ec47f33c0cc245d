// What the host sees of a note: its item, its place in query answers, its
// text and its preview page.
#include "Notes/NotesPlugin/NotesPlugin.hpp"

#include "Platform/Text/Text.hpp"
#include "plugin-kit/plugin/PluginText.hpp"
#include "plugin-kit/protocol/ItemAddress.hpp"

#include <algorithm>

namespace sorvenix::notes {
namespace {

using NoteStore::Note;
using NoteStore::Paragraph;

// Ids come from the database: everything but RFC 3986's unreserved
// characters is escaped, so an id cannot add a query or a path to the link.
std::string percentEncoded(std::string_view id) {
  static constexpr char hex[] = "0123456789ABCDEF";
  std::string out;
  for (const char c : id) {
    const auto byte = static_cast<unsigned char>(c);
    if ((byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') || (byte >= '0' && byte <= '9') || c == '-' ||
        c == '.' || c == '_' || c == '~') {
      out.push_back(c);
    } else {
      out.push_back('%');
      out.push_back(hex[byte >> 4]);
      out.push_back(hex[byte & 0x0F]);
    }
  }
  return out;
}

std::string joined(const std::vector<std::string>& parts, std::string_view separator) {
  std::string out;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i != 0) out += separator;
    out += parts[i];
  }
  return out;
}

std::vector<std::string> linesOf(std::string_view text) {
  std::vector<std::string> lines;
  for (std::size_t start = 0;;) {
    const std::size_t end = text.find('\n', start);
    lines.emplace_back(text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
    if (end == std::string_view::npos) return lines;
    start = end + 1;
  }
}

std::string withoutWhiteSpace(std::string_view text) {
  std::string key;
  for (const std::string& piece : platform::text::splitAtWhiteSpace(text)) key += piece;
  return key;
}

constexpr std::string_view middleDot = " \u00B7 ";

}  // namespace

kit::Item NotesPlugin::item(const Note& note) const {
  std::vector<std::string> parts;
  if (note.folder) parts.push_back(*note.folder);
  parts.push_back(dates_.load()->format(note.modified));
  if (note.locked) parts.push_back("\U0001F512 " + kit::L("Locked"));
  kit::Item item;
  item.id = note.id;
  item.kind = "note";
  item.title = note.title.empty() ? kit::L("New Note") : note.title;
  item.subtitle = joined(parts, middleDot);
  item.modified = note.modified;
  item.url = "applenotes:note/" + percentEncoded(note.id) + "?ownerIdentifier=CKOwnerDefaultName";
  return item;
}

std::vector<kit::ResultItem> NotesPlugin::query(const std::string& text, std::int64_t limit, kit::SorvenixHost& host) {
  return queryResultAuto(text, limit, false, host).items;
}

kit::QueryResult NotesPlugin::queryResult(const std::string& text, std::int64_t limit, kit::SorvenixHost& host) {
  return queryResultAuto(text, limit, false, host);
}

kit::QueryResult NotesPlugin::queryResultAuto(const std::string& text, std::int64_t limit, bool isAuto,
                                              kit::SorvenixHost&) {
  const std::vector<std::string> terms = platform::text::splitAtWhiteSpace(platform::text::foundationFold(text));
  if (terms.empty()) return {};
  std::vector<const Held*> matches;
  const Table table = snapshot();
  for (const auto& held : table) {
    const bool all = std::all_of(terms.begin(), terms.end(), [&](const std::string& term) {
      return held->searched.find(term) != std::string::npos;
    });
    if (all) matches.push_back(held.get());
  }
  std::stable_sort(matches.begin(), matches.end(),
                   [](const Held* a, const Held* b) { return a->note.modified > b->note.modified; });
  std::int64_t count = std::max<std::int64_t>(limit, 0);
  if (isAuto) count = std::min<std::int64_t>(count, 10);
  kit::QueryResult result;
  result.cacheSeconds = cacheSeconds();
  for (std::size_t i = 0; i < matches.size() && static_cast<std::int64_t>(i) < count; ++i) {
    result.items.push_back(kit::ResultItem{.path = kit::ItemAddress::make(pluginId, matches[i]->note.id)});
  }
  return result;
}

std::string NotesPlugin::itemText(const std::string& item, kit::SorvenixHost&) {
  const std::shared_ptr<const Held> held = find(item);
  if (!held) throw kit::RPCError::invalidParams("no note " + item);
  const Note& note = held->note;
  if (note.text.starts_with(note.title)) return note.text;
  return note.title + "\n" + note.text;
}

std::optional<std::string> NotesPlugin::itemPreview(const std::string& id, kit::SorvenixHost& host) {
  const std::shared_ptr<const Held> held = find(id);
  if (!held) return std::nullopt;
  const Note& note = held->note;
  std::vector<std::string> parts;
  if (note.folder) parts.push_back(*note.folder);
  parts.push_back(dates_.load()->format(note.modified));
  kit::Preview preview(item(note).title, joined(parts, middleDot));
  if (note.locked) {
    preview.note(kit::L("This note is locked: its text is encrypted, and Sorvenix can't show it."));
  } else if (note.paragraphs) {
    show(*note.paragraphs, note, preview);
  } else {
    const std::vector<std::string> lines = linesOf(note.text);
    auto first = lines.begin();
    while (first != lines.end() && repeatsTitle(*first, note)) ++first;
    preview.text(joined(std::vector<std::string>(first, lines.end()), "\n"));
  }
  kit::PreviewLook look;
  look.note = kit::PreviewLook::Note{.folder = note.folder, .locked = note.locked};
  look.language = host.language();
  preview.look = std::move(look);
  return preview.html();
}

bool NotesPlugin::repeatsTitle(std::string_view line, const Note& note) {
  const std::string key = withoutWhiteSpace(line);
  return key.empty() || key == withoutWhiteSpace(note.title);
}

void NotesPlugin::show(const std::vector<Paragraph>& paragraphs, const Note& note, kit::Preview& preview) {
  auto next = paragraphs.begin();
  while (next != paragraphs.end() && repeatsTitle(next->text, note)) ++next;
  while (next != paragraphs.end()) {
    const Paragraph::Kind kind = next->kind;
    const auto end = std::find_if(next, paragraphs.end(), [&](const Paragraph& p) { return p.kind != kind; });
    switch (kind) {
      case Paragraph::Kind::text: {
        std::vector<std::string> texts;
        for (auto p = next; p != end; ++p) texts.push_back(p->text);
        preview.text(joined(texts, "\n"));
        break;
      }
      case Paragraph::Kind::heading:
        for (auto p = next; p != end; ++p) {
          if (!p->text.empty()) preview.heading(p->text);
        }
        break;
      case Paragraph::Kind::bullet:
      case Paragraph::Kind::numbered:
      case Paragraph::Kind::checklist: {
        std::vector<kit::PreviewContent::ListItem> entries;
        for (auto p = next; p != end; ++p) {
          if (p->text.empty()) continue;
          kit::PreviewContent::ListItem entry;
          entry.text = p->text;
          if (kind == Paragraph::Kind::checklist) entry.checked = p->checked.value_or(false);
          entries.push_back(std::move(entry));
        }
        preview.list(entries, kind == Paragraph::Kind::numbered);
        break;
      }
    }
    next = end;
  }
}

}  // namespace sorvenix::notes
