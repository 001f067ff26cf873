// Writes small signed PDFs byte by byte for the signature inspection tests: a one-page
// document, then one incremental update per signature or document time-stamp, each with
// exactly the dictionary, byte ranges and /Contents a case needs (hostile ones included).
#pragma once

#include <cstdio>
#include <functional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/inspection_pki.h"
#include "support/raw_pdf.h"

namespace inspection_test {

using velmora_test::pdf_with_objects;
using velmora_test::xref_entry;

struct Ranges {
  size_t byte_range_begin = 0;  // offset of the /ByteRange array
  size_t contents_begin = 0;    // offset of the /Contents token ("<...>")
  size_t contents_end = 0;      // just after it
  size_t file_end = 0;
};

struct SignatureSpec {
  std::string field = "Potpis1";
  // Partial name of a parent field: the signature's name becomes "parent.field", and the
  // field type /Sig is inherited from the parent.
  std::string parent;
  // Raw entries of the signature dictionary, e.g. "/Reason (Ugovor) /M (D:20240305140709Z)".
  std::string entries;
  bool document_timestamp = false;
  std::string sub_filter = "ETSI.CAdES.detached";  // of a signature
  CmsSpec cms;                                     // for a signature
  const Identity* tsa = nullptr;                   // for a document time-stamp
  std::time_t ts_time = 0;                         // its genTime
  size_t reserve = 6000;                           // bytes reserved in /Contents
  // Hostile changes: of the CMS DER before it is written, of the whole /Contents token
  // ("(literal)"), and of the /ByteRange array's text.
  std::function<std::string(std::string)> change_cms;
  // Makes the signature's (or document time-stamp's) DER from the signed bytes instead of `cms`
  // or the usual token (another algorithm).
  std::function<std::string(const std::string&)> sign_with;
  std::string contents_token;
  std::function<std::string(const Ranges&)> byte_range;
  // The CMS signs exactly the bytes the /ByteRange array declares (else the usual ranges, so
  // that a hostile array does not match what was signed).
  bool sign_declared_ranges = false;
  // Further objects (number, text) written in the same update, as another signing program
  // writes its document information, metadata and the like with its signature.
  std::vector<std::pair<int, std::string>> objects;

  SignatureSpec& with_field(std::string name) {
    field = std::move(name);
    return *this;
  }
  SignatureSpec& under(std::string name) {
    parent = std::move(name);
    return *this;
  }
  SignatureSpec& with_entries(std::string text) {
    entries = std::move(text);
    return *this;
  }
  SignatureSpec& with_sub_filter(std::string name) {
    sub_filter = std::move(name);
    return *this;
  }
  SignatureSpec& with_cms(CmsSpec spec) {
    cms = std::move(spec);
    return *this;
  }
  SignatureSpec& as_document_timestamp(const Identity* by, std::time_t when) {
    document_timestamp = true;
    tsa = by;
    ts_time = when;
    return *this;
  }
  SignatureSpec& changing_cms(std::function<std::string(std::string)> fn) {
    change_cms = std::move(fn);
    return *this;
  }
  SignatureSpec& with_contents_token(std::string token) {
    contents_token = std::move(token);
    return *this;
  }
  SignatureSpec& with_byte_range(std::function<std::string(const Ranges&)> fn,
                                 bool signed_as_declared = false) {
    byte_range = std::move(fn);
    sign_declared_ranges = signed_as_declared;
    return *this;
  }
  SignatureSpec& with_objects(std::vector<std::pair<int, std::string>> more) {
    objects = std::move(more);
    return *this;
  }
};

// A signature by the shared signer.
inline SignatureSpec signature(std::string field = "Potpis1") {
  return SignatureSpec().with_field(std::move(field)).with_cms(signer_cms());
}

class PdfBuilder {
 public:
  PdfBuilder() {
    bytes_ = "%PDF-1.7\n%\xE2\xE3\xCF\xD3\n";
    const std::string content = "BT /F1 12 Tf 72 720 Td (Ugovor) Tj ET\n";
    std::vector<size_t> offsets;
    const std::vector<std::string> objects = {
        "<</Type/Catalog/Pages 2 0 R>>", "<</Type/Pages/Kids[3 0 R]/Count 1>>",
        "<</Type/Page/Parent 2 0 R/MediaBox[0 0 595 842]/Contents 4 0 R/Resources<<>>>>",
        "<</Length " + std::to_string(content.size()) + ">>\nstream\n" + content + "endstream"};
    for (size_t i = 0; i < objects.size(); ++i) {
      offsets.push_back(bytes_.size());
      bytes_ += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
    }
    const size_t xref = bytes_.size();
    bytes_ += "xref\n0 5\n0000000000 65535 f \n";
    for (size_t offset : offsets) bytes_ += xref_entry(offset);
    bytes_ += "trailer\n<</Size 5/Root 1 0 R>>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
    prev_xref_ = xref;
    next_object_ = 5;
  }

