// Calendar time without the C library's platform differences (timegm, localtime_r).
#pragma once

#include <cstdint>
#include <ctime>

namespace pades_core::engine {

// Seconds since 1970-01-01 00:00:00 UTC of the calendar fields read as UTC (what timegm
// gives). Months and days outside their range carry over as timegm's do; tm_wday, tm_yday and
// tm_isdst are ignored.
std::int64_t utc_seconds_of(const std::tm& fields);

// The machine's local calendar time at `t`.
std::tm local_time_of(std::time_t t);

}  // namespace pades_core::engine
