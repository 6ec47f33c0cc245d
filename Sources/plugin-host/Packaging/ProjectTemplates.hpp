// The texts of a new plug-in project: its CMakeLists.txt and its program's
// first source. Fixed text with the few values inserted.
//
// Threads: pure.
#pragma once

#include <string>

namespace sorvenix::host {

// `text` as a CMake quoted argument's content: \, " and $ escaped, so a
// path cannot end the string or expand a variable.
std::string cmakeQuoted(const std::string& text);

// The project's CMakeLists.txt: builds the program `executable` against
// the SorvenixPluginKit package at `sdk` into .build/release and embeds
// Info.plist in it.
std::string projectCMake(const std::string& executable, const std::string& sdk);

// src/main.cpp: a plug-in named `name` that answers "<modifier>:<text>" with
// the files in its scope whose names contain the text.
std::string projectMain(const std::string& name, const std::string& modifier);

}  // namespace sorvenix::host
