#include "plugin-host/Packaging/PluginUpdateFetcher.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>

#include "HttpsServer.hpp"
#include "ManifestFixtures.hpp"
#include "PackagingFixtures.hpp"
#include "Support/ScopedEnv.hpp"

namespace sorvenix::host {
namespace {

namespace fs = std::filesystem;
using sorvenix::testing::TemporaryFolder;
using testing::namesIn;
using testing::pluginError;

class UpdateFetcher : public ::testing::Test {
 protected:
  // One server (and test authority) for the whole suite.
  static void SetUpTestSuite() { shared = new testing::HttpsServer(); }
  static void TearDownTestSuite() {
    delete shared;
    shared = nullptr;
  }
  void SetUp() override { env.set("XDG_RUNTIME_DIR", runtime.path()); }

  static inline testing::HttpsServer* shared = nullptr;
  testing::HttpsServer& server = *shared;
  NetworkUpdateFetcher fetcher{server.caFile()};
  TemporaryFolder temp;
  TemporaryFolder runtime;
  sorvenix::testing::ScopedEnv env;
};

TEST_F(UpdateFetcher, DataIsTheBodyUpToTheLimit) {
  for (const std::string kind : {"/bytes/", "/stream/"}) {
    EXPECT_EQ(fetcher.data(server.url(kind + "1000"), 1000), std::string(1000, 'a')) << kind;
    EXPECT_EQ(pluginError([&] { fetcher.data(server.url(kind + "1001"), 1000); }),
              "Invalid plugin: 127.0.0.1 answered with too much (1001 bytes)")
        << kind;
    EXPECT_EQ(fetcher.data(server.url(kind + "0"), 1000), "") << kind;
  }
  EXPECT_EQ(fetcher.data(server.url("/agent"), 100), "Sorvenix");
  EXPECT_EQ(namesIn(runtime / "sorvenix"), std::vector<std::string>{}) << "temporary files left behind";
}

TEST_F(UpdateFetcher, OnlyStatus200Succeeds) {
  const std::string destination = temp.write("old.sorplugin", "the old file");
  for (const int status : {404, 500, 204, 301}) {
    EXPECT_EQ(
        pluginError([&] { fetcher.download(server.url("/status/" + std::to_string(status)), destination, 1000, {}); }),
        "Invalid plugin: 127.0.0.1 answered " + std::to_string(status));
    EXPECT_EQ(TemporaryFolder::read(destination), "the old file") << status;
  }
  EXPECT_EQ(pluginError([&] { fetcher.data(server.url("/status/404"), 1000); }),
            "Invalid plugin: 127.0.0.1 answered 404");
  EXPECT_EQ(namesIn(temp.path()), std::vector<std::string>{"old.sorplugin"});
  EXPECT_EQ(namesIn(runtime / "sorvenix"), std::vector<std::string>{});
}

TEST_F(UpdateFetcher, DownloadReplacesTheDestinationAndReportsProgress) {
  const std::string destination = temp.write("p.sorplugin", "older");
  std::atomic<double> last = -1;
  std::atomic<bool> ordered = true;
  fetcher.download(server.url("/bytes/300000"), destination, 300000, [&](double fraction) {
    if (fraction < last || fraction < 0 || fraction > 1) ordered = false;
    last = fraction;
  });
  EXPECT_EQ(TemporaryFolder::read(destination), std::string(300000, 'a'));
  EXPECT_EQ(last, 1.0);
  EXPECT_TRUE(ordered);
  EXPECT_EQ(namesIn(temp.path()), std::vector<std::string>{"p.sorplugin"});
}

// Past the limit the transfer stops and nothing reaches the destination.
TEST_F(UpdateFetcher, DownloadStopsAtTheLimit) {
  const std::string destination = temp / "p.sorplugin";
  EXPECT_EQ(pluginError([&] {
              fetcher.download(server.url("/stream/5000000"), destination, 1000, {});
            }).rfind("Invalid plugin: 127.0.0.1 answered with too much (", 0),
            0u);
  EXPECT_EQ(pluginError([&] { fetcher.download(server.url("/bytes/5000000"), destination, 1000, {}); }),
            "Invalid plugin: 127.0.0.1 answered with too much (5000000 bytes)");
  EXPECT_FALSE(fs::exists(destination));
  EXPECT_EQ(namesIn(temp.path()), std::vector<std::string>{});
}

// https only, also after a redirect; the certificate must be trusted.
TEST_F(UpdateFetcher, RefusesAnythingButVerifiedHTTPS) {
  const std::string destination = temp / "p.sorplugin";
  EXPECT_EQ(fetcher.data(server.url("/to-https/bytes/3"), 10), "aaa");
  for (const std::string& url : {server.url("/to-http/bytes/3"), server.httpURL("/bytes/3"),
                                 std::string("file:///etc/passwd"), std::string("ftp://127.0.0.1/x")}) {
    EXPECT_THROW(fetcher.download(url, destination, 1000, {}), TransferError) << url;
    EXPECT_FALSE(fs::exists(destination)) << url;
  }
  NetworkUpdateFetcher untrusting{temp.write("other-ca.pem", "")};
  EXPECT_THROW(untrusting.download(server.url("/bytes/3"), destination, 1000, {}), TransferError);
  NetworkUpdateFetcher systemTrust;
  EXPECT_THROW(systemTrust.download(server.url("/bytes/3"), destination, 1000, {}), TransferError);
  EXPECT_EQ(namesIn(temp.path()), std::vector<std::string>{"other-ca.pem"});
}

TEST(UpdateURLs, HostAndScheme) {
  EXPECT_EQ(hostOf("https://example.com:8443/x"), "example.com");
  EXPECT_EQ(hostOf("https:/x"), "");
  EXPECT_EQ(hostOf("not a url"), "");
  EXPECT_TRUE(isHTTPS("https://example.com/a.sorplugin"));
  for (const char* url : {"http://example.com/a", "HTTPS://example.com/a", "example.com/a", "", "https//x"}) {
    EXPECT_FALSE(isHTTPS(url)) << url;
  }
}

}  // namespace
}  // namespace sorvenix::host
