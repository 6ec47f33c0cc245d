// The plug-in commands' pure parts: the command line, the usage text, the
// check report, names and outputs of new and pack, and the run loop's
// parsing and rendering, answers to an action's questions.
#include "sorvenix-cli/PluginCommand.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Support/TemporaryFolder.hpp"

namespace sorvenix::cli {
namespace {

using Invocation = PluginCommand::Invocation;

// An expected nullopt means the line is refused: no path, two paths, or an option left without its
// value. An unknown verb such as "frob" still parses, so a caller can't take a parsed line for a
// known command. A word like -x is taken as the path when nothing else is, and refused after p.
TEST(PluginCommandParse, ArgumentTable) {
  struct Case {
    std::vector<std::string> arguments;
    std::optional<Invocation> expected;
  };
  // Each Invocation lists the verb, the options with their values, the flags and the path. A
  // repeated option keeps its last value, so --id a.b --id c.d leaves c.d. The path comes back
  // absolute and tidied: a/../../b/./c under /cwd climbs out of it and ends as /b/c.
  const std::vector<Case> cases = {
      {{}, std::nullopt},
      {{"check"}, std::nullopt},
      {{"check", "a", "b"}, std::nullopt},
      {{"run", "./p", "--index"}, std::nullopt},
      {{"frob", "x"}, Invocation{"frob", {}, {}, "/cwd/x"}},
      {{"check", "b.sorplugin", "--yes"}, Invocation{"check", {}, {"--yes"}, "/cwd/b.sorplugin"}},
      // An option takes the next argument whatever it looks like.
      {{"run", "./p", "--index", "--quiet"}, Invocation{"run", {{"--index", "--quiet"}}, {}, "/cwd/p"}},
      {{"run", "--quiet", "p", "--app", "Other"}, Invocation{"run", {{"--app", "Other"}}, {"--quiet"}, "/cwd/p"}},
      {{"new", "p", "--id", "a.b", "--id", "c.d"}, Invocation{"new", {{"--id", "c.d"}}, {}, "/cwd/p"}},
      {{"new", "-x"}, Invocation{"new", {}, {}, "/cwd/-x"}},
      {{"new", "p", "-x"}, std::nullopt},
      {{"pack", "~"}, Invocation{"pack", {}, {}, "/home/ana"}},
      {{"pack", "~/w/./p/"}, Invocation{"pack", {}, {}, "/home/ana/w/p"}},
      {{"pack", "~ana/p"}, Invocation{"pack", {}, {}, "/cwd/~ana/p"}},
      {{"pack", "a/../../b/./c"}, Invocation{"pack", {}, {}, "/b/c"}},
      {{"pack", "/abs/../x//y"}, Invocation{"pack", {}, {}, "/x/y"}},
  };
  // Home and working directory are handed in, so the expected paths hold on any machine.
  for (const Case& c : cases) {
    EXPECT_EQ(PluginCommand::parse(c.arguments, "/home/ana", "/cwd"), c.expected)
        << ::testing::PrintToString(c.arguments);
  }
}

// The text is compared byte for byte, so a changed option, indent or final newline has to be
// changed here too.
TEST(PluginCommandUsage, TheTwentyOneLines) {
  const std::string expected =
      "usage:\n"
      "  sorvenix-cli plugin new <dir> --id <reverse.dns.id> [--name NAME] [--modifier WORD] [--sdk PATH]\n"
      "      A new plugin: a CMake project with plugin.json, Info.plist and a first query.\n"
      "  sorvenix-cli plugin pack <dir> [--executable FILE] [--output FILE.sorplugin] [--sign KEY.pem]\n"
      "      Build it, lay out the .sorvenixplugin bundle, sign it with the sandbox entitlement (ad hoc,\n"
      "      or with an Ed25519 key), run the checks Sorvenix runs at install, and zip it into\n"
      "      <id>.sorplugin: the file to share (sorvenix-cli plugin install FILE installs it).\n"
      "  sorvenix-cli plugin check <bundle|archive>\n"
      "      The install checks, and what the signature says.\n"
      "  sorvenix-cli plugin install <bundle|archive> [--app NAME] [--yes]\n"
      "      Install it into Sorvenix, after showing what it asks for.\n"
      "  sorvenix-cli plugin run <dir|bundle|archive> [--index FILE] [--quiet]\n"
      "      Start it with Sorvenix's index (packing a package first) and read commands from stdin:\n"
      "        <text>                    a query (the modifier is added if missing)\n"
      "        :initial  :resync [why]   ask an indexer to list, or to check its index\n"
      "        :created|:modified|:removed <path>   a file change\n"
      "        :power battery|ac [save]  a power change\n"
      "        :action <id> [file…]      run one of its actions (asks for input if it takes some)\n"
      "        <modifier>:<text>         run the action claiming that modifier (ask: …)\n"
      "        :trace                    messages on or off;  :q quits\n"
      "      Messages to and from the plugin are printed (→ sent, ← received).\n";
  EXPECT_EQ(PluginCommand::usageText(), expected);
}

// Only ASCII letters survive, in lower case, and at most twelve of them: é and ü vanish from "Café
// Zürich", and "Extraordinarily" stops at "extraordinar". A name without such letters gives an
// empty modifier, which callers have to expect.
TEST(PluginCommandNew, ModifierFromTheName) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"My Weather 2", "myweather"},        {"Extraordinarily", "extraordinar"},
      {"Café Zürich", "cafzrich"},          {"42", ""},
      {"ABCDEFGHIJKLMNOP", "abcdefghijkl"},
  };
  for (const auto& [name, modifier] : cases) EXPECT_EQ(PluginCommand::defaultModifier(name), modifier) << name;
}

