// sorvenix-calendar: the built-in plug-in that makes the user's calendar
// events and reminders searchable (CalendarPlugin/CalendarPlugin.hpp), over
// the iCalendar collections on disk (Calendars/IcsEventStore.hpp). Making
// the plug-in reads nothing: access is asked for after "initialize".
#include "CalendarPlugin/CalendarPlugin.hpp"
#include "Calendars/IcsEventStore.hpp"
#include "plugin-kit/plugin/PluginMain.hpp"

int main() {
  using namespace sorvenix::calendar;
  auto store = std::make_shared<IcsEventStore>(IcsSources::fromEnvironment());
  sorvenix::kit::PluginMain::run(CalendarPlugin::make(std::move(store)));
}
