/*
 * Pins down what text counts as a version and how a host version is held against a minimum and a
 * maximum. The comparison is tried through the static function with explicit bounds and once
 * through the manifest that carries them.
 */
#include <gtest/gtest.h>

#include "plugin-host/PluginManifest.hpp"

namespace sorvenix::host {
namespace {

using Compatibility = PluginManifest::Compatibility;

TEST(ManifestVersion, WhatIsAVersion) {
  // One to four parts of one to nine digits each, leading zeros included.
  for (const std::string_view yes : {"1", "1.2.3.4", "01.002", "123456789", "0"}) {
    EXPECT_TRUE(PluginManifest::isVersion(yes)) << yes;
  }
  // Ten digits and a fifth part are too many, and digits outside ASCII don't count.
  for (const std::string_view no : {"", "1.", ".1", "1..2", "1.2.3.4.5", "1234567890", "1.a", " 1", "+1", "-1",
                                    "1.2-beta", "１", "\u0661", "1.2 ", "1,2"}) {
    EXPECT_FALSE(PluginManifest::isVersion(no)) << no;
  }
}

TEST(ManifestVersion, HostFitAgainstTheBounds) {
  struct Case {
    std::string_view host;
    std::optional<std::string> minimum;
    std::optional<std::string> maximum;
    Compatibility expected;
  };
  // Parts compare as numbers, so 1.11 is above 1.10. A host that is no version, like cli, fits any
  // bounds. The minimum is tested first when both fail.
  const Case cases[] = {
      {"1.2.0", std::nullopt, std::nullopt, Compatibility::compatible()},
      {"1.2.0", "1.2.0", std::nullopt, Compatibility::compatible()},
      {"1.2.0", "1.2", std::nullopt, Compatibility::compatible()},
      {"1.2.0", "1.3", std::nullopt, Compatibility::needsNewer("1.3")},
      {"1.2.0", "1.0", "1.2", Compatibility::compatible()},
      {"1.2.0", "1.0", "1", Compatibility::compatible()},
      {"1.2.0", "1.0", "1.1", Compatibility::needsOlder("1.1")},
      {"1.2.0", "1.0", "1.1.9", Compatibility::needsOlder("1.1.9")},
      {"1.2.0", "1.3", "1.1", Compatibility::needsNewer("1.3")},
      {"cli", "99", std::nullopt, Compatibility::compatible()},
      {"", "99", "0", Compatibility::compatible()},
      {"2", std::nullopt, "1.9", Compatibility::needsOlder("1.9")},
      {"1.2.7", std::nullopt, "1.2.5", Compatibility::needsOlder("1.2.5")},
      {"1.2.7", std::nullopt, "1.2", Compatibility::compatible()},
      {"1.2.7", std::nullopt, "", Compatibility::compatible()},
      {"1.11", std::nullopt, "1.10", Compatibility::needsOlder("1.10")},
      {"1.9", "1.10", std::nullopt, Compatibility::needsNewer("1.10")},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(PluginManifest::compatibility(c.host, c.minimum, c.maximum), c.expected)
        << c.host << " " << c.minimum.value_or("-") << " " << c.maximum.value_or("-");
  }
  // The member form takes its bounds from the manifest; this holds while currentHost is a version
  // below 1.3.
  PluginManifest manifest;
  manifest.minimumHost = "1.3";
  EXPECT_EQ(manifest.compatibility(PluginManifest::currentHost), Compatibility::needsNewer("1.3"));
}

}  // namespace
}  // namespace sorvenix::host
