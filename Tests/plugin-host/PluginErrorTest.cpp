/*
 * Checks that a PluginError reads as its case's prefix followed by the given text, and that
 * equality takes both the case and the text into account.
 */
#include "plugin-host/PluginError.hpp"

#include <gtest/gtest.h>

namespace sorvenix::host {
namespace {

// The text is never treated as a format, so {0} stays as written, and an empty text leaves the
// bare prefix with its trailing space.
TEST(PluginError, DescriptionIsTheCasePrefixBeforeTheTextUnchanged) {
  struct Case {
    PluginError error;
    std::string_view description;
  };
  const Case cases[] = {
      {PluginError::invalid("id \"x\" isn't a reverse-DNS name"), "Invalid plugin: id \"x\" isn't a reverse-DNS name"},
      {PluginError::notSandboxed("no {0} here"), "Not sandboxed: no {0} here"},
      {PluginError::launchFailed(""), "Couldn't start the plugin: "},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.error.what(), c.description);
    EXPECT_EQ(c.error.description(), c.description);
  }
}

TEST(PluginError, EqualOnlyWithTheSameCaseAndText) {
  EXPECT_EQ(PluginError::notSandboxed("x"), PluginError::notSandboxed("x"));
  EXPECT_NE(PluginError::launchFailed("x"), PluginError::invalid("x"));
  EXPECT_NE(PluginError::invalid("x"), PluginError::invalid("y"));
}

}  // namespace
}  // namespace sorvenix::host