// Only the last extension decides, in either case of letters: .sorplugin fills the second field,
// and another ending or none fills the first. So w.sorplugin.zip goes to the first field. Without
// an output both stay empty.
TEST(PluginCommandPack, OutputRouting) {
  using Outputs = PluginCommand::PackOutputs;
  const std::vector<std::pair<std::optional<std::string>, Outputs>> cases = {
      {std::nullopt, Outputs{}},
      {"/out/w.sorplugin", Outputs{std::nullopt, "/out/w.sorplugin"}},
      {"/out/W.SORPLUGIN", Outputs{std::nullopt, "/out/W.SORPLUGIN"}},
      {"/out/w.sorvenixplugin", Outputs{"/out/w.sorvenixplugin", std::nullopt}},
      {"/out/folder", Outputs{"/out/folder", std::nullopt}},
      {"/out/w.sorplugin.zip", Outputs{"/out/w.sorplugin.zip", std::nullopt}},
  };
  for (const auto& [output, expected] : cases) {
    EXPECT_EQ(PluginCommand::packOutputs(output), expected) << output.value_or("(none)");
  }
}

// Two of the arguments are bare bools next to each other, so their order matters at the calls:
// valid, then ad hoc.
platform::security::SignatureReport signature(bool valid, bool adhoc, std::optional<std::string> team, bool sandboxed,
                                              std::optional<std::string> bundleId) {
  platform::security::SignatureReport report;
  report.valid = valid;
  report.adhoc = adhoc;
  report.teamId = std::move(team);
  report.sandboxed = sandboxed;
  report.bundleId = std::move(bundleId);
  return report;
}

// The signature for rows that test something else; an ad hoc one has no team.
platform::security::SignatureReport adhocSandboxed(const std::string& id) {
  return signature(true, true, std::nullopt, true, id);
}

// Two blanks, then the label padded to twelve characters, put each value in column fifteen. An
// empty value keeps its padding, so the "reads:" line ends in blanks, and the report ends without
// a newline.
TEST(PluginCommandCheck, ReportValuesStartInColumnFifteen) {
  host::PluginManifest manifest{
      .id = "org.sample.weather", .name = "Weather", .version = "1.0.2", .protocol = 1, .executable = "bin/weather"};
  // The manifest holds the bare word; the report adds the colon, as the user would type it.
  manifest.query = host::PluginManifest::QuerySpec{.modifier = "wx"};
  EXPECT_EQ(PluginCommand::checkReport(manifest, {}, adhocSandboxed("org.sample.weather")),
            "Weather 1.0.2 (org.sample.weather)\n"
            "  modifier:   wx:\n"
            "  indexer:    no\n"
            "  reads:      \n"
            "  network:    no\n"
            "  signature:  valid, ad hoc, sandboxed, bundle id org.sample.weather");
}

