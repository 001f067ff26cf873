// Writes the signed seed files of tests/data/signed into the folder given as the argument:
// small signed PDFs with every kind of signature the reader knows, and some broken ones.
#include <cstdio>
#include <fstream>
#include <string>

#include "core/inspection_pdf_builder.h"

using namespace inspection_test;

namespace {

// The folder must already exist, since opening a stream does not create it.
void save(const std::string& dir, const char* name, PdfBuilder& pdf) {
  std::ofstream(dir + "/" + name, std::ios::binary) << pdf.bytes();
}

// Works on a copy and changes only the reserve, which runs from 1000 for the CMS without signed
// attributes to 3600 for the time-stamped one.
SignatureSpec small(SignatureSpec spec, size_t reserve) {
  spec.reserve = reserve;
  return spec;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_signed_seeds DIR\n");
    return 2;
  }
  const std::string dir = argv[1];
  // A fixed time, not the clock, for the time-stamps below. It is the same instant as the /M entry
  // of the first seed: 11:33:28 at +01'00' is 10:33:28 UTC.
  const std::time_t when = utc(2026, 12, 15, 10, 33, 28);

  PdfBuilder one;
  one.add(small(signature().with_entries("/M (D:20261215113328+01'00') /Reason " +
                                         pdf_utf16_hex(u"Ugovor č. 5") +
                                         " /Location (Podgorica) /ContactInfo (a@b.me)"),
                1800));
  save(dir, "one_signature.pdf", one);

  PdfBuilder three;
  three.add(small(signature().with_cms(signer_cms().with_timestamp(&pki().tsa, when)), 3600));
  three.add(
      small(SignatureSpec()
                .with_field("Direktor")
                .under("Odobrenja")
                .with_cms(CmsSpec(&pki().signer).with_certs({pki().signer.cert.get()}).by_key_id()),
            1400));
  three.add(
      small(SignatureSpec().with_field("Arhiva").as_document_timestamp(&pki().tsa, when), 2400));
  save(dir, "timestamps.pdf", three);

  PdfBuilder broken;
  // A byte range holds offset and length pairs, but the last number here is the file's end, not
  // the length of the second part. With contents ending at 3000 in a file of 5000 bytes, the range
  // would reach to 8000.
  broken.add(small(signature().with_byte_range([](const Ranges& r) {
    return "[0 " + std::to_string(r.contents_begin) + " " + std::to_string(r.contents_end) + " " +
           std::to_string(r.file_end) + "]";
  }),
                   1800));
  broken.add(signature("Potpis2").with_contents_token("(nije CMS)"));
  // Half of the DER is cut off while its outer header still announces the full length, so a parser
  // runs out of bytes.
  broken.add(small(signature("Potpis3").changing_cms(
                       [](std::string der) { return der.substr(0, der.size() / 2); }),
                   1800));
  save(dir, "broken_signatures.pdf", broken);

  // The shapes other signing programs write, one signature each.
  const Attributes ca_name = {{"CN", "Test CA"}, {"O", "Test d.o.o."}, {"C", "ME"}};
  // HandSignature keeps a pointer to this identity, so it must live until the PDF that uses it is
  // built.
  const Identity ed25519 = make_identity(CertSpec()
                                             .with_subject({{"CN", "Ed25519 Potpisnik"}})
                                             .with_issuer(ca_name)
                                             .with_serial({0x71}),
                                         pki().ca.key.get(), "ED25519");
  auto by_hand = [&](const std::string& field, HandSignature how) {
    SignatureSpec spec = signature(field);
    // `how` is captured by value because the callback stays in the spec after by_hand returns; the
    // signer inside it is still only a pointer.
    spec.sign_with = [how](const std::string& data) {
      return make_cms_by_hand(data, how, {how.signer->cert.get()});
    };
    return small(spec, 1400);
  };
  PdfBuilder others;
  // Without signed attributes the signature covers the document data directly, with no message
  // digest attribute between them.
  others.add(small(signature("BezAtributa")
                       .with_sub_filter("adbe.pkcs7.detached")
                       .with_cms(CmsSpec(&pki().signer)
                                     .with_certs({pki().signer.cert.get()})
                                     .without_signed_attributes()),
                   1000));
  // With this sub-filter the CMS carries the SHA-1 of the byte range as its content, and the
  // signature covers that digest.
  others.add(small(signature("Sha1")
                       .with_sub_filter("adbe.pkcs7.sha1")
                       .with_cms(CmsSpec(&pki().signer)
                                     .with_certs({pki().signer.cert.get()})
                                     .carrying_sha1_of_the_data()
                                     .with_digest(EVP_sha1())),
                   1400));
  // The ESS attribute lists two certificates, but only the signer's is embedded; the CA's has to
  // be found elsewhere.
  others.add(
      small(signature("EssLista")
                .with_cms(CmsSpec(&pki().signer)
                              .with_certs({pki().signer.cert.get()})
                              .listing_in_ess({pki().signer.cert.get(), pki().ca.cert.get()})),
            1600));
  // Ed25519 signing takes no separate digest, hence the null where the ECDSA entry below passes
  // SHA-256.
  others.add(
      by_hand("Ed25519", {&ed25519, EVP_sha512(), EVP_sha512(), "1.3.101.112", nullptr, false}));
  others.add(by_hand("PlainEcdsa", {&pki().signer, EVP_sha256(), EVP_sha256(),
                                    "0.4.0.127.0.7.1.1.4.1.3", EVP_sha256(), true}));
  save(dir, "other_programs.pdf", others);
  return 0;
}
