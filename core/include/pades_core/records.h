// The two records that carry one signing across the boundary between the window and the core,
// the PDF box, and the stamp catalogue.
#pragma once

#include <array>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pades_core {

// A rectangle in PDF points, origin at the page's bottom-left corner, x0 <= x1 and y0 <= y1.
// Never rounded or clipped.
struct PdfBox {
  double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  bool operator==(const PdfBox&) const = default;
};

// What the signing thread knows when a key demands its own PIN for every signature
// (CKA_ALWAYS_AUTHENTICATE), so that whoever asks can name the token and the certificate.
struct SignaturePinRequest {
  std::string token_label;
  std::string token_serial;
  std::string certificate;  // the certificate's common name, else its CKA_LABEL
};

// Where the signing key comes from. `mode` is "pkcs11" or "pkcs12"; anything else is refused
// when the signer is built. Every field but `mode` has an initialiser, so a record built by
// naming some fields ({.mode = "pkcs12", .pkcs12_file = path}) compiles without warnings.
struct CertConfig {
  std::string mode;
  std::string pkcs11_lib{};
  std::optional<int> slot_index{};
  std::string token_label{};
  std::string user_pin{};
  std::string cert_label{};
  std::string cert_id_hex{};
  std::string key_label{};
  std::string pkcs12_file{};
  std::string pkcs12_pass{};
  // The token chosen earlier, by serial number (and token_label when set, also with a slot
  // index): another token found in the slot is refused before any login. Empty: not checked.
  std::string token_serial{};
  // Try the login even when the token says one PIN try is left (the user has confirmed it).
  bool allow_final_pin_try = false;
  // Asked on the signing thread when the key demands a PIN for every signature; no answer
  // cancels the signing. Unset: the user PIN serves. The answer is wiped after use.
  std::function<std::optional<std::string>(const SignaturePinRequest&)> ask_signature_pin{};
};

// Overwrites the PIN and the PKCS#12 password of a record in place and empties them, and
// drops its signature PIN callback: for every copy once its signing is over.
void wipe_secrets(CertConfig& cert);

// What signature to make and how its visible stamp looks.
struct SignConfig {
  std::string pades_level = "B-T";
  std::string tsa_url{};
  std::string field_name = "Potpis1";
  // The name of an unsigned signature field of the input to sign into (its widget gives the
  // stamp's place, so `box` must be absent); empty: a new field named after `field_name`.
  std::string existing_field{};
  std::string reason{};
  std::string location{};
  std::string contact{};
  bool visible = true;
  int on_page = 0;  // from 0; a negative page counts from the end (-1: the last page)
  std::optional<PdfBox> box{};
  std::string font_path{};
  std::string stamp_text = "Digitally signed by %(signer)s\nDate: %(ts)s";
  std::optional<std::vector<std::string>> stamp_fields{};
  // The stamp's items under Montenegrin labels ("Digitalno potpisao", "Datum", …) instead of
  // the English ones every reader knows.
  bool stamp_labels_montenegrin = false;
  // Seconds that all network work of one signing (TSA, OCSP, CRL, caIssuers) may take together.
  int network_timeout_s = 60;
  // The password that opens an encrypted input; empty: the empty user password, which opens
  // documents protected by an owner password only. Never logged or stored; wiped after use.
  std::string pdf_password{};
  // Set to true from any thread to stop the signing: a network wait ends at once, the signing
  // throws SigningCancelled and writes nothing. Unset: the signing cannot be stopped.
  std::shared_ptr<std::atomic<bool>> cancel{};
};

// What a finished signing reports besides the file: warnings that did not stop it (a
// time-stamp whose time is minutes away from this computer's clock), in Montenegrin, for the
// caller to log or print.
struct SignResult {
  std::vector<std::string> warnings{};
};

// Overwrites the document password of a record in place and empties it.
void wipe_secrets(SignConfig& sign);

// One item that the visible stamp can show.
struct StampField {
  std::string_view key;
  std::string_view caption;            // checkbox caption in the stamp chooser
  std::string_view label;              // printed before the value on the stamp
  std::string_view label_montenegrin;  // the same, when the stamp speaks Montenegrin
};

inline constexpr std::array<StampField, 10> STAMP_FIELDS{{
    {"signer", "Ime potpisnika (CN)", "Digitally signed by", "Digitalno potpisao"},
    {"date", "Datum i vrijeme potpisa", "Date", "Datum"},
    {"reason", "Razlog", "Reason", "Razlog"},
    {"location", "Lokacija", "Location", "Mjesto"},
    {"contact", "Kontakt", "Contact", "Kontakt"},
    {"org", "Organizacija", "Organization", "Organizacija"},
    {"person_id", "Matični/lični broj iz certifikata", "ID", "Broj"},
    {"issuer", "Izdavač certifikata", "Issuer", "Izdavač"},
    {"serial", "Serijski broj certifikata", "Serial", "Serijski broj"},
    {"valid_to", "Certifikat važi do", "Valid until", "Važi do"},
}};

inline constexpr std::array<std::string_view, 2> STAMP_FIELDS_DEFAULT{"signer", "date"};

}  // namespace pades_core
