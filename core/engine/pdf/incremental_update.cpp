/*
 * Collects the new and rewritten objects of an update in a map by object number and serializes
 * them into bytes that go straight after the base file. Callers reserve a number, supply its body
 * with put() or put_signature(), and then call serialize(), which writes the objects, the
 * cross-reference section and the trailer. Placeholder positions count from the start of the
 * update, while cross-reference offsets and /ByteRange count from the start of the file, so the
 * base size is added to those. fill_byte_range() and fill_contents() then overwrite reserved room
 * in place, so no offset moves.
 */
#include "engine/pdf/incremental_update.h"

#include <qpdf/QPDFObjectHandle.hh>

#include <algorithm>
#include <cstdio>

#include "pades_core/errors.h"

namespace pades_core::engine {

namespace {

// Brackets, the leading 0 and three spaces take 6 characters, which leaves 42, or 14 digits for
// each of the three numbers.
constexpr size_t kByteRangeWidth = 48;  // "[0 a b c]" for files up to 1 TB, space-padded
constexpr std::string_view kByteRangeKey = "/ByteRange ";
constexpr std::string_view kContentsKey = " /Contents ";

std::string decimal(unsigned long long v) { return std::to_string(v); }

// An entry is exactly 20 bytes, the space before the newline included, because readers find
// entries by multiplying. Type 2 has no form here; serialize() switches to a stream when one is
// present.
std::string table_line(const XrefPlace& place) {
  char buf[24];
  if (place.type == 1)
    std::snprintf(buf, sizeof buf, "%010llu %05d n \n", place.field1, place.field2);
  else
    std::snprintf(buf, sizeof buf, "%010llu %05d f \n", place.field1, place.field2);
  return buf;
}

// Zero still takes one byte; 255 gives 1 and 256 gives 2.
int bytes_for(unsigned long long v) {
  int n = 1;
  while (v >>= 8) ++n;
  return n;
}

void put_be(std::string& out, unsigned long long v, int width) {
  for (int i = width - 1; i >= 0; --i) out += static_cast<char>((v >> (8 * i)) & 0xff);
}

// Runs of consecutive object numbers: the subsections of a cross-reference section.
std::vector<std::pair<int, int>> runs_of(const std::map<int, XrefPlace>& entries) {
  // Relies on the map's ascending order: objects 0, 3, 4, 7 give (0,1), (3,2), (7,1).
  std::vector<std::pair<int, int>> runs;
  for (const auto& [number, place] : entries) {
    if (!runs.empty() && runs.back().first + runs.back().second == number)
      ++runs.back().second;
    else
      runs.emplace_back(number, 1);
  }
  return runs;
}

}  // namespace

UpdateBase update_base_of(PdfDocument& doc) {
  UpdateBase base;
  base.size = doc.file_size();
  base.ends_with_newline = doc.ends_with_newline();
  base.kind = doc.xref_kind();
  base.next_object = doc.next_object_number();
  auto trailer = doc.qpdf().getTrailer();
  // An indirect value unparses as its reference, a direct one in full. /Size and /Prev are not
  // copied, since serialize() writes its own.
  for (const char* key : {"/Root", "/Info", "/ID", "/Encrypt"}) {
    auto value = trailer.getKey(key);
    if (!value.isNull()) base.trailer_entries += std::string(" ") + key + " " + value.unparse();
  }
  base.encryption = UpdateEncryption::of(doc.qpdf());
  // Either the full list or the /Prev offset is set, so the new section replaces the old chain or
  // extends it.
  if (doc.needs_full_xref())
    base.full_xref = doc.live_objects();
  else
    base.prev = doc.last_xref_offset();
  return base;
}

IncrementalUpdate::IncrementalUpdate(UpdateBase base)
    : base_(std::move(base)), next_(base_.next_object) {}

int IncrementalUpdate::reserve() {
  const int n = next_++;
  // The entry stays without a body until put() or put_signature(); serialize() throws if it is
  // still missing.
  objects_[n] = Entry{};
  return n;
}

void IncrementalUpdate::put(int number, std::string body) {
  // The second test matters because rewrite() also stores entries in the map, under numbers of the
  // base file.
  auto it = objects_.find(number);
  if (it == objects_.end() || number < base_.next_object)
    throw PdfSigningError("Interna greška: objekat " + std::to_string(number) + " nije rezervisan");
  if (base_.encryption) body = base_.encryption->encrypt_object(number, 0, body);
  it->second.body = std::move(body);
}

void IncrementalUpdate::rewrite(int number, int generation, std::string body) {
  if (number <= 0 || number >= base_.next_object)
    throw PdfSigningError("Interna greška: objekat " + std::to_string(number) + " ne postoji");
  if (base_.encryption) body = base_.encryption->encrypt_object(number, generation, body);
  objects_[number] = Entry{generation, std::move(body), std::nullopt};
}

void IncrementalUpdate::put_signature(int number, std::string head, size_t contents_size,
                                      std::string_view tail) {
  if (has_placeholder_)
    throw PdfSigningError("Interna greška: dva potpisa u jednoj izmjeni dokumenta");
  auto entry = objects_.find(number);
  if (entry == objects_.end() || number < base_.next_object)
    throw PdfSigningError("Interna greška: objekat " + std::to_string(number) + " nije rezervisan");
  // The signature's own strings are encrypted; /ByteRange and /Contents never are.
  std::string end(tail);
  if (base_.encryption) {
    head = base_.encryption->encrypt_strings(number, 0, head);
    end = base_.encryption->encrypt_strings(number, 0, end);
  }
  // Measured after encryption, which may change the length of the head.
  const size_t at = head.size();
  head += kByteRangeKey;
  head += "[0 0 0 0]";
  // The 9 is the length of "[0 0 0 0]"; the padding brings the value to its full reserved width.
  head.append(kByteRangeWidth - 9, ' ');
  head += kContentsKey;
  head += '<';
  head.append(2 * contents_size, '0');
  head += '>';
  head += end;
  entry->second.body = std::move(head);
  entry->second.placeholder_at = at;
  has_placeholder_ = true;
}

SerializedUpdate IncrementalUpdate::serialize() const {
  SerializedUpdate out;
  std::string& bytes = out.bytes;
  // Comes before any offset is taken, so the added byte is counted in all of them.
  if (!base_.ends_with_newline) bytes += '\n';
  std::map<int, XrefPlace> entries;
  if (base_.full_xref) {
    entries = *base_.full_xref;
    // Object 0 heads the free list, with generation 65535; a section that stands alone has to
    // include it.
    entries[0] = XrefPlace{0, 0, 65535};
  }
  int size = std::max(base_.next_object, next_);
  for (const auto& [number, entry] : objects_) {
    if (!entry.body)
      throw PdfSigningError("Interna greška: objekat " + std::to_string(number) + " bez sadržaja");
    const size_t at = bytes.size();
    entries[number] = XrefPlace{1, base_.size + at, entry.generation};
    bytes += std::to_string(number) + " " + std::to_string(entry.generation) + " obj\n";
    const size_t body_at = bytes.size();
    bytes += *entry.body;
    bytes += "\nendobj\n";
    if (entry.placeholder_at) {
      SignaturePlaceholder p;
      // With body_at 10 and placeholder_at 20, the range starts at 10+20+11 = 41 and "<" is at
      // 41+48+11 = 100. Four reserved bytes are 8 zeros, so ">" is at 109 and contents_end is 110.
      p.byte_range_at = body_at + *entry.placeholder_at + kByteRangeKey.size();
      p.byte_range_len = kByteRangeWidth;
      p.contents_at = p.byte_range_at + kByteRangeWidth + kContentsKey.size();
      p.contents_end = entry.body->find('>', p.contents_at - body_at) + body_at + 1;
      p.dictionary_at = body_at;
      p.dictionary_end = body_at + entry.body->size();
      out.placeholder = p;
    }
  }
  // Objects inside object streams come only from the full list, and a classic table cannot express
  // them.
  const bool any_compressed =
      std::any_of(entries.begin(), entries.end(), [](const auto& e) { return e.second.type == 2; });
  const XrefKind kind = any_compressed ? XrefKind::Stream : base_.kind;
  const unsigned long long xref_at = base_.size + bytes.size();
  std::string prev = base_.prev && !base_.full_xref ? " /Prev " + decimal(*base_.prev) : "";

  if (kind == XrefKind::Table) {
    bytes += "xref\n";
    for (auto [first, count] : runs_of(entries)) {
      bytes += std::to_string(first) + " " + std::to_string(count) + "\n";
      for (int n = first; n < first + count; ++n) bytes += table_line(entries.at(n));
    }
    bytes += "trailer\n<< /Size " + std::to_string(size) + base_.trailer_entries + prev + " >>\n";
  } else {
    // The stream is an object too: it takes the next free number, raises /Size and lists itself,
    // before the column widths are measured.
    const int self = size++;
    entries[self] = XrefPlace{1, xref_at, 0};
    unsigned long long max1 = 0;
    int max2 = 0;
    for (const auto& [n, place] : entries) {
      max1 = std::max(max1, place.field1);
      max2 = std::max(max2, place.field2);
    }
    // Largest values 70000 and 65535 give /W [1 3 2], rows of 6 bytes.
    const int w1 = bytes_for(max1), w2 = bytes_for(static_cast<unsigned long long>(max2));
    std::string data;
    std::string index;
    for (auto [first, count] : runs_of(entries)) {
      if (!index.empty()) index += ' ';
      index += std::to_string(first);
      index += ' ';
      index += std::to_string(count);
      for (int n = first; n < first + count; ++n) {
        const XrefPlace& place = entries.at(n);
        put_be(data, static_cast<unsigned long long>(place.type), 1);
        put_be(data, place.field1, w1);
        put_be(data, static_cast<unsigned long long>(place.field2), w2);
      }
    }
    // Written without encryption, as the PDF format requires of cross-reference streams. /Length
    // leaves out the newline before "endstream".
    bytes += std::to_string(self) + " 0 obj\n<< /Type /XRef /Size " + std::to_string(size) +
             " /W [1 " + std::to_string(w1) + " " + std::to_string(w2) + "] /Index [" + index +
             "]" + base_.trailer_entries + prev + " /Length " + std::to_string(data.size()) +
             " >>\nstream\n" + data + "\nendstream\nendobj\n";
  }
  bytes += "startxref\n" + decimal(xref_at) + "\n%%EOF\n";
  return out;
}

void fill_byte_range(SerializedUpdate& update, unsigned long long base_size) {
  const SignaturePlaceholder& p = update.placeholder.value();
  const unsigned long long total = base_size + update.bytes.size();
  const unsigned long long hole_start = base_size + p.contents_at;
  const unsigned long long hole_end = base_size + p.contents_end;
  // With a base of 1000 bytes, an update of 300 and the hex string at 100 to 110, this gives "[0
  // 1100 1110 190]". The hole includes the angle brackets.
  std::string text =
      "[0 " + decimal(hole_start) + " " + decimal(hole_end) + " " + decimal(total - hole_end) + "]";
  if (text.size() > p.byte_range_len)
    throw PdfSigningError("Fajl je prevelik za potpis (/ByteRange)");
  text.resize(p.byte_range_len, ' ');
  update.bytes.replace(p.byte_range_at, p.byte_range_len, text);
}

void fill_contents(SerializedUpdate& update, std::span<const unsigned char> der) {
  const SignaturePlaceholder& p = update.placeholder.value();
  // Leaves out the two angle brackets. Digits past the signature keep their zeros.
  const size_t room = p.contents_end - p.contents_at - 2;
  if (der.size() * 2 > room)
    throw PdfSigningError("Potpis (" + std::to_string(der.size()) +
                          " bajtova) je veći od rezervisanog mjesta u /Contents");
  static const char* hex = "0123456789ABCDEF";
  size_t at = p.contents_at + 1;
  for (unsigned char c : der) {
    update.bytes[at++] = hex[c >> 4];
    update.bytes[at++] = hex[c & 0xf];
  }
}

}  // namespace pades_core::engine
