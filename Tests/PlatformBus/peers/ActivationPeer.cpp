// An application as the bus starts it for activation:
//   activation-peer NAME PATH RECORD
// serves org.freedesktop.Application.Activate at PATH, takes the bus name
// NAME on the bus that started it, and on the first Activate writes
// "Activate <number of platform data entries>" to the file RECORD, answers
// and exits.
#include <systemd/sd-bus.h>

#include <cstdio>

namespace {

const char* recordPath = nullptr;
bool activated = false;

int onActivate(sd_bus_message* call, void*, sd_bus_error*) {
  int entries = 0;
  int r = sd_bus_message_enter_container(call, 'a', "{sv}");
  while (r >= 0 && (r = sd_bus_message_skip(call, "{sv}")) > 0) ++entries;
  if (r < 0) return r;
  if (FILE* record = std::fopen(recordPath, "w")) {
    std::fprintf(record, "Activate %d\n", entries);
    std::fclose(record);
  }
  activated = true;
  return sd_bus_reply_method_return(call, "");
}

const sd_bus_vtable applicationVtable[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_METHOD("Activate", "a{sv}", "", onActivate, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_VTABLE_END,
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) return 2;
  recordPath = argv[3];
  sd_bus* bus = nullptr;
  // sd_bus_open follows DBUS_STARTER_ADDRESS: the bus that started us.
  if (sd_bus_open(&bus) < 0) return 3;
  if (sd_bus_add_object_vtable(bus, nullptr, argv[2], "org.freedesktop.Application", applicationVtable, nullptr) < 0) {
    return 4;
  }
  if (sd_bus_request_name(bus, argv[1], 0) < 0) return 5;
  while (!activated) {
    const int r = sd_bus_process(bus, nullptr);
    if (r < 0) return 6;
    if (r == 0 && sd_bus_wait(bus, UINT64_MAX) < 0) return 7;
  }
  sd_bus_flush_close_unref(bus);
  return 0;
}
