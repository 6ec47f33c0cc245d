/*
 * Performs one blocking web request with libcurl and turns each outcome into a body or an
 * exception. The request is checked first, then its options are set on an easy handle, which a
 * private multi handle drives on the calling thread. The write callback gathers the body into a
 * local record that is read back once the transfer ends. Cancellation is noticed in two places,
 * the wait loop and the progress callback, and both lead to the same result code.
 */
#include "plugin-kit/helpers/HTTP.hpp"

#include <curl/curl.h>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string_view>

#include "plugin-kit/tasks/Task.hpp"

namespace sorvenix::kit::HTTP {
namespace {

void initializeOnce() {
  // The flag is shared by all threads, so concurrent first requests wait here until the single
  // global set-up has finished.
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct Transfer {
  std::string body;
  bool tooLarge = false;
};

std::size_t collect(char* data, std::size_t size, std::size_t count, void* context) {
  auto* transfer = static_cast<Transfer*>(context);
  const std::size_t bytes = size * count;
  // Checked before appending, so the stored body never exceeds the limit. Returning fewer bytes
  // than were offered makes libcurl stop with a write error; the flag lets data() report the size
  // as the cause instead.
  if (transfer->body.size() + bytes > maxBodyBytes) {
    transfer->tooLarge = true;
    return 0;  // ends the transfer
  }
  transfer->body.append(data, bytes);
  return bytes;
}

int progress(void* context, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  // The context is null outside a task, where nothing can cancel the transfer. A nonzero return
  // makes libcurl abort.
  return static_cast<TaskContext*>(context) != nullptr && static_cast<TaskContext*>(context)->isCancelled() ? 1 : 0;
}

struct MultiDeleter {
  void operator()(CURLM* multi) const { curl_multi_cleanup(multi); }
};
struct EasyDeleter {
  void operator()(CURL* easy) const { curl_easy_cleanup(easy); }
};
struct ListDeleter {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

// libcurl writes the method and header lines as given and cuts texts at
// NUL: a line break there would start a header or request of its own.
bool holdsBreakOrNul(std::string_view text) {
  // The explicit length 3 keeps the NUL in the search set; built from the bare literal, the view
  // would end before it.
  return text.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos;
}

void refuseSplitting(const HTTPRequest& request) {
  bool bad = holdsBreakOrNul(request.url) || holdsBreakOrNul(request.method) || request.method.empty();
  for (const auto& [name, value] : request.headers) bad = bad || holdsBreakOrNul(name) || holdsBreakOrNul(value);
  if (bad) throw HTTPTransportError(CURLE_BAD_FUNCTION_ARGUMENT, "a line break or NUL in the URL, method or headers");
}

void check(CURLcode code) {
  if (code != CURLE_OK) throw HTTPTransportError(code, curl_easy_strerror(code));
}

// Runs the transfer on this thread. A cancellation of the task wakes the
// wait at once; the progress callback then aborts the transfer.
CURLcode perform(CURL* easy) {
  const std::unique_ptr<CURLM, MultiDeleter> multi(curl_multi_init());
  if (!multi || curl_multi_add_handle(multi.get(), easy) != CURLM_OK) return CURLE_FAILED_INIT;
  CURLcode result = CURLE_OK;
  {
    // Declared after the multi handle and confined to this block: destroying the stop callback
    // waits for a call running on another thread, so no wakeup can reach a handle that has been
    // cleaned up.
    std::optional<std::stop_callback<std::function<void()>>> wake;
    if (TaskContext* task = TaskContext::current()) {
      wake.emplace(task->stopToken(), std::function<void()>([m = multi.get()] { curl_multi_wakeup(m); }));
    }
    int running = 1;
    while (running != 0) {
      if (isCancelled()) {
        result = CURLE_ABORTED_BY_CALLBACK;
        break;
      }
      if (curl_multi_perform(multi.get(), &running) != CURLM_OK) {
        result = CURLE_FAILED_INIT;
        break;
      }
      // The wait ends on socket activity, a wakeup or after 1000 ms, whichever comes first; then
      // cancellation is looked at again.
      if (running != 0 && curl_multi_poll(multi.get(), nullptr, 0, 1000, nullptr) != CURLM_OK) {
        result = CURLE_FAILED_INIT;
        break;
      }
    }
    int left = 0;
    // The multi calls report only their own failures. The transfer's own result, such as a refused
    // connection, arrives in this message and replaces the initial CURLE_OK.
    while (CURLMsg* message = curl_multi_info_read(multi.get(), &left)) {
      if (message->msg == CURLMSG_DONE) result = message->data.result;
    }
  }
  // The easy handle belongs to the caller and must be detached before the multi handle is cleaned
  // up on return.
  curl_multi_remove_handle(multi.get(), easy);
  return result;
}

}  // namespace

std::string data(const HTTPRequest& request) {
  checkCancellation();
  refuseSplitting(request);
  initializeOnce();
  const std::unique_ptr<CURL, EasyDeleter> easy(curl_easy_init());
  if (!easy) throw HTTPTransportError(CURLE_FAILED_INIT, "the transfer could not be set up");
  CURL* e = easy.get();
  Transfer transfer;
  char error[CURL_ERROR_SIZE] = {};
  std::unique_ptr<curl_slist, ListDeleter> headers;
  for (const auto& [name, value] : request.headers) {
    // On failure the append returns null and leaves the old list alone, so the owner lets go only
    // after success. The result is normally the same head pointer, and a reset without the release
    // would free the list just extended.
    curl_slist* longer = curl_slist_append(headers.get(), (name + ": " + value).c_str());
    if (longer == nullptr) throw HTTPTransportError(CURLE_OUT_OF_MEMORY, "out of memory");
    headers.release();
    headers.reset(longer);
  }
  check(curl_easy_setopt(e, CURLOPT_URL, request.url.c_str()));
  check(curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https,file"));
  check(curl_easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR, "http,https"));
  check(curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 1L));
  check(curl_easy_setopt(e, CURLOPT_SSL_VERIFYPEER, 1L));
  check(curl_easy_setopt(e, CURLOPT_SSL_VERIFYHOST, 2L));
  check(curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L));
  check(curl_easy_setopt(e, CURLOPT_ERRORBUFFER, error));
  check(curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, collect));
  check(curl_easy_setopt(e, CURLOPT_WRITEDATA, &transfer));
  // Refuses a body whose announced length is already too large; collect() covers the ones with no
  // announced length.
  check(curl_easy_setopt(e, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(maxBodyBytes)));
  check(curl_easy_setopt(e, CURLOPT_NOPROGRESS, 0L));
  check(curl_easy_setopt(e, CURLOPT_XFERINFOFUNCTION, progress));
  check(curl_easy_setopt(e, CURLOPT_XFERINFODATA, TaskContext::current()));
  if (headers) check(curl_easy_setopt(e, CURLOPT_HTTPHEADER, headers.get()));
  if (request.body) {
    // The explicit size lets a body contain NUL bytes. libcurl does not copy the data, so
    // request.body must stay unchanged until perform() returns.
    check(curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body->size())));
    check(curl_easy_setopt(e, CURLOPT_POSTFIELDS, request.body->data()));
  }
  if (request.method == "HEAD") {
    check(curl_easy_setopt(e, CURLOPT_NOBODY, 1L));
  } else if (request.method != (request.body ? "POST" : "GET")) {
    check(curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, request.method.c_str()));
  }
  if (request.timeout) check(curl_easy_setopt(e, CURLOPT_TIMEOUT_MS, static_cast<long>(request.timeout->count())));

  const CURLcode result = perform(e);
  if (result == CURLE_ABORTED_BY_CALLBACK) throw CancellationError();
  if (result != CURLE_OK) {
    if (transfer.tooLarge)
      throw HTTPTransportError(CURLE_FILESIZE_EXCEEDED, curl_easy_strerror(CURLE_FILESIZE_EXCEEDED));
    throw HTTPTransportError(result, error[0] != '\0' ? std::string(error) : std::string(curl_easy_strerror(result)));
  }
  long status = 0;
  curl_easy_getinfo(e, CURLINFO_RESPONSE_CODE, &status);
  if (status != 200) throw HTTPStatusError(status);
  return std::move(transfer.body);
}

}  // namespace sorvenix::kit::HTTP
