// Replacing a file the system writes for itself, all at once: readers see the
// old content or the new one, never a part, and a crash leaves the old file.
//
// The bytes go to a private temporary file in the same folder (created with
// O_EXCL|O_NOFOLLOW, mode 0600, so nobody can plant or read it), are flushed
// with fsync, and the temporary file is renamed over the target; the folder is
// then flushed so that the rename itself survives a crash. Thread-safe; two
// callers replacing one file concurrently each succeed and the last rename
// wins (callers that need read-modify-write take a lock of their own).
#pragma once

#include <string>
#include <string_view>

namespace sorvenix::platform::files {

// Replaces the file at `path` with `bytes`. Returns 0, or the errno value of
// the step that failed; on failure the old file is untouched and the temporary
// file is removed.
// Requires: the folder of `path` exists.
int replaceFile(const std::string& path, std::string_view bytes);

// Creates `folder` and its missing parents with mode 0700. Returns 0 when the
// folder exists afterwards, else the errno value of the failing mkdir.
int makeFolders(const std::string& folder);

}  // namespace sorvenix::platform::files
