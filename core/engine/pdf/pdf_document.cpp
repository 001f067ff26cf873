#include "engine/pdf/pdf_document.h"

#include <qpdf/QPDFExc.hh>
#include <qpdf/QPDFObjectHandle.hh>

#include <openssl/crypto.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <set>
#include <string_view>

#include "engine/pdf/cached_input_source.h"
#include "engine/pdf/file_io.h"
#include "engine/pdf/xref_repair.h"
#include "engine/pdf/xref_sections.h"
#include "pades_core/errors.h"

namespace pades_core::engine {

namespace {

// The password itself never appears in a message.
[[noreturn]] void fail_password(const std::string& password) {
  if (password.empty())
    throw PdfPasswordError(
        "Dokument je zaštićen lozinkom za otvaranje (PDF password required); unesite lozinku "
        "dokumenta.");
  throw PdfPasswordError(
      "Lozinka dokumenta nije tačna (PDF password incorrect); dokument se ne može otvoriti.");
}

[[noreturn]] void fail_read(ParseMode mode, const std::string& detail) {
  if (mode == ParseMode::Strict)
    throw PdfStrictReadError("PDF se ne može pročitati u strogom režimu (strict mode): " + detail);
  throw PdfSigningError("PDF se ne može pročitati: " + detail);
}

std::string field_partial_name(QPDFObjectHandle field) {
  auto t = field.getKey("/T");
  return t.isString() ? t.getUTF8Value() : std::string();
}

// A field node whose /Kids carry no /T holds widgets only: it is the terminal field.
bool has_field_kids(QPDFObjectHandle node) {
  auto kids = node.getKey("/Kids");
  if (!kids.isArray()) return false;
  for (auto& kid : kids.getArrayAsVector())
    if (kid.isDictionary() && kid.hasKey("/T")) return true;
  return false;
}

// Whether `text` starts with "N G obj" for the object, white space allowed around the parts.
bool object_header_matches(std::string_view text, const QPDFObjGen& og) {
  const std::string number = std::to_string(og.getObj());
  const std::string generation = std::to_string(og.getGen());
  auto skip_space = [&] {
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front())))
      text.remove_prefix(1);
  };
  skip_space();
  if (!text.starts_with(number)) return false;
  text.remove_prefix(number.size());
  if (text.empty() || !std::isspace(static_cast<unsigned char>(text.front()))) return false;
  skip_space();
  if (!text.starts_with(generation)) return false;
  text.remove_prefix(generation.size());
  skip_space();
  return text.starts_with("obj");
}

[[noreturn]] void fail_broken_chain() {
  throw PdfStrictReadError(
      "PDF ima neispravan lanac tabela unakrsnih referenci (/Prev, broken xref); strogi režim "
      "(strict mode) ga ne prihvata");
}

}  // namespace

PdfDocument::~PdfDocument() { OPENSSL_cleanse(password_.data(), password_.size()); }

void PdfDocument::inspect_tail(std::FILE* file) {
  file_size_ = file_size_of(file);
  std::array<unsigned char, 4096> tail{};
  const unsigned long long start = file_size_ > tail.size() ? file_size_ - tail.size() : 0;
  const size_t got = read_at(file, start, tail);
  const std::string_view text(reinterpret_cast<const char*>(tail.data()), got);
  ends_with_newline_ = !text.empty() && (text.back() == '\n' || text.back() == '\r');
  const size_t at = text.rfind("startxref");
  if (at == std::string_view::npos) return;
  size_t p = at + 9;
  while (p < text.size() && std::isspace(static_cast<unsigned char>(text[p]))) ++p;
  unsigned long long offset = 0;
  size_t digits = 0;
  for (; p < text.size() && std::isdigit(static_cast<unsigned char>(text[p])) && digits < 19;
       ++p, ++digits)
    offset = offset * 10 + static_cast<unsigned>(text[p] - '0');
  if (digits == 0 || offset >= file_size_) return;
  std::array<unsigned char, 32> head{};
  const size_t n = read_at(file, offset, head);
  std::string_view section(reinterpret_cast<const char*>(head.data()), n);
  while (!section.empty() && std::isspace(static_cast<unsigned char>(section.front())))
    section.remove_prefix(1);
  last_xref_ = offset;
  xref_kind_ = section.starts_with("xref") ? XrefKind::Table : XrefKind::Stream;
}

