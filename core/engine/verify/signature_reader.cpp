#include "engine/verify/signature_reader.h"

#include <openssl/asn1.h>
#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/objects.h>
#include <qpdf/FileInputSource.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjGen.hh>
#include <qpdf/QPDFObjectHandle.hh>

#include <algorithm>
#include <array>
#include <cctype>
#include <climits>
#include <cstdio>
#include <cstring>
#include <limits>
#include <map>
#include <set>
#include <tuple>

#include "engine/cms/digest_algorithm.h"
#include "engine/cms/signature_value.h"
#include "engine/pdf/file_io.h"
#include "engine/pdf/xref_repair.h"
#include "engine/verify/prefix_input_source.h"
#include "pades_core/errors.h"

namespace pades_core::engine {

namespace {
constexpr std::uint64_t kMaxGapSpace = 64 * 1024;  // white space allowed in a /Contents gap
// Digest states kept for signatures whose signed bytes begin alike (one per revision).
constexpr size_t kMaxCheckpoints = 256;
}  // namespace

struct ReaderDocument {
  struct FileClose {
    void operator()(FILE* f) const noexcept { std::fclose(f); }
  };
  // Declared in this order so that qpdf goes first, then the inputs, then the file.
  std::unique_ptr<FILE, FileClose> file;
  std::shared_ptr<FileInputSource> input;  // the signed bytes, exactly as in the file
  LenientReading reading;
  std::uint64_t size = 0;
  // Digests already computed, by byte ranges, digest algorithm and output length: distinct
  // signature dictionaries over the same bytes are hashed once.
  std::map<std::tuple<std::vector<std::uint64_t>, int, size_t>, Bytes> digests;
  // Where the signatures' first byte ranges end (each from the file's start). A digest over the
  // file's first bytes keeps its state at each of them, so that the signatures of several
  // revisions, whose signed bytes begin alike, read those bytes once between them.
  std::set<std::uint64_t> checkpoints;
  // Those states: by digest algorithm, output length and the bytes they have read.
  std::map<std::tuple<int, size_t, std::uint64_t>, Digester> prefixes;
  std::uint64_t spent = 0;  // bytes read against the budget

  bool spend(std::uint64_t bytes) {
    const std::uint64_t budget =
        std::max(kReadBudgetFloor,
                 size > UINT64_MAX / kReadBudgetFactor ? UINT64_MAX : size * kReadBudgetFactor);
    if (bytes > budget - spent) return false;
    spent += bytes;
    return true;
  }
  std::string password;  // wiped when the document is closed
  ~ReaderDocument() { OPENSSL_cleanse(password.data(), password.size()); }

  // Reads exactly `length` bytes at `offset` in chunks; the caller has checked the bounds.
  template <typename Fn>
  void for_each_chunk(std::uint64_t offset, std::uint64_t length, Fn&& fn) {
    std::array<char, 64 * 1024> buf;
    input->seek(static_cast<qpdf_offset_t>(offset), SEEK_SET);
    while (length > 0) {
      const size_t want = static_cast<size_t>(std::min<std::uint64_t>(length, buf.size()));
      const size_t got = input->read(buf.data(), want);
      if (got != want) throw PdfSigningError("cannot read the signed bytes of the file");
      fn(std::string_view(buf.data(), got));
      length -= got;
    }
  }

  // A digester over the file's bytes [0, end), continued from the longest kept state that
  // reads no further than `end`; `from` is set to the bytes that state had read already.
  Digester prefix_digester(const DigestAlgorithm& algorithm, std::uint64_t end,
                           std::uint64_t& from) {
    const int md = EVP_MD_get_type(algorithm.md);
    auto kept = prefixes.upper_bound({md, algorithm.length, end});
    if (kept != prefixes.begin() && std::get<0>(std::prev(kept)->first) == md &&
        std::get<1>(std::prev(kept)->first) == algorithm.length) {
      from = std::get<2>(std::prev(kept)->first);
      return std::prev(kept)->second.fork();
    }
    from = 0;
    return Digester(algorithm);
  }

