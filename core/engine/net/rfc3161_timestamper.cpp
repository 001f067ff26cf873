/*
 * Obtains RFC 3161 time-stamp tokens over HTTP and returns them only after checking them.
 * fetch_token() builds a request with a fresh nonce, sends it and gives the reply to
 * check_timestamp_reply() together with the same request, because nonce and digest are compared
 * with it. That function then checks the token's signature, its signer certificate and its time.
 * max_token_size() goes the same way once with a random digest, to learn how much room a token
 * needs. Failures become TimestampError; a moderate clock difference only adds a warning.
 */
#include "engine/net/rfc3161_timestamper.h"

#include <openssl/ess.h>
#include <openssl/pkcs7.h>
#include <openssl/rand.h>
#include <openssl/x509v3.h>

#include <algorithm>
#include <cstdlib>

#include "pades_core/errors.h"

namespace pades_core::engine {

namespace {

using TsVerifyCtxPtr = std::unique_ptr<TS_VERIFY_CTX, ossl::Free<TS_VERIFY_CTX_free>>;
using TsMsgImprintPtr = std::unique_ptr<TS_MSG_IMPRINT, ossl::Free<TS_MSG_IMPRINT_free>>;
using X509AlgorPtr = std::unique_ptr<X509_ALGOR, ossl::Free<X509_ALGOR_free>>;

// The message is a finished string by the time this runs, so callers can put ossl::drain_errors()
// into it; what remains in the queue is discarded here.
[[noreturn]] void fail(const std::string& message) {
  ossl::drain_errors();
  throw TimestampError(message);
}

// The digest must be a 32-byte SHA-256 value: the algorithm is fixed below and the length is not
// checked. The TS setters copy what they are given, so the smart pointers keep ownership of the
// parts.
TsReqPtr make_request(std::span<const unsigned char> digest) {
  TsReqPtr req(TS_REQ_new());
  TsMsgImprintPtr imprint(TS_MSG_IMPRINT_new());
  X509AlgorPtr algo(X509_ALGOR_new());
  Asn1IntegerPtr nonce(ASN1_INTEGER_new());
  if (!req || !imprint || !algo || !nonce) fail("TSA: out of memory while building the request");
  X509_ALGOR_set0(algo.get(), OBJ_nid2obj(NID_sha256), V_ASN1_NULL, nullptr);
  unsigned char random[8];
  if (RAND_bytes(random, sizeof random) != 1) fail("TSA: no random nonce available");
  // Clearing the top bit turns a first byte of 0xff into 0x7f. DER then needs no leading zero
  // byte, and 63 random bits remain.
  random[0] &= 0x7f;  // a positive INTEGER
  BignumPtr bn(BN_bin2bn(random, sizeof random, nullptr));
  // The final setter asks the TSA to include its certificate. The signature check and
  // check_signer() find the signer only inside the token, so they depend on it.
  if (!bn || !BN_to_ASN1_INTEGER(bn.get(), nonce.get()) || !TS_REQ_set_version(req.get(), 1) ||
      !TS_MSG_IMPRINT_set_algo(imprint.get(), algo.get()) ||
      !TS_MSG_IMPRINT_set_msg(imprint.get(), const_cast<unsigned char*>(digest.data()),
                              static_cast<int>(digest.size())) ||
      !TS_REQ_set_msg_imprint(req.get(), imprint.get()) ||
      !TS_REQ_set_nonce(req.get(), nonce.get()) || !TS_REQ_set_cert_req(req.get(), 1))
    fail("TSA: cannot build the time-stamp request");
  return req;
}

Bytes to_der(TS_REQ* req) {
  unsigned char* out = nullptr;
  const int len = i2d_TS_REQ(req, &out);
  if (len <= 0) fail("TSA: cannot encode the time-stamp request");
  Bytes der(out, out + len);
  OPENSSL_free(out);
  return der;
}

// Used for error messages only. A refusal with two texts reads like "status 2: first; second", and
// one without texts is just "status 2". The strings are appended by length, as ASN.1 strings need
// not end in a zero byte.
std::string status_text(TS_RESP* resp) {
  const TS_STATUS_INFO* info = TS_RESP_get_status_info(resp);
  const long status = ASN1_INTEGER_get(TS_STATUS_INFO_get0_status(info));
  std::string text = "status " + std::to_string(status);
  const auto* texts = TS_STATUS_INFO_get0_text(info);
  for (int i = 0; texts && i < sk_ASN1_UTF8STRING_num(texts); ++i) {
    const ASN1_UTF8STRING* s = sk_ASN1_UTF8STRING_value(texts, i);
    text += i == 0 ? ": " : "; ";
    text.append(reinterpret_cast<const char*>(ASN1_STRING_get0_data(s)),
                static_cast<size_t>(ASN1_STRING_length(s)));
  }
  return text;
}

// The ESS signing-certificate(-v2) attribute of the token's SignerInfo, when present.
template <typename T>
std::unique_ptr<T, void (*)(T*)> signed_attribute(PKCS7_SIGNER_INFO* si, int nid,
                                                  T* (*d2i)(T**, const unsigned char**, long),
                                                  void (*free_fn)(T*)) {
  // An absent or unreadable attribute gives a null pointer that still has its deleter;
  // check_signer() passes it on, since a token may carry just one of the two versions.
  std::unique_ptr<T, void (*)(T*)> out(nullptr, free_fn);
  ASN1_TYPE* attr = PKCS7_get_signed_attribute(si, nid);
  if (!attr || attr->type != V_ASN1_SEQUENCE) return out;
  const unsigned char* p = attr->value.sequence->data;
  out.reset(d2i(nullptr, &p, attr->value.sequence->length));
  return out;
}

// The certificate that signed the token is a time-stamping certificate (a critical extended
// key usage of timeStamping alone) and the one the token's ESS signing-certificate names.
void check_signer(PKCS7* token, const std::string& url) {
  // The stack of PKCS7_get0_signers borrows its certificates.
  std::unique_ptr<STACK_OF(X509), void (*)(STACK_OF(X509)*)> signers(
      PKCS7_get0_signers(token, nullptr, 0), [](STACK_OF(X509) * s) { sk_X509_free(s); });
  // With no extra certificates passed, signers are searched among those in the token. Requiring
  // exactly one makes index 0 below the signer beyond doubt.
  if (!signers || sk_X509_num(signers.get()) != 1)
    fail("TSA " + url + " sent a timestamp token without exactly one signer certificate");
  X509* tsa = sk_X509_value(signers.get(), 0);
  if (X509_check_purpose(tsa, X509_PURPOSE_TIMESTAMP_SIGN, 0) != 1)
    fail("TSA " + url +
         " signed the timestamp with a certificate that is not for time-stamping (no critical "
         "extended key usage timeStamping)");
  STACK_OF(PKCS7_SIGNER_INFO)* infos = PKCS7_get_signer_info(token);
  PKCS7_SIGNER_INFO* si = infos ? sk_PKCS7_SIGNER_INFO_value(infos, 0) : nullptr;
  if (!si) fail("TSA " + url + " sent a timestamp token without a signer");
  auto v1 = signed_attribute(si, NID_id_smime_aa_signingCertificate, d2i_ESS_SIGNING_CERT,
                             ESS_SIGNING_CERT_free);
  auto v2 = signed_attribute(si, NID_id_smime_aa_signingCertificateV2, d2i_ESS_SIGNING_CERT_V2,
                             ESS_SIGNING_CERT_V2_free);
  X509StackPtr chain(sk_X509_new_null());
  // The chain releases its elements but `tsa` is only borrowed from the token, so the extra
  // reference keeps the count right.
  if (!chain || !sk_X509_push(chain.get(), tsa) || !X509_up_ref(tsa))
    fail("TSA: out of memory while checking the timestamp");
  // The last argument makes the attribute mandatory: a token with neither version fails, as does
  // one whose attribute names another certificate.
  if (OSSL_ESS_check_signing_certs(v1.get(), v2.get(), chain.get(), 1) != 1)
    fail("TSA " + url +
         " sent a timestamp whose signing-certificate attribute does not name its signer: " +
         ossl::drain_errors());
}

// A token's genTime far from this machine's clock is either a wrong TSA clock or an old
// token replayed; neither may go into a signature. Minutes away is worth a warning.
void check_gen_time(PKCS7* token, const std::string& url, std::vector<std::string>& warnings) {
  TsTstInfoPtr info(PKCS7_to_TS_TST_INFO(token));
  const ASN1_GENERALIZEDTIME* gen = info ? TS_TST_INFO_get_time(info.get()) : nullptr;
  int days = 0, seconds = 0;
  // A null end is the current time.
  if (!gen || ASN1_TIME_diff(&days, &seconds, gen, nullptr) != 1)
    fail("TSA " + url + " sent a timestamp without a readable time (genTime)");
  constexpr long long kDay = 24 * 60 * 60;
  // Both parts of the difference have the same sign, so they can be summed. A token 1 day and 2
  // hours ahead gives -1 day and -7200 seconds, 93600 seconds in size, and is refused; one 23
  // hours off passes with a warning.
  if (std::llabs(days * kDay + seconds) > kDay)
    fail("TSA " + url +
         " sent a timestamp whose time (genTime) differs from this computer's clock by more "
         "than a day; check the computer's date and time or the TSA");
  constexpr long long kFiveMinutes = 5 * 60;
  const long long off = std::llabs(days * kDay + seconds);
  // Exactly 300 seconds gives no warning, and 400 seconds is reported as 6 min. An existing
  // warning suppresses this one, so the size probe and the real token do not both report the same
  // clock.
  if (off > kFiveMinutes && warnings.empty())
    warnings.push_back("Vrijeme vremenskog žiga (genTime) koje je dao TSA " + url +
                       " razlikuje se od sata ovog računara za " + std::to_string(off / 60) +
                       " min; provjeri datum i vrijeme računara.");
}

}  // namespace

Rfc3161Timestamper::Rfc3161Timestamper(std::string url, HttpLimits limits)
    : url_(std::move(url)), limits_(limits) {}

// The first call performs a whole network exchange and can throw as timestamp_token() does. The
// size is remembered only on success, so a call after a failure probes again.
size_t Rfc3161Timestamper::max_token_size() const {
  // The room is sized from a real token of this authority, over a throw-away digest, before the
  // key signs: a token carries the TSA's certificates, so its size is the TSA's own. Tokens of
  // one TSA differ only by a few bytes (serial number, nonce, time); never less than 16 KB.
  constexpr size_t kMinimum = 16384;
  constexpr size_t kSlack = 1024;
  if (!probed_size_) {
    unsigned char probe[32];
    if (RAND_bytes(probe, sizeof probe) != 1) fail("TSA: no random data for the size probe");
    // A probe token of 15000 bytes gives 16024 with the slack and is raised to 16384; one of 20000
    // bytes gives 21024.
    probed_size_ = std::max(kMinimum, fetch_token(probe).size() + kSlack);
  }
  return *probed_size_;
}

Bytes Rfc3161Timestamper::timestamp_token(std::span<const unsigned char> digest) {
  return fetch_token(digest);
}

// `req` must stay alive until the reply is checked, because its nonce and imprint are what the
// token has to repeat.
Bytes Rfc3161Timestamper::fetch_token(std::span<const unsigned char> digest) const {
  TsReqPtr req = make_request(digest);
  const Bytes query = to_der(req.get());
  Bytes reply;
  try {
    reply = http_exchange(url_, "application/timestamp-query", query, limits_);
  } catch (const HttpFailure& f) {
    // Callers thus see one exception type, whether the transport or the reply failed.
    throw TimestampError("TSA " + url_ + ": " + f.message);
  }
  return check_timestamp_reply(req.get(), reply, url_, &warnings_);
}

// Returns the DER of the bare token, not of the whole reply. `warnings` may be null.
Bytes check_timestamp_reply(TS_REQ* request, std::span<const unsigned char> reply,
                            const std::string& url, std::vector<std::string>* warnings) {
  const unsigned char* p = reply.data();
  TsRespPtr resp(d2i_TS_RESP(nullptr, &p, static_cast<long>(reply.size())));
  if (!resp) fail("TSA " + url + " did not answer with a time-stamp reply (timestamp)");
  const long status =
      ASN1_INTEGER_get(TS_STATUS_INFO_get0_status(TS_RESP_get_status_info(resp.get())));
  // 0 is granted and 1 is granted with modifications; both come with a token. The modifications
  // cannot touch nonce or digest, as these are compared below.
  if (status != 0 && status != 1)
    fail("TSA " + url + " refused the time-stamp request (" + status_text(resp.get()) + ")");
  PKCS7* token = TS_RESP_get_token(resp.get());
  if (!token) fail("TSA " + url + " granted the request but sent no timestamp token");

  // Version, imprint and nonce as requested.
  TsVerifyCtxPtr ctx(TS_REQ_to_TS_VERIFY_CTX(request, nullptr));
  if (!ctx) fail("TSA: cannot check the time-stamp reply");
  // The signature is left out of these flags because checking it here would need a store of
  // trusted roots; it is verified separately below.
  TS_VERIFY_CTX_set_flags(ctx.get(), TS_VFY_VERSION | TS_VFY_IMPRINT | TS_VFY_NONCE);
  if (TS_RESP_verify_response(ctx.get(), resp.get()) != 1)
    fail("TSA " + url + " sent a timestamp that does not match the request (nonce or imprint): " +
         ossl::drain_errors());

  // The token's own signature, against the certificate it carries (no trust decision here).
  BioPtr content(BIO_new(BIO_s_mem()));
  // PKCS7_NOVERIFY skips only the certificate chain. The signature over the content is still
  // checked, with the certificate taken from the token.
  if (PKCS7_verify(token, nullptr, nullptr, nullptr, content.get(), PKCS7_NOVERIFY) != 1)
    fail("TSA " + url +
         " sent a timestamp token whose signature does not verify: " + ossl::drain_errors());

  check_signer(token, url);
  std::vector<std::string> ignored;
  // Without a caller's list the warning goes into a local one and is dropped, but a difference of
  // more than a day still throws.
  check_gen_time(token, url, warnings ? *warnings : ignored);

  unsigned char* out = nullptr;
  // The token belongs to `resp`, which is freed on return, so the caller gets an encoded copy.
  const int len = i2d_PKCS7(token, &out);
  if (len <= 0) fail("TSA: cannot encode the timestamp token");
  Bytes der(out, out + len);
  OPENSSL_free(out);
  return der;
}

}  // namespace pades_core::engine