std::unique_ptr<PdfDocument> PdfDocument::open(const std::string& name, std::FILE* file,
                                               ParseMode mode, bool check_offsets,
                                               const std::string& password) {
  std::unique_ptr<PdfDocument> doc(new PdfDocument);
  doc->mode_ = mode;
  doc->name_ = name;
  doc->password_ = password;
  const char* qpdf_password = password.empty() ? nullptr : password.c_str();
  doc->inspect_tail(file);
  try {
    if (mode == ParseMode::Lenient) {
      LenientReading reading = read_leniently(name, file, doc->file_size_, password);
      doc->source_ = std::move(reading.source);
      doc->qpdf_ = std::move(reading.qpdf);
      doc->xref_rebuilt_ = reading.xref_rebuilt;
    } else {
      doc->qpdf_ = std::make_unique<QPDF>();
      doc->qpdf_->setSuppressWarnings(true);
      doc->qpdf_->setAttemptRecovery(false);
      doc->source_ = std::make_shared<CachedInputSource>(name, file, doc->file_size_);
      doc->qpdf_->processInputSource(doc->source_, qpdf_password);
      // A chain that skips sections (/Prev 0, say) hands qpdf part of the objects without a
      // warning; lenient reading rebuilds the cross-reference instead. Whether it hides
      // signatures needs the /ByteRange keys of the whole file: when the file is copied anyway
      // (check_offsets), they are counted on the way (check_byte_range_keys).
      doc->file_ = file;
      doc->count_keys_ = check_offsets;
      const std::optional<size_t> keys = check_offsets ? std::optional<size_t>(0) : std::nullopt;
      if (better_rebuilt_reading(*doc->qpdf_, name, file, doc->file_size_, password, keys))
        fail_broken_chain();
    }
    QPDF& q = *doc->qpdf_;
    if (mode == ParseMode::Strict && q.getTrailer().hasKey("/XRefStm"))
      throw PdfStrictReadError(
          "PDF ima hibridne unakrsne reference (hybrid-reference file, /XRefStm); strogi režim "
          "(strict mode) ga ne prihvata");
    // Every offset is checked now, so a broken cross-reference shows up before anything is
    // written: strict mode refuses it, lenient mode has qpdf rebuild it here.
    // The catalog and the page tree's root are needed by every use: read them now.
    q.getRoot().getKey("/Pages").getKeyIfDict("/Count");
    if (check_offsets && mode == ParseMode::Lenient) {
      for (const QPDFObjGen& og : doc->misplaced_objects(file)) q.getObject(og).getTypeCode();
    } else if (check_offsets) {
      // The offsets come from the file's own sections; qpdf's table (a copy of a map of every
      // object) only when those are not plain. They are checked here, on the reading thread,
      // while the signer's copy of the file runs on another.
      doc->own_xref_ = read_xref_sections(q, name, file, doc->file_size_);
      const std::vector<QPDFObjGen> bad = doc->misplaced_objects(file);
      if (!bad.empty()) doc->fail_misplaced(bad.front());
    }
  } catch (const pades_core::Error&) {
    throw;
  } catch (const QPDFExc& e) {
    if (e.getErrorCode() == qpdf_e_password) fail_password(password);
    fail_read(mode, e.what());
  } catch (const std::exception& e) {
    fail_read(mode, e.what());
  }
  doc->ensure_clean_read();
  return doc;
}

std::vector<std::pair<unsigned long long, QPDFObjGen>> PdfDocument::object_places(
    std::vector<QPDFObjGen>& bad) {
  std::vector<std::pair<unsigned long long, QPDFObjGen>> places;
  if (own_xref_) {
    // Taken over in place: only the highest object number is needed from here on.
    places = std::move(own_xref_->at_offsets);
    own_xref_->at_offsets = {};
    const auto outside = std::partition(places.begin(), places.end(),
                                        [&](const auto& p) { return p.first < file_size_; });
    for (auto it = outside; it != places.end(); ++it) bad.push_back(it->second);
    places.erase(outside, places.end());
    std::sort(bad.begin(), bad.end());  // in object order, as qpdf's table lists them
  } else {
    for (const auto& [og, entry] : xref_table()) {
      if (entry.getType() != 1) continue;
      const auto offset = entry.getOffset();
      if (offset < 0 || static_cast<unsigned long long>(offset) >= file_size_)
        bad.push_back(og);
      else
        places.emplace_back(static_cast<unsigned long long>(offset), og);
    }
  }
  std::sort(places.begin(), places.end());
  return places;
}

void PdfDocument::fail_misplaced(const QPDFObjGen& og) {
  throw PdfStrictReadError(
      "PDF ima neispravnu tabelu unakrsnih referenci (broken xref, strict mode): objekat " +
      std::to_string(og.getObj()) + " nije na navedenom mjestu");
}