// Each row checks a single line of the report, so a change to one line breaks only the rows about
// it.
TEST(PluginCommandCheck, ReportValueTable) {
  using Manifest = host::PluginManifest;
  const Manifest base{.id = "a.b", .name = "N", .version = "1", .protocol = 1, .executable = "bin/n"};
  struct Case {
    std::string what;
    Manifest manifest;
    std::vector<std::string> roots;
    platform::security::SignatureReport signature;
    std::string line;  // the report line expected, without its two leading spaces
  };
  // Copies of one base, each changed in one part below, so a failing row points at that part.
  Manifest paused = base, indexer = base, text = base, reads = base, network = base;
  // The word "pause" is what adds "(paused on battery)"; "keep" prints the extensions alone.
  paused.indexer = Manifest::IndexerSpec{{"md", "txt"}, "pause"};
  indexer.indexer = Manifest::IndexerSpec{{"md", "txt"}, "keep"};
  // With no folders the value is empty and the suffix brings its own blank, hence the seven blanks
  // after "reads:" in its row.
  text.access = Manifest::Access{.read = {}, .text = true};
  // The report prints the roots passed beside the manifest, not the manifest's own list: ~/a is
  // expected as /home/ana/a.
  reads.access = Manifest::Access{.read = {"~/a", "/b"}, .text = true};
  network.access = Manifest::Access{.network = true};
  // Neither ad hoc nor with a known team: the report shows "team ?" instead of leaving the team
  // out.
  const auto noTeam = signature(true, false, std::nullopt, true, "a.b");
  const auto team = signature(true, false, "ABCDEFGHIJ", true, std::nullopt);
  const auto broken = signature(false, true, std::nullopt, false, std::nullopt);
  const std::vector<Case> cases = {
      {"no query", base, {}, adhocSandboxed("a.b"), "modifier:   none"},
      {"paused indexer", paused, {}, adhocSandboxed("a.b"), "indexer:    md, txt (paused on battery)"},
      {"indexer", indexer, {}, adhocSandboxed("a.b"), "indexer:    md, txt"},
      {"text, no folders", text, {}, adhocSandboxed("a.b"), "reads:       (and their text)"},
      {"folders and text",
       reads,
       {"/home/ana/a", "/b"},
       adhocSandboxed("a.b"),
       "reads:      /home/ana/a, /b (and their text)"},
      {"network", network, {}, adhocSandboxed("a.b"), "network:    yes"},
      {"team unreadable", base, {}, noTeam, "signature:  valid, team ?, sandboxed, bundle id a.b"},
      {"team", base, {}, team, "signature:  valid, team ABCDEFGHIJ, sandboxed, bundle id none"},
      {"broken", base, {}, broken, "signature:  INVALID, ad hoc, NOT sandboxed, bundle id none"},
  };
  for (const Case& c : cases) {
    const std::string report = PluginCommand::checkReport(c.manifest, c.roots, c.signature);
    // The newlines on both sides make this a match of a whole line: "indexer:    md, txt" would
    // otherwise also be found in the paused report. The one added at the end lets the last line,
    // the signature, match as well.
    EXPECT_NE((report + "\n").find("\n  " + c.line + "\n"), std::string::npos) << c.what << "\n" << report;
  }
}

// Only blanks separate words, and a run of them yields no empty word. A tab stays inside its word.
TEST(PluginRunLoop, Words) {
  EXPECT_EQ(PluginCommand::words(":resync because of x"), (std::vector<std::string>{":resync", "because", "of", "x"}));
  EXPECT_EQ(PluginCommand::words("a  b\tc"), (std::vector<std::string>{"a", "b\tc"}));
  EXPECT_EQ(PluginCommand::words(":q"), (std::vector<std::string>{":q"}));
}

