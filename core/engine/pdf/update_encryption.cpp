/*
 * Rewrites PDF syntax so that its strings and stream data are encrypted for one object number and
 * generation. UpdateEncryption::of copies the key, the handler's version and revision and the two
 * methods out of qpdf, and the const methods then work from that copy alone. Both public
 * encrypting methods run the body through scan, which hands each string to encrypt and copies the
 * rest. For a whole object, scan also reports where the stream data starts and where /Length
 * stands, so that the data can be encrypted and the length corrected afterwards.
 */
#include "engine/pdf/update_encryption.h"

#include <qpdf/BufferInputSource.hh>
#include <qpdf/QPDFCryptoProvider.hh>
#include <qpdf/QPDFTokenizer.hh>

#include <openssl/crypto.h>

#include <array>
#include <optional>

#include "pades_core/errors.h"

namespace pades_core::engine {

namespace {

unsigned char* bytes_of(std::string& s) { return reinterpret_cast<unsigned char*>(s.data()); }

// Ciphertext can hold any byte value, and hex digits need no escaping.
std::string hex_string(std::string_view bytes) {
  static const char* digits = "0123456789ABCDEF";
  std::string out = "<";
  for (unsigned char c : bytes) {
    out += digits[c >> 4];
    out += digits[c & 0xf];
  }
  return out + ">";
}

// What the scan of a body found: the text with its strings replaced up to the stream keyword,
// and where the stream data begins and the integer of /Length stands in that text.
struct Scan {
  std::string text;
  std::optional<size_t> data_at;                          // in the body
  std::optional<std::pair<size_t, size_t>> length_token;  // in `text`: start and size
  // Stays -1 until a direct integer is found after /Length.
  long long length = -1;
};

// Walks the PDF syntax of `body` with qpdf's tokenizer, writing every string token through
// `encrypt_string` and everything else as it stands, until the end or a top-level `stream`.
template <typename F>
Scan scan(std::string_view body, F encrypt_string) {
  Scan out;
  auto input = std::make_shared<BufferInputSource>("update", std::string(body));
  QPDFTokenizer tokenizer;
  // Makes the end of the input a token of its own, which is how the loop ends, instead of an
  // error.
  tokenizer.allowEOF();
  int depth = 0;
  bool after_length_key = false;
  size_t copied = 0;
  for (;;) {
    // The last argument lets a bad token be returned rather than thrown by qpdf, so that the error
    // below is raised as PdfSigningError.
    QPDFTokenizer::Token token = tokenizer.readToken(input, "update", true);
    const auto type = token.getType();
    if (type == QPDFTokenizer::tt_eof) break;
    if (type == QPDFTokenizer::tt_bad)
      throw PdfSigningError("Interna greška: neispravan PDF zapis pri šifrovanju izmjene");
    const auto start = static_cast<size_t>(input->getLastOffset());
    const auto end = static_cast<size_t>(input->tell());
    // Copies what the tokenizer skipped since the last token, such as white space, so the layout
    // is kept.
    out.text.append(body.substr(copied, start - copied));
    copied = start;
    // Depth 0 means that the object's dictionary has closed. Scanning must stop here, because the
    // bytes that follow are data and not PDF syntax.
    if (type == QPDFTokenizer::tt_word && token.getValue() == "stream" && depth == 0) {
      size_t at = start + 6;
      // Steps over CR LF or a lone LF, so that data_at is the first data byte. The output gets a
      // single LF whichever was there.
      if (at < body.size() && body[at] == '\r') ++at;
      if (at < body.size() && body[at] == '\n') ++at;
      out.data_at = at;
      out.text.append("stream\n");
      return out;
    }
    if (type == QPDFTokenizer::tt_string) {
      // getValue() is the string with its escapes or hex digits already decoded, so the real bytes
      // are encrypted and not their spelling.
      out.text.append(hex_string(encrypt_string(token.getValue())));
    } else {
      // Depth 1 is the object's own dictionary, so a /Length in a nested dictionary is left alone.
      if (type == QPDFTokenizer::tt_integer && after_length_key && depth == 1) {
        // The position is taken in the output before the token is appended. Encrypted strings
        // change in size, so an offset in the body would not fit there.
        out.length_token = std::make_pair(out.text.size(), end - start);
        out.length = std::stoll(token.getValue());
      }
      out.text.append(body.substr(start, end - start));
    }
    copied = end;
    // Worked out again after each token, so it holds only for the token right after the key.
    after_length_key =
        type == QPDFTokenizer::tt_name && token.getValue() == "/Length" && depth == 1;
    if (type == QPDFTokenizer::tt_dict_open || type == QPDFTokenizer::tt_array_open) ++depth;
    if (type == QPDFTokenizer::tt_dict_close || type == QPDFTokenizer::tt_array_close) --depth;
  }
  out.text.append(body.substr(copied));
  return out;
}

}  // namespace

UpdateEncryption::~UpdateEncryption() { OPENSSL_cleanse(key_.data(), key_.size()); }

std::shared_ptr<const UpdateEncryption> UpdateEncryption::of(QPDF& q) {
  int r = 0, p = 0, v = 0;
  QPDF::encryption_method_e streams = QPDF::e_none, strings = QPDF::e_none, files = QPDF::e_none;
  if (!q.isEncrypted(r, p, v, streams, strings, files)) return nullptr;
  // Before crypt filters (V 1 and 2) everything is RC4; qpdf names no method for them.
  if (v < 4) streams = strings = QPDF::e_rc4;
  auto known = [](QPDF::encryption_method_e m) {
    return m == QPDF::e_none || m == QPDF::e_rc4 || m == QPDF::e_aes || m == QPDF::e_aesv3;
  };
  if (!known(streams) || !known(strings))
    throw PdfSigningError(
        "Dokument je šifrovan metodom koju program ne podržava za potpis (nepoznat crypt filter).");
  // The constructor is private, so std::make_shared could not call it.
  std::shared_ptr<UpdateEncryption> e(new UpdateEncryption);
  e->key_ = q.getEncryptionKey();
  e->v_ = v;
  e->r_ = r;
  e->streams_ = streams;
  e->strings_ = strings;
  return e;
}

std::string UpdateEncryption::encrypt(QPDF::encryption_method_e method, int number, int generation,
                                      std::string_view clear) const {
  if (method == QPDF::e_none) return std::string(clear);
  auto crypto = QPDFCryptoProvider::getImpl();
  if (method == QPDF::e_rc4) {
    // The key is derived from the object's number and generation, so the result can be read back
    // only under that same pair.
    std::string key = QPDF::compute_data_key(key_, number, generation, false, v_, r_);
    std::string out(clear);
    crypto->RC4_init(bytes_of(key), static_cast<int>(key.size()));
    // RC4 keeps the length, so the buffer is encrypted in place.
    crypto->RC4_process(bytes_of(out), out.size(), bytes_of(out));
    crypto->RC4_finalize();
    OPENSSL_cleanse(key.data(), key.size());
    return out;
  }
  // AES-CBC as ISO 32000 writes it: a random 16-byte IV, then the data padded as PKCS#5 asks.
  std::string key = method == QPDF::e_aesv3
                        ? key_
                        : QPDF::compute_data_key(key_, number, generation, true, v_, r_);
  constexpr size_t kBlock = 16;
  std::array<unsigned char, kBlock> iv{};
  crypto->provideRandomData(iv.data(), iv.size());
  std::string padded(clear);
  // The padding is 1 to 16 bytes, each holding the count: 20 bytes get 12 bytes of value 12, and
  // 16 bytes get a whole extra block, so a reader can tell how much to remove.
  const size_t pad = kBlock - padded.size() % kBlock;
  padded.append(pad, static_cast<char>(pad));
  // The IV goes in clear text ahead of the ciphertext, where a reader needs it to decrypt the
  // first block.
  std::string out(reinterpret_cast<const char*>(iv.data()), iv.size());
  out.resize(kBlock + padded.size());
  std::array<unsigned char, kBlock> chain = iv;
  crypto->rijndael_init(true, bytes_of(key), key.size(), true, chain.data());
  for (size_t at = 0; at < padded.size(); at += kBlock)
    crypto->rijndael_process(bytes_of(padded) + at, bytes_of(out) + kBlock + at);
  crypto->rijndael_finalize();
  // Wipes the local copy only; with AESV3 that is a copy of key_, which stays usable for the next
  // call.
  OPENSSL_cleanse(key.data(), key.size());
  return out;
}

std::string UpdateEncryption::encrypt_strings(int number, int generation,
                                              std::string_view fragment) const {
  Scan s = scan(fragment, [&](std::string_view clear) {
    return encrypt(strings_, number, generation, clear);
  });
  // scan stops at a stream keyword, so the text would lack the rest of the fragment.
  if (s.data_at) throw PdfSigningError("Interna greška: tok podataka u dijelu rječnika");
  return std::move(s.text);
}

std::string UpdateEncryption::encrypt_object(int number, int generation,
                                             std::string_view body) const {
  Scan s = scan(
      body, [&](std::string_view clear) { return encrypt(strings_, number, generation, clear); });
  if (!s.data_at) return std::move(s.text);
  // The data is cut out by /Length and not by searching for endstream, whose letters could occur
  // in the data. A length past the end of the body is refused, as substr would quietly shorten it.
  if (!s.length_token || s.length < 0 || *s.data_at + static_cast<size_t>(s.length) > body.size())
    throw PdfSigningError("Interna greška: tok bez ispravne /Length pri šifrovanju izmjene");
  const std::string data =
      encrypt(streams_, number, generation, body.substr(*s.data_at, static_cast<size_t>(s.length)));
  // With AES, 20 clear bytes become 48: the IV plus 32 padded bytes. The token lies before the
  // stream keyword, so it is replaced while the text still ends at "stream" and its line break.
  s.text.replace(s.length_token->first, s.length_token->second, std::to_string(data.size()));
  s.text += data;
  // What follows the data, endstream included, is copied as it stands.
  s.text.append(body.substr(*s.data_at + static_cast<size_t>(s.length)));
  return std::move(s.text);
}

void ensure_signing_permitted(QPDF& q) {
  // A document in clear text carries no permissions and passes at once.
  if (!q.isEncrypted() || q.ownerPasswordMatched() || q.allowModifyForm()) return;
  throw PdfSigningError(
      "Vlasnik dokumenta je dozvolama zaštite zabranio popunjavanje polja obrasca, pa ni "
      "potpisivanje nije dozvoljeno (PDF permissions forbid signing). Zatraži od izdavača "
      "dokument koji dozvoljava potpis.");
}

}  // namespace pades_core::engine
