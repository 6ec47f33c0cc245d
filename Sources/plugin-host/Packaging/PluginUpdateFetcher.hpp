// PluginUpdateFetcher: every network access of the updater goes through
// this interface, which the caller of the update operations passes in; the
// host never opens a connection of its own. NetworkUpdateFetcher is the
// system's implementation on libcurl.
//
// Contract of every implementation (both operations block the caller):
//   data(url, limit): the complete body of a status-200 response when it
//     has at most `limit` bytes, else throws;
//   download(url, destination, limit, progress): when it returns, the file
//     at `destination` holds the complete body of a status-200 response of
//     at most `limit` bytes, replacing what was there; `progress` (when set)
//     gets fractions from 0 to 1 during the transfer, possibly on another
//     thread. A failure throws and leaves `destination` untouched.
//
// NetworkUpdateFetcher: https only, redirects included (a redirect to http
// fails); certificates and host names always verified; GET with the header
// "User-Agent: Sorvenix"; connecting may take 30 s and the transfer may
// stall 30 s before it fails; only a final status of 200 is success. The
// byte limit is enforced while the body arrives (a declared length over it
// refuses the body before it comes), never after the disk has filled. The
// body goes to a private temporary file beside the destination (O_EXCL,
// mode 0600) that is renamed into place only when complete, and removed on
// every failure.
//
// Errors of NetworkUpdateFetcher:
//   TransferError: no connection, timeouts, TLS failures, a scheme other
//     than https (also after a redirect); what() is libcurl's description;
//   PluginError::invalid: "<host> answered <status>" for a final status
//     other than 200 (0 when there was no HTTP answer), "<host> answered
//     with too much (<n> bytes)" past the limit; the host is "" when the
//     URL has none;
//   std::filesystem::filesystem_error: the temporary file or the rename.
//
// Threads: an object holds only its settings; calls may run in parallel.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>

namespace sorvenix::host {

class PluginUpdateFetcher {
 public:
  using Progress = std::function<void(double)>;

  virtual ~PluginUpdateFetcher() = default;
  virtual std::string data(const std::string& url, std::int64_t limit) = 0;
  virtual void download(const std::string& url, const std::string& destination, std::int64_t limit,
                        const Progress& progress) = 0;
};

// A transfer that failed below HTTP.
class TransferError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class NetworkUpdateFetcher final : public PluginUpdateFetcher {
 public:
  static constexpr long timeoutSeconds = 30;
  static constexpr const char* userAgent = "Sorvenix";

  NetworkUpdateFetcher() = default;
  // Trusts only the certificate authorities in the PEM file `caFile`
  // instead of the system's (for servers of a private authority, and tests).
  explicit NetworkUpdateFetcher(std::string caFile) : caFile_(std::move(caFile)) {}

  // The body is held in a private temporary file (Platform/Paths) while it
  // arrives, then read into memory; the file is always removed.
  std::string data(const std::string& url, std::int64_t limit) override;
  void download(const std::string& url, const std::string& destination, std::int64_t limit,
                const Progress& progress) override;

 private:
  std::optional<std::string> caFile_;
};

// The host part of `url` ("" when it has none or does not parse).
std::string hostOf(const std::string& url);

// Whether `url` parses as an absolute URL whose scheme is exactly "https".
bool isHTTPS(const std::string& url);

}  // namespace sorvenix::host
