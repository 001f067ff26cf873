// Token enumeration against the fixture's SoftHSM2 tokens, with pkcs11-tool as the independent
// reference for slot order, labels and object order.
#include "pades_core/tokens.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <regex>
#include <sstream>

#include "pades_core/errors.h"
#include "support/fixture.h"
#include "support/token_sessions.h"

namespace {

using pades_core::list_pkcs11_certs;
using pades_core::list_pkcs11_slots;
using pades_core::Pkcs11Error;
using pades_core::TokenCertInfo;
using velmora_test::fixture;

std::string module_path() { return fixture("SOFTHSM_MODULE"); }

std::string pkcs11_tool(std::vector<std::string> args) {
  args.insert(args.begin(), {"pkcs11-tool", "--module", module_path()});
  auto r = velmora_test::run_command(args);
  EXPECT_EQ(r.exit_code, 0) << r.output;
  return r.output;
}

// Slot position -> token label as pkcs11-tool prints it (absent for an uninitialised token).
std::vector<std::optional<std::string>> reference_slots() {
  std::vector<std::optional<std::string>> slots;
  std::istringstream in(pkcs11_tool({"-L"}));
  std::string line;
  const std::regex label_line(R"(^\s*token label\s*:\s?(.*)$)");
  std::smatch m;
  while (std::getline(in, line)) {
    if (line.rfind("Slot ", 0) == 0)
      slots.emplace_back();
    else if (!slots.empty() && std::regex_match(line, m, label_line))
      slots.back() = m[1].str();
  }
  return slots;
}

// CKA_IDs of the certificates in the order the module returns them.
std::vector<std::string> reference_cert_ids(const std::string& label) {
  std::vector<std::string> ids;
  std::istringstream in(pkcs11_tool({"--token-label", label, "-O", "--type", "cert"}));
  std::string line;
  const std::regex id_line(R"(^\s*ID:\s*([0-9a-fA-F]+)\s*$)");
  std::smatch m;
  while (std::getline(in, line))
    if (std::regex_match(line, m, id_line)) ids.push_back(m[1].str());
  return ids;
}

std::vector<std::string> ids_of(const std::vector<TokenCertInfo>& certs) {
  std::vector<std::string> ids;
  for (const auto& c : certs) ids.push_back(c.id_hex);
  return ids;
}

long sessions_on(const std::string& label) {
  return velmora_test::open_session_count(module_path(),
                                          velmora_test::slot_of(module_path(), label));
}

TEST(ListSlots, MatchesTheModulesOrderWithTrimmedLabels) {
  const auto slots = list_pkcs11_slots(module_path());
  const auto reference = reference_slots();
  ASSERT_EQ(slots.size(), reference.size());
  for (size_t i = 0; i < slots.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(slots[i].index, static_cast<int>(i));
    // SoftHSM's uninitialised token still answers the token query, with a blank label.
    EXPECT_TRUE(slots[i].present);
    EXPECT_EQ(slots[i].label, reference[i].value_or(""));
    EXPECT_EQ(slots[i].label.find_last_of(' '), std::string::npos) << "'" << slots[i].label << "'";
  }
  for (const char* key :
       {"TOKEN_MAIN_LABEL", "TOKEN_SPLIT_LABEL", "TOKEN_NOCERT_LABEL", "TOKEN_EC_LABEL"}) {
    const std::string label = fixture(key);
    EXPECT_EQ(
        std::count_if(slots.begin(), slots.end(), [&](const auto& s) { return s.label == label; }),
        1)
        << label;
  }
  // The token with an empty label and SoftHSM's spare uninitialised token.
  EXPECT_EQ(
      std::count_if(slots.begin(), slots.end(), [](const auto& s) { return s.label.empty(); }), 2);
}

TEST(ListSlots, ModuleThatDoesNotLoadFails) {
  try {
    list_pkcs11_slots("/nonexistent/libnothing.so");
    FAIL() << "no failure";
  } catch (const Pkcs11Error& e) {
    EXPECT_NE(std::string(e.what()).find("cannot load"), std::string::npos) << e.what();
  }
}

TEST(ListCerts, PublicCertificatesWithAndWithoutPin) {
  const std::string label = fixture("TOKEN_MAIN_LABEL");
  const auto without_pin = list_pkcs11_certs(module_path(), label);
  const auto with_pin = list_pkcs11_certs(module_path(), label, fixture("TOKEN_MAIN_PIN"));
  EXPECT_EQ(without_pin, with_pin);
  EXPECT_EQ(ids_of(without_pin), reference_cert_ids(label));
  ASSERT_EQ(without_pin.size(), 2u);
  for (const auto& cert : without_pin) {
    if (cert.id_hex == "01") {
      EXPECT_EQ(cert.label, "potpis");
      EXPECT_EQ(cert.cn, "Đorđe Šćepanović");
    } else {
      EXPECT_EQ(cert.id_hex, "02");
      EXPECT_EQ(cert.label, "identitet");
      EXPECT_NE(cert.cn.find("IDENTITET"), std::string::npos) << cert.cn;
    }
  }
  EXPECT_EQ(sessions_on(label), 0);
}

TEST(ListCerts, WrongPinFailsAndListsNothing) {
  const std::string label = fixture("TOKEN_MAIN_LABEL");
  std::vector<TokenCertInfo> certs{{"x", "y", "z"}};
  try {
    certs = list_pkcs11_certs(module_path(), label, "000000");
    FAIL() << "no failure";
  } catch (const Pkcs11Error& e) {
    EXPECT_NE(std::string(e.what()).find("CKR_PIN_INCORRECT"), std::string::npos) << e.what();
    EXPECT_EQ(std::string(e.what()).find("000000"), std::string::npos);
  }
  EXPECT_EQ(certs.size(), 1u);  // untouched: nothing was returned
  EXPECT_EQ(sessions_on(label), 0);
}

TEST(ListCerts, SplitTokenCertificateKeepsItsOwnId) {
  const std::string label = fixture("TOKEN_SPLIT_LABEL");
  const auto certs = list_pkcs11_certs(module_path(), label, fixture("TOKEN_SPLIT_PIN"));
  ASSERT_EQ(certs.size(), 1u);
  EXPECT_EQ(certs[0].id_hex, "0a");
  EXPECT_EQ(certs[0].label, fixture("TOKEN_SPLIT_CERT_LABEL"));
  EXPECT_EQ(certs[0].cn, "Đorđe Šćepanović");
}

TEST(ListCerts, EcTokenInTheModulesOrder) {
  const std::string label = fixture("TOKEN_EC_LABEL");
  const auto certs = list_pkcs11_certs(module_path(), label);
  EXPECT_EQ(ids_of(certs), reference_cert_ids(label));
  ASSERT_EQ(certs.size(), 2u);
  for (const auto& cert : certs)
    EXPECT_NE(cert.cn.find(cert.id_hex == "01" ? "POTPIS" : "IDENTITET"), std::string::npos);
}

TEST(ListCerts, TokenWithoutCertificatesGivesEmptyListAndClosesItsSession) {
  const std::string label = fixture("TOKEN_NOCERT_LABEL");
  EXPECT_TRUE(list_pkcs11_certs(module_path(), label).empty());
  EXPECT_TRUE(list_pkcs11_certs(module_path(), label, fixture("TOKEN_NOCERT_PIN")).empty());
  EXPECT_EQ(sessions_on(label), 0);
}

TEST(ListCerts, BySlotIndexFindsTheTokenWithEmptyLabel) {
  const auto slots = list_pkcs11_slots(module_path());
  int found = 0;
  for (const auto& slot : slots) {
    if (!slot.label.empty()) continue;
    try {
      const auto certs =
          list_pkcs11_certs(module_path(), "", fixture("TOKEN_NOLABEL_PIN"), slot.index);
      ASSERT_EQ(certs.size(), 1u);
      EXPECT_EQ(certs[0].id_hex, "01");
      EXPECT_EQ(certs[0].cn, "Đorđe Šćepanović");
      ++found;
    } catch (const Pkcs11Error& e) {
      // SoftHSM's spare token is not initialised and refuses sessions.
      EXPECT_NE(std::string(e.what()).find("CKR_TOKEN_NOT_RECOGNIZED"), std::string::npos)
          << e.what();
    }
  }
  EXPECT_EQ(found, 1);
}

TEST(ListCerts, AmbiguousOrMissingTokenFails) {
  const std::pair<std::string, std::vector<std::string>> cases[] = {
      {"", {"slot", "more than one"}},
      {"nepostojeci-token", {"CKR_TOKEN_NOT_PRESENT"}},
  };
  for (const auto& [label, words] : cases) {
    SCOPED_TRACE(label);
    try {
      list_pkcs11_certs(module_path(), label);
      ADD_FAILURE() << "no failure";
    } catch (const Pkcs11Error& e) {
      for (const auto& w : words) EXPECT_NE(std::string(e.what()).find(w), std::string::npos);
    }
  }
}

}  // namespace
