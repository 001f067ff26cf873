// One incremental update: new and rewritten objects, then a cross-reference section of the
// base file's kind (table or stream) chained to the base by /Prev, and the trailer. Knows
// nothing of signatures except where the /ByteRange and /Contents placeholder sits.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "engine/pdf/object_sink.h"
#include "engine/pdf/pdf_document.h"
#include "engine/pdf/update_encryption.h"

namespace pades_core::engine {

// What an update needs to know of the file it is appended to.
struct UpdateBase {
  unsigned long long size = 0;  // bytes of the file before the update
  bool ends_with_newline = true;
  XrefKind kind = XrefKind::Table;
  std::optional<unsigned long long> prev;  // the last cross-reference section
  int next_object = 1;                     // first free object number
  // Trailer entries carried over, as PDF syntax: "/Root 1 0 R", "/Info 2 0 R", "/ID [...]".
  std::string trailer_entries;
  // When set, the update's cross-reference lists every live object (no /Prev).
  std::optional<std::map<int, XrefPlace>> full_xref;
  // An encrypted document's encryption: every object the update writes is encrypted with it
  // (a signature's /Contents excepted), and the trailer keeps /Encrypt.
  std::shared_ptr<const UpdateEncryption> encryption;
};

// Reads the base of an update from an opened document.
UpdateBase update_base_of(PdfDocument& doc);

// The placeholder of a signature dictionary inside the serialized update.
struct SignaturePlaceholder {
  size_t byte_range_at = 0;   // where "[0 ...]" of /ByteRange starts
  size_t byte_range_len = 0;  // its reserved width
  size_t contents_at = 0;     // the "<" of /Contents
  size_t contents_end = 0;    // one past the ">" of /Contents
  size_t dictionary_at = 0;   // the "<<" of the whole signature dictionary
  size_t dictionary_end = 0;  // one past its ">>"
};

struct SerializedUpdate {
  std::string bytes;  // appended directly after the base
  std::optional<SignaturePlaceholder> placeholder;
};

class IncrementalUpdate : public ObjectSink {
 public:
  explicit IncrementalUpdate(UpdateBase base);

  int reserve() override;
  void put(int number, std::string body) override;
  // Replaces an existing object; `body` is its complete new value. put() and rewrite() take
  // bodies in clear text; an encrypted document's are encrypted here.
  void rewrite(int number, int generation, std::string body);

  // Supplies object `number`, a signature dictionary or a document time-stamp, as `head`, then
  // /ByteRange and a /Contents of `contents_size` bytes, then `tail`. The writer knows where the
  // two placeholders lie from how it built the body, so no text of the dictionary (a reason, a
  // location) can move or hit them. One per update.
  void put_signature(int number, std::string head, size_t contents_size, std::string_view tail);

  SerializedUpdate serialize() const;

 private:
  struct Entry {
    int generation = 0;
    std::optional<std::string> body;
    std::optional<size_t> placeholder_at;  // where "/ByteRange" starts in the body
  };
  UpdateBase base_;
  int next_;
  std::map<int, Entry> objects_;
  bool has_placeholder_ = false;
};

// Fills /ByteRange: everything except the /Contents hex string, counted from the start of
// the whole file.
void fill_byte_range(SerializedUpdate& update, unsigned long long base_size);
// Writes the DER signature as hex into /Contents, zero-padded. Throws PdfSigningError when it
// does not fit.
void fill_contents(SerializedUpdate& update, std::span<const unsigned char> der);

}  // namespace pades_core::engine
