/*
 * Captures a moment as local time plus its UTC offset and formats the pair for the PDF and for the
 * stamp. Both formats take their offset from offset_text and differ only in punctuation.
 */
#include "engine/sign/signing_time.h"

#include <cstdio>
#include <cstdlib>

#include "engine/base/civil_time.h"

namespace pades_core::engine {

namespace {

std::string offset_text(int minutes, const char* separator, const char* end) {
  // The sign is taken before the division, which would lose it for offsets under an hour: -30
  // gives -00:30, and -210 gives -03:30.
  const char sign = minutes < 0 ? '-' : '+';
  const int m = std::abs(minutes);
  char buf[16];
  std::snprintf(buf, sizeof buf, "%c%02d%s%02d%s", sign, m / 60, separator, m % 60, end);
  return buf;
}

}  // namespace

SigningTime signing_time_at(std::time_t t) {
  SigningTime out;
  out.local = local_time_of(t);
  // The offset belongs to the moment t, so daylight saving follows the signing date.
  const std::int64_t as_utc = utc_seconds_of(out.local);
  // Reading the local fields as if they were UTC shows how far local time runs ahead.
  out.utc_offset_min = static_cast<int>((as_utc - t) / 60);
  return out;
}

SigningTime signing_time_now() { return signing_time_at(std::time(nullptr)); }

std::string pdf_date(const SigningTime& t) {
  char buf[32];
  std::strftime(buf, sizeof buf, "D:%Y%m%d%H%M%S", &t.local);
  return buf + offset_text(t.utc_offset_min, "'", "'");
}

std::string stamp_date(const SigningTime& t) {
  char buf[32];
  std::strftime(buf, sizeof buf, "%d.%m.%Y. %H:%M:%S ", &t.local);
  return buf + offset_text(t.utc_offset_min, ":", "");
}

}  // namespace pades_core::engine
