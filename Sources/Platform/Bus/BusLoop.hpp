// The two steps of a thread that serves one bus connection with poll(): how
// long it may sleep, and handling what has arrived. Shared by the layers that
// keep a connection of their own (power state, the application's service).
//
// Threads: on the one thread that uses the connection.
#pragma once

#include <systemd/sd-bus.h>

namespace sorvenix::platform {

// Milliseconds until the bus wants to be processed again (a call's time-out),
// at most a minute; -1 when it sets no limit.
int busTimeoutMilliseconds(sd_bus* bus);

// Handles every message and time-out that is due; false once the bus is gone.
bool processBus(sd_bus* bus);

}  // namespace sorvenix::platform
