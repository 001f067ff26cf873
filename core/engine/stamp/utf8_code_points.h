// Walking the code points of a UTF-8 text (utf8proc decodes), for the stamp's text handling.
#pragma once

#include <utf8proc.h>

#include <string_view>

namespace pades_core::engine {

// Calls fn(code_point) for each character of `text`; a byte that starts no valid character is
// passed on as -1 and skipped.
template <typename Fn>
void for_each_code_point(std::string_view text, Fn fn) {
  const auto* p = reinterpret_cast<const utf8proc_uint8_t*>(text.data());
  utf8proc_ssize_t left = static_cast<utf8proc_ssize_t>(text.size());
  while (left > 0) {
    utf8proc_int32_t cp = -1;
    utf8proc_ssize_t n = utf8proc_iterate(p, left, &cp);
    if (n <= 0) n = 1, cp = -1;
    fn(static_cast<int32_t>(cp));
    p += n;
    left -= n;
  }
}

}  // namespace pades_core::engine
