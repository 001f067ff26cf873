#include "pades_core/signature_info.h"

namespace pades_core {

std::optional<std::vector<SignatureInfo>> verify_pdf(const std::string&) { return std::nullopt; }

}  // namespace pades_core