// One sequential pass in chunks: far fewer reads than visiting every offset. A chunk reaches
// only as far as the last header it holds, so a file of a few large objects (images) is read
// at its headers alone.
std::vector<QPDFObjGen> PdfDocument::misplaced_objects(std::FILE* file) {
  std::vector<QPDFObjGen> out;
  const auto places = object_places(out);
  constexpr size_t kHead = 64;
  std::vector<unsigned char> chunk(kStreamChunk + kHead);
  unsigned long long chunk_start = 0;
  size_t chunk_len = 0;
  for (size_t i = 0; i < places.size(); ++i) {
    const auto& [offset, og] = places[i];
    if (chunk_len == 0 || offset + kHead > chunk_start + chunk_len) {
      size_t last = i;
      while (last + 1 < places.size() && places[last + 1].first + kHead <= offset + chunk.size())
        ++last;
      chunk_start = offset;
      const size_t want = static_cast<size_t>(places[last].first - offset) + kHead;
      chunk_len = read_at(file, offset, std::span(chunk).first(want));
    }
    std::string_view text(reinterpret_cast<const char*>(chunk.data()) + (offset - chunk_start),
                          std::min<size_t>(kHead, chunk_len - (offset - chunk_start)));
    if (!object_header_matches(text, og)) out.push_back(og);
  }
  return out;
}

void PdfDocument::check_streamed(unsigned long long start, std::span<const unsigned char> chunk) {
  if (!count_keys_) return;
  keys_.feed(std::string_view(reinterpret_cast<const char*>(chunk.data()), chunk.size()));
  if (start + chunk.size() < file_size_) return;
  check_byte_range_keys(keys_.finish());
}

void PdfDocument::check_byte_range_keys(size_t keys) {
  if (!count_keys_) return;
  count_keys_ = false;
  // More signature dictionaries in the file than qpdf's form shows: its chain may hide some.
  // Seldom: the whole reading is looked at again, as lenient reading would.
  if (keys > signed_fields_in(*qpdf_) &&
      better_rebuilt_reading(*qpdf_, name_, file_, file_size_, password_, keys))
    fail_broken_chain();
}

int page_count_of(QPDF& q) {
  auto count = q.getRoot().getKey("/Pages").getKeyIfDict("/Count");
  return count.isInteger() ? count.getIntValueAsInt() : static_cast<int>(q.getAllPages().size());
}

QPDFObjectHandle page_of(QPDF& q, int index) {
  const int count = page_count_of(q);
  if (index < 0 || index >= count)
    throw PdfSigningError("Stranica " + std::to_string(index + 1) + " ne postoji (dokument ima " +
                          std::to_string(count) + " stranica).");
  // Down the tree by the /Count of each subtree; a tree whose counts do not add up is read
  // in full by qpdf instead.
  QPDFObjectHandle node = q.getRoot().getKey("/Pages");
  int left = index;
  for (int depth = 0; depth < 64 && node.isDictionary(); ++depth) {
    auto kids = node.getKey("/Kids");
    if (!kids.isArray()) break;
    QPDFObjectHandle next;
    for (auto& kid : kids.getArrayAsVector()) {
      if (!kid.isDictionary()) continue;
      if (kid.getKey("/Kids").isArray()) {
        auto c = kid.getKey("/Count");
        const int n = c.isInteger() ? c.getIntValueAsInt() : -1;
        if (n < 0) break;
        if (left < n) {
          next = kid;
          break;
        }
        left -= n;
      } else if (left == 0) {
        return kid;
      } else {
        --left;
      }
    }
    if (!next.isInitialized()) break;
    node = next;
  }
  const auto& pages = q.getAllPages();
  if (index >= static_cast<int>(pages.size()))
    throw PdfSigningError("Stranica " + std::to_string(index + 1) + " ne postoji.");
  return pages[static_cast<size_t>(index)];
}

int PdfDocument::page_count() { return page_count_of(*qpdf_); }

QPDFObjectHandle PdfDocument::page_at(int index) { return page_of(*qpdf_, index); }

void PdfDocument::ensure_clean_read() {
  if (mode_ != ParseMode::Strict || qpdf_->numWarnings() == 0) return;
  const auto warnings = qpdf_->getWarnings();
  fail_read(mode_, warnings.empty() ? "upozorenje pri čitanju" : warnings.front().what());
}

