// libcurl, loaded when the first network exchange needs it. A signing that never goes to the
// network (B-B, a verification offline) does not pay for loading libcurl and the two dozen
// libraries it brings (Kerberos, LDAP, SSH, ...), which otherwise cost more at every start of
// the program than all of its own work on a small document.
#pragma once

#include <curl/curl.h>

namespace pades_core::engine {

// The functions of libcurl that the HTTP client calls.
struct CurlLibrary {
  decltype(&curl_global_init) global_init;
  decltype(&curl_easy_init) easy_init;
  decltype(&curl_easy_cleanup) easy_cleanup;
  decltype(&curl_easy_setopt) easy_setopt;
  decltype(&curl_easy_perform) easy_perform;
  decltype(&curl_easy_getinfo) easy_getinfo;
  decltype(&curl_easy_strerror) easy_strerror;
  decltype(&curl_slist_append) slist_append;
  decltype(&curl_slist_free_all) slist_free_all;
  decltype(&curl_multi_init) multi_init;
  decltype(&curl_multi_cleanup) multi_cleanup;
  decltype(&curl_multi_add_handle) multi_add_handle;
  decltype(&curl_multi_remove_handle) multi_remove_handle;
  decltype(&curl_multi_perform) multi_perform;
  decltype(&curl_multi_poll) multi_poll;
  decltype(&curl_multi_info_read) multi_info_read;
  decltype(&curl_multi_strerror) multi_strerror;
};

// libcurl, loaded and globally initialised on the first call (thread-safe); it stays loaded.
// Throws HttpFailure when it cannot be loaded.
const CurlLibrary& curl_library();

}  // namespace pades_core::engine
