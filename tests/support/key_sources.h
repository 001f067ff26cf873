// The test environment's key sources as CertConfig records, for tests that sign.
#pragma once

#include "pades_core/records.h"
#include "support/fixture.h"

namespace velmora_test {

// The RSA signer in the PKCS#12 file with an ASCII password.
inline pades_core::CertConfig p12_rsa() {
  pades_core::CertConfig c;
  c.mode = "pkcs12";
  c.pkcs12_file = fixture("P12_ASCII");
  c.pkcs12_pass = fixture("P12_ASCII_PASS");
  return c;
}

// The ECDSA signer in its PKCS#12 file.
inline pades_core::CertConfig p12_ec() {
  pades_core::CertConfig c;
  c.mode = "pkcs12";
  c.pkcs12_file = fixture("P12_EC");
  c.pkcs12_pass = fixture("P12_EC_PASS");
  return c;
}

// The RSA signer (CKA_ID 01) on the main SoftHSM2 token.
inline pades_core::CertConfig token_rsa() {
  pades_core::CertConfig c;
  c.mode = "pkcs11";
  c.pkcs11_lib = fixture("SOFTHSM_MODULE");
  c.token_label = fixture("TOKEN_MAIN_LABEL");
  c.user_pin = fixture("TOKEN_MAIN_PIN");
  c.cert_id_hex = "01";
  return c;
}

}  // namespace velmora_test