bool PdfDocument::needs_full_xref() const {
  return mode_ == ParseMode::Lenient && (!last_xref_ || xref_rebuilt_ || qpdf_->numWarnings() > 0);
}

std::map<int, XrefPlace> PdfDocument::live_objects() {
  std::map<int, XrefPlace> out;
  for (const auto& [og, entry] : xref_table()) {
    XrefPlace place;
    place.type = entry.getType();
    if (place.type == 1) {
      place.field1 = static_cast<unsigned long long>(entry.getOffset());
      place.field2 = og.getGen();
    } else if (place.type == 2) {
      place.field1 = static_cast<unsigned long long>(entry.getObjStreamNumber());
      place.field2 = entry.getObjStreamIndex();
    } else {
      continue;
    }
    out[og.getObj()] = place;
  }
  return out;
}

const std::map<QPDFObjGen, QPDFXRefEntry>& PdfDocument::xref_table() {
  const size_t warnings = qpdf_->numWarnings();
  if (!xref_copy_ || warnings != warnings_at_xref_copy_) {
    xref_copy_ = qpdf_->getXRefTable();
    warnings_at_xref_copy_ = warnings;
  }
  return *xref_copy_;
}

int PdfDocument::next_object_number() {
  // The PDF format's own limit of object numbers; a /Size beyond it is a lie of the file, and
  // the real objects decide (an object number near INT_MAX would overflow the update).
  constexpr long long kMaxObjects = 8388607;
  long long next = 1;
  if (own_xref_ && qpdf_->numWarnings() == 0) {
    next = static_cast<long long>(own_xref_->highest_object) + 1;
  } else {
    // The table is ordered by object number: its last entry is the highest object.
    const auto& table = xref_table();
    if (!table.empty()) next = static_cast<long long>(table.rbegin()->first.getObj()) + 1;
  }
  next = std::max(next, 1LL);
  if (next > kMaxObjects)
    throw PdfSigningError("PDF ima previše objekata (" + std::to_string(next) + ") za potpis.");
  auto size = qpdf_->getTrailer().getKey("/Size");
  if (size.isInteger() && size.getIntValue() <= kMaxObjects + 1)
    next = std::max(next, size.getIntValue());
  return static_cast<int>(next);
}

std::vector<SignatureFieldItem> PdfDocument::signature_fields() {
  std::vector<SignatureFieldItem> out;
  for_each_signature_field([&](const SignatureFieldItem& item) { out.push_back(item); });
  return out;
}

void PdfDocument::for_each_signature_field(
    const std::function<void(const SignatureFieldItem&)>& visit) {
  auto acroform = qpdf_->getRoot().getKey("/AcroForm");
  if (!acroform.isDictionary()) return;
  auto fields = acroform.getKey("/Fields");
  if (!fields.isArray()) return;
  std::set<QPDFObjGen> seen;
  // Field type and name are inherited down the tree.
  auto walk = [&](auto&& self, QPDFObjectHandle node, const std::string& prefix,
                  std::string inherited_type, int depth) -> void {
    if (!node.isDictionary() || depth > 64) return;
    if (node.isIndirect() && !seen.insert(node.getObjGen()).second) return;
    const std::string partial = field_partial_name(node);
    const std::string name =
        partial.empty() ? prefix : (prefix.empty() ? partial : prefix + "." + partial);
    auto ft = node.getKey("/FT");
    if (ft.isName()) inherited_type = ft.getName();
    if (has_field_kids(node)) {
      for (auto& kid : node.getKey("/Kids").getArrayAsVector())
        self(self, kid, name, inherited_type, depth + 1);
      return;
    }
    if (inherited_type != "/Sig") return;
    auto value = node.getKey("/V");
    visit({name, value.isDictionary(), node.getObjGen()});
  };
  for (auto& field : fields.getArrayAsVector()) walk(walk, field, "", "", 0);
}

std::optional<int> PdfDocument::docmdp_permission() {
  auto sig = qpdf_->getRoot().getKey("/Perms").getKeyIfDict("/DocMDP");
  if (!sig.isDictionary()) return std::nullopt;
  auto refs = sig.getKey("/Reference");
  if (refs.isArray()) {
    for (auto& ref : refs.getArrayAsVector()) {
      if (!ref.isDictionary()) continue;
      auto method = ref.getKey("/TransformMethod");
      if (!method.isName() || method.getName() != "/DocMDP") continue;
      auto p = ref.getKey("/TransformParams").getKeyIfDict("/P");
      return p.isInteger() ? p.getIntValueAsInt() : 2;
    }
  }
  return 2;
}

}  // namespace pades_core::engine
