#include "Notes/NotesPlugin/NotesCache.hpp"

#include "Platform/Files/ReadFile.hpp"
#include "Platform/Files/ReplaceFile.hpp"
#include "Platform/Paths/Paths.hpp"
#include "plugin-kit/Json.hpp"

#include <sys/stat.h>

namespace sorvenix::notes {

std::string notesCacheFile() {
  const std::string folder = platform::paths::dataHome() + "/sorvenix/Notes";
  platform::files::makeFolders(folder);
  // An older folder may have been made with a wider mode.
  ::chmod(folder.c_str(), 0700);
  return folder + "/notes.json";
}

std::optional<std::vector<NoteStore::Note>> loadNotes(const std::string& path) {
  const std::optional<std::string> text = platform::files::readRegularFile(path, maxNotesCacheBytes);
  if (!text) return std::nullopt;
  const std::optional<boost::json::value> parsed = kit::parseJSON(*text);
  if (!parsed) return std::nullopt;
  try {
    return kit::decode<std::vector<NoteStore::Note>>(*parsed);
  } catch (const kit::RPCError&) {
    return std::nullopt;
  }
}

bool saveNotes(const std::string& path, const std::vector<NoteStore::Note>& notes) {
  const std::optional<std::string> text = kit::encode(notes);
  return text && platform::files::replaceFile(path, *text) == 0;
}

}  // namespace sorvenix::notes
