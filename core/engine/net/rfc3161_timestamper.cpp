#include "engine/net/rfc3161_timestamper.h"

#include <openssl/pkcs7.h>
#include <openssl/rand.h>

#include "pades_core/errors.h"

namespace pades_core::engine {

namespace {

using TsVerifyCtxPtr = std::unique_ptr<TS_VERIFY_CTX, ossl::Free<TS_VERIFY_CTX_free>>;
using TsMsgImprintPtr = std::unique_ptr<TS_MSG_IMPRINT, ossl::Free<TS_MSG_IMPRINT_free>>;
using X509AlgorPtr = std::unique_ptr<X509_ALGOR, ossl::Free<X509_ALGOR_free>>;

[[noreturn]] void fail(const std::string& message) {
  ossl::drain_errors();
  throw TimestampError(message);
}

TsReqPtr make_request(std::span<const unsigned char> digest) {
  TsReqPtr req(TS_REQ_new());
  TsMsgImprintPtr imprint(TS_MSG_IMPRINT_new());
  X509AlgorPtr algo(X509_ALGOR_new());
  Asn1IntegerPtr nonce(ASN1_INTEGER_new());
  if (!req || !imprint || !algo || !nonce) fail("TSA: out of memory while building the request");
  X509_ALGOR_set0(algo.get(), OBJ_nid2obj(NID_sha256), V_ASN1_NULL, nullptr);
  unsigned char random[8];
  if (RAND_bytes(random, sizeof random) != 1) fail("TSA: no random nonce available");
  random[0] &= 0x7f;  // a positive INTEGER
  BignumPtr bn(BN_bin2bn(random, sizeof random, nullptr));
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

}  // namespace

Rfc3161Timestamper::Rfc3161Timestamper(std::string url, HttpLimits limits)
    : url_(std::move(url)), limits_(limits) {}

size_t Rfc3161Timestamper::max_token_size() const {
  // A token carries the TSA's certificate chain; national TSAs stay well below this.
  return 16384;
}

Bytes Rfc3161Timestamper::timestamp_token(std::span<const unsigned char> digest) {
  TsReqPtr req = make_request(digest);
  const Bytes query = to_der(req.get());
  Bytes reply;
  try {
    reply = http_exchange(url_, "application/timestamp-query", query, limits_);
  } catch (const HttpFailure& f) {
    throw TimestampError("TSA " + url_ + ": " + f.message);
  }

  const unsigned char* p = reply.data();
  TsRespPtr resp(d2i_TS_RESP(nullptr, &p, static_cast<long>(reply.size())));
  if (!resp) fail("TSA " + url_ + " did not answer with a time-stamp reply (timestamp)");
  const long status =
      ASN1_INTEGER_get(TS_STATUS_INFO_get0_status(TS_RESP_get_status_info(resp.get())));
  if (status != 0 && status != 1)
    fail("TSA " + url_ + " refused the time-stamp request (" + status_text(resp.get()) + ")");
  PKCS7* token = TS_RESP_get_token(resp.get());
  if (!token) fail("TSA " + url_ + " granted the request but sent no timestamp token");

  // Version, imprint and nonce as requested.
  TsVerifyCtxPtr ctx(TS_REQ_to_TS_VERIFY_CTX(req.get(), nullptr));
  if (!ctx) fail("TSA: cannot check the time-stamp reply");
  TS_VERIFY_CTX_set_flags(ctx.get(), TS_VFY_VERSION | TS_VFY_IMPRINT | TS_VFY_NONCE);
  if (TS_RESP_verify_response(ctx.get(), resp.get()) != 1)
    fail("TSA " + url_ + " sent a timestamp that does not match the request (nonce or imprint): " +
         ossl::drain_errors());

  // The token's own signature, against the certificate it carries (no trust decision here).
  BioPtr content(BIO_new(BIO_s_mem()));
  if (PKCS7_verify(token, nullptr, nullptr, nullptr, content.get(), PKCS7_NOVERIFY) != 1)
    fail("TSA " + url_ +
         " sent a timestamp token whose signature does not verify: " + ossl::drain_errors());

  unsigned char* out = nullptr;
  const int len = i2d_PKCS7(token, &out);
  if (len <= 0) fail("TSA: cannot encode the timestamp token");
  Bytes der(out, out + len);
  OPENSSL_free(out);
  return der;
}

}  // namespace pades_core::engine
