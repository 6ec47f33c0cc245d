// SettingsPlugin: the plug-in object of sorvenix-settings. At start-up it
// publishes the catalog kept in settings.json when that was read under the
// same system key (kernel and first language), else it reads the Settings
// extension bundles (SettingsCatalog::read) in a task of its own; queries
// wait for that start-up read and are then answered from the published
// entries, ranked. The command "read" reads the catalog again.
//
// Where no bundles are found the catalog is empty: the status panel says so
// and nothing is cached.
//
// Threads: the kit calls requests concurrently. lock_ guards the entries,
// the last error and the start-up read; it is held only to copy or replace
// them, never while reading, coding JSON, touching files or sending to the
// host. language_ is written once, by initialize, which the host awaits
// before it sends anything else.
#pragma once

#include "SystemSettings/SettingsCatalog/SettingsSearch.hpp"
#include "plugin-kit/plugin/SorvenixPlugin.hpp"
#include "plugin-kit/tasks/Task.hpp"

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace sorvenix::settings {

class SettingsPlugin final : public kit::SorvenixPlugin, public std::enable_shared_from_this<SettingsPlugin> {
 public:
  static constexpr std::string_view pluginId = "com.dravimo.settings";

  // Make it with std::make_shared: the start-up read holds on to the object.
  SettingsPlugin() = default;

  void initialize(kit::SorvenixHost& host, const kit::StringMap& settings) override;
  std::vector<kit::ResultItem> query(const std::string& text, std::int64_t limit, kit::SorvenixHost& host) override;
  kit::QueryResult queryResult(const std::string& text, std::int64_t limit, kit::SorvenixHost& host) override;
  kit::QueryResult queryResultAuto(const std::string& text, std::int64_t limit, bool isAuto,
                                   kit::SorvenixHost& host) override;
  std::optional<double> cacheSeconds() const override { return 300; }
  std::optional<std::string> runCommand(const std::string& command, kit::SorvenixHost& host) override;
  std::string itemText(const std::string& item, kit::SorvenixHost& host) override;

 private:
  using Entries = std::shared_ptr<const std::vector<SearchEntry>>;

  void read(kit::SorvenixHost& host);
  void publish(std::vector<Setting> settings, kit::SorvenixHost& host);
  Entries entries() const;

  std::string language_ = "en";

  mutable std::mutex lock_;
  // Guarded by lock_:
  Entries entries_ = std::make_shared<const std::vector<SearchEntry>>();
  std::optional<std::string> lastError_;
  std::optional<kit::Task<void>> reading_;  // the start-up read, when there was one
};

}  // namespace sorvenix::settings
