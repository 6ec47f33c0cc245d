/*
 * Puts a process into a systemd scope of its own and can kill such a scope by name. Both requests
 * go through callManager, which opens a connection, lets the caller append the arguments and turns
 * a refused call into text. Starting has two stages: the manager accepts the request, then the
 * process's control group is polled until it carries the unit's name, with one deadline over both.
 */
#include "Platform/Bus/TransientScope.hpp"

#include <systemd/sd-bus.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <thread>

#include "Platform/Process/ControlGroup.hpp"

namespace sorvenix::platform {
namespace {

using Clock = std::chrono::steady_clock;

bool isPlainUnitByte(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == ':' || c == '_' || c == '.';
}

int appendProperty(sd_bus_message* call, const char* name, std::uint64_t value) {
  // The "t" makes sd-bus take a 64-bit argument from the variable list, so value must keep that
  // width.
  return sd_bus_message_append(call, "(sv)", name, "t", value);
}

int appendProperties(sd_bus_message* call, const ScopeRequest& request) {
  int r = sd_bus_message_open_container(call, 'a', "(sv)");
  if (r >= 0) r = sd_bus_message_append(call, "(sv)", "Description", "s", request.description.c_str());
  // An array is passed as its element count, here 1, followed by the elements.
  if (r >= 0) r = sd_bus_message_append(call, "(sv)", "PIDs", "au", 1, static_cast<std::uint32_t>(request.pid));
  // A scope that failed is removed too, not kept for inspection.
  if (r >= 0) r = sd_bus_message_append(call, "(sv)", "CollectMode", "s", "inactive-or-failed");
  // A bound of 0 is left out, since sending it would ask for a limit of zero instead of none.
  if (r >= 0 && request.tasksMax > 0) r = appendProperty(call, "TasksMax", request.tasksMax);
  if (r >= 0 && request.memoryMax > 0) r = appendProperty(call, "MemoryMax", request.memoryMax);
  if (r >= 0) r = sd_bus_message_close_container(call);
  return r;
}

// Calls `method` of the service manager with the arguments `append` adds;
// an empty text on success.
template <class Append>
std::string callManager(const char* method, const BusEndpoint& endpoint, Clock::duration limit, Append append) {
  BusConnection connection = BusConnection::open(endpoint);
  sd_bus_message* call = nullptr;
  sd_bus_message* reply = nullptr;
  sd_bus_error error = SD_BUS_ERROR_NULL;
  int r = sd_bus_message_new_method_call(connection.get(), &call, "org.freedesktop.systemd1",
                                         "/org/freedesktop/systemd1", "org.freedesktop.systemd1.Manager", method);
  if (r >= 0) r = append(call);
  if (r >= 0) {
    const auto microseconds = std::chrono::duration_cast<std::chrono::microseconds>(limit).count();
    // sd-bus takes a time-out of 0 as its default, so a limit that truncates to 0, such as 500 ns,
    // is raised to 1 microsecond.
    r = sd_bus_call(connection.get(), call, static_cast<std::uint64_t>(std::max<long long>(microseconds, 1)), &error,
                    &reply);
  }
  // The text is made before error, which it may draw on, is freed.
  std::string failure = r < 0 ? busErrorText(error, r) : std::string();
  sd_bus_error_free(&error);
  sd_bus_message_unref(reply);
  sd_bus_message_unref(call);
  return failure;
}

std::string callStart(const ScopeRequest& request, const BusEndpoint& endpoint, Clock::duration limit) {
  return callManager("StartTransientUnit", endpoint, limit, [&](sd_bus_message* call) {
    // Mode "fail" makes the manager refuse the request if it conflicts with a job already queued.
    int r = sd_bus_message_append(call, "ss", request.unit.c_str(), "fail");
    if (r >= 0) r = appendProperties(call, request);
    // The method's signature ends with a list of auxiliary units; it has to be sent even when
    // empty.
    if (r >= 0) r = sd_bus_message_append(call, "a(sa(sv))", 0);
    return r;
  });
}

}  // namespace

// The prefix is taken as it is and only name is escaped: "app-" and "a-b" give "app-a\x2db.scope".
std::string scopeUnitName(const std::string& prefix, const std::string& name) {
  std::string unit = prefix;
  for (const char c : name) {
    const auto byte = static_cast<unsigned char>(c);
    if (isPlainUnitByte(byte)) {
      unit.push_back(c);
    } else {
      // Room for the backslash, the x, two hex digits and the closing NUL. The unsigned byte keeps
      // values above 0x7f to two digits.
      char escaped[5];
      std::snprintf(escaped, sizeof escaped, "\\x%02x", byte);
      unit += escaped;
    }
  }
  return unit + ".scope";
}

std::optional<std::string> startTransientScope(const ScopeRequest& request, const BusEndpoint& bus,
                                               std::chrono::milliseconds limit, std::string& error) {
  // Taken before the call, so with a limit of 1000 ms an answer after 900 ms leaves 100 ms for the
  // move.
  const Clock::time_point deadline = Clock::now() + limit;
  try {
    if (std::string failure = callStart(request, bus, limit); !failure.empty()) {
      error = "the service manager made no scope: " + failure;
      return std::nullopt;
    }
  } catch (const BusError& failure) {
    error = failure.what();
    return std::nullopt;
  }
  // The answer names the job; the move happens when the job runs.
  const std::string suffix = "/" + request.unit;
  for (;;) {
    const std::optional<std::string> group = controlGroupOf(request.pid);
    // The slash in suffix makes the whole last component match, so "b.scope" is not found in
    // ".../ab.scope".
    if (group && group->ends_with(suffix)) return group;
    // Checked after looking, so the group is read at least once even when the call used up the
    // limit.
    if (Clock::now() >= deadline) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  error = "the service manager did not move the process into " + request.unit + " in time";
  return std::nullopt;
}

std::string killScope(const std::string& unit, const BusEndpoint& bus, std::chrono::milliseconds limit) {
  try {
    return callManager("KillUnit", bus, limit, [&](sd_bus_message* call) {
      return sd_bus_message_append(call, "ssi", unit.c_str(), "all", SIGKILL);
    });
  } catch (const BusError& failure) {
    // A connection that cannot be opened throws, while a refused call returns text; the caller
    // gets text for both.
    return failure.what();
  }
}

}  // namespace sorvenix::platform
