/*
 * Checks the path from desktop files on disk to the list of running applications. Entries are
 * parsed and their names chosen by locale, folders are listed into files with unique ids, and a
 * catalog built from those files is matched against facts read from a process tree. Disk state is
 * made in temporary folders, apart from one fixture file, and the folder variables are pointed
 * there. The listing and the catalog are both tested for noticing later changes, so the order of
 * writes and reads within those tests matters.
 */
#include "Platform/Apps/ApplicationFolders.hpp"
#include "Platform/Apps/DesktopEntry.hpp"
#include "Platform/Apps/Languages.hpp"
#include "Platform/Apps/RunningApps.hpp"

#include "Support/ScopedEnv.hpp"
#include "Support/TemporaryFolder.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

namespace sorvenix::platform::apps {
namespace {

using testing::ScopedEnv;
using testing::TemporaryFolder;
using Strings = std::vector<std::string>;

const std::string fixtures = std::string(SORVENIX_SOURCE_DIR) + "/Tests/Platform/fixtures";

TEST(DesktopEntry, LocalisedNamesFollowTheLocaleMatchingRules) {
  auto entry = readDesktopEntry(fixtures + "/applications/org.example.SoundStudio.desktop");
  // The entry is dereferenced from here on, so a missing or unreadable fixture has to end the
  // test.
  ASSERT_TRUE(entry);
  EXPECT_EQ(entry->type, "Application");
  EXPECT_EQ(entry->name, "Sound Studio Pro");  // the action group's "New Window" is not the entry's
  EXPECT_EQ(entry->genericName, "Audio Editor");
  EXPECT_TRUE(entry->isShownApplication());
  EXPECT_EQ(entry->program(), "soundstudio");
  EXPECT_EQ(entry->tryExec, "soundstudio");
  EXPECT_EQ(entry->startupWMClass, "SoundStudio");

  struct Row {
    const char* locale;
    // nullptr means that no translation is found, not that the plain name is returned in its
    // place.
    const char* name;
    const char* genericName;
  };
  // "de_AT.UTF-8@euro" has no key with the modifier, so it reaches de_AT for the name and de for
  // the generic name. Each of the two names falls back on its own, which is why one row can mix
  // countries or have just one of them.
  const Row rows[] = {
      {"de", "Tonstudio Pro", "Audiobearbeitung"},
      {"de_DE", "Tonstudio Pro", "Audiobearbeitung"},               // lang_COUNTRY falls back to lang
      {"de_AT", "Tonstudio Profi", "Audiobearbeitung"},             // the exact key wins
      {"de_AT.UTF-8@euro", "Tonstudio Profi", "Audiobearbeitung"},  // encoding ignored, modifier dropped last
      {"sr_RS@latin", "Zvučni studio", nullptr},                    // lang@MODIFIER before lang
      {"sr_RS", "Звучни студио", nullptr},
      {"sr", "Звучни студио", nullptr},
      {"zh_CN.GB2312", "音乐工作室", nullptr},
      {"zh_TW", nullptr, nullptr},  // zh_CN is no fallback of zh_TW
      {"zh", nullptr, nullptr},
      {"pt", nullptr, nullptr},  // nor pt_BR of pt
      {"fr_FR", nullptr, "Éditeur audio"},
      {"", nullptr, nullptr},
  };
  for (const auto& row : rows) {
    auto name = entry->localizedName(row.locale);
    auto generic = entry->localizedGenericName(row.locale);
    // Both sides turn absence into "(none)", which keeps a null pointer out of the string
    // comparison and an absent name distinct from an empty one.
    EXPECT_EQ(name.value_or("(none)"), row.name ? row.name : "(none)") << row.locale;
    EXPECT_EQ(generic.value_or("(none)"), row.genericName ? row.genericName : "(none)") << row.locale;
  }
}

TEST(DesktopEntry, ParsingSkipsWhatIsNotTheEntrysAndKeepsWhatIs) {
  // Without a [Desktop Entry] group there is no entry at all, whatever keys stand outside it or in
  // other groups.
  EXPECT_FALSE(parseDesktopEntry("Name=Loose\n[Other]\nName=X\n"));
  EXPECT_FALSE(parseDesktopEntry(""));

  auto e = parseDesktopEntry(
      "Name=Before the group\r\n"
      "[Desktop Entry]\r\n"
      "  Type = Application \r\n"
      "Name=First\n"
      "Name=Tab\\tand\\sspace\\\\ \\q\n"  // escapes; an unknown one stays
      "Name[de.UTF-8]=Deutsch\n"
      "Name[fr]=\xff\xfe\n"  // not UTF-8: dropped
      "GenericName[]=empty locale\n"
      "NoDisplay=true\n"
      "Hidden=maybe\n"  // not a boolean: ignored
      "# Name=comment\n"
      "Exec=\"/opt/My App/bin/my-app\" --flag \"a \\\"quoted\\\" word\" %f\n"
      "[Desktop Action x]\n"
      "Name=Action\n");
  ASSERT_TRUE(e);
  EXPECT_EQ(e->type, "Application");
  EXPECT_EQ(e->name, "Tab\tand space\\ \\q");
  // The encoding is removed from the key, so "de.UTF-8" is stored as "de" and can match any German
  // locale.
  EXPECT_EQ(e->localizedNames, (DesktopEntry::LocalizedValues{{"de", "Deutsch"}}));
  EXPECT_TRUE(e->localizedGenericNames.empty());
  EXPECT_TRUE(e->noDisplay);
  EXPECT_FALSE(e->hidden);
  // The type is Application, but NoDisplay=true is enough to keep the entry from being shown.
  EXPECT_FALSE(e->isShownApplication());
  // Quotes join words with spaces and are then removed, while the field code %f is left in place
  // as a word.
  EXPECT_EQ(execWords(e->exec), (Strings{"/opt/My App/bin/my-app", "--flag", "a \"quoted\" word", "%f"}));
  EXPECT_EQ(e->program(), "my-app");
}

// For "/usr/bin/env -i A=1 B=2 /usr/bin/gimp-2.10 %U" the env command, its option and both
// assignments are passed over, and the folder is cut from the next word, leaving "gimp-2.10". When
// nothing follows env, the result is empty rather than "env".
TEST(DesktopEntry, ProgramSkipsEnvAndItsSettings) {
  struct Row {
    const char* exec;
    const char* program;
  };
  const Row rows[] = {
      {"firefox %u", "firefox"},
      {"/usr/bin/env -i A=1 B=2 /usr/bin/gimp-2.10 %U", "gimp-2.10"},
      {"env", ""},
      {"", ""},
      {"   spaced   out  ", "spaced"},
  };
  for (const auto& row : rows) {
    DesktopEntry e;
    e.exec = row.exec;
    EXPECT_EQ(e.program(), row.program) << row.exec;
  }
}

TEST(Languages, TheUsersLanguagesAsGettextPicksThem) {
  struct Row {
    LanguageSettings settings;
    Strings expected;
  };
  // The settings stand in the order LANGUAGE, LC_ALL, LC_MESSAGES, LANG. The last three yield one
  // locale, the first that is set and not empty, and it is added after the LANGUAGE list. With
  // "fr:de_AT:fr" and "de_DE.UTF-8" the second "fr" is a duplicate and the encoding is cut, giving
  // fr, de_AT, de_DE. If that locale is C, POSIX or unset, the whole list is empty.
  const Row rows[] = {
      {{nullptr, nullptr, nullptr, "de_DE.UTF-8"}, {"de_DE"}},
      {{"fr:de_AT:fr", nullptr, nullptr, "de_DE.UTF-8"}, {"fr", "de_AT", "de_DE"}},
      {{"fr", "sr_RS.UTF-8@latin", "de_DE", "en_US"}, {"fr", "sr_RS@latin"}},  // LC_ALL first
      {{nullptr, "", "pt_BR", "en_US"}, {"pt_BR"}},                            // empty counts as unset
      {{"fr:de", nullptr, nullptr, "C.UTF-8"}, {}},                            // C: LANGUAGE is ignored
      {{"fr:de", nullptr, nullptr, nullptr}, {}},
      {{"::C:en", nullptr, "POSIX", nullptr}, {}},
      {{"::C:en", nullptr, nullptr, "en_GB"}, {"en", "en_GB"}},
  };
  for (const auto& row : rows) {
    // LANGUAGE may be null here, and a null pointer must not be streamed.
    EXPECT_EQ(languagesFrom(row.settings), row.expected) << (row.settings.language ? row.settings.language : "-");
  }
  // The modifier outlasts the country: "sr@latin" is tried before plain "sr" but after "sr_RS".
  // The encoding takes no part.
  EXPECT_EQ(localeFallbacks("sr_RS.UTF-8@latin"), (Strings{"sr_RS@latin", "sr_RS", "sr@latin", "sr"}));
  EXPECT_EQ(localeFallbacks("sr@latin"), (Strings{"sr@latin", "sr"}));
  EXPECT_EQ(localeFallbacks("de_AT"), (Strings{"de_AT", "de"}));
  EXPECT_EQ(localeFallbacks("de"), (Strings{"de"}));
}

TEST(ApplicationFolders, XdgOrderAndDesktopFileIdsWithPrecedence) {
  TemporaryFolder tmp;
  ScopedEnv env;
  env.set("XDG_DATA_HOME", tmp / "home");
  // The / operator binds tighter than +, so each path is complete before the colons are joined on.
  // The list holds a trailing slash, a relative entry, an empty one and a repeated folder, and
  // only local and usr survive.
  env.set("XDG_DATA_DIRS", tmp / "local/" + ":relative:" + tmp / "usr" + "::" + tmp / "usr");
  const Strings folders = applicationFolders();
  EXPECT_EQ(folders, (Strings{tmp / "home/applications", tmp / "local/applications", tmp / "usr/applications"}));
  env.set("XDG_DATA_DIRS", nullptr);
  EXPECT_EQ(applicationFolders(),
            (Strings{tmp / "home/applications", "/usr/local/share/applications", "/usr/share/applications"}));

  tmp.write("home/applications/mine.desktop", "[Desktop Entry]\n");
  tmp.write("usr/applications/mine.desktop", "[Desktop Entry]\n");         // hidden by the user's copy
  tmp.write("usr/applications/kde4/okular.desktop", "[Desktop Entry]\n");  // id kde4-okular.desktop
  tmp.write("usr/applications/kde4-okular.desktop", "[Desktop Entry]\n");  // same id, top level first
  tmp.write("usr/applications/notes.txt", "");
  tmp.write("usr/applications/.desktop", "");
  std::filesystem::create_directories(tmp / "local/applications");
  std::filesystem::create_symlink(tmp / "usr/applications/mine.desktop", tmp / "local/applications/linked.desktop");
  // Following this link would add a file with the id loop-okular.desktop. The link to a single
  // file above it is listed, under its own name.
  std::filesystem::create_symlink(tmp / "usr/applications/kde4", tmp / "local/applications/loop");  // not followed

  const DesktopFileListing listing = listDesktopFiles(folders);
  Strings ids, paths;
  for (const auto& f : listing.files) {
    ids.push_back(f.id);
    paths.push_back(f.path);
  }
  // The ids come back sorted, not in folder order: the okular file lies in the last folder but is
  // listed first. The text file and the bare ".desktop" are missing, as neither gives an id.
  EXPECT_EQ(ids, (Strings{"kde4-okular.desktop", "linked.desktop", "mine.desktop"}));
  EXPECT_EQ(paths, (Strings{tmp / "usr/applications/kde4-okular.desktop", tmp / "local/applications/linked.desktop",
                            tmp / "home/applications/mine.desktop"}));

  EXPECT_TRUE(isCurrent(listing.folders));
  // Adding a file changes the modification time of its direct parent only, so this is noticed only
  // if the listing also records sub-folders such as kde4.
  tmp.write("usr/applications/kde4/new.desktop", "[Desktop Entry]\n");  // a sub-folder changes
  EXPECT_FALSE(isCurrent(listing.folders));
  // A fresh listing is needed, because the old one stays out of date and could not show the effect
  // of the removal below.
  const auto again = listDesktopFiles(folders);
  EXPECT_TRUE(isCurrent(again.folders));
  std::filesystem::remove_all(tmp / "home");  // a folder vanishes
  EXPECT_FALSE(isCurrent(again.folders));
}

// A fake /proc: each process a folder with the files the scan reads.
struct FakeProcess {
  int pid;
  std::string cgroup;
  std::string environment;
  std::string exe;  // link target; empty for none
};

// Builds the tree under tmp/proc. The entries self and uptime are not process numbers and must be
// passed over by the scan, or the count of facts would be wrong.
void makeProc(const TemporaryFolder& tmp, const std::vector<FakeProcess>& processes) {
  std::filesystem::create_directories(tmp / "proc");
  std::filesystem::create_directory_symlink(tmp / "proc/1", tmp / "proc/self");
  tmp.write("proc/uptime", "1.0 1.0\n");
  for (const auto& p : processes) {
    const std::string dir = "proc/" + std::to_string(p.pid);
    tmp.write(dir + "/cgroup", p.cgroup);
    tmp.write(dir + "/environ", p.environment);
    // The target need not exist, since a symbolic link can dangle. That allows "/usr/bin/Gedit
    // (deleted)", the form Linux gives the link of a running program whose file was removed.
    if (!p.exe.empty()) std::filesystem::create_symlink(p.exe, tmp / (dir + "/exe"));
  }
}

// NUL-terminated entries, as /proc/<pid>/environ holds them.
std::string environment(std::initializer_list<std::string> entries) {
  std::string text;
  // The terminator is added as a char. A "\0" literal would count as an empty string and add
  // nothing.
  for (const auto& e : entries) text += e + '\0';
  return text;
}

// The extra text goes at the end of the group as it is, so it has to consist of whole lines with
// their own line feeds.
std::string desktop(const std::string& name, const std::string& exec, const std::string& extra = "") {
  return "[Desktop Entry]\nType=Application\nName=" + name + "\nExec=" + exec + "\n" + extra;
}

// Five entries are expected to run. Terminal, Firefox and Kate are found by their systemd units,
// Notes by the launch variables and Editor by its executable, which equals its StartupWMClass.
// Writer and Calc share one program, so process 302 cannot tell them apart and neither is
// reported. Tool is known only by its interpreter, and Helper is marked NoDisplay.
TEST(RunningApps, ProcessesAreMatchedByUnitLaunchAndExecutable) {
  TemporaryFolder tmp;
  const std::string apps = tmp / "share/applications";
  tmp.write("share/applications/org.gnome.Terminal.desktop", desktop("Terminal", "gnome-terminal"));
  tmp.write("share/applications/firefox-esr.desktop", desktop("Firefox", "/usr/lib/firefox-esr/firefox-esr %u"));
  tmp.write("share/applications/org.example.Notes.desktop", desktop("Notes", "notes"));
  tmp.write("share/applications/editor.desktop", desktop("Editor", "gedit", "StartupWMClass=Gedit\n"));
  tmp.write("share/applications/writer.desktop", desktop("Writer", "libreoffice --writer"));
  tmp.write("share/applications/calc.desktop", desktop("Calc", "libreoffice --calc"));
  tmp.write("share/applications/tool.desktop", desktop("Tool", "python3 /opt/tool.py"));
  tmp.write("share/applications/helper.desktop", desktop("Helper", "helperd", "NoDisplay=true\n"));
  tmp.write("share/applications/kde4/kate.desktop", desktop("Kate", "kate"));

  const std::vector<FakeProcess> processes = {
      // An escaped id behind a launcher, and an unescaped one with a dash.
      {101, "0::/user.slice/user-1000.slice/user@1000.service/app.slice/app-gnome-org.gnome.Terminal-2041.scope\n", "",
       "/usr/libexec/gnome-terminal-server"},
      {102, "0::/user.slice/user@1000.service/app.slice/app-gnome-firefox\\x2desr-3100.scope\n", "", ""},
      {103, "0::/user.slice/user@1000.service/app.slice/app-flatpak-kde4-kate-77.scope\n", "", ""},
      // Launched through GIO: only the launched process itself counts.
      {201, "0::/user.slice/user@1000.service/session.slice/x.service\n",
       environment({"HOME=/h", "SECRET=x", "GIO_LAUNCHED_DESKTOP_FILE=" + apps + "/org.example.Notes.desktop",
                    "GIO_LAUNCHED_DESKTOP_FILE_PID=201"}),
       ""},
      {202, "0::/\n",
       environment({"GIO_LAUNCHED_DESKTOP_FILE=" + apps + "/editor.desktop", "GIO_LAUNCHED_DESKTOP_FILE_PID=9"}), ""},
      // Executables: a WM class, a shared program, an interpreter, a hidden helper.
      {301, "0::/\n", "", "/usr/bin/Gedit (deleted)"},
      {302, "0::/\n", "", "/usr/lib/libreoffice/program/libreoffice"},
      {303, "0::/\n", "", "/usr/bin/python3.11"},
      {304, "0::/\n", "", "/usr/sbin/helperd"},
      // Units that are no application's.
      {401, "0::/user.slice/user@1000.service/app.slice/app-dbus\\x2d:1.2.slice/dbus-:1.2-x@0.service\n", "", ""},
      {402, "0::/user.slice/user@1000.service/app.slice/app-unknown-55.scope\n", "", ""},
  };
  makeProc(tmp, processes);

  const auto facts = processesOf(getuid(), tmp / "proc");
  // The checks in the loop are chosen by pid and would silently do nothing for a missing process,
  // so the count is secured first.
  ASSERT_EQ(facts.size(), processes.size());
  for (const auto& f : facts) {
    if (f.pid == 101) {
      // The "app-" prefix and the "-2041.scope" ending are gone, but the launcher "gnome-" is
      // still there. Only the catalog knows the real ids, so dropping the launcher is left to the
      // matching there.
      EXPECT_EQ(f.unitAppId, "gnome-org.gnome.Terminal");
      EXPECT_EQ(f.executable, "gnome-terminal-server");
    }
    if (f.pid == 102) {
      // The unit name holds \x2d, the systemd escape for a dash, which is decoded here.
      EXPECT_EQ(f.unitAppId, "gnome-firefox-esr");
    }
    if (f.pid == 201) {
      EXPECT_EQ(f.launchedDesktopFile, apps + "/org.example.Notes.desktop");
    }
    if (f.pid == 202) {
      // The launch variables name process 9, so 202 merely inherited them. Editor is in the final
      // list anyway because of 301, so this check alone shows that 202 did not count.
      EXPECT_EQ(f.launchedDesktopFile, "");
    }
    if (f.pid == 301) {
      EXPECT_EQ(f.executable, "Gedit");
    }
  }
  // The fake process folders belong to the user running the test, so asking for a different user
  // id must find nothing.
  EXPECT_TRUE(processesOf(getuid() + 1, tmp / "proc").empty());  // other users' processes are never read

  const auto catalog = ApplicationCatalog::load({apps});
  // The result is in alphabetical order, not in the order of the processes.
  EXPECT_EQ(catalog->runningPaths(facts),
            (Strings{apps + "/editor.desktop", apps + "/firefox-esr.desktop", apps + "/kde4/kate.desktop",
                     apps + "/org.example.Notes.desktop", apps + "/org.gnome.Terminal.desktop"}));
}

// The catalog depends on the folder variables, so they are set before it is first asked for.
TEST(RunningApps, TheCurrentCatalogIsReadAgainWhenItsFoldersChange) {
  TemporaryFolder tmp;
  ScopedEnv env;
  env.set("XDG_DATA_HOME", tmp / "home");
  env.set("XDG_DATA_DIRS", tmp / "usr");
  tmp.write("usr/applications/a.desktop", desktop("A", "a"));
  auto first = ApplicationCatalog::current();
  EXPECT_EQ(ApplicationCatalog::current(), first);  // unchanged: the same catalog
  // One process known by nothing but the name "b", which matches no entry until b.desktop is
  // written.
  const std::vector<ProcessFacts> b = {{1, "", "", "b"}};
  EXPECT_TRUE(first->runningPaths(b).empty());
  // The folder did not exist when the first catalog was read, so the catalog must also remember
  // folders that were missing then, or this file would go unnoticed.
  tmp.write("home/applications/b.desktop", desktop("B", "b"));  // the user's folder appears
  auto second = ApplicationCatalog::current();
  EXPECT_NE(second, first);
  EXPECT_EQ(second->runningPaths(b), (Strings{tmp / "home/applications/b.desktop"}));
}

}  // namespace
}  // namespace sorvenix::platform::apps
