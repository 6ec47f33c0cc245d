/*
 * Downloads a file over HTTPS with libcurl, within a byte limit, and puts it at its destination
 * only once it is complete. download prepares one transfer through configure; the callbacks write
 * the body to a temporary file and note in the shared Transfer why they stopped. judge turns those
 * notes and libcurl's result into an error, and only when it passes is the file synced and
 * renamed. data runs the same download into a private temporary folder and returns the contents.
 */
#include <curl/curl.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <filesystem>
#include <memory>
#include <mutex>
#include <system_error>

#include "Platform/Files/FileDescriptor.hpp"
#include "Platform/Files/HeldTemporary.hpp"
#include "Platform/Files/ReadFile.hpp"
#include "Platform/Localization/Localized.hpp"
#include "Platform/Paths/Paths.hpp"
#include "plugin-host/Packaging/PluginUpdateFetcher.hpp"
#include "Platform/Random/RandomUUID.hpp"
#include "plugin-host/PluginError.hpp"

namespace sorvenix::host {
namespace {

namespace fs = std::filesystem;
using platform::files::FileDescriptor;
using platform::localization::localized;

using Easy = std::unique_ptr<CURL, void (*)(CURL*)>;
using HeaderList = std::unique_ptr<curl_slist, void (*)(curl_slist*)>;

// curl_global_init is not thread-safe in every libcurl build; call_once also makes other threads
// wait until the first call is through.
void initialiseOnce() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

[[noreturn]] void tooMuch(const std::string& url, std::int64_t bytes) {
  throw PluginError::invalid(localized("{0} answered with too much ({1} bytes)",
                                       "Downloading an update: the server (its host name) sent more than allowed",
                                       {hostOf(url), std::to_string(bytes)}));
}

// One transfer's state, shared with libcurl's callbacks on this thread.
struct Transfer {
  CURL* easy = nullptr;
  int fd = -1;
  std::int64_t limit = 0;
  // Bytes written so far; after an overrun it also includes the refused block.
  std::int64_t received = 0;
  std::int64_t declared = -1;  // the length the server announced, once the body starts
  // These flags tell judge why writeBody stopped, since libcurl reports the same write error for
  // each reason.
  bool overLimit = false;
  bool refusedStatus = false;
  bool writeFailed = false;
  // Saved at once, because later calls may overwrite errno before judge runs.
  int writeErrno = 0;
  const PluginUpdateFetcher::Progress* progress = nullptr;
  // Starts below any real fraction, so that a first report of 0 is passed on.
  double lastFraction = -1;
};

// Gives 0 when no response has arrived.
long statusOf(CURL* easy) {
  long status = 0;
  curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
  return status;
}

std::size_t writeBody(char* bytes, std::size_t size, std::size_t count, void* context) {
  auto& transfer = *static_cast<Transfer*>(context);
  const std::size_t length = size * count;
  // The body of an error page is not wanted: stop at its first byte.
  if (statusOf(transfer.easy) != 200) {
    transfer.refusedStatus = true;
    return CURL_WRITEFUNC_ERROR;
  }
  // `received` has not passed `limit` before this test, so the difference is not negative. With a
  // limit of 100 and 90 received, a block of 20 exceeds the remaining 10: `received` becomes 110
  // for the message, and none of the block is written.
  if (static_cast<std::int64_t>(length) > transfer.limit - transfer.received) {
    transfer.received += static_cast<std::int64_t>(length);
    transfer.overLimit = true;
    return CURL_WRITEFUNC_ERROR;
  }
  // write may take only part of the block, so the loop goes on from where it stopped.
  for (std::size_t written = 0; written < length;) {
    const ssize_t n = ::write(transfer.fd, bytes + written, length - written);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      transfer.writeFailed = true;
      transfer.writeErrno = errno;
      return CURL_WRITEFUNC_ERROR;
    }
    written += static_cast<std::size_t>(n);
  }
  transfer.received += static_cast<std::int64_t>(length);
  return length;
}

// Keeps the announced length for the "too much" text: libcurl forgets it
// when it refuses a body for its length.
std::size_t readHeader(char* bytes, std::size_t size, std::size_t count, void* context) {
  auto& transfer = *static_cast<Transfer*>(context);
  // libcurl passes one header line per call, without a closing null.
  const std::string_view line(bytes, size * count);
  constexpr std::string_view key = "content-length:";
  if (line.starts_with("HTTP/")) transfer.declared = -1;  // a new response, after a redirect
  // Header names ignore case, so the line is lowered to match `key`; the size test keeps
  // std::equal within the line.
  if (line.size() > key.size() && std::equal(key.begin(), key.end(), line.begin(), [](char a, char b) {
        return a == std::tolower(static_cast<unsigned char>(b));
      })) {
    std::int64_t value = 0;
    std::string_view digits = line.substr(key.size());
    while (!digits.empty() && (digits.front() == ' ' || digits.front() == '\t')) digits.remove_prefix(1);
    // For "Content-Length: 2048\r\n" parsing stops at the carriage return and gives 2048. A value
    // that is no number or does not fit leaves `declared` as it was.
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (error == std::errc() && end != digits.data()) transfer.declared = value;
  }
  // Any other count would make libcurl abort the transfer.
  return size * count;
}

int reportProgress(void* context, curl_off_t total, curl_off_t now, curl_off_t, curl_off_t) {
  auto& transfer = *static_cast<Transfer*>(context);
  // The total is 0 while the length is unknown; nothing is reported then.
  if (total > 0) {
    const double fraction = std::min(1.0, static_cast<double>(now) / static_cast<double>(total));
    if (fraction != transfer.lastFraction) {
      transfer.lastFraction = fraction;
      (*transfer.progress)(fraction);
    }
  }
  return 0;
}

// libcurl copies the strings set here but keeps the pointers to `headers` and `transfer`, so both
// must live until the transfer is over.
void configure(CURL* easy, const std::string& url, const std::optional<std::string>& caFile, curl_slist* headers,
               Transfer& transfer) {
  curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
  curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "https");
  // Redirects are followed, so they are held to HTTPS as well.
  curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "https");
  curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(easy, CURLOPT_MAXREDIRS, 10L);
  curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
  if (caFile) {
    curl_easy_setopt(easy, CURLOPT_CAINFO, caFile->c_str());
    // Clears the default certificate directory, so that its certificates do not count beside those
    // in `caFile`.
    curl_easy_setopt(easy, CURLOPT_CAPATH, nullptr);
  }
  // Keeps libcurl from using signals for timeouts, which does not suit a process with several
  // threads.
  curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT, NetworkUpdateFetcher::timeoutSeconds);
  // Ends a transfer that stays below one byte per second for timeoutSeconds. The total time has no
  // limit, so a slow but steady download can finish.
  curl_easy_setopt(easy, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(easy, CURLOPT_LOW_SPEED_TIME, NetworkUpdateFetcher::timeoutSeconds);
  curl_easy_setopt(easy, CURLOPT_USERAGENT, NetworkUpdateFetcher::userAgent);
  curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers);
  // Refuses a body by its announced length; writeBody catches one that comes without a length.
  curl_easy_setopt(easy, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(transfer.limit));
  curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, writeBody);
  curl_easy_setopt(easy, CURLOPT_WRITEDATA, &transfer);
  curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, readHeader);
  curl_easy_setopt(easy, CURLOPT_HEADERDATA, &transfer);
  // data passes an empty function, which leaves progress reports off, libcurl's default.
  if (transfer.progress != nullptr && *transfer.progress) {
    curl_easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, reportProgress);
    curl_easy_setopt(easy, CURLOPT_XFERINFODATA, &transfer);
    curl_easy_setopt(easy, CURLOPT_NOPROGRESS, 0L);
  }
}

