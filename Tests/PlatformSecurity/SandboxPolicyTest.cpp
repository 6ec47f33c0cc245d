// The sandbox policy: made from a verified report, carried to the launcher
// as arguments, and the environment the plug-in sees.
#include "Platform/Security/Sandbox/SandboxEnvironment.hpp"
#include "Platform/Security/Sandbox/SandboxPolicy.hpp"

#include <gtest/gtest.h>

namespace sorvenix::platform::security {
namespace {

// Marks the report valid and sandboxed every time, so callers vary only the network flag and the
// names of personal stores. Those names are the keys of the stores table below.
SignatureReport verifiedReport(bool network, std::vector<std::string> personal) {
  SignatureReport report;
  report.valid = true;
  report.sandboxed = true;
  report.network = network;
  report.bundleId = "com.example.cal";
  report.personal = std::move(personal);
  return report;
}

// Calendars maps to two paths and contacts to one, so a policy granting both must list three
// read-only paths.
const PersonalStores stores = {
    {"calendars", {"/home/u/.local/share/calendars", "/home/u/.local/share/evolution/calendar/system/calendar.ics"}},
    {"contacts", {"/home/u/.local/share/contacts"}},
};

TEST(SandboxPolicyTest, GrantsFollowTheVerifiedReport) {
  const SandboxPolicy policy =
      sandboxPolicy(verifiedReport(true, {"calendars"}), "com.example.cal", "/p/Cal.sorvenixplugin",
                    "/p/Cal.sorvenixplugin/cal", "/c/com.example.cal", stores);
  EXPECT_EQ(policy.container, "/c/com.example.cal");
  EXPECT_TRUE(policy.network);
  // Both calendar paths must appear, in table order. The contacts path must not, since the report
  // names only calendars.
  EXPECT_EQ(policy.readOnly, stores.at("calendars"));

  // The same table is passed in again, so an empty read-only list can only come from a report that
  // names no stores.
  const SandboxPolicy bare =
      sandboxPolicy(verifiedReport(false, {}), "com.example.cal", "/p/b", "/p/b/cal", "/c/com.example.cal", stores);
  EXPECT_FALSE(bare.network);
  EXPECT_TRUE(bare.readOnly.empty());
}

TEST(SandboxPolicyTest, ArgumentsCarryThePolicyWhole) {
  // The space in the bundle path checks that a path stays one argument and is not split on its way
  // through the list.
  SandboxPolicy policy = sandboxPolicy(verifiedReport(true, {"calendars", "contacts"}), "com.example.cal", "/p/b c",
                                       "/p/b c/cal", "/d/c", stores);
  // Two calendar paths plus one contacts path make 3. Without this check, the round trip below
  // could pass on an empty list.
  EXPECT_EQ(policy.readOnly.size(), 3u);
  for (const bool network : {true, false}) {
    policy.network = network;
    // Each network setting is tried with both bounds, four round trips in all. The larger bound,
    // 2^40, does not fit in 32 bits, so narrowing while parsing would show; divided by 4096 it
    // gives 2^28 processes.
    for (const std::uint64_t bound : {std::uint64_t{0}, std::uint64_t{1} << 40}) {
      policy.maxProcesses = bound / 4096;
      policy.maxMemory = bound;
      std::string error;
      EXPECT_EQ(policyFromArguments(launcherArguments(policy), error), policy) << error;
    }
  }
}

TEST(SandboxPolicyTest, MalformedArgumentsAreRefused) {
  // Names sit at even indexes and their values at odd ones: index 1 is the id, index 5 the bundle
  // path. Inserting a pair in the middle would shift the indexes used by the cases below.
  const std::vector<std::string> good = {"--id", "a.b", "--program", "/b/p", "--bundle", "/b", "--container", "/c/a.b"};
  // Appends to a copy of the complete list, so the required options are all present and the
  // refusal comes from what was added.
  auto with = [&good](std::vector<std::string> extra) {
    std::vector<std::string> all = good;
    all.insert(all.end(), extra.begin(), extra.end());
    return all;
  };
  auto replacing = [&good](std::size_t index, std::string value) {
    std::vector<std::string> all = good;
    all[index] = std::move(value);
    return all;
  };
  // Messages are matched exactly and echo the rejected value, so an empty value leaves the text
  // ending in a colon and a space. The id ".." uses no character that the accepted "a.b" lacks, so
  // a check of single characters would let it through.
  const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
      {with({"--network", "--network"}), "the option --network is given twice"},
      {with({"--id", "c.d"}), "the option --id is given twice"},
      {with({"--read-only"}), "the option --read-only needs a value"},
      {with({"--read-only", "relative/store"}), "the path of --read-only must be absolute: relative/store"},
      {with({"--unconfined"}), "unknown option --unconfined"},
      {with({"--max-memory", "1G"}), "the value of --max-memory must be a number: 1G"},
      {with({"--max-processes", "-1"}), "the value of --max-processes must be a number: -1"},
      {with({"--max-processes", ""}), "the value of --max-processes must be a number: "},
      {with({"--max-memory", "1", "--max-memory", "2"}), "the option --max-memory is given twice"},
      {std::vector<std::string>(good.begin(), good.end() - 2), "the option --container is missing"},
      {replacing(5, "b"), "the path of --bundle must be absolute: b"},
      {replacing(1, "../escape"), "the id must be a plain name: ../escape"},
      {replacing(1, ".."), "the id must be a plain name: .."},
      {replacing(1, ""), "the id must be a plain name: "},
  };
  for (const auto& [arguments, message] : cases) {
    std::string error;
    EXPECT_FALSE(policyFromArguments(arguments, error)) << message;
    EXPECT_EQ(error, message);
  }
}

TEST(SandboxPolicyTest, TheEnvironmentIsAnAllowList) {
  // Only id and container are filled in, because the expected HOME, TMPDIR and
  // APP_SANDBOX_CONTAINER_ID derive from these two.
  SandboxPolicy policy;
  policy.id = "com.example.cal";
  policy.container = "/d/sorvenix/Containers/com.example.cal";
  // PATHOLOGY begins with PATH, so it would slip through if names were compared by prefix instead
  // of up to the equals sign. The last entry has no equals sign and must be dropped.
  const std::vector<std::string> inherited = {
      "PATH=/usr/bin:/bin",
      "LANG=de_DE.UTF-8",
      "LC_TIME=fr_FR.UTF-8",
      "HOME=/home/u",
      "GITHUB_TOKEN=secret",
      "SSH_AUTH_SOCK=/run/user/1000/ssh",
      "DBUS_SESSION_BUS_ADDRESS=unix:path=/run/bus",
      "TMPDIR=/tmp",
      "LD_PRELOAD=/tmp/x.so",
      "XDG_RUNTIME_DIR=/run/user/1000",
      "PATHOLOGY=1",
      "no-equals-sign",
  };
  // The comparison includes order: the three inherited entries that pass keep their sequence, then
  // the values made from the policy follow. The inherited HOME and TMPDIR are replaced, not
  // repeated.
  EXPECT_EQ(sandboxEnvironment(policy, inherited),
            (std::vector<std::string>{"PATH=/usr/bin:/bin", "LANG=de_DE.UTF-8", "LC_TIME=fr_FR.UTF-8",
                                      "HOME=/d/sorvenix/Containers/com.example.cal",
                                      "TMPDIR=/d/sorvenix/Containers/com.example.cal/tmp",
                                      "APP_SANDBOX_CONTAINER_ID=com.example.cal"}));
}

}  // namespace
}  // namespace sorvenix::platform::security
