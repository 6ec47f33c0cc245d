// PluginMain::run: the whole main of a plug-in program.
//
//   int main() { sorvenix::kit::PluginMain::run(std::make_shared<MyPlugin>()); }
//
// The process's standard input and output become the JSON-RPC connection to
// the host (label "plugin"), served by a PluginSession for the plug-in
// object. The connection uses duplicates of descriptors 0 and 1; descriptor
// 1 then points at standard error and descriptor 0 at the null device, so
// stray output of plug-in code (a printf) lands in the host's log instead of
// breaking a reply, and nothing else can take the host's lines. SIGPIPE is
// ignored.
//
// The process ends with status 0 when the connection closes (the host
// closed its end or exited): standard streams are flushed and the process
// leaves with _exit, so no static destructor runs under working threads.
// "shutdown" alone does not end it. Started by a host that tells its id
// (Platform/Process/ParentDeath.hpp), it also ends with the host, however
// the host ends, even while a handler holds the connection's queue; a
// sandboxed plug-in has that from its launcher.
#pragma once

#include <memory>

#include "plugin-kit/plugin/SorvenixPlugin.hpp"

namespace sorvenix::kit::PluginMain {

// Never returns. Errors: a process whose standard streams cannot be
// duplicated ends with status 1 and a message on standard error.
[[noreturn]] void run(std::shared_ptr<SorvenixPlugin> plugin);

}  // namespace sorvenix::kit::PluginMain