// The first value is battery, the second is save. The two words are not matched alike:
// "batteryish" still counts as battery, but "saved" is not save. A bare :power gives false for
// both.
TEST(PluginRunLoop, PowerLines) {
  const std::vector<std::pair<std::string, kit::PowerParams>> cases = {
      {":power", {false, false}},           {":power battery save", {true, true}}, {":power ac save", {false, true}},
      {":power batteryish", {true, false}}, {":power ac saved", {false, false}},   {":power ac  save", {false, true}},
  };
  for (const auto& [line, power] : cases) EXPECT_EQ(PluginCommand::powerOf(line), power) << line;
}

// A range is a start and a length. Ranges are applied in order of their start, whatever order they
// come in. One that begins inside an earlier one is dropped, as {1, 3} after {0, 2}, and so is one
// that runs past the end, as {4, 5} in six letters. Lists that are not pairs and negative numbers
// are skipped, while a length of zero still writes an empty pair of codes.
TEST(PluginRunLoop, Highlights) {
  using Ranges = std::optional<std::vector<std::vector<std::int64_t>>>;
  // Keeps an empty list apart from no list at all: a bare {} in a row would become nullopt.
  const auto ranges = [](std::vector<std::vector<std::int64_t>> list) { return Ranges(std::move(list)); };
  const std::string b = "\x1b[1m", r = "\x1b[0m";
  // The row with the largest 64-bit length guards the bounds check: adding start and length would
  // overflow there. Offsets count the text before escaping: in the row with the title sequence,
  // six units come before "a", so {6, 1} marks it although its escaped form is longer.
  const std::vector<std::tuple<std::string, Ranges, std::string>> cases = {
      {"abcdef", std::nullopt, "abcdef"},
      {"abcdef", ranges({}), "abcdef"},
      {"abcdef", ranges({{0, 2}, {1, 3}}), b + "ab" + r + "cdef"},
      {"abcdef", ranges({{4, 5}}), "abcdef"},
      {"abcdef", ranges({{2, 0}}), "ab" + b + r + "cdef"},
      {"abcdef", ranges({{3, 1}, {0, 1}}), b + "a" + r + "bc" + b + "d" + r + "ef"},
      {"abcdef", ranges({{1}, {1, 2, 3}, {2, -1}, {-1, 2}}), "abcdef"},
      {"abcdef", ranges({{5, 1}}), "abcde" + b + "f" + r},
      {"abcdef", ranges({{1, 9223372036854775807}}), "abcdef"},
      // UTF-16 units: the emoji is two, é one.
      {"é😀x", ranges({{1, 2}}), "é" + b + "😀" + r + "x"},
      {"é😀x", ranges({{3, 1}}), "é😀" + b + "x" + r},
      // The snippet's own escape sequences are written out, the emphasis stays.
      {"\x1b]0;t\x07" "ab", ranges({{6, 1}}), "\\x1b]0;t\\x07" + b + "a" + r + "b"},
      {"\x1b[2K", std::nullopt, "\\x1b[2K"},
  };
  for (const auto& [text, ranges, expected] : cases) {
    EXPECT_EQ(PluginCommand::highlighted(text, ranges), expected) << text << " " << ::testing::PrintToString(ranges);
  }
}

