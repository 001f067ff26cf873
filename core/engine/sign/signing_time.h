// The moment of a signing as local time with its UTC offset, and the two ways it is written:
// the PDF date of /M and the text that a visible stamp shows.
#pragma once

#include <ctime>
#include <string>

namespace pades_core::engine {

struct SigningTime {
  std::tm local{};         // broken-down local time
  int utc_offset_min = 0;  // local time minus UTC, in minutes
};

// The current time on this machine.
SigningTime signing_time_now();
// The given moment in this machine's time zone.
SigningTime signing_time_at(std::time_t t);

// "D:20261215103328+01'00'"
std::string pdf_date(const SigningTime& t);
// "15.12.2026. 10:33:28 +01:00"
std::string stamp_date(const SigningTime& t);

}  // namespace pades_core::engine
