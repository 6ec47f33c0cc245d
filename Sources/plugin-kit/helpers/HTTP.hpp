// HTTP::data: the body of one web request, or an error. Any answer but an
// HTTP 200 is an HTTPStatusError, so that a plug-in reading a web service
// needs one call and one error type.
//
// Built on libcurl. The request goes out as the caller made it (method,
// headers, body, time limit); nothing is added. Redirects are followed, and
// the status looked at is that of the final answer. Only http, https and
// file URLs are fetched and redirects lead only to http and https; TLS
// certificates and host names are always verified. A body larger than
// maxBodyBytes fails the transfer (HTTPTransportError), and so does a
// line break or NUL in the URL, the method or a header, which would split
// the request.
//
// Threads: any thread; blocks it while the transfer runs. Inside a kit task
// (Task.hpp) cancelling the task aborts the transfer at once.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace sorvenix::kit {

// The status of an answer other than HTTP 200; 0 when the answer was not an
// HTTP answer (a file: URL). Its text is "HTTP <status>".
class HTTPStatusError : public std::exception {
 public:
  explicit HTTPStatusError(std::int64_t status) : status_(status), description_("HTTP " + std::to_string(status)) {}
  std::int64_t status() const { return status_; }
  const std::string& description() const { return description_; }
  const char* what() const noexcept override { return description_.c_str(); }

 private:
  std::int64_t status_;
  std::string description_;
};

// A transfer that failed before an answer: no connection, a time-out, a
// refused protocol or redirect, a failed TLS check, a malformed URL. code is
// libcurl's CURLcode; the text is libcurl's description.
class HTTPTransportError : public std::runtime_error {
 public:
  HTTPTransportError(int code, const std::string& text) : std::runtime_error(text), code_(code) {}
  int code() const { return code_; }

 private:
  int code_;
};

struct HTTPRequest {
  std::string url;
  std::string method = "GET";
  std::vector<std::pair<std::string, std::string>> headers = {};
  std::optional<std::string> body = {};
  // The whole transfer's time limit; none: no limit.
  std::optional<std::chrono::milliseconds> timeout = {};
};

namespace HTTP {

inline constexpr std::size_t maxBodyBytes = std::size_t{512} << 20;

// The body of a 200 answer (possibly empty).
// Errors: HTTPStatusError for any other answer, HTTPTransportError when
// there was no answer, CancellationError when the task was cancelled.
std::string data(const HTTPRequest& request);

}  // namespace HTTP
}  // namespace sorvenix::kit
