/*
 * Converts a Setting to a JSON object and back, checking each member's type on the way in. Writing
 * copies the fields into a new object. Reading goes through small helpers that give nullopt for a
 * missing or mistyped member, and settingFromJson builds a Setting only once all of them have
 * succeeded.
 */
#include "SystemSettings/SettingsCatalog/SettingJson.hpp"

namespace sorvenix::settings {
namespace json = boost::json;
namespace {

json::object textsToJson(const Texts& texts) {
  json::object object;
  object.reserve(texts.size());
  for (const auto& [code, text] : texts) object.emplace(code, text);
  return object;
}

const json::value* member(const json::object& object, std::string_view key) { return object.if_contains(key); }

std::optional<std::string> stringMember(const json::object& object, std::string_view key) {
  const json::value* value = member(object, key);
  if (!value || !value->is_string()) return std::nullopt;
  return std::string(value->as_string());
}

// One entry that is not a string rejects the whole map. An empty object gives an empty map, which
// still counts as success.
std::optional<Texts> textsMember(const json::object& object, std::string_view key) {
  const json::value* value = member(object, key);
  if (!value || !value->is_object()) return std::nullopt;
  Texts texts;
  for (const auto& entry : value->as_object()) {
    if (!entry.value().is_string()) return std::nullopt;
    texts.emplace(std::string(entry.key()), std::string(entry.value().as_string()));
  }
  return texts;
}

std::optional<Setting::Level> levelMember(const json::object& object) {
  const json::value* value = member(object, "level");
  if (!value) return std::nullopt;
  if (value->is_int64()) return levelFromRaw(value->as_int64());
  // A value built in code may hold a small number as unsigned, so both integer kinds are accepted.
  // The bound is tested before the cast, so a huge number cannot wrap to a negative one. A double
  // such as 2.0 is refused.
  if (value->is_uint64() && value->as_uint64() <= 3) return levelFromRaw(static_cast<std::int64_t>(value->as_uint64()));
  return std::nullopt;
}

}  // namespace

json::value toJson(const Setting& setting) {
  json::object object;
  object.reserve(6);
  // Boost.JSON objects keep insertion order, so the order of these calls is the order of the keys.
  object.emplace("id", setting.id);
  object.emplace("level", rawValue(setting.level));
  object.emplace("url", setting.url);
  object.emplace("titles", textsToJson(setting.titles));
  object.emplace("keywords", textsToJson(setting.keywords));
  object.emplace("pane", textsToJson(setting.pane));
  return object;
}

std::optional<Setting> settingFromJson(const json::value& value) {
  const json::object* object = value.if_object();
  if (!object) return std::nullopt;
  std::optional<std::string> id = stringMember(*object, "id");
  const std::optional<Setting::Level> level = levelMember(*object);
  std::optional<std::string> url = stringMember(*object, "url");
  std::optional<Texts> titles = textsMember(*object, "titles");
  std::optional<Texts> keywords = textsMember(*object, "keywords");
  std::optional<Texts> pane = textsMember(*object, "pane");
  // This tests presence, not content: an empty string or an empty map passes.
  if (!id || !level || !url || !titles || !keywords || !pane) return std::nullopt;
  // The fields are filled by position. The last three share one type, so the compiler would not
  // notice if they were swapped.
  return Setting{std::move(*id), *level, std::move(*url), std::move(*titles), std::move(*keywords), std::move(*pane)};
}

}  // namespace sorvenix::settings
