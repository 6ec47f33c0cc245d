#include "SorvenixPreviewUI/Preview/PageReader.hpp"

#include "Platform/Files/ReadFile.hpp"
#include "Platform/Text/Text.hpp"

#include <boost/json/parse.hpp>
#include <boost/json/value.hpp>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <limits>
#include <sys/stat.h>

namespace sorvenix::preview {

namespace {

namespace json = boost::json;

constexpr std::string_view kMarker = "<!--sorvenix-preview:";
constexpr std::size_t kMaximumDepth = 32;

// A marker that does not decode as the content: the page's own text is
// shown instead.
struct Invalid {};

std::optional<std::string> base64Decode(std::string_view text) {
  if (text.size() % 4 != 0) return std::nullopt;
  auto value = [](char c) -> int {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
  };
  std::string out;
  out.reserve(text.size() / 4 * 3);
  for (std::size_t i = 0; i < text.size(); i += 4) {
    const bool last = i + 4 == text.size();
    int v[4];
    int padding = 0;
    for (int k = 0; k < 4; ++k) {
      const char c = text[i + k];
      if (c == '=' && last && k >= 2) {
        v[k] = 0;
        ++padding;
        continue;
      }
      if (padding) return std::nullopt;  // data after padding
      v[k] = value(c);
      if (v[k] < 0) return std::nullopt;
    }
    const unsigned bits = (unsigned(v[0]) << 18) | (unsigned(v[1]) << 12) | (unsigned(v[2]) << 6) | unsigned(v[3]);
    out.push_back(static_cast<char>((bits >> 16) & 0xFF));
    if (padding < 2) out.push_back(static_cast<char>((bits >> 8) & 0xFF));
    if (padding < 1) out.push_back(static_cast<char>(bits & 0xFF));
  }
  return out;
}

const json::value* member(const json::object& o, std::string_view key) {
  auto it = o.find(key);
  if (it == o.end() || it->value().is_null()) return nullptr;
  return &it->value();
}

const json::object& asObject(const json::value& v) {
  if (!v.is_object()) throw Invalid{};
  return v.get_object();
}

std::string asString(const json::value& v) {
  if (!v.is_string()) throw Invalid{};
  return std::string(v.get_string());
}

bool asBool(const json::value& v) {
  if (!v.is_bool()) throw Invalid{};
  return v.get_bool();
}

double asDouble(const json::value& v) {
  if (v.is_double()) return v.get_double();
  if (v.is_int64()) return static_cast<double>(v.get_int64());
  if (v.is_uint64()) return static_cast<double>(v.get_uint64());
  throw Invalid{};
}

std::int64_t asInteger(const json::value& v) {
  if (v.is_int64()) return v.get_int64();
  if (v.is_uint64()) {
    if (v.get_uint64() > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) throw Invalid{};
    return static_cast<std::int64_t>(v.get_uint64());
  }
  if (v.is_double()) {
    const double d = v.get_double();
    // An integer written with a fraction of zero is still that integer.
    if (std::trunc(d) == d && d >= -9.2e18 && d <= 9.2e18) return static_cast<std::int64_t>(d);
  }
  throw Invalid{};
}

template <typename T, typename Decode>
std::vector<T> asList(const json::value& v, Decode decode) {
  if (!v.is_array()) throw Invalid{};
  std::vector<T> out;
  out.reserve(v.get_array().size());
  for (const auto& item : v.get_array()) out.push_back(decode(item));
  return out;
}

template <typename T, typename Decode>
std::optional<T> optional(const json::object& o, std::string_view key, Decode decode) {
  if (const json::value* v = member(o, key)) return decode(*v);
  return std::nullopt;
}

template <typename Decode>
auto required(const json::object& o, std::string_view key, Decode decode) {
  const json::value* v = member(o, key);
  if (!v) throw Invalid{};
  return decode(*v);
}

std::vector<std::string> asStrings(const json::value& v) { return asList<std::string>(v, asString); }

PreviewContent::Field asField(const json::value& v) {
  const auto& o = asObject(v);
  PreviewContent::Field f;
  f.label = required(o, "label", asString);
  f.value = required(o, "value", asString);
  f.symbol = optional<std::string>(o, "symbol", asString);
  f.tags = optional<std::vector<std::string>>(o, "tags", asStrings);
  return f;
}

PreviewContent::ListItem asListItem(const json::value& v) {
  const auto& o = asObject(v);
  return {required(o, "text", asString), optional<bool>(o, "checked", asBool)};
}

PreviewContent::Block asBlock(const json::value& v) {
  const auto& o = asObject(v);
  PreviewContent::Block b;
  const std::string kind = required(o, "kind", asString);
  if (kind == "text") {
    b.kind = PreviewContent::Block::Kind::text;
  } else if (kind == "heading") {
    b.kind = PreviewContent::Block::Kind::heading;
  } else if (kind == "list") {
    b.kind = PreviewContent::Block::Kind::list;
  } else if (kind == "note") {
    b.kind = PreviewContent::Block::Kind::note;
  } else {
    throw Invalid{};
  }
  b.text = optional<std::string>(o, "text", asString);
  b.items = optional<std::vector<PreviewContent::ListItem>>(
      o, "items", [](const json::value& x) { return asList<PreviewContent::ListItem>(x, asListItem); });
  b.ordered = optional<bool>(o, "ordered", asBool);
  return b;
}

PreviewContent::Look::Day asDay(const json::value& v) {
  const auto& o = asObject(v);
  PreviewContent::Look::Day d;
  d.name = required(o, "name", asString);
  d.code = required(o, "code", asInteger);
  d.symbol = required(o, "symbol", asString);
  d.low = required(o, "low", asDouble);
  d.high = required(o, "high", asDouble);
  d.rain = optional<std::int64_t>(o, "rain", asInteger);
  return d;
}

PreviewContent::Look::Weather asWeather(const json::value& v) {
  const auto& o = asObject(v);
  PreviewContent::Look::Weather w;
  w.place = required(o, "place", asString);
  w.temperature = required(o, "temperature", asString);
  w.condition = required(o, "condition", asString);
  w.range = optional<std::string>(o, "range", asString);
  w.code = required(o, "code", asInteger);
  w.isDay = required(o, "isDay", asBool);
  w.now = optional<double>(o, "now", asDouble);
  w.details = required(o, "details", [](const json::value& x) { return asList<PreviewContent::Field>(x, asField); });
  w.days = required(o, "days", [](const json::value& x) { return asList<PreviewContent::Look::Day>(x, asDay); });
  w.day = required(o, "day", asInteger);
  return w;
}

PreviewContent::Look::Event asEvent(const json::value& v) {
  const auto& o = asObject(v);
  PreviewContent::Look::Event e;
  e.start = optional<double>(o, "start", asDouble);
  e.end = optional<double>(o, "end", asDouble);
  e.allDay = required(o, "allDay", asBool);
  e.completed = optional<bool>(o, "completed", asBool);
  return e;
}

PreviewContent::Look::Note asNote(const json::value& v) {
  const auto& o = asObject(v);
  return {optional<std::string>(o, "folder", asString), required(o, "locked", asBool)};
}

PreviewContent::Look asLook(const json::value& v) {
  const auto& o = asObject(v);
  PreviewContent::Look l;
  l.weather = optional<PreviewContent::Look::Weather>(o, "weather", asWeather);
  l.event = optional<PreviewContent::Look::Event>(o, "event", asEvent);
  l.note = optional<PreviewContent::Look::Note>(o, "note", asNote);
  l.symbol = optional<std::string>(o, "symbol", asString);
  l.tint = optional<std::string>(o, "tint", asString);
  l.language = optional<std::string>(o, "language", asString);
  return l;
}

std::optional<PreviewContent> decodeMarker(std::string_view page) {
  const std::size_t open = page.rfind(kMarker);
  if (open == std::string_view::npos) return std::nullopt;
  const std::size_t start = open + kMarker.size();
  const std::size_t close = page.find("-->", start);
  if (close == std::string_view::npos) return std::nullopt;
  const auto bytes = base64Decode(page.substr(start, close - start));
  if (!bytes) return std::nullopt;
  json::parse_options options;
  options.max_depth = kMaximumDepth;
  boost::system::error_code ec;
  const json::value root = json::parse(*bytes, ec, {}, options);
  if (ec) return std::nullopt;
  try {
    const auto& o = asObject(root);
    PreviewContent c;
    c.title = required(o, "title", asString);
    c.subtitle = optional<std::string>(o, "subtitle", asString);
    c.fields = required(o, "fields", [](const json::value& x) { return asList<PreviewContent::Field>(x, asField); });
    c.blocks = required(o, "blocks", [](const json::value& x) { return asList<PreviewContent::Block>(x, asBlock); });
    c.look = optional<PreviewContent::Look>(o, "look", asLook);
    return c;
  } catch (const Invalid&) {
    return std::nullopt;
  }
}

// Case-insensitive search for an ASCII needle.
std::size_t findNoCase(std::string_view hay, std::string_view needle, std::size_t from = 0) {
  auto it = std::search(hay.begin() + static_cast<std::ptrdiff_t>(std::min(from, hay.size())), hay.end(),
                        needle.begin(), needle.end(), [](char a, char b) {
                          return std::tolower(static_cast<unsigned char>(a)) ==
                                 std::tolower(static_cast<unsigned char>(b));
                        });
  return it == hay.end() ? std::string_view::npos : static_cast<std::size_t>(it - hay.begin());
}

std::string decodeEntities(std::string_view s) {
  static const std::pair<std::string_view, std::string_view> named[] = {
      {"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&amp;", "&"}, {"&#39;", "'"}, {"&apos;", "'"},
      {"&nbsp;", "\u00A0"}};
  std::string out;
  for (std::size_t i = 0; i < s.size();) {
    bool replaced = false;
    if (s[i] == '&') {
      for (const auto& [entity, text] : named) {
        if (s.substr(i, entity.size()) == entity) {
          out += text;
          i += entity.size();
          replaced = true;
          break;
        }
      }
    }
    if (!replaced) out += s[i++];
  }
  return out;
}

std::string trim(std::string_view s) {
  const char* space = " \t\r\n\f\v";
  const std::size_t a = s.find_first_not_of(space);
  if (a == std::string_view::npos) return {};
  const std::size_t b = s.find_last_not_of(space);
  return std::string(s.substr(a, b - a + 1));
}

// The text of an HTML fragment: tags removed, block ends and line breaks
// as new lines, adjacent table cells joined by " · ", entities decoded,
// runs of three or more new lines collapsed.
std::string plainText(std::string_view html) {
  std::string out;
  std::size_t i = 0;
  bool lastWasCell = false;
  while (i < html.size()) {
    if (html[i] != '<') {
      // Runs of white space in the source read as one space.
      if (std::isspace(static_cast<unsigned char>(html[i]))) {
        if (!out.empty() && out.back() != ' ' && out.back() != '\n') out += ' ';
      } else {
        lastWasCell = false;
        out += html[i];
      }
      ++i;
      continue;
    }
    const std::size_t end = html.find('>', i);
    if (end == std::string_view::npos) break;
    std::string tag(html.substr(i + 1, end - i - 1));
    std::transform(tag.begin(), tag.end(), tag.begin(), [](unsigned char c) { return std::tolower(c); });
    const std::string name = tag.substr(0, tag.find_first_of(" \t\r\n/", tag[0] == '/' ? 1 : 0));
    i = end + 1;
    if (name == "script" || name == "style") {
      const std::size_t close = findNoCase(html, "</" + name, i);
      i = close == std::string_view::npos ? html.size() : close;
      continue;
    }
    const bool closing = !name.empty() && name[0] == '/';
    const std::string bare = closing ? name.substr(1) : name;
    if ((bare == "td" || bare == "th") && !closing && lastWasCell) {
      while (!out.empty() && out.back() == ' ') out.pop_back();
      out += " · ";
    }
    if ((bare == "td" || bare == "th") && closing) {
      lastWasCell = true;
      continue;
    }
    if (bare == "br" || bare == "li" || bare == "p" || bare == "div" ||
        (closing && (bare == "tr" || bare == "table" || bare == "ul" || bare == "ol" ||
                     (bare.size() == 2 && bare[0] == 'h' && bare[1] >= '1' && bare[1] <= '6')))) {
      while (!out.empty() && out.back() == ' ') out.pop_back();
      out += '\n';
      lastWasCell = false;
    }
  }
  std::string text = decodeEntities(out);
  std::string collapsed;
  int newlines = 0;
  for (char c : text) {
    newlines = c == '\n' ? newlines + 1 : 0;
    if (newlines <= 2) collapsed += c;
  }
  return collapsed;
}

std::optional<PreviewContent> fallback(std::string_view page) {
  const std::size_t bodyOpen = findNoCase(page, "<body");
  if (bodyOpen == std::string_view::npos) return std::nullopt;
  const std::size_t bodyStart = page.find('>', bodyOpen);
  if (bodyStart == std::string_view::npos) return std::nullopt;
  const std::size_t bodyEnd = findNoCase(page, "</body>", bodyStart);
  if (bodyEnd == std::string_view::npos) return std::nullopt;

  PreviewContent c;
  const std::size_t titleOpen = findNoCase(page, "<title>");
  if (titleOpen != std::string_view::npos) {
    const std::size_t titleStart = titleOpen + 7;
    const std::size_t titleEnd = findNoCase(page, "</title>", titleStart);
    if (titleEnd != std::string_view::npos) c.title = decodeEntities(page.substr(titleStart, titleEnd - titleStart));
  }
  std::string body = trim(plainText(page.substr(bodyStart + 1, bodyEnd - bodyStart - 1)));
  if (!c.title.empty() && body.rfind(c.title, 0) == 0) body = trim(std::string_view(body).substr(c.title.size()));
  if (!body.empty()) {
    PreviewContent::Block block;
    block.kind = PreviewContent::Block::Kind::text;
    block.text = std::move(body);
    c.blocks.push_back(std::move(block));
  }
  return c;
}

}  // namespace

std::optional<PreviewContent> contentOfPage(std::string_view page) {
  if (auto c = decodeMarker(page)) return c;
  return fallback(page);
}

PreviewContent readPage(const std::string& path) {
  errno = 0;
  const auto bytes = platform::files::readRegularFile(path, kMaximumPageBytes);
  if (!bytes) {
    struct stat st {};
    std::string reason = "the file could not be read";
    if (stat(path.c_str(), &st) != 0) {
      reason = std::strerror(errno);
    } else if (!S_ISREG(st.st_mode)) {
      reason = "not a regular file";
    } else if (static_cast<std::size_t>(st.st_size) > kMaximumPageBytes) {
      reason = "larger than " + std::to_string(kMaximumPageBytes / (1024 * 1024)) + " MiB";
    }
    throw PageError(PageError::Kind::unreadable, "The preview page " + path + " can't be read: " + reason + ".");
  }
  if (!platform::text::isValidUTF8(*bytes)) {
    throw PageError(PageError::Kind::notUTF8, "The preview page " + path + " isn't valid UTF-8 text.");
  }
  auto content = contentOfPage(*bytes);
  if (!content) {
    throw PageError(PageError::Kind::corrupt,
                    "The preview page " + path + " couldn't be opened because it isn't in the correct format.");
  }
  return *std::move(content);
}

}  // namespace sorvenix::preview
