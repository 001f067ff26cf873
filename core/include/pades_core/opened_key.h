// A signing key opened once, before anything else is asked, and kept open for the signings
// that follow: the PKCS#12 file read with its password, or the token's session logged in with
// the chosen certificate and its private key found and matched to it. A PIN-pad user types the
// PIN once, and the signing that follows does not log in again.
#pragma once

#include <memory>
#include <string>

#include "pades_core/records.h"

namespace pades_core {

class OpenedKey {
 public:
  // Holds no key.
  OpenedKey() noexcept;
  // Closes the key it holds.
  ~OpenedKey();
  OpenedKey(OpenedKey&& other) noexcept;
  OpenedKey& operator=(OpenedKey&& other) noexcept;
  OpenedKey(const OpenedKey&) = delete;
  OpenedKey& operator=(const OpenedKey&) = delete;

  // True from open_key until close().
  bool is_open() const noexcept;
  // Logs out of the token (when no other signing of this program holds its login) and closes
  // the session, or forgets the PKCS#12 key. Never throws; closing a closed key does nothing.
  void close() noexcept;

  // The key's parts, for the core's own signing code.
  struct Parts;
  Parts* _parts() const noexcept { return parts_.get(); }

 private:
  explicit OpenedKey(std::unique_ptr<Parts> parts) noexcept;
  friend OpenedKey open_key(const CertConfig& cert);
  std::unique_ptr<Parts> parts_;
};

// Opens the key source of `cert` as a signing would: the PKCS#12 file with its password, or
// the token with its PIN (or on the reader's PIN pad), the chosen certificate and the private
// key that belongs to it. A key that demands its own PIN for every signature asks for it later,
// at each signature, through cert.ask_signature_pin. Throws what sign_pdf would throw for the
// same key source (a wrong password or PIN, a missing token, a blocked PIN, a certificate or key
// that is not found or do not belong together); on failure nothing stays open. The login can
// wait for the user at a PIN pad: call it off a window's thread.
OpenedKey open_key(const CertConfig& cert);

// sign_pdf with a key opened before: no second login. The key stays open for the caller to
// close (or to sign again with); one signing at a time may use it. Throws ConfigError for a
// key that is not open.
SignResult sign_pdf(const std::string& input_path, const std::string& output_path, OpenedKey& key,
                    const SignConfig& sign);

}  // namespace pades_core
