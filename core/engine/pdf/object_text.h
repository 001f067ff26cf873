// Existing objects, changed and written back as PDF syntax for an incremental update.
#pragma once

#include <qpdf/QPDFObjectHandle.hh>

#include <string>
#include <utility>
#include <vector>

namespace pades_core::engine {

// "12 0 R"
std::string ref_text(int number, int generation = 0);
// The dictionary's value (also of an indirect one) with the given keys set to the given
// PDF-syntax values; all other entries stay as they are.
std::string dict_with(QPDFObjectHandle dict,
                      const std::vector<std::pair<std::string, std::string>>& entries);
// The array's value followed by one more element.
std::string array_with(QPDFObjectHandle array, const std::string& element);

}  // namespace pades_core::engine