  // Appends an incremental update with one signed signature field (or document time-stamp).
  void add(const SignatureSpec& spec) {
    const int value_obj = next_object_++;
    const int field_obj = next_object_++;
    const int parent_obj = spec.parent.empty() ? 0 : next_object_++;
    if (catalog_anew_) root_ = next_object_++;
    top_fields_.push_back(parent_obj ? parent_obj : field_obj);
    widgets_.push_back(field_obj);

    std::vector<std::pair<int, size_t>> written;
    auto begin_object = [&](int number) {
      written.push_back({number, bytes_.size()});
      bytes_ += std::to_string(number) + " 0 obj\n";
    };

    begin_object(value_obj);
    bytes_ += spec.document_timestamp
                  ? "<</Type/DocTimeStamp/Filter/Adobe.PPKLite/SubFilter/ETSI.RFC3161"
                  : "<</Type/Sig/Filter/Adobe.PPKLite/SubFilter/" + spec.sub_filter;
    if (!spec.entries.empty()) bytes_ += " " + spec.entries;
    bytes_ += "/ByteRange ";
    Ranges ranges;
    const size_t range_at = bytes_.size();
    ranges.byte_range_begin = range_at;
    bytes_ += std::string(kRangeWidth, ' ');
    bytes_ += "/Contents ";
    ranges.contents_begin = bytes_.size();
    bytes_ += spec.contents_token.empty() ? "<" + std::string(spec.reserve * 2, '0') + ">"
                                          : spec.contents_token;
    ranges.contents_end = bytes_.size();
    bytes_ += ">>\nendobj\n";

    begin_object(field_obj);
    bytes_ += std::string("<<") + (parent_obj ? "" : "/FT/Sig") + "/T(" + spec.field + ")/V " +
              ref(value_obj) + "/Type/Annot/Subtype/Widget/Rect[0 0 0 0]/F 132/P 3 0 R" +
              (parent_obj ? "/Parent " + ref(parent_obj) : "") + ">>\nendobj\n";
    if (parent_obj) {
      begin_object(parent_obj);
      bytes_ += "<</FT/Sig/T(" + spec.parent + ")/Kids[" + ref(field_obj) + "]>>\nendobj\n";
    }
    begin_object(root_);
    bytes_ += catalog() + "\nendobj\n";
    begin_object(3);
    bytes_ += page() + "\nendobj\n";
    for (const auto& [number, text] : spec.objects) {
      begin_object(number);
      bytes_ += text + "\nendobj\n";
    }

    const size_t xref = bytes_.size();
    bytes_ += "xref\n";
    for (const auto& [number, offset] : written)
      bytes_ += std::to_string(number) + " 1\n" + xref_entry(offset);
    bytes_ += "trailer\n" + trailer() + "\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
    prev_xref_ = xref;
    ranges.file_end = bytes_.size();

    const std::string range_text =
        spec.byte_range ? spec.byte_range(ranges)
                        : "[0 " + std::to_string(ranges.contents_begin) + " " +
                              std::to_string(ranges.contents_end) + " " +
                              std::to_string(ranges.file_end - ranges.contents_end) + "]";
    if (range_text.size() > kRangeWidth) throw std::runtime_error("/ByteRange text too long");
    bytes_.replace(range_at, range_text.size(), range_text);
    if (!spec.contents_token.empty()) return;

    std::string signed_bytes;
    if (spec.sign_declared_ranges) {
      std::istringstream numbers(range_text.substr(1));
      size_t offset = 0;
      size_t length = 0;
      while (numbers >> offset >> length) signed_bytes += bytes_.substr(offset, length);
    } else {
      signed_bytes = bytes_.substr(0, ranges.contents_begin) + bytes_.substr(ranges.contents_end);
    }
    std::string der;
    if (spec.sign_with)
      der = spec.sign_with(signed_bytes);
    else if (spec.document_timestamp)
      der = make_timestamp_token(sha256(signed_bytes.data(), signed_bytes.size()), *spec.tsa,
                                 spec.ts_time);
    else
      der = make_cms(signed_bytes, spec.cms);
    if (spec.change_cms) der = spec.change_cms(der);
    if (der.size() > spec.reserve) throw std::runtime_error("/Contents reserve too small");
    std::string hex;
    for (unsigned char c : der) {
      char two[3];
      std::snprintf(two, sizeof two, "%02X", c);
      hex += two;
    }
    bytes_.replace(ranges.contents_begin + 1, hex.size(), hex);
  }

  // The catalog and the page as the last update wrote them, with `extra` entries added.
  std::string catalog(const std::string& extra = "") const {
    return "<</Type/Catalog/Pages 2 0 R" +
           (top_fields_.empty() ? std::string()
                                : "/AcroForm<</Fields[" + refs(top_fields_) + "]/SigFlags 3" +
                                      kept_in_form_ + ">>") +
           catalog_extra_ + kept_in_catalog_ + extra + ">>";
  }
  std::string page(const std::string& contents = "") const {
    return "<</Type/Page/Parent 2 0 R/MediaBox[0 0 595 842]/Contents " +
           (contents.empty() ? page_contents_ : contents) + "/Resources<<>>" +
           (widgets_.empty() ? std::string() : "/Annots[" + refs(widgets_) + "]") + ">>";
  }

