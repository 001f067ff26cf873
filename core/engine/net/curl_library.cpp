/*
 * Fills one table of libcurl function pointers and hands it to the HTTP client. On Windows the
 * entries are the linked functions; elsewhere the shared library is opened and the entries are
 * bound by name. Either way libcurl's global initialisation is called before the table reaches a
 * caller, and a failed load surfaces as an HttpFailure.
 */
#include "engine/net/curl_library.h"

#include <optional>
#include <string>

#include "engine/base/run_time_library.h"
#include "engine/net/http_client.h"

namespace pades_core::engine {

namespace {

#ifdef _WIN32

// Windows links libcurl as usual.
std::optional<CurlLibrary> load(std::string&) {
  // Entries match the fields by position, so their order must follow the declaration of
  // CurlLibrary; two functions of the same type could be swapped without a compile error.
  return CurlLibrary{&curl_global_init,         &curl_easy_init,     &curl_easy_cleanup,
                     &curl_easy_setopt,         &curl_easy_perform,  &curl_easy_getinfo,
                     &curl_easy_strerror,       &curl_slist_append,  &curl_slist_free_all,
                     &curl_multi_init,          &curl_multi_cleanup, &curl_multi_add_handle,
                     &curl_multi_remove_handle, &curl_multi_perform, &curl_multi_poll,
                     &curl_multi_info_read,     &curl_multi_strerror};
}

#else

// The system's libcurl by its ABI name, as the dynamic linker would find it.
constexpr const char* kLibcurl = "libcurl.so.4";

std::optional<CurlLibrary> load(std::string& error) {
  std::optional<RunTimeLibrary> library = RunTimeLibrary::open(kLibcurl, error);
  if (!library) return std::nullopt;
  const RunTimeLibrary& handle = *library;
  // Starts with null pointers, since the && chain below stops at the first name that cannot be
  // bound and leaves the later fields untouched.
  CurlLibrary l{};
  const bool all = handle.bind("curl_global_init", l.global_init) &&
                   handle.bind("curl_easy_init", l.easy_init) &&
                   handle.bind("curl_easy_cleanup", l.easy_cleanup) &&
                   handle.bind("curl_easy_setopt", l.easy_setopt) &&
                   handle.bind("curl_easy_perform", l.easy_perform) &&
                   handle.bind("curl_easy_getinfo", l.easy_getinfo) &&
                   handle.bind("curl_easy_strerror", l.easy_strerror) &&
                   handle.bind("curl_slist_append", l.slist_append) &&
                   handle.bind("curl_slist_free_all", l.slist_free_all) &&
                   handle.bind("curl_multi_init", l.multi_init) &&
                   handle.bind("curl_multi_cleanup", l.multi_cleanup) &&
                   handle.bind("curl_multi_add_handle", l.multi_add_handle) &&
                   handle.bind("curl_multi_remove_handle", l.multi_remove_handle) &&
                   handle.bind("curl_multi_perform", l.multi_perform) &&
                   handle.bind("curl_multi_poll", l.multi_poll) &&
                   handle.bind("curl_multi_info_read", l.multi_info_read) &&
                   handle.bind("curl_multi_strerror", l.multi_strerror);
  // Too old a libcurl (curl_multi_poll came with 7.66): nothing of it is used.
  return library->complete(all, l, error);
}

#endif

// libcurl is initialised once, right after it is loaded.
std::optional<CurlLibrary> load_initialised(std::string& error) {
  std::optional<CurlLibrary> library = load(error);
  // libcurl's global setup has to precede the making of handles, so it happens before a caller can
  // see the table.
  if (library) library->global_init(CURL_GLOBAL_DEFAULT);
  return library;
}

}  // namespace

const CurlLibrary& curl_library() {
  const auto& loaded = loaded_once<CurlLibrary, load_initialised>();
  // As an HttpFailure, a libcurl that cannot be loaded takes the same path as a failed exchange:
  // ChainBuilder, for instance, goes on to the next link.
  if (!loaded.table) throw HttpFailure{"HTTP client error: " + loaded.error};
  return *loaded.table;
}

}  // namespace pades_core::engine
