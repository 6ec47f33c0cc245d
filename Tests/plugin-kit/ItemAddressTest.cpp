#include "plugin-kit/protocol/ItemAddress.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <vector>

#include "plugin-kit/Codec.hpp"
#include "plugin-kit/Json.hpp"

namespace sorvenix::kit {
namespace {

using ItemAddress::Parsed;

TEST(ItemAddress, MakesAddresses) {
  struct Case {
    std::string plugin, id, item, answer;
  };
  // Only the id is encoded; the plugin name goes in as it stands, so a/b keeps its slash while a
  // slash in an id becomes %2F. An id that is not valid UTF-8 is left alone as a whole, and even
  // its space stays a space.
  const Case cases[] = {
      {"notes", "a b/c", "item://notes/a%20b%2Fc", "answer://notes/a%20b%2Fc"},
      {"notes", "caf\xC3\xA9", "item://notes/caf%C3%A9", "answer://notes/caf%C3%A9"},
      {"p", "100%", "item://p/100%25", "answer://p/100%25"},
      {"p", "AZaz09-._~", "item://p/AZaz09-._~", "answer://p/AZaz09-._~"},
      {"p", "a+b", "item://p/a%2Bb", "answer://p/a%2Bb"},
      {"a/b", "c", "item://a/b/c", "answer://a/b/c"},
      {"", "x", "item:///x", "answer:///x"},
      {"p", "", "item://p/", "answer://p/"},
      {"weather", "today in Oslo", "item://weather/today%20in%20Oslo", "answer://weather/today%20in%20Oslo"},
      // Not Unicode text: inserted as it is.
      {"p", "bad\xFF id", "item://p/bad\xFF id", "answer://p/bad\xFF id"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ItemAddress::make(c.plugin, c.id), c.item);
    EXPECT_EQ(ItemAddress::makeAnswer(c.plugin, c.id), c.answer);
  }
  // Has no slash after the name, and parse gives nothing for such an address.
  EXPECT_EQ(ItemAddress::folder("p"), "item://p");
}

TEST(ItemAddress, ParsesAddresses) {
  struct Case {
    const char* address;
    std::optional<Parsed> item;  // parse
    std::optional<Parsed> any;   // parseAny
  };
  const Case cases[] = {
      {"item://notes/a%20b%2Fc", Parsed{"notes", "a b/c"}, Parsed{"notes", "a b/c"}},
      {"item://p/100%25", Parsed{"p", "100%"}, Parsed{"p", "100%"}},
      {"item://p/100%", Parsed{"p", "100%"}, Parsed{"p", "100%"}},
      {"item://p/%zz", Parsed{"p", "%zz"}, Parsed{"p", "%zz"}},
      {"item://p/%C3", Parsed{"p", "%C3"}, Parsed{"p", "%C3"}},  // not UTF-8 once decoded
      {"item://p/caf%c3%a9", Parsed{"p", "caf\xC3\xA9"}, Parsed{"p", "caf\xC3\xA9"}},
      {"item://p/a+b", Parsed{"p", "a+b"}, Parsed{"p", "a+b"}},
      {"item://p%20q/x", Parsed{"p%20q", "x"}, Parsed{"p%20q", "x"}},
      {"item://p/x/y", Parsed{"p", "x/y"}, Parsed{"p", "x/y"}},
      {"item://a/b/c", Parsed{"a", "b/c"}, Parsed{"a", "b/c"}},
      {"item://", std::nullopt, std::nullopt},
      {"item://p", std::nullopt, std::nullopt},
      {"item://p/", std::nullopt, std::nullopt},
      {"item:///x", std::nullopt, std::nullopt},
      {"ITEM://p/x", std::nullopt, std::nullopt},
      {"Item://p/x", std::nullopt, std::nullopt},
      {"/home/ana/x", std::nullopt, std::nullopt},
      {"answer://p/x", std::nullopt, Parsed{"p", "x"}},
      {"answer://weather/today%20in%20Oslo", std::nullopt, Parsed{"weather", "today in Oslo"}},
      {"answer://p/", std::nullopt, std::nullopt},
      {"answer:x", std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    // Both parsers see every address, which shows that they differ only on answer addresses: parse
    // refuses those and parseAny accepts them.
    EXPECT_EQ(ItemAddress::parse(c.address), c.item) << c.address;
    EXPECT_EQ(ItemAddress::parseAny(c.address), c.any) << c.address;
  }
}

TEST(ItemAddress, TellsItemsAndAnswersApart) {
  EXPECT_TRUE(ItemAddress::isItem("item://p/x"));
  EXPECT_FALSE(ItemAddress::isItem("Item://p/x"));
  EXPECT_FALSE(ItemAddress::isItem("answer://p/x"));
  // The prefix answer: is enough here, while parseAny gives nothing for this same text. A true
  // result therefore does not promise that the address can be parsed.
  EXPECT_TRUE(ItemAddress::isAnswer("answer:x"));
  EXPECT_TRUE(ItemAddress::isAnswer("answer://p/x"));
  EXPECT_FALSE(ItemAddress::isAnswer("answers"));
  EXPECT_FALSE(ItemAddress::isAnswer("/answer:x"));
}

// Python's urllib.parse.quote(id, safe='-._~') of each id.
std::vector<std::string> quotedByPython(const std::vector<std::string>& ids) {
  // mkstemp writes the final name over the X characters, so this has to be a writable array.
  char path[] = "/tmp/sorvenix-ids-XXXXXX";
  const int fd = mkstemp(path);
  EXPECT_GE(fd, 0);
  ::close(fd);
  // The ids travel as JSON in a file, which spares them the shell's quoting, and popen gives a
  // pipe in one direction only. The temporary stream closes at the end of this statement, before
  // Python reads the file.
  std::ofstream(path) << *encode(ids);
  const std::string command =
      std::string(
          "python3 -c 'import json, sys, urllib.parse; "
          "print(json.dumps([urllib.parse.quote(s, safe=\"-._~\") for s in json.load(sys.stdin)]))' < ") +
      path;
  FILE* python = popen(command.c_str(), "r");
  std::string output;
  char chunk[4096];
  while (python != nullptr && std::fgets(chunk, sizeof chunk, python) != nullptr) output += chunk;
  // If popen failed, -1 makes the check fail without calling pclose on null, and the file is still
  // removed below.
  EXPECT_EQ(python != nullptr ? pclose(python) : -1, 0);
  unlink(path);
  // Without output from Python this throws, as empty text is not valid JSON, and the test fails.
  return decodeText<std::vector<std::string>>(output);
}

TEST(ItemAddress, EncodingAgreesWithPythonsQuoteAndRoundTrips) {
  // The id %41 looks encoded already: it must become %2541 and come back as %41, where decoding
  // twice would give A. Others hold control characters, quotes, multi-byte text and slashes alone.
  const std::vector<std::string> ids = {"a b/c",
                                        "caf\xC3\xA9",
                                        "100%",
                                        "AZaz09-._~",
                                        "a+b",
                                        "a?b#c&d=e;f,g",
                                        "tab\there",
                                        "line\nbreak",
                                        "\x7f\x01",
                                        "%41",
                                        "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E",
                                        "tea \xF0\x9F\x8D\xB5",
                                        "Cafe\xCC\x81",
                                        "'quoted' \"double\" <tag> [x] {y} |z| ^ ` \\ @ ! $ * ( ) :",
                                        "/",
                                        "//",
                                        "x"};
  const auto quoted = quotedByPython(ids);
  // Has to stop the test on a mismatch, because the loop uses one index for both lists.
  ASSERT_EQ(quoted.size(), ids.size());
  for (std::size_t i = 0; i < ids.size(); ++i) {
    EXPECT_EQ(ItemAddress::encodeId(ids[i]), quoted[i]) << ids[i];
    EXPECT_EQ(ItemAddress::make("plug-in.id", ids[i]), "item://plug-in.id/" + quoted[i]);
    EXPECT_EQ(ItemAddress::parse(ItemAddress::make("p", ids[i])), (Parsed{"p", ids[i]})) << ids[i];
    EXPECT_EQ(ItemAddress::parseAny(ItemAddress::makeAnswer("p", ids[i])), (Parsed{"p", ids[i]})) << ids[i];
  }
}

}  // namespace
}  // namespace sorvenix::kit