// Answers count from one, so "2" picks the second option. A plus sign and leading zeros are
// accepted, and a number too large to hold is a dismissal, not an error.
TEST(PluginRunAction, ConfirmationAnswers) {
  // Each option has its id first, then its label; the expected results are ids ("yes"), not labels
  // ("Yes").
  const kit::ConfirmParams question{.runId = 1,
                                    .title = "Go?",
                                    .message = std::nullopt,
                                    .options = {{"yes", "Yes", std::nullopt}, {"no", "No", std::nullopt}}};
  const std::vector<std::pair<std::optional<std::string>, std::optional<std::string>>> cases = {
      {"1", "yes"},
      {"2", "no"},
      {"+2", "no"},
      {"002", "no"},
      // Dismissed: out of range, not a plain number, nothing typed, end of input.
      {"3", std::nullopt},
      {"0", std::nullopt},
      {"-1", std::nullopt},
      {"-0", std::nullopt},
      {"99999999999999999999999", std::nullopt},
      {"x", std::nullopt},
      {"y", std::nullopt},
      {"1.0", std::nullopt},
      {" 2", std::nullopt},
      {"2 ", std::nullopt},
      {"+", std::nullopt},
      {"", std::nullopt},
      {std::nullopt, std::nullopt},
  };
  for (const auto& [answer, option] : cases) {
    EXPECT_EQ(PluginCommand::chosenOption(question, answer), option) << answer.value_or("(end of input)");
  }
  // Without options even "1" is out of range.
  EXPECT_EQ(PluginCommand::chosenOption(kit::ConfirmParams{}, "1"), std::nullopt);
}

TEST(PluginRunTrace, LinesLongerThanFourHundredCharactersAreCut) {
  const std::string ellipsis = "\u2026";
  EXPECT_EQ(PluginCommand::traceLine(std::string(400, 'a')), std::string(400, 'a'));
  // The ellipsis comes on top of the 400 characters kept, so a cut line has 401.
  EXPECT_EQ(PluginCommand::traceLine(std::string(401, 'a')), std::string(400, 'a') + ellipsis);
  // Characters as the user sees them: an accent with its letter, a flag.
  std::string accented;
  // Each letter here is two code points and three bytes. Counting code points would cut after 200
  // letters, and counting bytes could split one.
  for (int i = 0; i < 401; ++i) accented += "e\u0301";
  std::string kept;
  for (int i = 0; i < 400; ++i) kept += "e\u0301";
  EXPECT_EQ(PluginCommand::traceLine(accented), kept + ellipsis);
  // The arrow, the blank and 397 letters make 399, and the flag is the 400th, so nothing is cut.
  // Counted as its two code points, the line would have 401 and lose half the flag.
  const std::string flags = "→ " + std::string(397, 'x') + "\U0001F1E9\U0001F1EA";
  EXPECT_EQ(PluginCommand::traceLine(flags), flags);
}

// A message's JSON escapes C0 controls, but leaves C1 ones (CSI) and DEL as they are.
TEST(PluginRunTrace, ControlsAreWrittenOut) {
  EXPECT_EQ(PluginCommand::traceLine("\u2190 {\"title\":\"\u009b2J\x7f\"}"), "\u2190 {\"title\":\"\\u009b2J\\x7f\"}");
}

// The change is built from what is on disk at the time of the call, so these paths have to be real
// ones.
TEST(PluginRunLoop, FileChanges) {
  sorvenix::testing::TemporaryFolder folder;
  const std::string file = folder.write("a.md", "hello");
  const std::string sub = folder.folder("sub");
  const std::string gone = folder / "gone.md";

  const kit::FileChange created = PluginCommand::fileChange("created", file);
  EXPECT_EQ(created.change, kit::FileChange::Kind::created);
  EXPECT_EQ(created.size, 5);
  // An assertion that ends the test, since the next line dereferences the value.
  ASSERT_TRUE(created.modified);
  // The round trip through an integer shows that the time has no fraction.
  EXPECT_EQ(*created.modified, static_cast<double>(static_cast<std::int64_t>(*created.modified)));
  EXPECT_FALSE(created.folder);

  // A removed path that is still a folder on disk is marked as one; the same folder reported as
  // modified is not.
  EXPECT_EQ(PluginCommand::fileChange("removed", sub).folder, true);
  EXPECT_FALSE(PluginCommand::fileChange("modified", sub).folder);
  const kit::FileChange removed = PluginCommand::fileChange("removed", gone);
  // Nothing can be read from a path that is gone, so only the path and the kind are set, and the
  // other fields equal their defaults.
  EXPECT_EQ(removed, (kit::FileChange{gone, kit::FileChange::Kind::removed}));
}

}  // namespace
}  // namespace sorvenix::cli