  // Hashes [from, end) into `digester`, keeping its state at every checkpoint on the way and
  // at `end`.
  void hash_prefix(Digester& digester, const DigestAlgorithm& algorithm, std::uint64_t from,
                   std::uint64_t end) {
    const int md = EVP_MD_get_type(algorithm.md);
    auto keep = [&](std::uint64_t at) {
      if (prefixes.size() < kMaxCheckpoints && !prefixes.count({md, algorithm.length, at}))
        prefixes.emplace(std::tuple{md, algorithm.length, at}, digester.fork());
    };
    for (auto at = checkpoints.upper_bound(from); at != checkpoints.end() && *at < end; ++at) {
      for_each_chunk(from, *at - from, [&](std::string_view chunk) { digester.update(chunk); });
      from = *at;
      keep(from);
    }
    for_each_chunk(from, end - from, [&](std::string_view chunk) { digester.update(chunk); });
    keep(end);
  }

  std::string read_at(std::uint64_t offset, std::uint64_t length) {
    std::string out;
    for_each_chunk(offset, length, [&](std::string_view chunk) { out.append(chunk); });
    return out;
  }
};

namespace {

constexpr int kMaxFieldDepth = 64;

bool is_name(QPDFObjectHandle h, const char* name) { return h.isName() && h.getName() == name; }

int digits(std::string_view s, size_t pos, size_t count) {
  if (pos + count > s.size()) return -1;
  int value = 0;
  for (size_t i = pos; i < pos + count; ++i) {
    if (!std::isdigit(static_cast<unsigned char>(s[i]))) return -1;
    value = value * 10 + (s[i] - '0');
  }
  return value;
}

int days_in_month(int year, int month) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return month == 2 && leap ? 29 : kDays[month - 1];
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool is_pdf_space(char c) {
  return c == ' ' || c == '\n' || c == '\r' || c == '\t' || c == '\f' || c == '\0';
}

std::string openssl_failure(const std::string& what) {
  const std::string detail = ossl::drain_errors();
  return detail.empty() ? what : what + ": " + detail;
}

CmsPtr parse_cms(const unsigned char* data, size_t size, const char* what) {
  if (size == 0 || size > static_cast<size_t>(LONG_MAX))
    throw PdfSigningError(std::string(what) + " is empty or too large");
  const unsigned char* p = data;
  CmsPtr cms(d2i_CMS_ContentInfo(nullptr, &p, static_cast<long>(size)));
  if (!cms) throw PdfSigningError(openssl_failure(std::string(what) + " is not CMS"));
  if (OBJ_obj2nid(CMS_get0_type(cms.get())) != NID_pkcs7_signed)
    throw PdfSigningError(std::string(what) + " is not CMS SignedData");
  return cms;
}

CMS_SignerInfo* first_signer_info(CMS_ContentInfo* cms) {
  STACK_OF(CMS_SignerInfo)* infos = CMS_get0_SignerInfos(cms);
  if (!infos || sk_CMS_SignerInfo_num(infos) < 1)
    throw PdfSigningError("the CMS holds no SignerInfo");
  return sk_CMS_SignerInfo_value(infos, 0);
}

// The signature time-stamp token attached to a SignerInfo; null when there is none.
CmsPtr attached_timestamp_token(CMS_SignerInfo* si) {
  const int index = CMS_unsigned_get_attr_by_NID(si, NID_id_smime_aa_timeStampToken, -1);
  if (index < 0) return nullptr;
  X509_ATTRIBUTE* attribute = CMS_unsigned_get_attr(si, index);
  ASN1_TYPE* value = attribute ? X509_ATTRIBUTE_get0_type(attribute, 0) : nullptr;
  if (!value || value->type != V_ASN1_SEQUENCE || !value->value.sequence)
    throw PdfSigningError("the time-stamp token attribute holds no token");
  const ASN1_STRING* der = value->value.sequence;
  return parse_cms(ASN1_STRING_get0_data(der), static_cast<size_t>(ASN1_STRING_length(der)),
                   "the time-stamp token");
}

TsTstInfoPtr tst_info_of(CMS_ContentInfo* token) {
  if (OBJ_obj2nid(CMS_get0_eContentType(token)) != NID_id_smime_ct_TSTInfo)
    throw PdfSigningError("the time-stamp token holds no TSTInfo");
  ASN1_OCTET_STRING** content = CMS_get0_content(token);
  if (!content || !*content) throw PdfSigningError("the time-stamp token has no content");
  const unsigned char* p = ASN1_STRING_get0_data(*content);
  TsTstInfoPtr info(d2i_TS_TST_INFO(nullptr, &p, ASN1_STRING_length(*content)));
  if (!info) throw PdfSigningError(openssl_failure("the TSTInfo cannot be read"));
  return info;
}

std::tm gen_time_of(const TS_TST_INFO* info) {
  std::tm out{};
  const ASN1_GENERALIZEDTIME* time = TS_TST_INFO_get_time(info);
  if (!time || ASN1_TIME_to_tm(time, &out) != 1)
    throw PdfSigningError(openssl_failure("the time-stamp's genTime cannot be read"));
  out.tm_isdst = 0;
  return out;
}

DigestAlgorithm digest_of(const X509_ALGOR* algorithm) {
  const std::optional<DigestAlgorithm> known = digest_algorithm(algorithm);
  if (!known) throw PdfSigningError("unknown digest algorithm");
  return *known;
}

Bytes octets(const ASN1_OCTET_STRING* string) {
  const unsigned char* data = ASN1_STRING_get0_data(string);
  return Bytes(data, data + ASN1_STRING_length(string));
}

bool is_sha1_sub_filter(QPDFObjectHandle dictionary) {
  return is_name(dictionary.getKey("/SubFilter"), "/adbe.pkcs7.sha1");
}

bool equals(const Bytes& digest, const ASN1_OCTET_STRING* expected) {
  return expected && static_cast<size_t>(ASN1_STRING_length(expected)) == digest.size() &&
         std::memcmp(ASN1_STRING_get0_data(expected), digest.data(), digest.size()) == 0;
}

struct ByteRange {
  std::uint64_t offset;
  std::uint64_t length;
  std::uint64_t end() const { return offset + length; }
};

// /ByteRange as checked pairs: integers, none negative, each inside the file, ascending and
// without overlap. The sums cannot overflow once each part is known to be within the size.
std::vector<ByteRange> checked_byte_ranges(QPDFObjectHandle array, std::uint64_t file_size) {
  if (!array.isArray()) throw PdfSigningError("the signature has no /ByteRange array");
  const int count = array.getArrayNItems();
  if (count < 2 || count % 2 != 0) throw PdfSigningError("/ByteRange has no offset pairs");
  std::vector<ByteRange> ranges;
  std::uint64_t previous_end = 0;
  for (int i = 0; i < count; i += 2) {
    QPDFObjectHandle offset = array.getArrayItem(i);
    QPDFObjectHandle length = array.getArrayItem(i + 1);
    if (!offset.isInteger() || !length.isInteger())
      throw PdfSigningError("/ByteRange holds a value that is not an integer");
    const long long o = offset.getIntValue();
    const long long l = length.getIntValue();
    if (o < 0 || l < 0) throw PdfSigningError("/ByteRange holds a negative value");
    const auto uo = static_cast<std::uint64_t>(o);
    const auto ul = static_cast<std::uint64_t>(l);
    if (uo > file_size || ul > file_size - uo)
      throw PdfSigningError("/ByteRange reaches past the end of the file");
    if (!ranges.empty() && uo < previous_end)
      throw PdfSigningError("/ByteRange ranges overlap or are out of order");
    ranges.push_back({uo, ul});
    previous_end = uo + ul;
  }
  return ranges;
}

// The end of a revision: the file's end, or just after "%%EOF" and an optional EOL.
bool ends_revision(ReaderDocument& doc, std::uint64_t end) {
  if (end < 5) return false;
  const std::uint64_t start = end >= 7 ? end - 7 : 0;
  const std::string tail = doc.read_at(start, end - start);
  for (const std::string_view suffix : {"%%EOF", "%%EOF\n", "%%EOF\r", "%%EOF\r\n"}) {
    if (tail.size() >= suffix.size() &&
        std::string_view(tail).substr(tail.size() - suffix.size()) == suffix)
      return true;
  }
  return false;
}

// The bytes between the ranges are exactly a hex string whose value is `contents`.
bool gap_is_contents(ReaderDocument& doc, std::uint64_t begin, std::uint64_t end,
                     const std::string& contents) {
  if (end - begin < 2) return false;
  // Hex digits with a little room for white space: a gap far larger is not this /Contents,
  // and is not read through.
  if (end - begin > 2 * static_cast<std::uint64_t>(contents.size()) + 2 + kMaxGapSpace)
    return false;
  if (doc.read_at(begin, 1) != "<" || doc.read_at(end - 1, 1) != ">") return false;
  size_t next = 0;
  int pending = -1;
  bool same = true;
  doc.for_each_chunk(begin + 1, end - begin - 2, [&](std::string_view chunk) {
    for (char c : chunk) {
      if (!same) return;
      if (is_pdf_space(c)) continue;
      const int v = hex_value(c);
      if (v < 0) {
        same = false;
      } else if (pending < 0) {
        pending = v;
      } else {
        same = next < contents.size() &&
               static_cast<unsigned char>(contents[next]) == ((pending << 4) | v);
        ++next;
        pending = -1;
      }
    }
  });
  // An odd final digit stands for its high nibble.
  if (same && pending >= 0) {
    same = next < contents.size() && static_cast<unsigned char>(contents[next]) == (pending << 4);
    ++next;
  }
  return same && next == contents.size();
}

std::string field_part(QPDFObjectHandle field) {
  QPDFObjectHandle t = field.getKey("/T");
  return t.isString() ? t.getUTF8Value() : std::string();
}

}  // namespace

std::optional<PdfDate> parse_pdf_date(std::string_view text) {
  size_t pos = 0;
  while (pos < text.size() && is_pdf_space(text[pos])) ++pos;
  if (text.substr(pos, 2) == "D:") pos += 2;
  const int year = digits(text, pos, 4);
  if (year < 0) return std::nullopt;
  pos += 4;
  // Month, day, hour, minute, second: each optional, but only in this order.
  int fields[5] = {1, 1, 0, 0, 0};
  for (int& field : fields) {
    if (pos >= text.size() || !std::isdigit(static_cast<unsigned char>(text[pos]))) break;
    field = digits(text, pos, 2);
    if (field < 0) return std::nullopt;
    pos += 2;
  }
  const auto [month, day, hour, minute, second] = fields;
  if (month < 1 || month > 12 || day < 1 || day > days_in_month(year, month) || hour > 23 ||
      minute > 59 || second > 59)
    return std::nullopt;

  PdfDate out;
  if (pos < text.size() && (text[pos] == 'Z' || text[pos] == '+' || text[pos] == '-')) {
    const int sign = text[pos] == '-' ? -1 : 1;
    const bool zulu = text[pos] == 'Z';
    ++pos;
    int offset_hours = 0;
    int offset_minutes = 0;
    if (digits(text, pos, 2) >= 0) {
      offset_hours = digits(text, pos, 2);
      pos += 2;
      if (pos < text.size() && text[pos] == '\'') ++pos;
      if (digits(text, pos, 2) >= 0) {
        offset_minutes = digits(text, pos, 2);
        pos += 2;
        if (pos < text.size() && text[pos] == '\'') ++pos;
      }
    } else if (!zulu) {
      return std::nullopt;
    }
    if (offset_hours > 23 || offset_minutes > 59) return std::nullopt;
    out.utc_offset_minutes = sign * (offset_hours * 60 + offset_minutes);
  }
  while (pos < text.size() && is_pdf_space(text[pos])) ++pos;
  if (pos != text.size()) return std::nullopt;

  out.local.tm_year = year - 1900;
  out.local.tm_mon = month - 1;
  out.local.tm_mday = day;
  out.local.tm_hour = hour;
  out.local.tm_min = minute;
  out.local.tm_sec = second;
  out.local.tm_isdst = 0;
  return out;
}

std::string coverage_name(Coverage coverage) {
  switch (coverage) {
    case Coverage::EntireFile:
      return "ENTIRE_FILE";
    case Coverage::EntireRevision:
      return "ENTIRE_REVISION";
    case Coverage::Partial:
      return "PARTIAL";
    case Coverage::Unclear:
      break;
  }
  return "UNCLEAR";
}

EmbeddedSignature::EmbeddedSignature(std::shared_ptr<ReaderDocument> document,
                                     std::string field_name,
                                     std::shared_ptr<QPDFObjectHandle> value)
    : document_(std::move(document)), field_name_(std::move(field_name)), value_(std::move(value)) {
  // Where its first range ends, when it starts the file: a digest of another signature passing
  // there keeps its state for this one.
  try {
    const std::vector<ByteRange> ranges =
        checked_byte_ranges(value_->getKey("/ByteRange"), document_->size);
    if (ranges.front().offset == 0 && document_->checkpoints.size() < kMaxCheckpoints)
      document_->checkpoints.insert(ranges.front().end());
  } catch (const std::exception&) {
  }
}

bool EmbeddedSignature::is_document_timestamp() const {
  return is_name(value_->getKey("/Type"), "/DocTimeStamp") ||
         is_name(value_->getKey("/SubFilter"), "/ETSI.RFC3161");
}

std::string EmbeddedSignature::contents_bytes() const {
  QPDFObjectHandle contents = value_->getKey("/Contents");
  if (!contents.isString()) throw PdfSigningError("the signature has no /Contents string");
  // A signature's /Contents is never encrypted. qpdf knows that of /Type /Sig alone and
  // "decrypts" a document time-stamp's, so in an encrypted file that one is read from the file:
  // the hex string in the gap of its /ByteRange.
  ReaderDocument& doc = *document_;
  // A dictionary parsed from the file's bytes (signatures_at) was never decrypted at all.
  if (!doc.reading.qpdf || !doc.reading.qpdf->isEncrypted() ||
      is_name(value_->getKey("/Type"), "/Sig"))
    return contents.getStringValue();
  constexpr std::uint64_t kMaxContents = 64ULL << 20;
  std::vector<ByteRange> ranges;
  try {
    ranges = checked_byte_ranges(value_->getKey("/ByteRange"), doc.size);
  } catch (const std::exception&) {
    return contents.getStringValue();
  }
  if (ranges.size() != 2) return contents.getStringValue();
  const std::uint64_t begin = ranges.front().end(), end = ranges.back().offset;
  if (end < begin + 2 || end - begin > kMaxContents || doc.read_at(begin, 1) != "<" ||
      doc.read_at(end - 1, 1) != ">")
    return contents.getStringValue();
  std::string raw;
  int pending = -1;
  bool hex = true;
  doc.for_each_chunk(begin + 1, end - begin - 2, [&](std::string_view chunk) {
    for (char c : chunk) {
      if (!hex || is_pdf_space(c)) continue;
      const int v = hex_value(c);
      if (v < 0) {
        hex = false;
      } else if (pending < 0) {
        pending = v;
      } else {
        raw += static_cast<char>((pending << 4) | v);
        pending = -1;
      }
    }
  });
  if (!hex) return contents.getStringValue();
  if (pending >= 0) raw += static_cast<char>(pending << 4);
  return raw;
}

CmsPtr EmbeddedSignature::parse_contents() const {
  const std::string der = contents_bytes();
  return parse_cms(reinterpret_cast<const unsigned char*>(der.data()), der.size(),
                   "the signature's /Contents");
}

X509Ptr EmbeddedSignature::signer_certificate() const {
  CmsPtr cms = parse_contents();
  CMS_SignerInfo* si = first_signer_info(cms.get());
  X509StackPtr certs(CMS_get1_certs(cms.get()));
  for (int i = 0; certs && i < sk_X509_num(certs.get()); ++i) {
    X509* cert = sk_X509_value(certs.get(), i);
    if (CMS_SignerInfo_cert_cmp(si, cert) == 0) return up_ref(cert);
  }
  ERR_clear_error();
  return nullptr;
}

std::optional<PdfDate> EmbeddedSignature::self_reported_time() const {
  QPDFObjectHandle m = value_->getKey("/M");
  if (!m.isString()) return std::nullopt;
  return parse_pdf_date(m.getUTF8Value());
}

bool EmbeddedSignature::has_timestamp_token() const {
  if (is_document_timestamp()) return true;
  CmsPtr cms = parse_contents();
  return CMS_unsigned_get_attr_by_NID(first_signer_info(cms.get()), NID_id_smime_aa_timeStampToken,
                                      -1) >= 0;
}

std::optional<std::tm> EmbeddedSignature::timestamp_time() const {
  CmsPtr cms = parse_contents();
  if (is_document_timestamp()) return gen_time_of(tst_info_of(cms.get()).get());

  CMS_SignerInfo* si = first_signer_info(cms.get());
  CmsPtr token = attached_timestamp_token(si);
  if (!token) return std::nullopt;
  TsTstInfoPtr info = tst_info_of(token.get());
  // The token vouches for this signature only when it time-stamps its signature value.
  TS_MSG_IMPRINT* imprint = TS_TST_INFO_get_msg_imprint(info.get());
  const ASN1_OCTET_STRING* signature = CMS_SignerInfo_get0_signature(si);
  if (!imprint || !signature) return std::nullopt;
  const Bytes digest =
      Digester::of(digest_of(TS_MSG_IMPRINT_get_algo(imprint)), ASN1_STRING_get0_data(signature),
                   static_cast<size_t>(ASN1_STRING_length(signature)));
  if (!equals(digest, TS_MSG_IMPRINT_get_msg(imprint))) return std::nullopt;
  return gen_time_of(info.get());
}

std::optional<std::string> EmbeddedSignature::entry_text(const std::string& key) const {
  QPDFObjectHandle entry = value_->getKey(key);
  if (entry.isNull()) return std::nullopt;
  if (entry.isString()) return entry.getUTF8Value();
  if (entry.isName()) return entry.getName().substr(1);
  return entry.unparse();
}

IntegrityInfo EmbeddedSignature::integrity() const {
  ReaderDocument& doc = *document_;
  const std::vector<ByteRange> ranges = checked_byte_ranges(value_->getKey("/ByteRange"), doc.size);

  // The digest the signature states, when its CMS can be read; the ranges are hashed anyway.
  // An adbe.pkcs7.sha1 signature signs its content, which is the SHA-1 of the ranges.
  DigestAlgorithm ranges_algorithm{EVP_sha256(), 32};
  std::optional<Bytes> stated;
  std::optional<DigestAlgorithm> signer_algorithm;
  std::optional<Bytes> message_digest;
  std::optional<Bytes> content;
  bool attributes = true;
  bool content_itself = false;  // the value signs the content, not its digest
  const bool sha1_content = !is_document_timestamp() && is_sha1_sub_filter(*value_);
  try {
    CmsPtr cms = parse_contents();
    if (is_document_timestamp()) {
      TsTstInfoPtr info = tst_info_of(cms.get());
      TS_MSG_IMPRINT* imprint = TS_TST_INFO_get_msg_imprint(info.get());
      ranges_algorithm = digest_of(TS_MSG_IMPRINT_get_algo(imprint));
      stated = octets(TS_MSG_IMPRINT_get_msg(imprint));
    } else {
      CMS_SignerInfo* si = first_signer_info(cms.get());
      X509_ALGOR* algorithm = nullptr;
      CMS_SignerInfo_get0_algs(si, nullptr, nullptr, &algorithm, nullptr);
      signer_algorithm = digest_of(algorithm);
      attributes = has_signed_attributes(si);
      content_itself = !attributes && signs_content_itself(si);
      if (const auto* msg = static_cast<const ASN1_OCTET_STRING*>(CMS_signed_get0_data_by_OBJ(
              si, OBJ_nid2obj(NID_pkcs9_messageDigest), -3, V_ASN1_OCTET_STRING)))
        message_digest = octets(msg);
      if (sha1_content) {
        ranges_algorithm = {EVP_sha1(), 20};
        ASN1_OCTET_STRING** encapsulated = CMS_get0_content(cms.get());
        if (!encapsulated || !*encapsulated)
          throw PdfSigningError("the adbe.pkcs7.sha1 signature carries no content");
        content = octets(*encapsulated);
      } else {
        ranges_algorithm = *signer_algorithm;
        stated = message_digest;
      }
    }
  } catch (const std::exception&) {
    ranges_algorithm = {EVP_sha256(), 32};
    stated.reset();
    signer_algorithm.reset();
    content.reset();
    attributes = true;
    content_itself = false;
  }
  ERR_clear_error();

  std::tuple<std::vector<std::uint64_t>, int, size_t> key{
      {}, EVP_MD_get_type(ranges_algorithm.md), ranges_algorithm.length};
  std::uint64_t total = 0;
  for (const ByteRange& range : ranges) {
    std::get<0>(key).push_back(range.offset);
    std::get<0>(key).push_back(range.length);
    total += range.length;  // within the file size each, so no overflow
  }
  IntegrityInfo info;
  auto known = doc.digests.find(key);
  if (known == doc.digests.end()) {
    // The first range, from the file's start, continues a digest kept from another signature's
    // bytes where one reads no further; only what is left is read, and counted.
    const bool from_start = ranges.front().offset == 0;
    std::uint64_t from = 0;
    Digester digester = from_start
                            ? doc.prefix_digester(ranges_algorithm, ranges.front().end(), from)
                            : Digester(ranges_algorithm);
    if (!doc.spend(total - from)) {
      info.over_budget = true;
      return info;
    }
    for (size_t i = 0; i < ranges.size(); ++i) {
      if (i == 0 && from_start)
        doc.hash_prefix(digester, ranges_algorithm, from, ranges.front().end());
      else
        doc.for_each_chunk(ranges[i].offset, ranges[i].length,
                           [&](std::string_view chunk) { digester.update(chunk); });
    }
    known = doc.digests.emplace(std::move(key), digester.finish()).first;
  }
  const Bytes& ranges_digest = known->second;
  if (sha1_content && content && signer_algorithm) {
    // The content is the signed bytes' SHA-1; the CMS then signs that content.
    if (*content == ranges_digest) {
      Bytes signed_digest = Digester::of(*signer_algorithm, content->data(), content->size());
      if (attributes) {
        info.digest_matches = message_digest && *message_digest == signed_digest;
      } else {
        info.value_digest = std::move(signed_digest);
        if (content_itself) info.value_content = *content;
      }
    }
  } else if (!sha1_content && signer_algorithm && !attributes) {
    info.value_digest = ranges_digest;
    if (content_itself) {
      // Read a second time, and held: within the budget and a bound of its own.
      if (total > kMaxSignedContent || !doc.spend(total)) {
        IntegrityInfo over;
        over.over_budget = true;
        return over;
      }
      Bytes bytes;
      bytes.reserve(static_cast<size_t>(total));
      for (const ByteRange& range : ranges)
        doc.for_each_chunk(range.offset, range.length, [&](std::string_view chunk) {
          bytes.insert(bytes.end(), chunk.begin(), chunk.end());
        });
      info.value_content = std::move(bytes);
    }
  } else {
    info.digest_matches = !sha1_content && stated && *stated == ranges_digest;
  }

  const ByteRange& first = ranges.front();
  const ByteRange& last = ranges.back();
  QPDFObjectHandle contents = value_->getKey("/Contents");
  const bool around_contents = ranges.size() == 2 && first.offset == 0 && contents.isString() &&
                               gap_is_contents(doc, first.end(), last.offset, contents_bytes());
  if (!around_contents)
    info.coverage = Coverage::Unclear;
  else if (last.end() == doc.size)
    info.coverage = Coverage::EntireFile;
  else if (ends_revision(doc, last.end()))
    info.coverage = Coverage::EntireRevision;
  else
    info.coverage = Coverage::Partial;
  return info;
}

namespace {

// The file opened for reading, checked to give bytes; its document is not read yet.
std::shared_ptr<ReaderDocument> open_reader_document(const std::string& path,
                                                     const std::string& password) {
  auto doc = std::make_shared<ReaderDocument>();
  doc->password = password;
  doc->file.reset(open_file(path, "rb"));
  if (!doc->file) throw PdfSigningError("cannot open the file for reading: " + path);
  doc->input = std::make_shared<FileInputSource>(path.c_str(), doc->file.get(), false);
  doc->input->seek(0, SEEK_END);
  const qpdf_offset_t size = doc->input->tell();
  if (size <= 0) throw PdfSigningError("the file is empty: " + path);
  doc->size = static_cast<std::uint64_t>(size);
  // A folder opens and seeks like a file of endless size, but gives no byte.
  std::array<unsigned char, 1> first{};
  if (read_at(doc->file.get(), 0, first) != 1)
    throw PdfSigningError("the file cannot be read: " + path);
  doc->input->seek(0, SEEK_SET);
  return doc;
}

}  // namespace

SignatureReader::SignatureReader(const std::string& path, const std::string& password) {
  auto doc = open_reader_document(path, password);
  try {
    doc->reading = read_leniently(path, doc->file.get(), doc->size, password);
  } catch (const std::exception& e) {
    throw PdfSigningError(std::string("the file cannot be read as a PDF: ") + e.what());
  }
  document_ = std::move(doc);
}

std::vector<EmbeddedSignature> signatures_at(const std::string& path,
                                             const std::vector<SignaturePlace>& places,
                                             std::uint64_t& size) {
  // Our own dictionaries hold a /Contents of at most a few hundred kilobytes.
  constexpr std::uint64_t kMaxDictionary = 16ULL << 20;
  auto doc = open_reader_document(path, {});
  size = doc->size;
  std::vector<EmbeddedSignature> out;
  for (const SignaturePlace& place : places) {
    if (place.end <= place.begin || place.end > doc->size ||
        place.end - place.begin > kMaxDictionary)
      throw PdfSigningError("rječnik potpisa je izvan fajla");
    // Parsed as it is written: an encrypted file's strings stay encrypted, which the checks of
    // a signature never read (its /Contents is never encrypted).
    QPDFObjectHandle value;
    try {
      value = QPDFObjectHandle::parse(doc->read_at(place.begin, place.end - place.begin),
                                      "signature dictionary");
    } catch (const std::exception&) {
    }
    if (!value.isDictionary() || !value.hasKey("/ByteRange") || !value.hasKey("/Contents"))
      throw PdfSigningError("na mjestu gdje je upisan nema rječnika potpisa");
    out.emplace_back(doc, place.field_name, std::make_shared<QPDFObjectHandle>(value));
  }
  return out;
}

SignatureReader::~SignatureReader() = default;

bool SignatureReader::xref_rebuilt() const { return document_->reading.xref_rebuilt; }

const std::string& SignatureReader::password() const { return document_->password; }

std::vector<EmbeddedSignature> SignatureReader::signatures() const {
  std::vector<EmbeddedSignature> out;
  QPDFObjectHandle root = document_->reading.qpdf->getRoot();
  QPDFObjectHandle form = root.isDictionary() ? root.getKey("/AcroForm") : QPDFObjectHandle();
  QPDFObjectHandle fields = form.isDictionary() ? form.getKey("/Fields") : QPDFObjectHandle();
  if (!fields.isArray()) return out;

  // Depth first through the field tree; terminal fields of type /Sig with a signature
  // dictionary as value are the signatures. Each indirect node is visited once (no cycles),
  // and a signature dictionary that several fields point at is one signature, listed under
  // the first of them.
  std::set<QPDFObjGen> seen;
  std::set<QPDFObjGen> values;
  struct Walker {
    const SignatureReader& reader;
    std::set<QPDFObjGen>& seen;
    std::set<QPDFObjGen>& values;
    std::vector<EmbeddedSignature>& out;

    void visit(QPDFObjectHandle node, const std::string& parent_name, bool parent_is_sig,
               int depth) {
      if (depth > kMaxFieldDepth || !node.isDictionary()) return;
      if (node.isIndirect() && !seen.insert(node.getObjGen()).second) return;
      const std::string part = field_part(node);
      const std::string name = part.empty()          ? parent_name
                               : parent_name.empty() ? part
                                                     : parent_name + "." + part;
      QPDFObjectHandle type = node.getKey("/FT");
      const bool is_sig = type.isName() ? type.getName() == "/Sig" : parent_is_sig;
      QPDFObjectHandle value = node.getKey("/V");
      if (is_sig && value.isDictionary() &&
          (!value.isIndirect() || values.insert(value.getObjGen()).second))
        out.emplace_back(reader.document_, name, std::make_shared<QPDFObjectHandle>(value));
      QPDFObjectHandle kids = node.getKey("/Kids");
      if (!kids.isArray()) return;
      const int count = kids.getArrayNItems();
      for (int i = 0; i < count; ++i) {
        QPDFObjectHandle kid = kids.getArrayItem(i);
        // Kids without /T are the field's widgets, not fields of their own.
        if (kid.isDictionary() && kid.hasKey("/T")) visit(kid, name, is_sig, depth + 1);
      }
    }
  } walker{*this, seen, values, out};

  const int count = fields.getArrayNItems();
  for (int i = 0; i < count; ++i) walker.visit(fields.getArrayItem(i), "", false, 0);
  return out;
}

CmsPtr EmbeddedSignature::contents_cms() const { return parse_contents(); }

QPDFObjectHandle EmbeddedSignature::dictionary() const { return *value_; }

std::uint64_t EmbeddedSignature::signed_end() const {
  return checked_byte_ranges(value_->getKey("/ByteRange"), document_->size).back().end();
}

QPDF& SignatureReader::document() const { return *document_->reading.qpdf; }

std::uint64_t SignatureReader::file_size() const { return document_->size; }

bool SignatureReader::spend(std::uint64_t bytes) const { return document_->spend(bytes); }

std::shared_ptr<InputSource> SignatureReader::prefix(std::uint64_t length) const {
  return std::make_shared<PrefixInputSource>(document_->input, std::min(length, document_->size));
}

}  // namespace pades_core::engine