// Turns how the transfer ended into the contract's error, if any.
void judge(CURLcode result, const char* reason, const std::string& url, const Transfer& transfer) {
  // The order of the tests matters: a stop by writeBody also makes `result` an error, so its notes
  // are read before the general case, and a refused status falls through to the last test.
  const long status = statusOf(transfer.easy);
  if (transfer.overLimit || result == CURLE_FILESIZE_EXCEEDED) {
    // With a limit of 100, an announced 5000 is shown as 5000; when neither other number is above
    // the limit, 101 is shown.
    tooMuch(url, std::max<std::int64_t>({transfer.declared, transfer.received, transfer.limit + 1}));
  }
  if (transfer.writeFailed) {
    throw fs::filesystem_error("write", std::error_code(transfer.writeErrno, std::generic_category()));
  }
  if (result != CURLE_OK && !transfer.refusedStatus) {
    throw TransferError(*reason != '\0' ? std::string(reason) : std::string(curl_easy_strerror(result)));
  }
  // Also catches a status other than 200 that came without a body, for which writeBody never ran.
  if (status != 200) {
    throw PluginError::invalid(localized("{0} answered {1}",
                                         "Downloading an update: the server (its host name) answered with an HTTP "
                                         "status other than OK",
                                         {hostOf(url), std::to_string(status)}));
  }
}

}  // namespace

