// Records of a query to a plug-in, of partial results, of the items a
// plug-in publishes, and of the host's requests for one item's text,
// preview or opening ("items.text" answers a HostTextResult,
// FileMessages.hpp).
//
// JSON forms and decoding rules: Codec.hpp; every member starts absent or
// empty. ResultItem, Answer, Item, ItemsChangedParams, ItemParams and
// ItemPreview compare field by field with texts as Unicode text
// (RecordEquality.hpp); the host's item registry tells changed items from
// unchanged ones with it. A record holding a non-finite score, cacheSeconds
// or modified cannot be encoded.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "plugin-kit/Codec.hpp"
#include "plugin-kit/RecordEquality.hpp"

namespace sorvenix::kit {

// Params of "query", host to plug-in.
struct QueryParams {
  std::string text = {};  // without the plug-in's keyword and the filter part
  std::int64_t limit = 0;
  bool isAuto = false;  // key "auto": reached through automatic triggers; written only when true
  static constexpr auto jsonFields() {
    return std::tuple{field("text", &QueryParams::text), field("limit", &QueryParams::limit),
                      flag("auto", &QueryParams::isAuto)};
  }
};

// The content of one of a plug-in's answers.
struct Answer {
  std::string kind = {};  // one of the item kinds of the manifest
  std::string title = {};
  std::optional<std::string> subtitle = {};
  std::optional<std::string> symbol = {};
  std::optional<std::string> url = {};
  friend bool operator==(const Answer& a, const Answer& b) { return unicodeEqual(a, b); }
  static constexpr auto jsonFields() {
    return std::tuple{field("kind", &Answer::kind), field("title", &Answer::title),
                      field("subtitle", &Answer::subtitle), field("symbol", &Answer::symbol),
                      field("url", &Answer::url)};
  }
};

// One result: path is an absolute file path, an item address
// (ItemAddress.hpp), or "answer:" + the plug-in's answer id with answer.
struct ResultItem {
  std::string path = {};
  std::optional<double> score = {};
  std::optional<std::string> snippet = {};
  // Parts of snippet to emphasise: [start, length] in UTF-16 code units.
  std::optional<std::vector<std::vector<std::int64_t>>> highlight = {};
  std::optional<Answer> answer = {};

  // One of the plug-in's own answers: path "answer:" + answerId, unencoded.
  static ResultItem answerResult(const std::string& answerId, std::string kind, std::string title,
                                 std::optional<std::string> subtitle = {}, std::optional<std::string> symbol = {},
                                 std::optional<std::string> url = {});

  friend bool operator==(const ResultItem& a, const ResultItem& b) { return unicodeEqual(a, b); }
  static constexpr auto jsonFields() {
    return std::tuple{field("path", &ResultItem::path), field("score", &ResultItem::score),
                      field("snippet", &ResultItem::snippet), field("highlight", &ResultItem::highlight),
                      field("answer", &ResultItem::answer)};
  }
};

// Result of "query".
struct QueryResult {
  std::vector<ResultItem> items = {};
  // Seconds the host may answer the same query from this result; kept only
  // when above zero.
  std::optional<double> cacheSeconds = {};
  static constexpr auto jsonFields() {
    return std::tuple{field("items", &QueryResult::items), field("cacheSeconds", &QueryResult::cacheSeconds)};
  }
};

// Params of "results.partial": results found so far for a pending query.
struct PartialResults {
  std::int64_t queryId = 0;  // the JSON-RPC id of the "query" request
  std::vector<ResultItem> items = {};
  static constexpr auto jsonFields() {
    return std::tuple{field("queryId", &PartialResults::queryId), field("items", &PartialResults::items)};
  }
};

// One published item; also the form in which the host stores them.
struct Item {
  std::string id = {};  // unique within the plug-in
  std::string kind = {};
  std::string title = {};
  std::optional<std::string> subtitle = {};
  std::optional<double> modified = {};  // seconds since 1970
  std::optional<std::string> url = {};
  friend bool operator==(const Item& a, const Item& b) { return unicodeEqual(a, b); }
  static constexpr auto jsonFields() {
    return std::tuple{field("id", &Item::id),
                      field("kind", &Item::kind),
                      field("title", &Item::title),
                      field("subtitle", &Item::subtitle),
                      field("modified", &Item::modified),
                      field("url", &Item::url)};
  }
};

// Params of "items.changed", plug-in to host.
struct ItemsChangedParams {
  std::vector<Item> upsert = {};
  std::vector<std::string> remove = {};
  bool all = false;  // upsert is the complete list; written only when true
  friend bool operator==(const ItemsChangedParams& a, const ItemsChangedParams& b) { return unicodeEqual(a, b); }
  static constexpr auto jsonFields() {
    return std::tuple{field("upsert", &ItemsChangedParams::upsert), field("remove", &ItemsChangedParams::remove),
                      flag("all", &ItemsChangedParams::all)};
  }
};

// Params of "items.text", "items.open" and "items.preview": the decoded id
// part of the item's or answer's address.
struct ItemParams {
  std::string id = {};
  std::optional<std::int64_t> maxBytes = {};  // "items.text" only; absent: no limit
  friend bool operator==(const ItemParams& a, const ItemParams& b) { return unicodeEqual(a, b); }
  static constexpr auto jsonFields() {
    return std::tuple{field("id", &ItemParams::id), field("maxBytes", &ItemParams::maxBytes)};
  }
};

// Result of "items.preview": an HTML body fragment.
struct ItemPreview {
  std::string html = {};
  friend bool operator==(const ItemPreview& a, const ItemPreview& b) { return unicodeEqual(a, b); }
  static constexpr auto jsonFields() { return std::tuple{field("html", &ItemPreview::html)}; }
};

}  // namespace sorvenix::kit
