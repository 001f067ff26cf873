#include "pades_core/pades_core.h"

namespace pades_core {

void sign_pdf(const std::string&, const std::string&, const CertConfig&, const SignConfig&) {
  throw Error("sign_pdf nije izgrađen");
}

}  // namespace pades_core
