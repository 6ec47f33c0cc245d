// A private D-Bus message bus for one test: a dbus-daemon of its own with a
// session configuration, listening in a temporary folder, optionally
// starting services from a folder of .service files. Nothing of the
// machine's buses is touched.
#pragma once

#include <signal.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <optional>
#include <string>

#include "Platform/Bus/BusConnection.hpp"
#include "Platform/Dispatch/GlobalQueue.hpp"
#include "Platform/Dispatch/Semaphore.hpp"
#include "Platform/Process/Spawn.hpp"
#include "Support/ReadPipe.hpp"
#include "Support/TemporaryFolder.hpp"

namespace sorvenix::testing {

class PrivateBus {
 public:
  // serviceFolder: where activatable services are described; empty: none.
  explicit PrivateBus(const std::string& serviceFolder = {}) : exited_(std::make_shared<platform::Semaphore>()) {
    const std::string config = folder_.write("bus.conf", configuration(serviceFolder));
    platform::SpawnOptions options;
    options.program = "/usr/bin/dbus-daemon";
    options.arguments = {"--config-file=" + config, "--nofork", "--print-address=1"};
    options.input = platform::ChildStream::null;
    options.output = platform::ChildStream::pipe;
    daemon_ = platform::spawn(options, platform::globalQueue(platform::QoS::defaultQoS),
                              [exited = exited_](int) { exited->signal(); });
    // The address is printed once the bus listens.
    address_ = readLine(daemon_.output.get(), std::chrono::seconds(30)).value_or("");
  }
  ~PrivateBus() { stop(); }
  PrivateBus(const PrivateBus&) = delete;
  PrivateBus& operator=(const PrivateBus&) = delete;

  bool running() const { return !address_.empty() && !stopped_; }
  const std::string& address() const { return address_; }
  // The bus standing in for the session or system bus.
  platform::BusEndpoint endpoint(platform::WellKnownBus as = platform::WellKnownBus::session) const {
    return {as, address_};
  }

  // Ends the daemon and waits for it; its clients see the bus go.
  void stop() {
    if (stopped_ || !daemon_.process) return;
    stopped_ = true;
    daemon_.process->signal(SIGTERM);
    if (!exited_->wait(std::chrono::seconds(30))) daemon_.process->signal(SIGKILL);
  }

 private:
  std::string configuration(const std::string& serviceFolder) const {
    return "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
           " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
           "<busconfig>\n"
           "  <type>session</type>\n"
           "  <listen>unix:path=" +
           (folder_ / "socket") +
           "</listen>\n"
           "  <auth>EXTERNAL</auth>\n" +
           (serviceFolder.empty() ? std::string() : "  <servicedir>" + serviceFolder + "</servicedir>\n") +
           "  <policy context=\"default\">\n"
           "    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
           "    <allow eavesdrop=\"true\"/>\n"
           "    <allow own=\"*\"/>\n"
           "  </policy>\n"
           "</busconfig>\n";
  }

  TemporaryFolder folder_;
  std::shared_ptr<platform::Semaphore> exited_;
  platform::SpawnedProcess daemon_;
  std::string address_;
  bool stopped_ = false;
};

}  // namespace sorvenix::testing
