// How a plug-in process ended, in words for the host's log: a wait status
// as waitpid(2) gives it turned into "exited (status 3)" or "was ended by
// signal 9 (Killed)".
//
// Pure; callable from every thread.
#pragma once

#include <string>

namespace sorvenix::host {

// The words for the raw wait status `waitStatus`; a status that is neither
// an exit nor a signal (a stop) is shown as its number.
std::string exitDescription(int waitStatus);

}  // namespace sorvenix::host
