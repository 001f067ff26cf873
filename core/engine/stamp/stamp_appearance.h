// Helpers of the stamp's appearance (build_stamp_appearance lives in stamp_style.h).
#pragma once

#include <string>
#include <string_view>

#include "engine/stamp/stamp_style.h"

namespace pades_core::engine {

// Puts the values into the two exact placeholders "%(signer)s" and "%(ts)s" in one pass; every
// other percent sign, and any placeholder inside a value, stays as it is.
std::string fill_stamp_placeholders(std::string_view text, const StampValues& values);

}  // namespace pades_core::engine
