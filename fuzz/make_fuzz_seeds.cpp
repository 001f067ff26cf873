// Writes the seeds of the server reply and key file targets into the folder given as the
// argument: DIR/timestamp_reply, DIR/ocsp_response, DIR/crl and DIR/pkcs12. They are made at
// every run with the fuzz PKI (fuzz_pki.h), since the checks compare their times with the clock.
#include <openssl/ocsp.h>
#include <openssl/pem.h>
#include <openssl/provider.h>

#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>

#include "fuzz_pki.h"

using namespace fuzz_support;
using pades_core::engine::X509CrlPtr;
using pades_core::engine::X509StackPtr;

namespace {

// In seconds, the unit at() takes: 7 * kDay is 604800 seconds after now, -kDay is this time
// yesterday.
constexpr long kDay = 24 * 60 * 60;

// Creates the folder and its missing parents, so the makers below need no setup. A file of the
// same name is replaced, and binary mode keeps the DER bytes unchanged.
void save(const std::string& dir, const std::string& name, const std::string& bytes) {
  std::filesystem::create_directories(dir);
  std::ofstream(dir + "/" + name, std::ios::binary) << bytes;
}

// The encoder is a template argument, so each call names the type with its matching i2d function,
// and a mismatched pair does not compile.
template <typename T, int (*I2d)(const T*, unsigned char**)>
std::string der(const T* object) {
  // A null pointer makes the i2d function allocate the buffer and store its address here. That
  // buffer belongs to the caller and must go back through OPENSSL_free, once its bytes are copied.
  unsigned char* out = nullptr;
  const int length = I2d(object, &out);
  require(length > 0, "DER encoding");
  std::string bytes(reinterpret_cast<char*>(out), static_cast<size_t>(length));
  OPENSSL_free(out);
  return bytes;
}

// Returns a newly allocated time, `offset` seconds from the current clock, negative for the past.
// The caller frees it.
ASN1_TIME* at(long offset) { return X509_gmtime_adj(nullptr, offset); }

// Time-stamp replies to the fixed request: granted by the TSA, granted for another request
// (other nonce), a refusal, and a token signed by a certificate that is not a TSA's.
void timestamp_replies(const std::string& dir) {
  const FuzzPki& pki = fuzz_pki();
  // Plays the TSA for one request. TS_RESP_create_response reads the request as DER from a BIO, so
  // it is encoded into memory first.
  auto reply = [&](const Identity& tsa, TS_REQ* request) {
    BioPtr request_bio(BIO_new(BIO_s_mem()));
    require(i2d_TS_REQ_bio(request_bio.get(), request) == 1, "i2d_TS_REQ_bio");
    std::unique_ptr<TS_RESP_CTX, void (*)(TS_RESP_CTX*)> ctx(TS_RESP_CTX_new(), TS_RESP_CTX_free);
    // The request names no policy, so the token carries this default one. The context keeps its
    // own copy, which is why the object is freed after the setup.
    ASN1_OBJECT* policy = OBJ_txt2obj("1.3.6.1.4.1.99999.1", 1);
    // SHA-256 must be on the list of accepted digests: a request whose imprint uses an unlisted
    // one is answered with a rejection and no token.
    require(TS_RESP_CTX_set_signer_cert(ctx.get(), tsa.cert.get()) == 1 &&
                TS_RESP_CTX_set_signer_key(ctx.get(), tsa.key.get()) == 1 &&
                TS_RESP_CTX_set_signer_digest(ctx.get(), EVP_sha256()) == 1 &&
                TS_RESP_CTX_set_def_policy(ctx.get(), policy) == 1 &&
                TS_RESP_CTX_add_md(ctx.get(), EVP_sha256()) == 1,
            "TSA context");
    ASN1_OBJECT_free(policy);
    pades_core::engine::TsRespPtr resp(TS_RESP_create_response(ctx.get(), request_bio.get()));
    require(resp != nullptr, "TS_RESP_create_response");
    return der<TS_RESP, i2d_TS_RESP>(resp.get());
  };
  TsReqPtr request = fixed_timestamp_request();
  save(dir, "granted.der", reply(pki.tsa, request.get()));
  // Same imprint as the fixed request, with only the nonce changed to 42. The reply is properly
  // signed, so the nonce is what tells it apart from the granted one.
  TsReqPtr other = fixed_timestamp_request();
  pades_core::engine::Asn1IntegerPtr nonce(ASN1_INTEGER_new());
  require(ASN1_INTEGER_set(nonce.get(), 42) == 1 && TS_REQ_set_nonce(other.get(), nonce.get()) == 1,
          "nonce");
  save(dir, "other_nonce.der", reply(pki.tsa, other.get()));

  // Holds a status and no token, so nothing here is signed. The setter copies the status, and both
  // objects are still freed by their own pointers.
  pades_core::engine::TsRespPtr refused(TS_RESP_new());
  std::unique_ptr<TS_STATUS_INFO, void (*)(TS_STATUS_INFO*)> status(TS_STATUS_INFO_new(),
                                                                    TS_STATUS_INFO_free);
  require(refused && status && TS_STATUS_INFO_set_status(status.get(), TS_STATUS_REJECTION) == 1 &&
              TS_RESP_set_status_info(refused.get(), status.get()) == 1,
          "refusal");
  save(dir, "refused.der", der<TS_RESP, i2d_TS_RESP>(refused.get()));
}

// Answers about the PKI's signer certificate. `signer_cert` must belong to the key of `by`, or
// signing fails; the two times are offsets in seconds from now, and a non-empty `serial` replaces
// the signer's own.
std::string ocsp_response(const Identity& by, X509* signer_cert, int status, long this_update,
                          std::optional<long> next_update, bool with_certs,
                          const Bytes& serial = {}) {
  const FuzzPki& pki = fuzz_pki();
  // The ID holds SHA-1 hashes of the issuer's name and key together with the certificate's serial,
  // so it needs both certificates.
  OCSP_CERTID* id = OCSP_cert_to_id(EVP_sha1(), pki.signer.cert.get(), pki.ca.cert.get());
  require(id != nullptr, "OCSP_cert_to_id");
  // The get0 call returns a pointer into the ID itself, so the copy changes the serial in place.
  // The issuer hashes stay right: with {0x77} the reply is about another certificate of the same
  // CA, not 0x11.
  if (!serial.empty()) {
    pades_core::engine::BignumPtr bn(
        BN_bin2bn(serial.data(), static_cast<int>(serial.size()), nullptr));
    pades_core::engine::Asn1IntegerPtr other(BN_to_ASN1_INTEGER(bn.get(), nullptr));
    ASN1_INTEGER* number = nullptr;
    OCSP_id_get0_info(nullptr, nullptr, nullptr, &number, id);
    require(ASN1_STRING_copy(number, other.get()) == 1, "serial");
  }
  pades_core::engine::OcspBasicPtr basic(OCSP_BASICRESP_new());
  // A revoked status is refused without a revocation time; the other statuses carry none, and the
  // key compromise reason passed below is then ignored.
  ASN1_TIME* revoked = status == V_OCSP_CERTSTATUS_REVOKED ? at(-2 * kDay) : nullptr;
  ASN1_TIME* thisu = at(this_update);
  ASN1_TIME* nextu = next_update ? at(*next_update) : nullptr;
  // The add1 call copies the ID and the times, so all of them are still owned here and freed
  // below.
  require(OCSP_basic_add1_status(basic.get(), id, status, OCSP_REVOKED_STATUS_KEYCOMPROMISE,
                                 revoked, thisu, nextu) != nullptr,
          "OCSP_basic_add1_status");
  ASN1_TIME_free(revoked);
  ASN1_TIME_free(thisu);
  ASN1_TIME_free(nextu);
  OCSP_CERTID_free(id);
  // A delegated responder's certificate has to travel in the reply, since a verifier that knows
  // only the CA could not find its key. Replies signed by the CA itself leave it out.
  require(OCSP_basic_sign(basic.get(), signer_cert, by.key.get(), EVP_sha256(), nullptr,
                          with_certs ? 0 : OCSP_NOCERTS) == 1,
          "OCSP_basic_sign");
  pades_core::engine::OcspResponsePtr response(
      OCSP_response_create(OCSP_RESPONSE_STATUS_SUCCESSFUL, basic.get()));
  require(response != nullptr, "OCSP_response_create");
  return der<OCSP_RESPONSE, i2d_OCSP_RESPONSE>(response.get());
}

// OCSP replies for the signer: good from the CA, good from a delegated responder, revoked,
// unknown, for another serial, a month old without nextUpdate, and a refusal.
void ocsp_replies(const std::string& dir) {
  const FuzzPki& pki = fuzz_pki();
  // thisUpdate lies 60 seconds back, so the reply is not dated ahead of the clock that checks it.
  save(dir, "good_ca.der",
       ocsp_response(pki.ca, pki.ca.cert.get(), V_OCSP_CERTSTATUS_GOOD, -60, 7 * kDay, false));
  save(dir, "good_responder.der",
       ocsp_response(pki.responder, pki.responder.cert.get(), V_OCSP_CERTSTATUS_GOOD, -60, 7 * kDay,
                     true));
  save(dir, "revoked.der",
       ocsp_response(pki.ca, pki.ca.cert.get(), V_OCSP_CERTSTATUS_REVOKED, -60, 7 * kDay, false));
  save(dir, "unknown.der",
       ocsp_response(pki.ca, pki.ca.cert.get(), V_OCSP_CERTSTATUS_UNKNOWN, -60, 7 * kDay, false));
  save(dir, "other_serial.der",
       ocsp_response(pki.ca, pki.ca.cert.get(), V_OCSP_CERTSTATUS_GOOD, -60, 7 * kDay, false,
                     {0x77}));
  // With no nextUpdate the reply states no end of validity, so only the age of thisUpdate can show
  // that it is old.
  save(dir, "stale.der",
       ocsp_response(pki.ca, pki.ca.cert.get(), V_OCSP_CERTSTATUS_GOOD, -30 * kDay, std::nullopt,
                     false));
  // A status other than successful has no basic response, so this reply is an unsigned status
  // alone.
  pades_core::engine::OcspResponsePtr later(
      OCSP_response_create(OCSP_RESPONSE_STATUS_TRYLATER, nullptr));
  save(dir, "try_later.der", der<OCSP_RESPONSE, i2d_OCSP_RESPONSE>(later.get()));
}

// Takes both the issuer name and the signing key from `by`. lastUpdate is a day back, so
// `next_update` should be later than -kDay for a window that makes sense.
std::string crl(const Identity& by, long next_update, bool revoke_signer) {
  const FuzzPki& pki = fuzz_pki();
  X509CrlPtr list(X509_CRL_new());
  ASN1_TIME* last = at(-kDay);
  ASN1_TIME* next = at(next_update);
  // Version fields count from zero, so 1 means a v2 CRL.
  require(list && X509_CRL_set_version(list.get(), 1) == 1 &&
              X509_CRL_set_issuer_name(list.get(), X509_get_subject_name(by.cert.get())) == 1 &&
              X509_CRL_set1_lastUpdate(list.get(), last) == 1 &&
              X509_CRL_set1_nextUpdate(list.get(), next) == 1,
          "CRL");
  ASN1_TIME_free(next);
  // The entry copies the serial and the date, then add0 hands the entry to the list, which frees
  // it. `last` doubles as the revocation date and so is freed only after this block.
  if (revoke_signer) {
    X509_REVOKED* entry = X509_REVOKED_new();
    require(entry &&
                X509_REVOKED_set_serialNumber(entry,
                                              X509_get_serialNumber(pki.signer.cert.get())) == 1 &&
                X509_REVOKED_set_revocationDate(entry, last) == 1 &&
                X509_CRL_add0_revoked(list.get(), entry) == 1,
            "revoked entry");
  }
  ASN1_TIME_free(last);
  // Sorting comes before signing because it can reorder the entries, and the signature covers
  // their encoded order.
  require(
      X509_CRL_sort(list.get()) == 1 && X509_CRL_sign(list.get(), by.key.get(), EVP_sha256()) > 0,
      "X509_CRL_sign");
  return der<X509_CRL, i2d_X509_CRL>(list.get());
}

// CRLs of the CA: current, current in PEM, revoking the signer, past its nextUpdate, and one
// signed by another key.
void crl_replies(const std::string& dir) {
  const FuzzPki& pki = fuzz_pki();
  const std::string current = crl(pki.ca, 7 * kDay, false);
  save(dir, "current.der", current);
  {
    // The PEM seed is made from the DER one, so both hold the same signed CRL. Parsing moves `p`,
    // and `text` points into the BIO, so it is copied while the BIO lives.
    const unsigned char* p = reinterpret_cast<const unsigned char*>(current.data());
    X509CrlPtr parsed(d2i_X509_CRL(nullptr, &p, static_cast<long>(current.size())));
    BioPtr pem(BIO_new(BIO_s_mem()));
    require(parsed && PEM_write_bio_X509_CRL(pem.get(), parsed.get()) == 1, "PEM CRL");
    char* text = nullptr;
    const long length = BIO_get_mem_data(pem.get(), &text);
    save(dir, "current.pem", std::string(text, static_cast<size_t>(length)));
  }
  save(dir, "revoked.der", crl(pki.ca, 7 * kDay, true));
  // Gives -43200 seconds: the CRL was issued 24 hours ago and ran out 12 hours ago.
  save(dir, "expired.der", crl(pki.ca, -kDay / 2, false));
  // Issuer name and key change together here, since crl() takes both from the responder.
  save(dir, "other_key.der", crl(pki.responder, 7 * kDay, false));
}

// `cipher` protects both the key and the certificates; a null password is passed on as such.
std::string pkcs12(const Identity& id, const char* password, int cipher, bool with_key,
                   bool with_ca) {
  X509StackPtr ca(sk_X509_new_null());
  if (with_ca) {
    // The stack gets its own reference, so the shared PKI keeps the one it holds.
    require(X509_up_ref(fuzz_pki().ca.cert.get()) == 1 &&
                sk_X509_push(ca.get(), fuzz_pki().ca.cert.get()) > 0,
            "CA stack");
  }
  // One iteration: the target spends its time on the parsing, not on the key derivation.
  std::unique_ptr<PKCS12, void (*)(PKCS12*)> p12(
      PKCS12_create(password, "Fuzz", with_key ? id.key.get() : nullptr, id.cert.get(), ca.get(),
                    cipher, cipher, 1, 1, 0),
      PKCS12_free);
  require(p12 != nullptr, "PKCS12_create");
  return der<PKCS12, i2d_PKCS12>(p12.get());
}

// PKCS#12 inputs: an EC key with its chain (AES), with 3DES and RC2, without a password, a file
// with a certificate only, one with the wrong password, and an RSA key.
void pkcs12_files(const std::string& dir) {
  const FuzzPki& pki = fuzz_pki();
  const int aes = NID_aes_256_cbc;
  // The password is given twice, to encrypt the file and to head the input: byte 0x04, then
  // "fuzz", then the file.
  save(dir, "ec_chain.bin", pkcs12_input("fuzz", pkcs12(pki.signer, "fuzz", aes, true, true)));
  save(dir, "ec_3des.bin",
       pkcs12_input("lozinka", pkcs12(pki.signer, "lozinka", NID_pbe_WithSHA1And3_Key_TripleDES_CBC,
                                      true, false)));
  // RC2 needs the legacy provider, and loading one needs the default one loaded too.
  OSSL_PROVIDER* legacy = OSSL_PROVIDER_load(nullptr, "legacy");
  OSSL_PROVIDER* standard = OSSL_PROVIDER_load(nullptr, "default");
  // Where the legacy provider cannot be loaded, this seed is left out and the run goes on.
  if (legacy && standard)
    save(dir, "ec_rc2.bin",
         pkcs12_input("fuzz",
                      pkcs12(pki.signer, "fuzz", NID_pbe_WithSHA1And40BitRC2_CBC, true, false)));
  if (legacy) OSSL_PROVIDER_unload(legacy);
  if (standard) OSSL_PROVIDER_unload(standard);
  ERR_clear_error();
  // No password is written as the single byte 0xff ahead of the file.
  save(dir, "no_password.bin",
       pkcs12_input(std::nullopt, pkcs12(pki.signer, nullptr, aes, true, false)));
  save(dir, "cert_only.bin", pkcs12_input("fuzz", pkcs12(pki.signer, "fuzz", aes, false, true)));
  save(dir, "wrong_password.bin",
       pkcs12_input("pogrešna", pkcs12(pki.signer, "fuzz", aes, true, false)));
  Identity rsa;
  // This key is new at every run, unlike the label-made EC keys. The certificate is self-signed
  // and travels with its key, so no other process has to know it.
  rsa.key.reset(EVP_RSA_gen(1024));
  require(rsa.key != nullptr, "EVP_RSA_gen");
  rsa.cert = make_cert(CertSpec().with_subject({{"CN", "Fuzz RSA"}}), rsa.key.get(), rsa.key.get());
  save(dir, "rsa.bin", pkcs12_input("fuzz", pkcs12(rsa, "fuzz", aes, true, false)));
}

}  // namespace

// The four makers share only fuzz_pki(), which is built on first use, so their order does not
// matter.
int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_fuzz_seeds DIR\n");
    return 2;
  }
  const std::string dir = argv[1];
  timestamp_replies(dir + "/timestamp_reply");
  ocsp_replies(dir + "/ocsp_response");
  crl_replies(dir + "/crl");
  pkcs12_files(dir + "/pkcs12");
  return 0;
}
