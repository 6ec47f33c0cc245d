// Preview pages for the tests, written the way the plug-in kit writes them:
// an HTML page whose body ends with the marker comment holding the content
// as base64 JSON.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "SorvenixPreviewUI/Preview/PageReader.hpp"

namespace sorvenix::preview::testing {

inline std::string base64(std::string_view bytes) {
  static const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  std::size_t i = 0;
  for (; i + 2 < bytes.size(); i += 3) {
    const unsigned v = (unsigned(static_cast<unsigned char>(bytes[i])) << 16) |
                       (unsigned(static_cast<unsigned char>(bytes[i + 1])) << 8) |
                       unsigned(static_cast<unsigned char>(bytes[i + 2]));
    for (int k = 3; k >= 0; --k) out += alphabet[(v >> (6 * k)) & 63];
  }
  if (i + 1 == bytes.size()) {
    const unsigned v = unsigned(static_cast<unsigned char>(bytes[i])) << 16;
    out += alphabet[(v >> 18) & 63];
    out += alphabet[(v >> 12) & 63];
    out += "==";
  } else if (i + 2 == bytes.size()) {
    const unsigned v = (unsigned(static_cast<unsigned char>(bytes[i])) << 16) |
                       (unsigned(static_cast<unsigned char>(bytes[i + 1])) << 8);
    out += alphabet[(v >> 18) & 63];
    out += alphabet[(v >> 12) & 63];
    out += alphabet[(v >> 6) & 63];
    out += '=';
  }
  return out;
}

inline std::string markerPage(std::string_view json, std::string_view body = "<h1>Page</h1><p>Text</p>") {
  return "<!doctype html><html><head><meta charset=\"utf-8\"><title>Page</title></head><body>" + std::string(body) +
         "<!--sorvenix-preview:" + base64(json) + "--></body></html>";
}

// The content that a marker page of `json` gives; a failure, and empty
// content, when it gives none.
inline PreviewContent contentOf(const std::string& json) {
  auto content = contentOfPage(markerPage(json));
  EXPECT_TRUE(content.has_value()) << json;
  return content.value_or(PreviewContent{});
}

// The content JSON with `look` (a JSON object text, or empty for none) and
// the given blocks.
inline std::string contentJSON(std::string_view look, std::string_view blocks = "[]",
                               std::string_view title = "Quarterly report") {
  std::string j = "{\"title\":\"" + std::string(title) +
                  "\",\"subtitle\":\"Documents\",\"fields\":[],\"blocks\":" + std::string(blocks);
  if (!look.empty()) j += ",\"look\":" + std::string(look);
  return j + "}";
}

inline constexpr std::string_view kWeatherLook =
    R"({"weather":{"place":"Lisbon","temperature":"21°","condition":"Thunderstorm","range":"H:24° L:15°","code":95,)"
    R"("isDay":true,"details":[],"days":[],"day":0}})";
inline constexpr std::string_view kEventLook =
    R"({"event":{"start":1800000000,"end":1800003600,"allDay":false},"tint":"#34C759"})";
inline constexpr std::string_view kNoteLook = R"({"note":{"folder":"Home","locked":false}})";

}  // namespace sorvenix::preview::testing
