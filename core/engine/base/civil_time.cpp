#include "engine/base/civil_time.h"

namespace pades_core::engine {

namespace {

// Days from 1970-01-01 to the given proleptic Gregorian date (month 1..12), counted in
// 400-year eras of 146097 days each.
std::int64_t days_from_civil(std::int64_t year, unsigned month, unsigned day) {
  year -= month <= 2 ? 1 : 0;
  const std::int64_t era = (year >= 0 ? year : year - 399) / 400;
  const auto year_of_era = static_cast<unsigned>(year - era * 400);
  const unsigned day_of_year = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
  const unsigned day_of_era = year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
  return era * 146097 + static_cast<std::int64_t>(day_of_era) - 719468;
}

std::int64_t floor_div(std::int64_t a, std::int64_t b) { return a / b - (a % b < 0 ? 1 : 0); }

}  // namespace

std::int64_t utc_seconds_of(const std::tm& fields) {
  // The month may lie outside 0..11; it carries into the year first.
  const std::int64_t months = fields.tm_mon;
  const std::int64_t year = std::int64_t{fields.tm_year} + 1900 + floor_div(months, 12);
  const auto month = static_cast<unsigned>(months - floor_div(months, 12) * 12) + 1;
  const std::int64_t days = days_from_civil(year, month, 1) + fields.tm_mday - 1;
  return days * 86400 + std::int64_t{fields.tm_hour} * 3600 + std::int64_t{fields.tm_min} * 60 +
         fields.tm_sec;
}

std::tm local_time_of(std::time_t t) {
  std::tm out{};
#ifdef _WIN32
  localtime_s(&out, &t);
#else
  localtime_r(&t, &out);
#endif
  return out;
}

}  // namespace pades_core::engine
