// Helpers of signature inspection that the tests reach directly.
#pragma once

#include <ctime>
#include <string>

namespace pades_core {

// "%d.%m.%Y. %H:%M:%S" of the broken-down time as it is, in the zone it carries, with no
// conversion and no zone suffix (05.03.2024. 14:07:09); "" when the fields are not a real
// date and time or the year has more than four digits.
std::string _fmt_dt(const std::tm& value);

}  // namespace pades_core
