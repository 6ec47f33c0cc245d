/*
 * Checks the query, result and item messages, first as tables of JSON text and expected outcome,
 * then through records built in code. The tables fix which members are required, which are left
 * out when encoded, and the path an error names. The other tests cover what text cases can't show:
 * numbers JSON has no form for, and equality between items.
 */
#include "plugin-kit/protocol/QueryMessages.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "RecordCases.hpp"

namespace sorvenix::kit {
namespace {

using testing::expectRecordCases;

TEST(QueryMessages, QueryRecords) {
  // For auto, null and false mean the same as absence, so only true is written back. The number 1
  // is refused rather than read as true.
  expectRecordCases<QueryParams>({
      {R"({"text":"weather oslo","limit":10})", "="},
      {R"({"text":"w","limit":10,"auto":true})", "="},
      {R"({"text":"w","limit":10,"auto":null})", R"({"text":"w","limit":10})"},
      {R"({"text":"w","limit":10,"auto":false})", R"({"text":"w","limit":10})"},
      {R"({"text":"w","limit":10,"debug":true})", R"({"text":"w","limit":10})"},
      {R"({"limit":10})", "!invalid params: text: expected a string, found nothing"},
      {R"({"text":"w"})", "!invalid params: limit: expected an integer, found nothing"},
      {R"({"text":"w","limit":10,"auto":1})", "!invalid params: auto: expected a boolean, found 1"},
  });
  // Highlight pairs are a start and a length: in "tea for two", [8,3] covers "two". Error paths
  // count from zero, so items[1].path is the second item's. A negative cacheSeconds is accepted as
  // it stands.
  expectRecordCases<QueryResult>({
      {R"({"items":[]})", "="},
      {R"({"items":[{"path":"/home/ana/a b.txt","score":0.5,"snippet":"tea for two","highlight":[[0,3],[8,3]]}],)"
       R"("cacheSeconds":30})",
       "="},
      {R"({"items":[{"path":"answer:x","answer":{"kind":"weather","title":"Sunny","subtitle":"12°",)"
       R"("symbol":"sun.max","url":"https://example.org/x"}}],"cacheSeconds":-1})",
       "="},
      {R"({"cacheSeconds":5})", "!invalid params: items: expected an array, found nothing"},
      {R"({"items":[{"path":"/a"},{"score":1}]})", "!invalid params: items[1].path: expected a string, found nothing"},
      {R"({"items":[{"path":"/a","highlight":[[0,1.5]]}]})",
       "!invalid params: items[0].highlight[0][1]: expected an integer, found 1.5"},
      {R"({"items":[{"path":"answer:x","answer":{"kind":"k"}}]})",
       "!invalid params: items[0].answer.title: expected a string, found nothing"},
  });
  // A queryId of "4" is refused, not converted to a number.
  expectRecordCases<PartialResults>({
      {R"({"queryId":4,"items":[{"path":"/a"}]})", "="},
      {R"({"queryId":"4","items":[]})", "!invalid params: queryId: expected an integer, found a string"},
  });
}

TEST(QueryMessages, AnAnswerResultCarriesItsIdUnencoded) {
  // The id follows "answer:" as it is, spaces included, with no percent-encoding.
  const ResultItem answer = ResultItem::answerResult("today in Oslo", "weather", "Sunny");
  EXPECT_EQ(answer.path, "answer:today in Oslo");
  EXPECT_EQ(encode(answer), R"({"path":"answer:today in Oslo","answer":{"kind":"weather","title":"Sunny"}})");
  EXPECT_EQ(decodeText<ResultItem>(*encode(answer)), answer);
}

TEST(QueryMessages, ANonFiniteNumberMakesTheWholeResultUnencodable) {
  // One bad score in the second item fails the whole result; the item is neither skipped nor
  // written with null.
  QueryResult result{{ResultItem{"/a"}, ResultItem{"/b", std::nan("")}}};
  EXPECT_FALSE(encode(result));
  // Makes the score valid again, so that the infinite cacheSeconds alone causes the second
  // failure.
  result.items[1].score = 1;
  result.cacheSeconds = INFINITY;
  EXPECT_FALSE(encode(result));
}

TEST(QueryMessages, ItemRecords) {
  // upsert and remove must both be present even when empty, while all may be absent.
  expectRecordCases<ItemsChangedParams>({
      {R"({"upsert":[],"remove":[]})", "="},
      {R"({"upsert":[{"id":"n1","kind":"note","title":"Groceries","subtitle":"Home","modified":1700000000.25,)"
       R"("url":"notes://n1"}],"remove":["n2"],"all":true})",
       "="},
      {R"({"upsert":[]})", "!invalid params: remove: expected an array, found nothing"},
      {R"({"upsert":[{"id":"n1","kind":"note"}],"remove":[]})",
       "!invalid params: upsert[0].title: expected a string, found nothing"},
  });
  expectRecordCases<ItemParams>({
      {R"({"id":"today in Oslo"})", "="},
      {R"({"id":"x","maxBytes":100})", "="},
      {R"({"maxBytes":100})", "!invalid params: id: expected a string, found nothing"},
  });
  // An empty html is a valid preview; an absent one is an error.
  expectRecordCases<ItemPreview>({
      {R"({"html":""})", "="},
      {R"({"html":"<h1>a</h1>"})", "="},
      {"{}", "!invalid params: html: expected a string, found nothing"},
  });
}

TEST(QueryMessages, ItemsCompareTextsAsUnicode) {
  // The time is set to 0 so that clearing it below tells an absent time from a zero one.
  const Item composed{"1", "note", "Caf\xC3\xA9", std::nullopt, 0.0};
  Item decomposed = composed;
  decomposed.title = "Cafe\xCC\x81";
  EXPECT_EQ(composed, decomposed);
  Item noTime = composed;
  noTime.modified.reset();
  EXPECT_NE(composed, noTime);  // absent is not 0
  // NaN differs from itself, so an item with such a time is unequal even to itself.
  Item nan = composed;
  nan.modified = std::nan("");
  EXPECT_NE(nan, nan);
  Item other = composed;
  other.title = "Cafe";
  EXPECT_NE(composed, other);
  // The lists compare by the items' own equality, so the two spellings match here too; the all
  // flag alone is enough to make messages differ.
  EXPECT_EQ((ItemsChangedParams{{composed}, {}, true}), (ItemsChangedParams{{decomposed}, {}, true}));
  EXPECT_NE((ItemsChangedParams{{composed}, {}, true}), (ItemsChangedParams{{composed}, {}, false}));
}

}  // namespace
}  // namespace sorvenix::kit
