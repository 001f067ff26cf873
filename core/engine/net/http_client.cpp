/*
 * Carries out one HTTP exchange and returns the body of a 2xx reply. http_exchange checks the
 * cancel flag and the scheme, then either asks the replacement transport or sets up a libcurl easy
 * handle, which perform runs while on_data collects the reply in a Sink. Afterwards the overflow
 * mark, the transfer result and the HTTP status are judged in that order. Handles and buffers
 * belong to a single call, so exchanges share only the libcurl table.
 */
#include "engine/net/http_client.h"

#include <algorithm>
#include <cctype>
#include <memory>

#include "engine/net/curl_library.h"
#include "pades_core/errors.h"

namespace pades_core::engine {

namespace {

// The deleters call through the table because libcurl may be loaded at run time rather than
// linked. A handle can only exist once that table has loaded.
struct EasyCleanup {
  void operator()(CURL* c) const noexcept { curl_library().easy_cleanup(c); }
};
struct ListFree {
  void operator()(curl_slist* l) const noexcept { curl_library().slist_free_all(l); }
};
struct MultiCleanup {
  void operator()(CURLM* m) const noexcept { curl_library().multi_cleanup(m); }
};
using CurlPtr = std::unique_ptr<CURL, EasyCleanup>;
using CurlListPtr = std::unique_ptr<curl_slist, ListFree>;
using CurlMultiPtr = std::unique_ptr<CURLM, MultiCleanup>;

// How long one wait for network activity lasts at most before the cancel flag is looked at
// again: a cancelled signing stops within this time, whatever the server does.
constexpr int kCancelCheckMs = 50;

bool cancelled(const HttpLimits& limits) {
  // Relaxed order is enough because only the flag's own value matters; no other data is read on
  // the strength of it.
  return limits.cancel != nullptr && limits.cancel->load(std::memory_order_relaxed);
}

[[noreturn]] void throw_cancelled() { throw SigningCancelled("Potpisivanje je prekinuto."); }

// The easy handle attached to a multi handle for one transfer, detached again on every way out.
struct Attached {
  CURLM* multi;
  CURL* easy;
  ~Attached() { curl_library().multi_remove_handle(multi, easy); }
};

// Runs the transfer like curl_easy_perform, but wakes up every kCancelCheckMs to look at the
// cancel flag. Returns the transfer's result.
CURLcode perform(CURL* c, const HttpLimits& limits) {
  const CurlLibrary& curl = curl_library();
  // Without a flag to watch there is no reason to wake up, so the plain blocking call does.
  if (limits.cancel == nullptr) return curl.easy_perform(c);
  CurlMultiPtr multi(curl.multi_init());
  if (!multi) throw HttpFailure{"HTTP client error: curl_multi_init failed"};
  if (curl.multi_add_handle(multi.get(), c) != CURLM_OK)
    throw HttpFailure{"HTTP client error: curl_multi_add_handle failed"};
  // Made only after the handle was added, and declared after multi so that it is destroyed first:
  // the easy handle is detached before the multi handle is cleaned up, also when an exception
  // leaves the loop.
  const Attached attached{multi.get(), c};
  for (;;) {
    if (cancelled(limits)) throw_cancelled();
    int running = 0;
    // mc reports trouble with the multi handle itself. A failed transfer still gives CURLM_OK
    // here, and its own result is read from the messages after the loop.
    CURLMcode mc = curl.multi_perform(multi.get(), &running);
    if (mc != CURLM_OK)
      throw HttpFailure{std::string("HTTP client error: ") + curl.multi_strerror(mc)};
    if (running == 0) break;
    // Returns early on network activity, so the interval bounds the wait between looks at the flag
    // without slowing the transfer.
    mc = curl.multi_poll(multi.get(), nullptr, 0, kCancelCheckMs, nullptr);
    if (mc != CURLM_OK)
      throw HttpFailure{std::string("HTTP client error: ") + curl.multi_strerror(mc)};
  }
  int left = 0;
  while (CURLMsg* msg = curl.multi_info_read(multi.get(), &left))
    if (msg->msg == CURLMSG_DONE && msg->easy_handle == c) return msg->data.result;
  // Without a completion message the outcome is unknown, so an error code is returned rather than
  // success.
  return CURLE_FAILED_INIT;
}

struct Sink {
  Bytes data;
  size_t max = 0;
  // Tells a reply that was too large from other reasons for a failed transfer.
  bool overflow = false;
};

size_t on_data(char* ptr, size_t size, size_t nmemb, void* userdata) {
  auto* sink = static_cast<Sink*>(userdata);
  const size_t n = size * nmemb;
  // A chunk that would pass the limit is refused whole. With max 1000 and 900 bytes held, a chunk
  // of 100 still fits, while one of 101 ends the transfer.
  if (sink->data.size() + n > sink->max) {
    sink->overflow = true;
    return 0;  // aborts the transfer
  }
  sink->data.insert(sink->data.end(), ptr, ptr + n);
  return n;
}

std::string lower_scheme(const std::string& url) {
  std::string lower = url.substr(0, 8);
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return lower;
}

bool is_https_url(const std::string& url) { return lower_scheme(url).rfind("https://", 0) == 0; }

}  // namespace

bool is_http_url(const std::string& url) {
  return lower_scheme(url).rfind("http://", 0) == 0 || is_https_url(url);
}

Bytes http_exchange(const std::string& url, const std::string& content_type, const Bytes& body,
                    const HttpLimits& limits) {
  if (cancelled(limits)) throw_cancelled();
  if (!is_http_url(url)) throw HttpFailure{"unsupported URL scheme (only http and https): " + url};
  // This branch comes before curl_library(), so a replacement transport needs no libcurl; the
  // timeouts and the deadline are not applied to it.
  if (limits.transport) {
    Bytes reply = limits.transport(url, content_type, body);
    if (reply.size() > limits.max_body)
      throw HttpFailure{"HTTP error: reply from " + url + " is larger than " +
                        std::to_string(limits.max_body) + " bytes"};
    return reply;
  }
  const CurlLibrary& lib = curl_library();
  CurlPtr curl(lib.easy_init());
  if (!curl) throw HttpFailure{"HTTP client error: curl_easy_init failed"};
  // libcurl keeps pointers to the sink, the error buffer and the header list, so all three must
  // live until perform has returned.
  Sink sink;
  sink.max = limits.max_body;
  char errbuf[CURL_ERROR_SIZE] = {0};
  CurlListPtr headers;

  CURL* c = curl.get();
  lib.easy_setopt(c, CURLOPT_URL, url.c_str());
  lib.easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
  // A redirect never leaves https for plain http.
  lib.easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, is_https_url(url) ? "https" : "http,https");
  lib.easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
  lib.easy_setopt(c, CURLOPT_MAXREDIRS, 3L);
  long long connect_ms = limits.connect_timeout_s * 1000LL;
  long long total_ms = limits.total_timeout_s * 1000LL;
  if (limits.deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                          *limits.deadline - std::chrono::steady_clock::now())
                          .count();
    // Zero must not reach libcurl, which takes a total timeout of 0 as no limit at all.
    if (left <= 0)
      throw HttpFailure{"connection timed out (" + url +
                        "): the time allowed for the network work of this signing is used up"};
    // Within a signing's budget an exchange may take all that is left of it: a time-stamp
    // authority that answers slowly gets the time the settings promise, not a fixed share.
    connect_ms = std::min<long long>(connect_ms, left);
    // With the default limits and 3200 ms left, both timeouts become 3200 ms; with 40000 ms left,
    // connecting keeps its 5000 ms and the whole exchange may take 40000 ms.
    total_ms = left;
  }
  lib.easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(connect_ms));
  lib.easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(total_ms));
  // Keeps libcurl from using signals for its timeouts, which matters in a program with several
  // threads.
  lib.easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  lib.easy_setopt(c, CURLOPT_WRITEFUNCTION, on_data);
  lib.easy_setopt(c, CURLOPT_WRITEDATA, &sink);
  lib.easy_setopt(c, CURLOPT_ERRORBUFFER, errbuf);
  lib.easy_setopt(c, CURLOPT_USERAGENT, "Velmora");
  if (!content_type.empty()) {
    headers.reset(lib.slist_append(nullptr, ("Content-Type: " + content_type).c_str()));
    lib.easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());
    lib.easy_setopt(c, CURLOPT_POST, 1L);
    // libcurl does not copy the body, so it must stay unchanged during the transfer. The explicit
    // size below lets it contain zero bytes.
    lib.easy_setopt(c, CURLOPT_POSTFIELDS, reinterpret_cast<const char*>(body.data()));
    lib.easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
  }

  const auto started = std::chrono::steady_clock::now();
  const CURLcode rc = perform(c, limits);
  // Checked before rc, because the abort in on_data also makes the transfer fail and would
  // otherwise be reported as a failed connection.
  if (sink.overflow)
    throw HttpFailure{"HTTP error: reply from " + url + " is larger than " +
                      std::to_string(limits.max_body) + " bytes"};
  if (rc != CURLE_OK) {
    std::string detail = errbuf[0] ? errbuf : lib.easy_strerror(rc);
    if (rc == CURLE_OPERATION_TIMEDOUT) {
      // Whole seconds waited, rounded: the window tells the user how long it waited.
      const auto waited_ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                                 std::chrono::steady_clock::now() - started)
                                 .count();
      // Adding 500 before the division rounds to the nearest second: 59600 ms gives 60, 59400 ms
      // gives 59.
      throw HttpFailure{"connection timed out after " + std::to_string((waited_ms + 500) / 1000) +
                        " s (" + url + "): " + detail};
    }
    throw HttpFailure{"connection failed (" + url + "): " + detail};
  }
  long status = 0;
  lib.easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
  // Redirects have been followed by now, so this is the status of the last reply. libcurl counts a
  // 404 as a successful transfer, hence the separate test.
  if (status < 200 || status >= 300)
    throw HttpFailure{"HTTP error " + std::to_string(status) + " from " + url};
  return std::move(sink.data);
}

}  // namespace pades_core::engine
