// What the visible stamp says: items in the chosen order, values from the certificate.
#include <gtest/gtest.h>

#include <ostream>

#include <cstdlib>
#include <ctime>
#include <optional>

#include "src/stamp.h"
#include "support/test_certs.h"

using pades_core::SignConfig;
using velmora_test::CertSpec;

namespace {

// Checks the text that _build_stamp_text makes from a certificate and a SignConfig. A table drives
// StampText: a row pairs a certificate recipe with a list of items and the exact text expected.
// full_spec is the base recipe, and the helpers below it replace one part, so a row shows the
// effect of that change. Separate tests cover the expiry date in different time zones and the
// person id. The placeholders %(signer)s and %(ts)s are still in the text, as this step does not
// fill them in.
CertSpec full_spec() {
  CertSpec spec;
  spec.subject = {{"C", "ME"},
                  {"O", "Uprava prihoda"},
                  {"CN", "Đorđe Šćepanović"},
                  {"serialNumber", "1234567890123"}};
  spec.issuer = {{"O", "Pošta Crne Gore"}, {"CN", "Test CA Izdavač"}};
  spec.serial = {0x00, 0xAB, 0x12};
  spec.not_after = "20271231235959Z";
  return spec;
}

// Rows fill the members in order, so those with defaults stand last. A row that sets montenegrin
// must give a reason too, even an empty one.
struct Case {
  const char* name;
  std::optional<CertSpec> cert;  // absent: no certificate
  // Absent and present but empty are different inputs, and both must lead to stamp_text.
  std::optional<std::vector<std::string>> fields;
  std::string expected;
  std::string reason = "";
  bool montenegrin = false;  // the stamp's labels in Montenegrin
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

// Holds a placeholder, so a row that falls back also shows that it is passed on unfilled.
const std::string kFallback = "Fallback %(signer)s";

class StampText : public ::testing::TestWithParam<Case> {};

TEST_P(StampText, ComposesLines) {
  const Case& c = GetParam();
  // Stays null for a row without a certificate, which _build_stamp_text must accept.
  pades_core::engine::X509Ptr cert;
  if (c.cert) cert = velmora_test::make_certificate(*c.cert);
  SignConfig config;
  config.stamp_fields = c.fields;
  config.stamp_text = kFallback;
  config.reason = c.reason;
  // Location is set and contact is empty in every row, so the item list alone decides whether the
  // location shows.
  config.location = "Podgorica";
  config.contact = "";
  config.stamp_labels_montenegrin = c.montenegrin;
  EXPECT_EQ(pades_core::_build_stamp_text(cert.get(), config), c.expected);
}

// Replaces the whole subject, so the country and the serialNumber attribute go along with the
// organization.
CertSpec without_org() {
  CertSpec spec = full_spec();
  spec.subject = {{"CN", "Ana"}};
  return spec;
}

CertSpec issuer_without_cn() {
  CertSpec spec = full_spec();
  spec.issuer = {{"C", "ME"}, {"O", "Organizacija Izdavača"}};
  return spec;
}

// An attribute that is present but empty is a different case from a missing one; the organization
// must step in for both.
CertSpec issuer_with_empty_cn() {
  CertSpec spec = full_spec();
  spec.issuer = {{"O", "Rezervna Organizacija"}, {"CN", ""}};
  return spec;
}

// The bytes run from the most significant down. 0f ed cb a9 must print as FEDCBA9: the zero
// dropped there is half a byte, so stripping whole zero bytes would not be enough.
CertSpec serial(std::vector<unsigned char> bytes) {
  CertSpec spec = full_spec();
  spec.serial = std::move(bytes);
  return spec;
}

using Fields = std::vector<std::string>;

// An item without a value and an unknown key give no line, and stamp_text steps in only when no
// line is left. Without a certificate the signer line stays, as its name is still a placeholder,
// while the other certificate items drop out. The rows with ten items expect nine lines because
// contact is empty.
INSTANTIATE_TEST_SUITE_P(
    Table, StampText,
    ::testing::Values(
        Case{"default_items", full_spec(), Fields{"signer", "date"},
             "Digitally signed by %(signer)s\nDate: %(ts)s"},
        Case{"date_before_signer", full_spec(), Fields{"date", "signer"},
             "Date: %(ts)s\nDigitally signed by %(signer)s"},
        Case{"no_items_gives_stamp_text", full_spec(), std::nullopt, kFallback},
        Case{"empty_items_give_stamp_text", full_spec(), Fields{}, kFallback},
        Case{"only_empty_reason_gives_stamp_text", full_spec(), Fields{"reason"}, kFallback},
        Case{"reason_with_percent_unchanged", full_spec(), Fields{"reason", "location"},
             "Reason: 100% saglasan %(x)s\nLocation: Podgorica", "100% saglasan %(x)s"},
        Case{"empty_contact_skipped", full_spec(), Fields{"contact", "location"},
             "Location: Podgorica"},
        Case{"org_missing_no_line", without_org(), Fields{"signer", "org"},
             "Digitally signed by %(signer)s"},
        Case{"issuer_common_name", full_spec(), Fields{"issuer"}, "Issuer: Test CA Izdavač"},
        Case{"issuer_without_cn_uses_org", issuer_without_cn(), Fields{"issuer"},
             "Issuer: Organizacija Izdavača"},
        Case{"issuer_with_empty_cn_uses_org", issuer_with_empty_cn(), Fields{"issuer"},
             "Issuer: Rezervna Organizacija"},
        Case{"unknown_key_no_line", full_spec(), Fields{"signer", "nepoznato", "date"},
             "Digitally signed by %(signer)s\nDate: %(ts)s"},
        Case{"only_unknown_key_gives_stamp_text", full_spec(), Fields{"nepoznato"}, kFallback},
        Case{"duplicated_key_twice", full_spec(), Fields{"date", "signer", "date"},
             "Date: %(ts)s\nDigitally signed by %(signer)s\nDate: %(ts)s"},
        Case{"serial_without_leading_zeros", serial({0x00, 0xAB, 0x12}), Fields{"serial"},
             "Serial: AB12"},
        Case{"serial_upper_case_hex", serial({0x0f, 0xed, 0xcb, 0xa9}), Fields{"serial"},
             "Serial: FEDCBA9"},
        Case{"no_certificate", std::nullopt,
             Fields{"signer", "org", "person_id", "issuer", "serial", "valid_to", "date"},
             "Digitally signed by %(signer)s\nDate: %(ts)s"},
        Case{"all_ten_items", full_spec(),
             Fields{"signer", "date", "reason", "location", "contact", "org", "person_id", "issuer",
                    "serial", "valid_to"},
             "Digitally signed by %(signer)s\nDate: %(ts)s\nReason: Odobreno\n"
             "Location: Podgorica\nOrganization: Uprava prihoda\nID: 1234567890123\n"
             "Issuer: Test CA Izdavač\nSerial: AB12\nValid until: 31.12.2027.",
             "Odobreno"},
        Case{"default_items_in_montenegrin", full_spec(), Fields{"signer", "date"},
             "Digitalno potpisao %(signer)s\nDatum: %(ts)s", "", true},
        Case{"all_ten_items_in_montenegrin", full_spec(),
             Fields{"signer", "date", "reason", "location", "contact", "org", "person_id", "issuer",
                    "serial", "valid_to"},
             "Digitalno potpisao %(signer)s\nDatum: %(ts)s\nRazlog: Odobreno\n"
             "Mjesto: Podgorica\nOrganizacija: Uprava prihoda\nBroj: 1234567890123\n"
             "Izdavač: Test CA Izdavač\nSerijski broj: AB12\nVaži do: 31.12.2027.",
             "Odobreno", true}),
    [](const auto& info) { return std::string(info.param.name); });

// The expiry date is the certificate's own UTC date: in a zone 14 hours ahead of UTC the
// last second of 2027 is already 2028 locally, and the stamp must still say 2027.
TEST(StampTextExpiry, UtcDateWithFinalFullStopWhateverTheLocalZone) {
  const char* old = std::getenv("TZ");
  // Copied, since setenv may make the old pointer stale. Later old is only compared with null, to
  // tell an unset TZ from an empty one.
  const std::string saved = old ? old : "";
  for (const char* zone : {"UTC", "Pacific/Kiritimati", "America/Los_Angeles"}) {
    setenv("TZ", zone, 1);
    // Makes the C library take up the new TZ before the text is built.
    tzset();
    CertSpec spec = full_spec();
    SignConfig config;
    config.stamp_fields = std::vector<std::string>{"valid_to"};
    spec.not_after = "20271231235959Z";
    // The temporary certificate lives until the call is over, so the raw pointer stays valid.
    // EXPECT rather than ASSERT lets a failed check run on to the restoring of TZ below.
    EXPECT_EQ(pades_core::_build_stamp_text(velmora_test::make_certificate(spec).get(), config),
              "Valid until: 31.12.2027.")
        << zone;
    // Midnight UTC on 5 January is still the 4th in Los Angeles, so this catches a local reading
    // behind UTC. Day and month must also keep their leading zeros.
    spec.not_after = "20280105000000Z";
    EXPECT_EQ(pades_core::_build_stamp_text(velmora_test::make_certificate(spec).get(), config),
              "Valid until: 05.01.2028.")
        << zone;
  }
  if (old)
    setenv("TZ", saved.c_str(), 1);
  else
    unsetenv("TZ");
  // Needed once more, or later tests in this process could keep the last zone of the loop.
  tzset();
}

// The person id is the subject's serialNumber attribute, not the certificate's serial.
TEST(StampTextValues, PersonIdIsSubjectSerialNumberAttribute) {
  CertSpec spec = full_spec();
  // Only the subject is replaced, so the certificate's own serial is still AB12 and a mix-up of
  // the two would show.
  spec.subject = {{"CN", "X"}, {"serialNumber", "PNOME-0101990210011"}};
  SignConfig config;
  config.stamp_fields = std::vector<std::string>{"person_id", "serial"};
  EXPECT_EQ(pades_core::_build_stamp_text(velmora_test::make_certificate(spec).get(), config),
            "ID: PNOME-0101990210011\nSerial: AB12");
}

}  // namespace
