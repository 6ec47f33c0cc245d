// Both secret stores through one suite. The keyring store needs a Secret
// Service on the session bus: ctest runs this program under the
// with-keyring script; run alone, the keyring half is skipped.
#include "Platform/Security/Secrets/KeychainSecrets.hpp"
#include "Platform/Security/Secrets/MemorySecrets.hpp"
#include "PlatformSecurity/ChildRun.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <memory>

namespace sorvenix::platform::security {
namespace {

using sorvenix::testing::ChildResult;
using sorvenix::testing::runChild;

// The stores and the secret-tool search must use the same name, and the expected item label begins
// with it.
constexpr const char* service = "sorvenix-tests";

// What secret-tool, knowing nothing of this code, finds in the keyring.
std::string keyringSearch(const std::string& account) {
  // The account is the plug-in id and the key joined by a slash, as in
  // "com.example.replace/token". The --all option is needed to see duplicates, and joining both
  // output streams lets callers search the text wherever the tool printed it.
  const ChildResult run =
      runChild({"/usr/bin/secret-tool", "search", "--all", "service", service, "account", account}, "");
  return run.out + run.err;
}

// Does a real write and read, because a bus address alone does not prove that a Secret Service
// answers. The result is kept before the probe item is deleted, so cleanup runs whether or not the
// read matched.
bool keyringAvailable() {
  if (!std::getenv("DBUS_SESSION_BUS_ADDRESS")) return false;
  KeychainSecrets probe(service);
  probe.setSecret("probe", "probe", "com.example.availability");
  const bool stored = probe.secret("probe", "com.example.availability") == "probe";
  probe.setSecret(std::nullopt, "probe", "com.example.availability");
  return stored;
}

// The name becomes the test's suffix, make builds a new store for each test, and keyring turns on
// the skip and the checks made from outside the store.
struct StoreKind {
  const char* name;
  std::function<std::unique_ptr<SecretStore>()> make;
  bool keyring;
};

class SecretStoreTest : public ::testing::TestWithParam<StoreKind> {
 protected:
  void SetUp() override {
    if (GetParam().keyring) {
      // Being static, the probe runs once per process and later keyring tests reuse its answer.
      static const bool available = keyringAvailable();
      // A skip in SetUp also keeps the test body from running, so no test reaches the store_ that
      // is still null here.
      if (!available) GTEST_SKIP() << "no Secret Service on the session bus (run under Secrets/with-keyring)";
    }
    store_ = GetParam().make();
  }

  // A second store over the same keyring.
  std::unique_ptr<SecretStore> fresh() const { return GetParam().keyring ? GetParam().make() : nullptr; }

