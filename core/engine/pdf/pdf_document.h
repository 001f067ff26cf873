// A PDF opened for an incremental update: qpdf reads it (cross-reference, trailer, catalog,
// pages, form fields); we never write through qpdf. Knows what an update appended to this
// file needs: where the last cross-reference section starts and of which kind it is, the next
// free object number, and, for a file whose cross-reference had to be rebuilt, every live
// object with its true place.
#pragma once

#include <qpdf/QPDF.hh>

#include "engine/pdf/xref_repair.h"
#include "engine/pdf/xref_sections.h"

#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace pades_core::engine {

enum class ParseMode { Strict, Lenient };
enum class XrefKind { Table, Stream };

// One signature field: the fully qualified name first.
struct SignatureFieldItem {
  std::string name;
  bool filled = false;  // has a value (a signature dictionary)
  QPDFObjGen object;    // the terminal field's object
};

// Where an object lives in the file: type 1 at an offset, type 2 inside an object stream.
struct XrefPlace {
  int type = 1;
  unsigned long long field1 = 0;  // offset, or the object stream's number
  int field2 = 0;                 // generation, or the index inside the object stream
};

// Number of pages: the page tree's /Count, or every page counted when it has none.
int page_count_of(QPDF& q);
// Page `index` (from 0) found down the page tree by the /Count of each subtree, without
// reading the other pages; a tree whose counts do not add up is read in full instead.
// Throws PdfSigningError for an index outside [0, page_count_of(q)).
QPDFObjectHandle page_of(QPDF& q, int index);

class PdfDocument {
 public:
  // Reads the document from `file` (kept open by the caller; read at any offset). `name`
  // appears in messages. Strict: no recovery, and a hybrid-reference file, a broken
  // cross-reference, a chain of sections that contradicts the file or any warning fails with
  // PdfStrictReadError. Lenient: qpdf repairs what it can, and a chain that contradicts the
  // file is replaced by a rebuilt cross-reference (see xref_repair.h). Other failures:
  // PdfSigningError.
  // `check_offsets` false skips the pass over the whole file that finds a broken
  // cross-reference up front (for a quick look at the form only).
  // An encrypted file opens with `password`, or with the empty user password when it is
  // empty; a file that needs another fails with PdfPasswordError.
  static std::unique_ptr<PdfDocument> open(const std::string& name, std::FILE* file, ParseMode mode,
                                           bool check_offsets = true,
                                           const std::string& password = {});
  ~PdfDocument();

  QPDF& qpdf() { return *qpdf_; }
  // The password the document was opened with (for reading the signed output back).
  const std::string& password() const { return password_; }
  ParseMode mode() const { return mode_; }
  unsigned long long file_size() const { return file_size_; }
  bool ends_with_newline() const { return ends_with_newline_; }

  // Lenient reading only: the file's cross-reference chain contradicted it, and the document
  // was read from a cross-reference rebuilt by scanning the file.
  bool xref_rebuilt() const { return xref_rebuilt_; }
  // Offset of the last cross-reference section, absent when it could not be read.
  std::optional<unsigned long long> last_xref_offset() const { return last_xref_; }
  XrefKind xref_kind() const { return xref_kind_; }
  // True when the update must carry a complete cross-reference (lenient reading had to repair
  // the file's own, so chaining to it would hand readers the broken one again).
  bool needs_full_xref() const;
  // Every live object and where it is (only meaningful with needs_full_xref()).
  std::map<int, XrefPlace> live_objects();
  // The first object number that the file does not use.
  int next_object_number();

  // page_count_of and page_of for this document.
  int page_count();
  QPDFObjectHandle page_at(int index);

  // Signature fields in form order, fields under /Kids included. Throws on unreadable forms.
  std::vector<SignatureFieldItem> signature_fields();
  // The same, one at a time: what was handed over before a failure stays handed over.
  void for_each_signature_field(const std::function<void(const SignatureFieldItem&)>& visit);
  // The DocMDP permission (1, 2 or 3) of a certified document, absent when not certified.
  std::optional<int> docmdp_permission();

  // In strict mode: fails with PdfStrictReadError when qpdf warned about anything read so far.
  void ensure_clean_read();

  // Strict mode checks, once the whole file has been read, whether the cross-reference chain
  // hides signature dictionaries: the file's /ByteRange keys, counted by the pass that copies
  // it, are handed here (check_byte_range_keys), or every copied chunk, in order, up to the end
  // of the file (check_streamed). Throws PdfStrictReadError for a file whose chain a rebuilt
  // reading betters. The objects' offsets were checked when the document was opened.
  void check_streamed(unsigned long long chunk_start, std::span<const unsigned char> chunk);
  void check_byte_range_keys(size_t keys);

 private:
  PdfDocument() = default;
  void inspect_tail(std::FILE* file);
  // Objects that the cross-reference places where they are not.
  std::vector<QPDFObjGen> misplaced_objects(std::FILE* file);
  std::vector<std::pair<unsigned long long, QPDFObjGen>> object_places(
      std::vector<QPDFObjGen>& bad);
  [[noreturn]] void fail_misplaced(const QPDFObjGen& og);
  // qpdf hands its cross-reference out as a copy (a map of every object): one copy serves
  // every use, taken again only when qpdf may have rebuilt the table since (a new warning).
  const std::map<QPDFObjGen, QPDFXRefEntry>& xref_table();

  // Strict reading: the file's own sections, read without qpdf's table (see xref_sections.h);
  // absent when they are not plain, and qpdf's table serves instead.
  std::optional<XrefSections> own_xref_;
  // Strict reading: the input (kept open by the caller) and the /ByteRange keys counted while
  // it is copied (check_streamed), until the copy reaches its end.
  std::FILE* file_ = nullptr;
  ByteRangeKeyCounter keys_;
  bool count_keys_ = false;

  std::optional<std::map<QPDFObjGen, QPDFXRefEntry>> xref_copy_;
  size_t warnings_at_xref_copy_ = 0;

  std::shared_ptr<InputSource> source_;  // before qpdf_: qpdf reads through it
  std::unique_ptr<QPDF> qpdf_;
  ParseMode mode_ = ParseMode::Strict;
  std::string name_;
  std::string password_;  // wiped when the document is closed
  unsigned long long file_size_ = 0;
  bool ends_with_newline_ = true;
  std::optional<unsigned long long> last_xref_;
  XrefKind xref_kind_ = XrefKind::Table;
  bool xref_rebuilt_ = false;
};

}  // namespace pades_core::engine
