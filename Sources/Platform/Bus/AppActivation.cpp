/*
 * Checks an application id against the D-Bus name grammar, derives the object path from it, and
 * calls Activate there over a connection opened for that one call. The check comes first, so an id
 * that cannot be a bus name fails before a connection is opened. Failures travel as text:
 * callActivate returns an empty string on success, and activateApplication wraps either its text
 * or a caught BusError into an ActivationFailure.
 */
#include "Platform/Bus/AppActivation.hpp"

#include <cstdint>

namespace sorvenix::platform {
namespace {

constexpr std::size_t kMaxBusNameBytes = 255;

bool isAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isAsciiDigit(char c) { return c >= '0' && c <= '9'; }

bool isNameElement(std::string_view element) {
  if (element.empty() || isAsciiDigit(element.front())) return false;
  for (char c : element) {
    if (!isAsciiLetter(c) && !isAsciiDigit(c) && c != '_' && c != '-') return false;
  }
  return true;
}

bool isWellKnownBusName(std::string_view name) {
  // Two elements at least, so one dot at least.
  if (name.size() > kMaxBusNameBytes || name.find('.') == std::string_view::npos) return false;
  for (std::size_t start = 0;;) {
    const std::size_t dot = name.find('.', start);
    // For "a.b" the passes take "a", then "b". A trailing dot, as in "a.", leaves an empty last
    // element, which isNameElement refuses.
    if (!isNameElement(name.substr(start, dot - start))) return false;  // npos: to the end
    if (dot == std::string_view::npos) return true;
    start = dot + 1;
  }
}

// Sends Activate and waits for the answer; an empty text on success.
std::string callActivate(const std::string& id, const std::string& path, const BusEndpoint& endpoint,
                         std::chrono::milliseconds timeout) {
  BusConnection connection = BusConnection::open(endpoint);
  sd_bus_message* call = nullptr;
  sd_bus_message* reply = nullptr;
  sd_bus_error error = SD_BUS_ERROR_NULL;
  int r = sd_bus_message_new_method_call(connection.get(), &call, id.c_str(), path.c_str(),
                                         "org.freedesktop.Application", "Activate");
  // The a{sv} argument must be present even when empty, or the call would not have the signature
  // that Activate takes.
  if (r >= 0) r = sd_bus_message_open_container(call, 'a', "{sv}");  // no platform data
  if (r >= 0) r = sd_bus_message_close_container(call);
  if (r >= 0) {
    const auto microseconds = std::chrono::duration_cast<std::chrono::microseconds>(timeout).count();
    r = sd_bus_call(connection.get(), call, static_cast<std::uint64_t>(microseconds), &error, &reply);
  }
  // The text is built before the error is freed, because freeing may release the strings it is
  // read from.
  std::string failure = r < 0 ? busErrorText(error, r) : std::string();
  sd_bus_error_free(&error);
  sd_bus_message_unref(reply);
  sd_bus_message_unref(call);
  return failure;
}

}  // namespace

std::optional<std::string> activationObjectPath(std::string_view applicationId) {
  if (!isWellKnownBusName(applicationId)) return std::nullopt;
  std::string path = "/";
  // For example, "org.some-app.Main" becomes "/org/some_app/Main"; "-" is allowed in a bus name
  // but not in an object path.
  for (char c : applicationId) path.push_back(c == '.' ? '/' : c == '-' ? '_' : c);
  return path;
}

std::optional<ActivationFailure> activateApplication(const std::string& applicationId, const BusEndpoint& bus,
                                                     std::chrono::milliseconds timeout) {
  const std::optional<std::string> path = activationObjectPath(applicationId);
  if (!path) return ActivationFailure{"\"" + applicationId + "\" is not an application id"};
  try {
    std::string failure = callActivate(applicationId, *path, bus, timeout);
    if (failure.empty()) return std::nullopt;
    return ActivationFailure{"cannot activate " + applicationId + ": " + failure};
  } catch (const BusError& error) {
    return ActivationFailure{"cannot activate " + applicationId + ": " + error.what()};
  }
}

}  // namespace sorvenix::platform
