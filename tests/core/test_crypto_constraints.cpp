// The cryptographic constraints: which digest and key each date still accepts, and what a
// SignerInfo made by OpenSSL is read to rely on.
#include "engine/verify/crypto_constraints.h"

#include <gtest/gtest.h>
#include <openssl/rsa.h>

#include "core/inspection_pki.h"

namespace {

using namespace inspection_test;
using pades_core::engine::first_unacceptable;
using pades_core::engine::Mechanism;
using pades_core::engine::mechanisms_of;
using pades_core::engine::token_mechanisms;
using pades_core::engine::TsTstInfoPtr;
using Family = Mechanism::Family;

Mechanism digest(int nid) { return {Family::Digest, nid, 0}; }
Mechanism key(Family family, int bits) { return {family, 0, bits}; }

struct ConstraintRow {
  const char* name;
  Mechanism used;
  std::time_t at;
  const char* weakness;  // "" when acceptable at `at`
};

class Constraints : public testing::TestWithParam<ConstraintRow> {};

TEST_P(Constraints, JudgeTheMechanismAtTheTime) {
  const ConstraintRow& row = GetParam();
  const auto weak = first_unacceptable({digest(NID_sha256), row.used}, row.at);
  if (!*row.weakness) {
    EXPECT_FALSE(weak.has_value()) << weak->describe();
    return;
  }
  ASSERT_TRUE(weak.has_value());
  EXPECT_EQ(weak->describe(), row.weakness);
}

constexpr const char* kSha1 = "algoritam SHA-1, koji od 1. 1. 2010. nije dovoljno siguran";
constexpr const char* kRsa1024 =
    "RSA ključ od 1024 bita, koji od 1. 1. 2014. nije dovoljno siguran";
constexpr const char* kRsa2048 =
    "RSA ključ od 2048 bita, koji od 1. 1. 2029. nije dovoljno siguran";

INSTANTIATE_TEST_SUITE_P(
    Table, Constraints,
    testing::Values(
        ConstraintRow{"sha1_before_its_end", digest(NID_sha1), utc(2009, 12, 31, 23, 59, 59), ""},
        ConstraintRow{"sha1_at_its_end", digest(NID_sha1), utc(2010, 1, 1, 0, 0, 0), kSha1},
        ConstraintRow{"sha1_today", digest(NID_sha1), utc(2026, 12, 18, 0, 0, 0), kSha1},
        ConstraintRow{"md5_long_ago", digest(NID_md5), utc(2001, 1, 1, 0, 0, 0),
                      "algoritam MD5, koji nije dovoljno siguran za elektronski potpis"},
        ConstraintRow{"sha224_today", digest(NID_sha224), utc(2026, 12, 18, 0, 0, 0), ""},
        ConstraintRow{"sha224_in_2029", digest(NID_sha224), utc(2029, 1, 1, 0, 0, 0),
                      "algoritam SHA-224, koji od 1. 1. 2029. nije dovoljno siguran"},
        ConstraintRow{"sha3_256_far_ahead", digest(NID_sha3_256), utc(2060, 1, 1, 0, 0, 0), ""},
        ConstraintRow{"rsa_1024_in_2013", key(Family::Rsa, 1024), utc(2013, 6, 1, 0, 0, 0), ""},
        ConstraintRow{"rsa_1024_in_2014", key(Family::Rsa, 1024), utc(2014, 1, 1, 0, 0, 0),
                      kRsa1024},
        ConstraintRow{"rsa_512_long_ago", key(Family::Rsa, 512), utc(1999, 1, 1, 0, 0, 0),
                      "RSA ključ od 512 bita, koji nije dovoljno siguran za elektronski potpis"},
        ConstraintRow{"rsa_2048_today", key(Family::Rsa, 2048), utc(2026, 12, 18, 0, 0, 0), ""},
        ConstraintRow{"rsa_2048_in_2029", key(Family::Rsa, 2048), utc(2029, 1, 1, 0, 0, 0),
                      kRsa2048},
        ConstraintRow{"rsa_3072_far_ahead", key(Family::Rsa, 3072), utc(2060, 1, 1, 0, 0, 0), ""},
        ConstraintRow{"dsa_1024_today", key(Family::Dsa, 1024), utc(2026, 12, 18, 0, 0, 0),
                      "DSA ključ od 1024 bita, koji od 1. 1. 2014. nije dovoljno siguran"},
        ConstraintRow{"ec_192_today", key(Family::Ec, 192), utc(2026, 12, 18, 0, 0, 0),
                      "ključ na eliptičkoj krivoj od 192 bita, koji od 1. 1. 2014. nije "
                      "dovoljno siguran"},
        ConstraintRow{"ec_224_today", key(Family::Ec, 224), utc(2026, 12, 18, 0, 0, 0), ""},
        ConstraintRow{"ec_224_in_2029", key(Family::Ec, 224), utc(2029, 1, 1, 0, 0, 0),
                      "ključ na eliptičkoj krivoj od 224 bita, koji od 1. 1. 2029. nije "
                      "dovoljno siguran"},
        ConstraintRow{"ec_256_far_ahead", key(Family::Ec, 256), utc(2060, 1, 1, 0, 0, 0), ""},
        ConstraintRow{"ed25519_far_ahead", key(Family::EdDsa, 253), utc(2060, 1, 1, 0, 0, 0), ""}),
    [](const auto& info) { return std::string(info.param.name); });

// A detached CMS over a few bytes, signed by `key` (certified by the throw-away CA) with `md`;
// RSA-PSS with OpenSSL's default parameters when `pss`.
struct Signed {
  Identity id;
  CmsPtr cms;
  CMS_SignerInfo* si = nullptr;
};

Signed signed_with(EVP_PKEY* key, const EVP_MD* md, bool pss = false) {
  Signed out;
  out.id.key.reset(key);
  out.id.cert = make_cert(CertSpec().with_subject({{"CN", "Algoritam"}}), key, pki().ca.key.get());
  const std::string data = "podaci";
  BioPtr in(BIO_new_mem_buf(data.data(), static_cast<int>(data.size())));
  const unsigned flags = CMS_DETACHED | CMS_BINARY | CMS_PARTIAL | CMS_KEY_PARAM;
  out.cms.reset(CMS_sign(nullptr, nullptr, nullptr, nullptr, flags));
  require(out.cms != nullptr, "CMS_sign");
  out.si = CMS_add1_signer(out.cms.get(), out.id.cert.get(), key, md, flags);
  require(out.si != nullptr, "CMS_add1_signer");
  if (pss)
    require(EVP_PKEY_CTX_set_rsa_padding(CMS_SignerInfo_get0_pkey_ctx(out.si),
                                         RSA_PKCS1_PSS_PADDING) > 0,
            "RSA-PSS padding");
  require(CMS_final(out.cms.get(), in.get(), nullptr, flags) == 1, "CMS_final");
  return out;
}

bool has(const std::vector<Mechanism>& used, Mechanism m) {
  for (const Mechanism& u : used)
    if (u.family == m.family && u.digest_nid == m.digest_nid && u.bits == m.bits) return true;
  return false;
}

TEST(Mechanisms, ReadFromAnRsaSha1SignerInfo) {
  Signed s = signed_with(EVP_RSA_gen(1024), EVP_sha1());
  const auto used = mechanisms_of(s.si, s.id.cert.get());
  EXPECT_TRUE(has(used, digest(NID_sha1)));
  EXPECT_TRUE(has(used, key(Family::Rsa, 1024)));
  EXPECT_FALSE(has(used, digest(NID_sha256)));
}

TEST(Mechanisms, ReadFromAnEcdsaSignerInfo) {
  Signed s = signed_with(EVP_EC_gen("P-384"), EVP_sha384());
  const auto used = mechanisms_of(s.si, s.id.cert.get());
  EXPECT_TRUE(has(used, digest(NID_sha384)));
  EXPECT_TRUE(has(used, key(Family::Ec, 384)));
  EXPECT_FALSE(first_unacceptable(used, utc(2026, 12, 18, 0, 0, 0)).has_value());
}

TEST(Mechanisms, RsaPssNamesItsOwnDigest) {
  Signed s = signed_with(EVP_RSA_gen(3072), EVP_sha256(), true);
  const auto used = mechanisms_of(s.si, s.id.cert.get());
  EXPECT_TRUE(has(used, digest(NID_sha256)));
  EXPECT_FALSE(has(used, digest(NID_sha1)));
  EXPECT_FALSE(first_unacceptable(used, utc(2026, 12, 18, 0, 0, 0)).has_value());
}

// The key alone, from its certificate.
TEST(Mechanisms, Ed25519IsAcceptable) {
  EvpPkeyPtr key(EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519"));
  ASSERT_NE(key, nullptr);
  const X509Ptr cert =
      make_cert(CertSpec().with_subject({{"CN", "Edwards"}}), key.get(), pki().ca.key.get());
  const auto used = mechanisms_of(nullptr, cert.get());
  ASSERT_EQ(used.size(), 1u);
  EXPECT_EQ(used[0].family, Family::EdDsa);
  EXPECT_FALSE(first_unacceptable(used, utc(2060, 1, 1, 0, 0, 0)).has_value());
}

// A time-stamp token's message imprint is judged with its signer: for a document time-stamp it
// is the digest of the document's bytes.
TEST(Mechanisms, ATokenIncludesItsImprintDigest) {
  TsTstInfoPtr info(TS_TST_INFO_new());
  TS_MSG_IMPRINT* imprint = TS_MSG_IMPRINT_new();
  X509_ALGOR* algorithm = X509_ALGOR_new();
  X509_ALGOR_set0(algorithm, OBJ_nid2obj(NID_sha1), V_ASN1_NULL, nullptr);
  TS_MSG_IMPRINT_set_algo(imprint, algorithm);
  TS_TST_INFO_set_msg_imprint(info.get(), imprint);
  X509_ALGOR_free(algorithm);
  TS_MSG_IMPRINT_free(imprint);
  const auto used = token_mechanisms(nullptr, pki().tsa.cert.get(), info.get());
  EXPECT_TRUE(has(used, digest(NID_sha1)));
  EXPECT_TRUE(has(used, key(Family::Ec, 256)));
  const auto weak = first_unacceptable(used, utc(2026, 12, 18, 0, 0, 0));
  ASSERT_TRUE(weak.has_value());
  EXPECT_EQ(weak->describe(), kSha1);
}

}  // namespace
