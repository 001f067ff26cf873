#include "pades_core/tokens.h"

#include "pades_core/errors.h"

namespace pades_core {

std::vector<SlotInfo> list_pkcs11_slots(const std::string&) { throw Error("nije izgrađeno"); }

std::vector<TokenCertInfo> list_pkcs11_certs(const std::string&, const std::string&,
                                             const std::string&, std::optional<int>) {
  throw Error("nije izgrađeno");
}

}  // namespace pades_core
