// Errors of writing a file, in the words a user acts on.
//
// A full disk reaches most programs as a bare "No space left on device", or
// as whatever a later step makes of the short file (a manifest that "isn't
// valid JSON"); said as such, with the file, the user knows what to free.
#pragma once

#include <system_error>

namespace sorvenix::platform::files {

// The system's errors with a full disk and a used-up quota said as such:
// "the disk is full (No space left on device)". Its codes compare equal to
// std::generic_category()'s of the same value (std::errc::no_space_on_device).
const std::error_category& writeCategory();

// `error` (an errno value) in writeCategory().
inline std::error_code writeError(int error) { return {error, writeCategory()}; }

// Whether `error` says that the disk (or the user's share of it) is full.
bool isFullDisk(const std::error_code& error);

}  // namespace sorvenix::platform::files
