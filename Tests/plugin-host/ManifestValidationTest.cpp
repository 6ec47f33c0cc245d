/*
 * Checks PluginManifest::validate against a table of small changes to a passing manifest, each
 * paired with the exact sentence it must report or with none. A row's patch runs on its own copy
 * of the valid manifest, so rows don't affect each other and may come in any order. The first test
 * walks the table and compares the whole text that pluginError hands back. The second piles
 * several faults into one manifest and reads the order of the checks from which fault is named.
 * Both pass the same set of taken modifiers.
 */
#include <gtest/gtest.h>

#include "ManifestFixtures.hpp"

namespace sorvenix::host {
namespace {

using testing::pluginError;
using M = PluginManifest;
using Strings = std::vector<std::string>;

// Modifiers that count as in use before the manifest is looked at. The rows that expect "already
// in use" need ext and path in here, and the passing rows need w and go to stay out.
const std::set<std::string> taken = {"ext", "file", "files", "folder", "folders", "dir", "path", "case", "app", "apps"};

// A passing access to start from: rows that test launch, files, items and the like set it first,
// then change one member. Members not named here keep their defaults, and each call gives a fresh
// value.
M::Access readingHome() { return M::Access{.read = {"~"}}; }

// One row of the table below, filled in by position, so the order of the fields matters to the
// rows.
struct Rule {
  const char* name;
  // Changes the manifest in place and touches only what the row is about, so that no other check
  // fails first.
  std::function<void(M&)> patch;
  // Holds the sentence without its "Invalid plugin: " prefix, which the loop adds. A view is
  // enough because the rows point at string literals, which live as long as the program.
  std::string_view message;  // "" when the patched manifest passes
  // Passed on as the second argument of validate. With true, a version like 1.0-beta and a missing
  // minimumHost pass, while an empty name still fails.
  bool installed = false;
};

// One row per rule, and the edges between passing and failing. Each patch
// starts from a manifest that passes.
const Rule rules[] = {
    // identity
    {"id without a dot", [](M& m) { m.id = "weather"; },
     R"(id "weather" isn't a reverse-DNS name (like com.example.myplugin))"},
    {"id with a leading dot", [](M& m) { m.id = ".com.example"; },
     R"(id ".com.example" isn't a reverse-DNS name (like com.example.myplugin))"},
    {"id with a trailing dot", [](M& m) { m.id = "com.example."; },
     R"(id "com.example." isn't a reverse-DNS name (like com.example.myplugin))"},
    {"id with a non-ASCII letter", [](M& m) { m.id = "com.exämple"; },
     R"(id "com.exämple" isn't a reverse-DNS name (like com.example.myplugin))"},
    {"id with a space", [](M& m) { m.id = "com.example weather"; },
     R"(id "com.example weather" isn't a reverse-DNS name (like com.example.myplugin))"},
    {"id with two dots in a row", [](M& m) { m.id = "com..example"; }, ""},
    {"id with digits, capitals and a hyphen", [](M& m) { m.id = "Com.Example-2.x"; }, ""},
    {"name empty", [](M& m) { m.name = ""; }, "name is empty: the name people see (like Weather)"},
    {"name of blanks", [](M& m) { m.name = " \t"; }, "name is empty: the name people see (like Weather)"},
    {"name empty, installed", [](M& m) { m.name = ""; }, "name is empty: the name people see (like Weather)", true},
    {"protocol 2", [](M& m) { m.protocol = 2; }, "protocol 2 isn't supported (this Sorvenix speaks 1)"},
    {"updateURL in capitals", [](M& m) { m.updateURL = "HTTPS://example.com/feed"; },
     "updateURL must be an https address"},
    {"updateURL over http", [](M& m) { m.updateURL = "http://example.com/feed"; },
     "updateURL must be an https address"},
    {"updateURL without a host", [](M& m) { m.updateURL = "https:feed"; }, "updateURL must be an https address"},
    {"updateURL with an empty host", [](M& m) { m.updateURL = "https:///feed"; }, "updateURL must be an https address"},
    {"updateURL with a space", [](M& m) { m.updateURL = "https://example.com/a feed"; },
     "updateURL must be an https address"},
    {"updateURL over https", [](M& m) { m.updateURL = "https://example.com:8443/feed.json?v=1"; }, ""},
    {"executable climbing out", [](M& m) { m.executable = "bin/../../x"; },
     "executable must be a path inside the plugin"},
    {"executable absolute", [](M& m) { m.executable = "/usr/bin/x"; }, "executable must be a path inside the plugin"},
    {"executable empty", [](M& m) { m.executable = ""; }, "executable must be a path inside the plugin"},
    {"executable from the bundle folder", [](M& m) { m.executable = "./bin/tool"; }, ""},
    // versions
    {"version with a suffix", [](M& m) { m.version = "1.0-beta"; },
     R"(version "1.0-beta" must be numbers with dots between (like 1.0.2))"},
    {"version with a suffix, installed", [](M& m) { m.version = "1.0-beta"; }, "", true},
    {"version missing", [](M& m) { m.version = ""; }, R"(version "" must be numbers with dots between (like 1.0.2))"},
    {"minimumHost missing", [](M& m) { m.minimumHost.reset(); },
     "minimumHost is missing: the oldest Sorvenix it runs with (like 1.2.0)"},
    {"minimumHost missing, installed", [](M& m) { m.minimumHost.reset(); }, "", true},
    {"minimumHost no version", [](M& m) { m.minimumHost = "one"; },
     R"("one" isn't a version of Sorvenix (like 1.2.0))"},
    {"maximumHost no version", [](M& m) { m.maximumHost = "2.x"; },
     R"("2.x" isn't a version of Sorvenix (like 1.2.0))"},
    {"maximumHost below a minimumHost of its line",
     [](M& m) {
       // A maximum binds only as many parts as it writes: 1.2.9 cut to two parts is 1.2, which
       // equals the maximum, so the range isn't empty.
       m.minimumHost = "1.2.9";
       m.maximumHost = "1.2";
     },
     ""},
    {"maximumHost before minimumHost",
     [](M& m) {
       // Here the second parts already differ, 3 against 2, so no host could satisfy both bounds
       // and the manifest is refused.
       m.minimumHost = "1.3";
       m.maximumHost = "1.2";
     },
     "maximumHost 1.2 is before minimumHost 1.3"},
    // query, refresh, indexer
    {"modifier with a capital", [](M& m) { m.query = M::QuerySpec{"Ask"}; },
     R"(modifier "Ask": lowercase letters only)"},
    {"modifier with a digit", [](M& m) { m.query = M::QuerySpec{"ask2"}; },
     R"(modifier "ask2": lowercase letters only)"},
    {"modifier empty", [](M& m) { m.query = M::QuerySpec{""}; }, R"(modifier "": lowercase letters only)"},
    {"modifier taken", [](M& m) { m.query = M::QuerySpec{"ext"}; }, R"(modifier "ext:" is already in use)"},
    {"auto on the network with empty triggers",
     [](M& m) {
       // The trigger list has two entries but no word in them, so it must count as no triggers at
       // all. Checking only that the list isn't empty would let this row pass.
       m.query = M::QuerySpec{"w", {}, true, Strings{"", ""}};
       m.access = M::Access{.read = {}, .network = true};
     },
     "query.auto with access.network: declare query.triggers (the words that call it), or everything typed would reach "
     "the network"},
    {"auto on the network with a trigger",
     [](M& m) {
       // One real word is enough; the empty string beside it does no harm.
       m.query = M::QuerySpec{"w", {}, true, Strings{"", "rain"}};
       m.access = M::Access{.read = {}, .network = true};
     },
     ""},
    {"auto without access",
     [](M& m) {
       // The trigger rule is tied to access.network, so auto without triggers passes when no
       // access is declared.
       m.query = M::QuerySpec{"w", {}, true};
     },
     ""},
    {"refresh every 59 seconds", [](M& m) { m.refresh = M::RefreshSpec{59}; }, "refresh.every: at least 60 seconds"},
    {"refresh every 60 seconds", [](M& m) { m.refresh = M::RefreshSpec{60}; }, ""},
    {"indexer without access", [](M& m) { m.indexer = M::IndexerSpec{{"md"}}; }, "an indexer needs access.read"},
    {"indexer reading nothing",
     [](M& m) {
       m.indexer = M::IndexerSpec{{"md"}};
       // The access exists but names no folder. It must fail with the same sentence as a missing
       // access, so the check has to look at the read list and not just at whether access is set.
       m.access = M::Access{};
     },
     "an indexer needs access.read"},
    // launches
    {"launch with an empty id",
     [](M& m) {
       // Access has to be given a value before the next line reaches into it, since using -> on an
       // empty optional is undefined. The same order holds in the rows below that start with
       // readingHome().
       m.access = readingHome();
       // The fields are id, title and command. An empty id is reported by the same sentence as a
       // repeated one, with the id in quotes so that the empty one can be seen.
       m.access->launch = {{"", "X", "x"}};
     },
     R"(access.launch: duplicate or empty id "")"},
    {"launch ids repeated",
     [](M& m) {
       m.access = readingHome();
       // Titles and commands differ, so the id alone decides what is a duplicate.
       m.access->launch = {{"a", "A", "a"}, {"a", "B", "b"}};
     },
     R"(access.launch: duplicate or empty id "a")"},
    {"launch of a relative path",
     [](M& m) {
       m.access = readingHome();
       // The command contains a slash but doesn't start with one, so it is neither a plain name to
       // look up in PATH nor an absolute path.
       m.access->launch = {{"t", "T", "bin/tool"}};
     },
     "access.launch t: command must be a name in PATH or an absolute path"},
    {"launch of nothing",
     [](M& m) {
       m.access = readingHome();
       // An empty command gets the same sentence as a relative one; it has no rule of its own.
       m.access->launch = {{"t", "T", ""}};
     },
     "access.launch t: command must be a name in PATH or an absolute path"},
    {"launch by name and by absolute path",
     [](M& m) {
       m.access = readingHome();
       m.access->launch = {{"a", "A", "git"}, {"b", "B", "/usr/bin/git"}};
     },
     ""},
    // actions
    {"action ids repeated",
     [](M& m) {
       m.actions = {{"a", "A"}, {"a", "B"}};
     },
     R"(actions: duplicate or empty id "a")"},
    {"action files twice",
     [](M& m) {
       // The fifth field says how many files the action takes, and "two" is not among the three
       // accepted words.
       m.actions = {{"a", "A", {}, {}, "two"}};
     },
     "action a: files is none, one or many"},
    {"action modifier with a capital",
     [](M& m) {
       // The seventh field is the modifier. "many" is a valid value for files, so the capital in
       // "Go" is the only fault, and the sentence starts with the id of the action.
       m.actions = {{"a", "A", {}, {}, "many", {}, "Go"}};
     },
     R"(action a: modifier "Go": lowercase letters only)"},
    {"action modifier taken",
     [](M& m) {
       // Unlike the message for a malformed modifier, this one doesn't name the action: the query
       // and the actions share one sentence for a modifier in use.
       m.actions = {{"a", "A", {}, {}, {}, {}, "path"}};
     },
     R"(modifier "path:" is already in use)"},
    {"action modifier of the query",
     [](M& m) {
       m.query = M::QuerySpec{"w"};
       // "w" isn't in the taken set; it clashes because the query of the same manifest claims it,
       // so an action is checked against both.
       m.actions = {{"a", "A", {}, {}, {}, {}, "w"}};
     },
     R"(modifier "w:" is already in use)"},
    {"two actions sharing a modifier",
     [](M& m) {
       m.query = M::QuerySpec{"w"};
       // Actions may share a modifier with each other. Adding each action's modifier to the ones
       // in use while looping would break this row.
       m.actions = {{"a", "A", {}, {}, {}, {}, "go"}, {"b", "B", {}, {}, {}, {}, "go"}};
     },
     ""},
    // commands
    {"command ids repeated",
     [](M& m) {
       // Different titles don't help: as with actions and launches, ids must be unique within
       // their list.
       m.commands = {{"c", "C"}, {"c", "D"}};
     },
     R"(commands: duplicate or empty id "c")"},
    {"command without a title",
     [](M& m) {
       m.commands = {M::Command{"c", ""}};
     },
     "command c: no title"},
    // items
    {"provided kind with a capital",
     [](M& m) {
       m.provides = {M::ProvidedKind{"Event", "Events"}};
     },
     R"(provides: duplicate or invalid kind "Event" (lowercase letters))"},
    {"provided kinds repeated",
     [](M& m) {
       // Both kinds are well formed, so this row reaches the duplicate half of the rule, which
       // shares its sentence with the capital letter above.
       m.provides = {{"event", "E"}, {"event", "F"}};
     },
     R"(provides: duplicate or invalid kind "event" (lowercase letters))"},
    {"provided kind without a title",
     [](M& m) {
       m.provides = {M::ProvidedKind{"event", ""}};
     },
     "provides event: no title"},
    {"provided kind with a hyphen",
     [](M& m) {
       // A hyphen is allowed inside a kind, although the error sentence speaks of lowercase
       // letters only.
       m.provides = {M::ProvidedKind{"calendar-event", "Events"}};
     },
     ""},
    {"read items of no kind",
     [](M& m) {
       m.access = readingHome();
       // "note" passes and "Note" is the entry named. The row also lacks access.text, so it shows
       // that the kinds are checked before the need for text.
       m.access->items = Strings{"note", "Note"};
     },
     R"(access.items: "Note" isn't a kind (lowercase letters, or *))"},
    {"read items without text",
     [](M& m) {
       m.access = readingHome();
       // "*" is a valid entry, which leaves the missing access.text as the only fault.
       m.access->items = Strings{"*"};
     },
     "access.items: reading items needs access.text"},
    {"read items and provide items",
     [](M& m) {
       m.access = readingHome();
       m.access->items = Strings{"*"};
       m.access->text = true;
       // The last field of "summary" marks it as an answer. "note" lacks that mark and counts as
       // an item, and one such kind is enough to refuse the manifest.
       m.provides = {{"summary", "S", {}, {}, {}, {}, true}, {"note", "N"}};
     },
     "a plugin reading other plugins' items (access.items) can't provide items, only answers"},
    {"read items and provide answers",
     [](M& m) {
       m.access = readingHome();
       m.access->items = Strings{"*"};
       m.access->text = true;
       // The same access as in the row above passes once the only provided kind is an answer.
       m.provides = {{"summary", "S", {}, {}, {}, {}, true}};
     },
     ""},
    // access
    {"read folder relative",
     [](M& m) {
       // "~" is fine, so the message has to name the second entry: the loop over the folders must
       // go past the first.
       m.access = M::Access{.read = {"~", "../../x"}};
     },
     R"(access.read: "../../x" must be a folder's full path (or ~, or below ~/))"},
    {"read folder climbing out", [](M& m) { m.access = M::Access{.read = {"~/Documents/../.."}}; },
     R"(access.read: "~/Documents/../.." must be a folder's full path (or ~, or below ~/))"},
    {"read folder below home without the slash", [](M& m) { m.access = M::Access{.read = {"~Documents"}}; },
     R"(access.read: "~Documents" must be a folder's full path (or ~, or below ~/))"},
    {"read folder empty", [](M& m) { m.access = M::Access{.read = {""}}; },
     R"(access.read: "" must be a folder's full path (or ~, or below ~/))"},
    {"read folders in full, home and below home",
     [](M& m) {
       // "/srv/a..b" has two dots inside a name and passes, so only a path part that is exactly
       // ".." counts as climbing out. A slash at the end is allowed for a folder, as in
       // "~/Documents/".
       m.access = M::Access{.read = {"/usr/share/doc", "~", "~/Documents/", "/srv/a..b"}};
     },
     ""},
    {"personal data of another kind",
     [](M& m) {
       m.access = readingHome();
       m.access->personal = Strings{"contacts", "photos"};
     },
     R"(access.personal: "photos" must be one of calendars, contacts)"},
    {"copied file ending in a slash",
     [](M& m) {
       m.access = readingHome();
       // A slash at the end would name a folder, so it is refused here, although access.read
       // accepts it.
       m.access->files = Strings{"~/.config/x/"};
     },
     R"(access.files: "~/.config/x/" must be a file's full path (or below ~/))"},
    {"copied file relative",
     [](M& m) {
       m.access = readingHome();
       m.access->files = Strings{"notes.db"};
     },
     R"(access.files: "notes.db" must be a file's full path (or below ~/))"},
    {"copied file climbing out",
     [](M& m) {
       m.access = readingHome();
       // The path starts below home but its ".." leaves it again, so looking at the "~/" prefix
       // alone isn't enough.
       m.access->files = Strings{"~/../x"};
     },
     R"(access.files: "~/../x" must be a file's full path (or below ~/))"},
    {"copied files in full and below home",
     [](M& m) {
       m.access = readingHome();
       m.access->files = Strings{"/etc/hosts", "~/.config/x.conf"};
     },
     ""},
    {"automating a single word",
     [](M& m) {
       m.access = readingHome();
       // The first entry has dots and passes; "notes" is a single word without one.
       m.access->automate = Strings{"org.gnome.Nautilus", "notes"};
     },
     R"(access.automate: "notes" isn't a bundle identifier)"},
    {"automating a lone dot",
     [](M& m) {
       m.access = readingHome();
       // Having a dot isn't enough either, since there is no text on its sides.
       m.access->automate = Strings{"."};
     },
     R"(access.automate: "." isn't a bundle identifier)"},
    // badge
    {"badge of nothing", [](M& m) { m.badge = M::Badge{}; }, "badge: a text, symbol or image"},
    {"badge with symbol and image",
     [](M& m) {
       // The fields are text, symbol and image. Text may go with either of the others, but the two
       // pictures exclude each other.
       m.badge = M::Badge{"W", "cloud", "w.png"};
     },
     "badge: a symbol or an image, not both"},
    {"badge text of 17 characters", [](M& m) { m.badge = M::Badge{"abcdefghijklmnopq"}; },
     "badge: text of 1 to 16 characters"},
    {"badge text empty", [](M& m) { m.badge = M::Badge{""}; }, "badge: text of 1 to 16 characters"},
    {"badge text of 16 emoji",
     [](M& m) {
       // Four emoji repeated four times make 16 characters as a reader sees them. Several are
       // built from many code points, such as the family joined from four people, so counting
       // bytes or code points would exceed the limit. The compiler joins the two literals, and the
       // last heart gets its variation selector from the second.
       m.badge = M::Badge{
           "👍🏽👨‍👩‍👧‍👦🇩🇪❤️👍🏽👨‍👩‍👧‍👦🇩🇪❤️👍🏽👨‍👩‍👧‍👦🇩🇪❤️👍🏽👨‍👩‍👧‍👦🇩🇪❤"
           "️"};
     },
     ""},
    {"badge image outside",
     [](M& m) {
       m.badge = M::Badge{{}, {}, "../w.png"};
     },
     "badge: image must be a path inside the plugin"},
    {"badge of a symbol",
     [](M& m) {
       m.badge = M::Badge{{}, "cloud"};
     },
     ""},
    // settings
    {"setting keys repeated",
     [](M& m) {
       // The types differ, but the key alone identifies a setting.
       m.settings = {{"k", {}, "text"}, {"k", {}, "bool"}};
     },
     R"(settings: duplicate or empty key "k")"},
    {"setting of an unknown type",
     [](M& m) {
       m.settings = {{"k", {}, "number"}};
     },
     "setting k: type is bool, choice, text or secret"},
    {"setting link in capitals",
     [](M& m) {
       // The ninth field is the link. The scheme is compared as written, so capitals fail here
       // just as they do for updateURL.
       m.settings = {{"k", {}, "text", {}, {}, {}, {}, {}, "HTTPS://example.com"}};
     },
     "setting k: link is a web address"},
    {"choice without options",
     [](M& m) {
       // The options are present but empty, which counts the same as having none to choose from.
       m.settings = {{"k", {}, "choice", Strings{}}};
     },
     "setting k: a choice needs options"},
    {"choice with too few titles",
     [](M& m) {
       // Two options with one title: the lists are matched by position, so their lengths must
       // agree.
       m.settings = {{"k", {}, "choice", Strings{"a", "b"}, Strings{"A"}}};
     },
     "setting k: one title per option"},
    {"text with options and fewer titles",
     [](M& m) {
       // The same uneven lists pass for type text, so options and titles are compared only when
       // the type is choice.
       m.settings = {{"k", {}, "text", Strings{"a", "b"}, Strings{"A"}}};
     },
     ""},
};

TEST(ManifestValidation, EachRuleWithItsSentence) {
  for (const Rule& rule : rules) {
    // Made anew for each row; with a shared manifest the patches would pile up and an earlier
    // fault would hide the later ones.
    M manifest = testing::validManifest();
    rule.patch(manifest);
    // An empty message stands for success, which pluginError reports as "no error".
    const std::string expected = rule.message.empty() ? "no error" : "Invalid plugin: " + std::string(rule.message);
    // The whole text is compared, so a change of wording in validate needs the same change in the
    // table. EXPECT lets the loop go on after a mismatch, and the row's name tells which one
    // failed.
    EXPECT_EQ(pluginError([&] { manifest.validate(taken, rule.installed); }), expected) << rule.name;
  }
}

// The groups run in order and the first failure is the only one reported.
TEST(ManifestValidation, TheFirstFaultHidesTheLaterOnes) {
  M manifest = testing::validManifest();
  // An empty key is a fault of its own, and it stays in the manifest until the end without ever
  // being the one reported.
  manifest.settings = {{"", {}, "text"}};
  manifest.badge = M::Badge{};
  // Both the badge and the settings are wrong now; naming the badge shows that it is checked
  // before the settings.
  EXPECT_EQ(pluginError([&] { manifest.validate(taken, false); }), "Invalid plugin: badge: a text, symbol or image");
  manifest.query = M::QuerySpec{"Ask"};
  manifest.version = "x";
  // With query and version broken as well, the version is named, so it comes before the query and
  // the badge.
  EXPECT_EQ(pluginError([&] { manifest.validate(taken, false); }),
            R"(Invalid plugin: version "x" must be numbers with dots between (like 1.0.2))");
  // For an installed plugin the form of the version isn't checked, so the same manifest now fails
  // at the next group, the query.
  EXPECT_EQ(pluginError([&] { manifest.validate(taken, true); }),
            R"(Invalid plugin: modifier "Ask": lowercase letters only)");
  // The protocol is checked even for installed plugins, and ahead of the query.
  manifest.protocol = 0;
  EXPECT_EQ(pluginError([&] { manifest.validate(taken, true); }),
            "Invalid plugin: protocol 0 isn't supported (this Sorvenix speaks 1)");
}

}  // namespace
}  // namespace sorvenix::host