  std::unique_ptr<SecretStore> store_;
};

TEST_P(SecretStoreTest, KeepsTextWhole) {
  // Covers multi-byte UTF-8, a newline, quotes and a backslash, which careless escaping or
  // line-based handling would damage. All values go under one key, so each also overwrites the
  // last.
  const std::vector<std::string> values = {"hunter2", "Grüße, 世界 🔑", "line\nbreak \"quoted\" \\", "a"};
  for (const std::string& value : values) {
    store_->setSecret(value, "token", "com.example.mail");
    EXPECT_EQ(store_->secret("token", "com.example.mail"), value);
    // Null for the memory store, which has no second view. For the keyring, another object must
    // find the value, so it cannot come from state held inside the first.
    if (auto other = fresh()) {
      EXPECT_EQ(other->secret("token", "com.example.mail"), value);
    }
  }
}

TEST_P(SecretStoreTest, StoringAgainReplacesTheOneItem) {
  store_->setSecret("first", "token", "com.example.replace");
  store_->setSecret("second", "token", "com.example.replace");
  EXPECT_EQ(store_->secret("token", "com.example.replace"), "second");
  if (GetParam().keyring) {
    const std::string found = keyringSearch("com.example.replace/token");
    std::size_t items = 0;
    // Counts the items by their "secret = " lines, stepping one character past each hit. Had the
    // second call added an item instead of replacing the first, the count would be 2.
    for (std::size_t at = found.find("secret = "); at != std::string::npos; at = found.find("secret = ", at + 1)) {
      ++items;
    }
    EXPECT_EQ(items, 1u) << found;
    EXPECT_NE(found.find("label = sorvenix-tests: com.example.replace token"), std::string::npos) << found;
    EXPECT_NE(found.find("secret = second"), std::string::npos) << found;
  }
}

TEST_P(SecretStoreTest, AnEmptyOrAbsentValueDeletes) {
  // An empty string and an absent value must act alike. Each pass stores a real value first, so
  // the second does not start from what the first deleted.
  for (const std::optional<std::string>& removal : {std::optional<std::string>(""), std::optional<std::string>()}) {
    store_->setSecret("value", "token", "com.example.delete");
    store_->setSecret(removal, "token", "com.example.delete");
    EXPECT_EQ(store_->secret("token", "com.example.delete"), std::nullopt);
    if (auto other = fresh()) {
      EXPECT_EQ(other->secret("token", "com.example.delete"), std::nullopt);
    }
    store_->setSecret(removal, "token", "com.example.delete");  // nothing there: silent
  }
  if (GetParam().keyring) {
    EXPECT_EQ(keyringSearch("com.example.delete/token").find("secret = "), std::string::npos);
  }
}

TEST_P(SecretStoreTest, PluginsAndKeysStayApart) {
  // The key "token" exists under both plug-ins, so a removal that ignored the plug-in id would
  // also take the chat value.
  store_->setSecret("mail", "token", "com.example.mail2");
  store_->setSecret("chat", "token", "com.example.chat");
  store_->setSecret("user", "user", "com.example.mail2");
  store_->setSecret("host", "host", "com.example.mail2");

  // Removes only the listed keys: "host" is left out and must survive, while "never-set" was not
  // stored and must not disturb the rest.
  store_->removeAll("com.example.mail2", {"token", "user", "never-set"});

  // Opened after the removal, so it reads what the keyring now holds. It is null for the memory
  // store, hence the check in the loop.
  const std::unique_ptr<SecretStore> other = fresh();
  for (SecretStore* reader : {store_.get(), other.get()}) {
    if (!reader) continue;
    EXPECT_EQ(reader->secret("token", "com.example.mail2"), std::nullopt);
    EXPECT_EQ(reader->secret("user", "com.example.mail2"), std::nullopt);
    EXPECT_EQ(reader->secret("host", "com.example.mail2"), "host");
    EXPECT_EQ(reader->secret("token", "com.example.chat"), "chat");
  }
  // An empty key list removes nothing; it does not stand for all keys of the plug-in.
  store_->removeAll("com.example.chat", {});
  EXPECT_EQ(store_->secret("token", "com.example.chat"), "chat");
}

// The last argument names the instances, giving for example
// Stores/SecretStoreTest.KeepsTextWhole/Memory.
INSTANTIATE_TEST_SUITE_P(Stores, SecretStoreTest,
                         ::testing::Values(StoreKind{"Memory", [] { return std::make_unique<MemorySecrets>(); }, false},
                                           StoreKind{"Keyring",
                                                     [] { return std::make_unique<KeychainSecrets>(service); }, true}),
                         [](const ::testing::TestParamInfo<StoreKind>& info) { return info.param.name; });

// Two stores over one keyring, as two programs would have: each reads what
// the other stored last, and a removal by one is seen by the other.
TEST(KeychainSecretsTest, TwoStoresOverOneKeyringAgree) {
  // This test stands outside the fixture, so it has to probe for the keyring itself.
  if (!keyringAvailable()) GTEST_SKIP() << "no Secret Service on the session bus (run under Secrets/with-keyring)";
  KeychainSecrets first(service);
  KeychainSecrets second(service);
  first.setSecret("first", "token", "com.example.shared");
  // This read matters for the next step: if the first store kept the value it has just read, it
  // would still answer "first" after the second store writes.
  ASSERT_EQ(first.secret("token", "com.example.shared"), "first");
  second.setSecret("second", "token", "com.example.shared");
  EXPECT_EQ(first.secret("token", "com.example.shared"), "second");
  second.setSecret(std::nullopt, "token", "com.example.shared");
  EXPECT_EQ(first.secret("token", "com.example.shared"), std::nullopt);
  // Now the roles swap: the second store, which made the deletion, must see the value the first
  // one stores afterwards.
  first.setSecret("again", "token", "com.example.shared");
  EXPECT_EQ(second.secret("token", "com.example.shared"), "again");
  second.removeAll("com.example.shared", {"token"});
  EXPECT_EQ(first.secret("token", "com.example.shared"), std::nullopt);
}

}  // namespace
}  // namespace sorvenix::platform::security