void NetworkUpdateFetcher::download(const std::string& url, const std::string& destination, std::int64_t limit,
                                    const Progress& progress) {
  initialiseOnce();
  platform::files::HeldTemporary temporary;
  if (const int error = platform::files::makeHeldTemporary(destination, temporary); error != 0) {
    throw fs::filesystem_error("create", destination, std::error_code(error, std::generic_category()));
  }
  FileDescriptor held(temporary.fd);
  try {
    Easy easy(curl_easy_init(), curl_easy_cleanup);
    HeaderList headers(curl_slist_append(nullptr, "Cache-Control: no-cache"), curl_slist_free_all);
    if (!easy || !headers) throw std::bad_alloc();
    Transfer transfer{.easy = easy.get(), .fd = held.get(), .limit = limit, .progress = &progress};
    char reason[CURL_ERROR_SIZE] = {};
    curl_easy_setopt(easy.get(), CURLOPT_ERRORBUFFER, reason);
    configure(easy.get(), url, caFile_, headers.get(), transfer);
    const CURLcode result = curl_easy_perform(easy.get());
    judge(result, reason, url, transfer);
    // Synced before the rename, so that after a crash the final name does not stand for data that
    // never reached the disk.
    if (::fsync(held.get()) != 0)
      throw fs::filesystem_error("fsync", temporary.path, std::error_code(errno, std::generic_category()));
    // `destination` is replaced only here, so a failed download leaves a file already there as it
    // was.
    fs::rename(temporary.path, destination);
  } catch (...) {
    std::error_code ignored;
    fs::remove(temporary.path, ignored);
    throw;
  }
}

std::string NetworkUpdateFetcher::data(const std::string& url, std::int64_t limit) {
  const std::optional<std::string> folder = platform::paths::privateTemporaryFolder();
  if (!folder) throw fs::filesystem_error("private temporary folder", std::error_code(errno, std::generic_category()));
  const std::string file = *folder + "/" + platform::randomUUID();
  // Removes the file on return and on error alike; it stands before the download so that errors
  // there are covered.
  struct Remove {
    const std::string& path;
    ~Remove() {
      std::error_code ignored;
      fs::remove(path, ignored);
    }
  } remove{file};
  download(url, file, limit, {});
  std::optional<std::string> body = platform::files::readRegularFile(file, static_cast<std::size_t>(limit));
  if (!body) throw fs::filesystem_error("read", file, std::error_code(errno, std::generic_category()));
  return std::move(*body);
}

}  // namespace sorvenix::host
