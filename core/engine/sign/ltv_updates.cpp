/*
 * Appends further incremental updates to a signed file that is still being written. Both entry
 * points flush and reopen the output as a document, build an IncrementalUpdate on its present size
 * and write the serialized bytes back to the same output. The /DSS update adds the validation
 * streams that are not there yet, while the time-stamp update also hashes the whole file so far
 * and has the token put into a reserved gap. Each call works on what the previous one wrote, so
 * the time-stamp covers a /DSS only if that was appended first.
 */
#include "engine/sign/ltv_updates.h"

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFAcroFormDocumentHelper.hh>
#include <qpdf/QPDFObjectHandle.hh>

#include <set>

#include "engine/cms/sha256.h"
#include "engine/pdf/file_io.h"
#include "engine/pdf/form_fields.h"
#include "engine/pdf/incremental_update.h"
#include "engine/pdf/object_text.h"
#include "engine/pdf/pdf_document.h"
#include "engine/pdf/pdf_syntax.h"
#include "engine/sign/read_back.h"
#include "pades_core/errors.h"

namespace pades_core::engine {

namespace {

// The output written so far, opened for reading as a document.
struct WrittenFile {
  // Declared before `doc`, so it is destroyed after it: the document was opened on this handle and
  // must not outlive it.
  FilePtr file;
  std::unique_ptr<PdfDocument> doc;
};

WrittenFile reopen(AtomicOutput& out, const std::string& password) {
  // Without the flush, bytes still buffered in `out` would be absent from the file opened next,
  // and offsets based on its size would be wrong.
  out.flush();
  WrittenFile w;
  w.file.reset(open_file(out.temp_path(), "rb"));
  if (!w.file) throw PdfSigningError("Ne mogu ponovo pročitati potpisani fajl: " + out.temp_path());
  w.doc = PdfDocument::open(out.temp_path(), w.file.get(), ParseMode::Lenient, true, password);
  return w;
}

std::string stream_object(const Bytes& data) {
  // /Length counts the data alone: three bytes give /Length 3, and the line break before endstream
  // is not part of it.
  std::string body = "<< /Length " + std::to_string(data.size()) + " >>\nstream\n";
  body.append(data.begin(), data.end());
  body += "\nendstream";
  return body;
}

// The largest existing /DSS entry read to compare it with ours (a CRL can be large).
constexpr long long kMaxDssEntryBytes = 16LL << 20;

// The bytes of every unfiltered element of an existing /DSS array, and the array's elements.
// Nothing is decoded: a filtered entry (which could unpack to any size) and an entry above the
// size limit are kept as they are and ours is added beside them.
std::set<Bytes> existing_streams(QPDFObjectHandle array, std::string& elements) {
  std::set<Bytes> seen;
  if (!array.isArray()) return seen;
  for (auto& item : array.aitems()) {
    // Each element goes into the text before any check, so entries that are skipped or unreadable
    // below still stay in the rewritten array.
    elements += " " + item.unparse();
    if (!item.isStream()) continue;
    try {
      QPDFObjectHandle dict = item.getDict();
      QPDFObjectHandle length = dict.getKey("/Length");
      // The declared length is tested before the data is fetched, so an entry above the limit is
      // not loaded just to be compared.
      if (!dict.getKey("/Filter").isNull() || !length.isInteger() || length.getIntValue() < 0 ||
          length.getIntValue() > kMaxDssEntryBytes)
        continue;
      auto buffer = item.getRawStreamData();
      seen.emplace(buffer->getBuffer(), buffer->getBuffer() + buffer->getSize());
    } catch (const std::exception&) {
      // An unreadable entry stays as it is; ours is added beside it.
    }
  }
  return seen;
}

}  // namespace

void append_dss_update(AtomicOutput& out, const ValidationData& data, const std::string& password) {
  WrittenFile w = reopen(out, password);
  QPDF& q = w.doc->qpdf();
  QPDFObjectHandle root = q.getRoot();
  QPDFObjectHandle dss = root.getKey("/DSS");
  IncrementalUpdate update(update_base_of(*w.doc));

  std::vector<std::pair<std::string, std::string>> entries;
  const std::pair<const char*, const std::vector<Bytes>*> kinds[] = {
      {"/Certs", &data.certificates}, {"/OCSPs", &data.ocsp_responses}, {"/CRLs", &data.crls}};
  for (const auto& [key, items] : kinds) {
    std::string elements;
    std::set<Bytes> seen =
        dss.isDictionary() ? existing_streams(dss.getKey(key), elements) : std::set<Bytes>{};
    for (const Bytes& item : *items) {
      // The set holds the existing streams and the items added so far, so one insert catches a
      // repeat of either. It is made anew for each kind, so equal bytes under /Certs and /CRLs do
      // not affect each other.
      if (!seen.insert(item).second) continue;
      const int n = update.reserve();
      update.put(n, stream_object(item));
      elements += " " + ref_text(n);
    }
    // A kind with no old and no new elements gets no entry, rather than an empty array.
    if (!elements.empty()) entries.emplace_back(key, "[" + elements + " ]");
  }

  // An indirect /DSS can be replaced under its own number, leaving the catalog alone. A direct or
  // absent one gets a new object, and the catalog is rewritten to point to it.
  if (dss.isDictionary() && dss.isIndirect()) {
    update.rewrite(dss.getObjectID(), dss.getGeneration(), dict_with(dss, entries));
  } else {
    const int n = update.reserve();
    std::string body = dss.isDictionary() ? dict_with(dss, entries) : "<<";
    if (!dss.isDictionary()) {
      for (const auto& [key, value] : entries) body += " " + key + " " + value;
      body += " >>";
    }
    update.put(n, body);
    update.rewrite(root.getObjectID(), root.getGeneration(),
                   dict_with(root, {{"/DSS", ref_text(n)}}));
  }
  out.write(update.serialize().bytes);
}

SignaturePlace append_document_timestamp(AtomicOutput& out, Timestamper& timestamper,
                                         const std::string& base, const std::string& password) {
  WrittenFile w = reopen(out, password);
  QPDF& q = w.doc->qpdf();

  // A name that no field of the document bears, signature field or not.
  std::set<std::string> names;
  QPDFAcroFormDocumentHelper forms(q);
  for (auto& field : forms.getFormFields()) names.insert(field.getFullyQualifiedName());
  for (const auto& f : w.doc->signature_fields()) names.insert(f.name);
  std::string name;
  // The empty name forces the first round. With base "ArhivskiZig" and fields ArhivskiZig1 and
  // ArhivskiZig2 present, the loop ends at ArhivskiZig3.
  for (int n = 1; name.empty() || names.count(name); ++n) name = base + std::to_string(n);

  const auto& pages = q.getAllPages();
  if (pages.empty()) throw PdfSigningError("Dokument nema nijednu stranicu.");
  QPDFObjectHandle page = pages.front();
  const UpdateBase update_base = update_base_of(*w.doc);
  IncrementalUpdate update(update_base);
  const int sig = update.reserve();
  const int widget = update.reserve();
  // The gap for the token is sized by its maximum, because the offsets in /ByteRange must be
  // settled before the token exists.
  update.put_signature(sig,
                       "<< /Type /DocTimeStamp /Filter /Adobe.PPKLite /SubFilter /ETSI.RFC3161 ",
                       timestamper.max_token_size(), " >>");
  update.put(widget, "<< /Type /Annot /Subtype /Widget /FT /Sig /T " + pdf_text_string(name) +
                         " /V " + ref_text(sig) + " /F 132 /P " + page.unparse() +
                         " /Rect [0 0 0 0] >>");
  add_field_widget(q, update, page, widget);

  SerializedUpdate serialized = update.serialize();
  // /ByteRange lies inside the hashed bytes, so it has to be final before hashing starts.
  fill_byte_range(serialized, update_base.size);
  Sha256 hash;
  // The handle from reopen() supplies the file so far; the update's own bytes follow from memory,
  // since they are not in the output yet.
  stream_prefix(w.file.get(), update_base.size,
                [&](std::span<const unsigned char> chunk) { hash.update(chunk); });
  const SignaturePlaceholder& hole = serialized.placeholder.value();
  const std::string_view bytes(serialized.bytes);
  hash.update(bytes.substr(0, hole.contents_at));
  hash.update(bytes.substr(hole.contents_end));
  // The token can go in after hashing because the gap from contents_at to contents_end was left
  // out of the digest.
  fill_contents(serialized, timestamper.timestamp_token(hash.finish()));
  out.write(serialized.bytes);
  return written_place(serialized, update_base.size, name);
}

}  // namespace pades_core::engine