  // Appends an unsigned incremental update that writes these objects (number, text between
  // "obj" and "endobj"). New objects take numbers from next_object().
  void add_update(const std::vector<std::pair<int, std::string>>& objects) {
    std::vector<std::pair<int, size_t>> written;
    for (const auto& [number, text] : objects) {
      written.push_back({number, bytes_.size()});
      bytes_ += std::to_string(number) + " 0 obj\n" + text + "\nendobj\n";
      if (number >= next_object_) next_object_ = number + 1;
    }
    const size_t xref = bytes_.size();
    bytes_ += "xref\n";
    for (const auto& [number, offset] : written)
      bytes_ += std::to_string(number) + " 1\n" + xref_entry(offset);
    bytes_ += "trailer\n" + trailer() + "\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
    prev_xref_ = xref;
  }

  // Entries every later catalog (e.g. "/Metadata 6 0 R") or trailer (e.g. "/Info 5 0 R")
  // carries, replacing those kept before.
  void keep_in_catalog(std::string entries) { kept_in_catalog_ = std::move(entries); }
  // Entries every later /AcroForm carries (e.g. "/DR 9 0 R").
  void keep_in_form(std::string entries) { kept_in_form_ = std::move(entries); }
  // The page's /Contents that every later page carries (e.g. "[4 0 R 9 0 R]").
  void keep_page_contents(std::string contents) { page_contents_ = std::move(contents); }
  // A field (already written, or written by the next update) that every later form lists,
  // its widget on the page.
  void list_field(int number) {
    top_fields_.push_back(number);
    widgets_.push_back(number);
  }
  // Every later update writes the catalog anew under a new number, as some signing programs
  // do; the trailer's /Root follows it.
  void write_catalog_anew() { catalog_anew_ = true; }
  // The catalog's number in the last update.
  int root() const { return root_; }
  void keep_in_trailer(std::string entries) { kept_in_trailer_ = std::move(entries); }
  // A number for a new object that the next update writes.
  int reserve_object() { return next_object_++; }

  // Appends an update that only adds a /DSS holding these DER CRLs (and certificates).
  void add_dss(const std::vector<std::string>& crls, const std::vector<std::string>& certs = {}) {
    std::vector<std::pair<int, std::string>> objects;
    int number = next_object_;
    auto streams = [&](const std::vector<std::string>& items) {
      std::string refs_text;
      for (const std::string& der : items) {
        objects.push_back({number, "<</Length " + std::to_string(der.size()) + ">>\nstream\n" +
                                       der + "\nendstream"});
        refs_text += (refs_text.empty() ? "" : " ") + ref(number++);
      }
      return refs_text;
    };
    const std::string crl_refs = streams(crls);
    const std::string cert_refs = streams(certs);
    const int dss = number++;
    objects.push_back({dss, "<</CRLs[" + crl_refs + "]" +
                                (certs.empty() ? "" : "/Certs[" + cert_refs + "]") + ">>"});
    catalog_extra_ = "/DSS " + ref(dss);
    if (catalog_anew_) root_ = number++;
    objects.push_back({root_, catalog()});
    add_update(objects);
  }

  // Appends raw bytes (an update written by hand).
  void append(const std::string& bytes) { bytes_ += bytes; }
  std::string& bytes() { return bytes_; }
  size_t prev_xref() const { return prev_xref_; }
  int next_object() const { return next_object_; }

 private:
  static constexpr size_t kRangeWidth = 96;

  static std::string ref(int number) { return std::to_string(number) + " 0 R"; }
  // The trailer dictionary of the next update.
  std::string trailer() const {
    return "<</Size " + std::to_string(next_object_) + "/Root " + ref(root_) + "/Prev " +
           std::to_string(prev_xref_) + kept_in_trailer_ + ">>";
  }
  static std::string refs(const std::vector<int>& numbers) {
    std::string out;
    for (int n : numbers) out += (out.empty() ? "" : " ") + ref(n);
    return out;
  }

  std::string bytes_;
  size_t prev_xref_ = 0;
  int next_object_ = 0;
  std::vector<int> top_fields_;
  std::vector<int> widgets_;
  std::string catalog_extra_;  // entries every later catalog keeps (the /DSS)
  std::string kept_in_catalog_;
  std::string kept_in_form_;
  std::string page_contents_ = "4 0 R";
  bool catalog_anew_ = false;
  int root_ = 1;
  std::string kept_in_trailer_;
};

// A hex string of UTF-16BE with a byte order mark: how PDF writes non-ASCII text.
inline std::string pdf_utf16_hex(const std::u16string& text) {
  std::string out = "<FEFF";
  for (char16_t c : text) {
    char four[5];
    std::snprintf(four, sizeof four, "%04X", static_cast<unsigned>(c));
    out += four;
  }
  return out + ">";
}

}  // namespace inspection_test
