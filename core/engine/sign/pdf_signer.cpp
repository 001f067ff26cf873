/*
 * Turns an opened document and a copy of its input into a signed output. The public overloads
 * differ only in how the input's bytes reach the output; both end in write_signed(), which checks
 * the document, builds the field, stamp and signature dictionary as one incremental update, and
 * only then asks for the copied input and its running hash. That hash is continued over the
 * update, signed, and the result put into the reserved gap before the update is written. Updates
 * for the long-term levels follow, and the finished file is read back using the places collected
 * in written_.
 */
#include "engine/sign/pdf_signer.h"

#include "engine/sign/ltv_updates.h"
#include "engine/sign/read_back.h"

#include <qpdf/QPDFExc.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFPageObjectHelper.hh>

#include <algorithm>
#include <array>
#include <cmath>
#include <set>
#include <vector>

#include "engine/cms/cms_signature.h"
#include "engine/cms/sha256.h"
#include "engine/pdf/file_io.h"
#include "engine/pdf/form_fields.h"
#include "engine/pdf/incremental_update.h"
#include "engine/pdf/object_text.h"
#include "engine/pdf/pdf_syntax.h"
#include "engine/pdf/update_encryption.h"
#include "pades_core/errors.h"

namespace pades_core::engine {

namespace {

// Gives 132, the same /F value that the document time-stamp's widget carries.
constexpr int kPrintAndLocked = 4 | 128;

// Takes the first common name of the subject, converted to UTF-8. A missing name or a failed
// conversion gives an empty string, so the stamp is then built with an empty signer name instead
// of the signing failing.
std::string common_name(X509* cert) {
  X509_NAME* name = X509_get_subject_name(cert);
  const int i = name ? X509_NAME_get_index_by_NID(name, NID_commonName, -1) : -1;
  if (i < 0) return "";
  unsigned char* utf8 = nullptr;
  const int len =
      ASN1_STRING_to_UTF8(&utf8, X509_NAME_ENTRY_get_data(X509_NAME_get_entry(name, i)));
  if (len < 0) return "";
  std::string out(reinterpret_cast<char*>(utf8), static_cast<size_t>(len));
  // ASN1_STRING_to_UTF8 allocates this buffer and leaves it to the caller, whereas the name and
  // its entry still belong to the certificate.
  OPENSSL_free(utf8);
  return out;
}

// The widget's rectangle in the page's user space and the turn of the page as shown (0, 90,
// 180 or 270 degrees clockwise). The box is given as the page is shown: its origin is the
// bottom-left corner of the visible (crop) box after rotation.
struct Placement {
  std::array<double, 4> rect{};
  int rotate = 0;
  double width = 0, height = 0;  // of the stamp, upright as shown
};

// Maps a box drawn on the page as shown back to unrotated user space. On a 612 by 792 page with
// /Rotate 90, the box (10, 20)-(110, 60) has corners mapping to (592, 10) and (552, 110), so the
// rectangle is 552 10 592 110 while the stamp stays 100 wide and 40 high.
Placement place_box(QPDFObjectHandle page, const PdfBox& box) {
  QPDFPageObjectHelper helper(page);
  auto crop = helper.getCropBox(false, false);
  // Used when the page gives no usable crop box.
  QPDFObjectHandle::Rectangle r(0, 0, 612, 792);
  if (crop.isRectangle()) r = crop.getArrayAsRectangle();
  // The corners of a PDF rectangle may come in either order, so the origin is the smaller value
  // and the size an absolute difference.
  const double x0 = std::min(r.llx, r.urx), y0 = std::min(r.lly, r.ury);
  const double w = std::fabs(r.urx - r.llx), h = std::fabs(r.ury - r.lly);
  auto rotate_obj = helper.getAttribute("/Rotate", false);
  int rotate = rotate_obj.isInteger() ? rotate_obj.getIntValueAsInt() : 0;
  // Adding 360 brings negative turns into range: -90 becomes 270. A value that is no multiple of
  // 90 is then treated as no turn.
  rotate = ((rotate % 360) + 360) % 360;
  if (rotate % 90 != 0) rotate = 0;

  // Works relative to the crop box's corner; x0 and y0 are added afterwards. At 90 and 270 degrees
  // the two axes change places, so w, the unrotated width, limits the shown height.
  auto to_user = [&](double u, double v) -> std::pair<double, double> {
    switch (rotate) {
      case 90:
        return {w - v, u};
      case 180:
        return {w - u, h - v};
      case 270:
        return {v, h - u};
      default:
        return {u, v};
    }
  };
  const auto [ax, ay] = to_user(box.x0, box.y0);
  const auto [bx, by] = to_user(box.x1, box.y1);
  Placement p;
  // A turn can swap which corner is lower or further left, so the rectangle is put in order again
  // after the mapping.
  p.rect = {x0 + std::min(ax, bx), y0 + std::min(ay, by), x0 + std::max(ax, bx),
            y0 + std::max(ay, by)};
  p.rotate = rotate;
  p.width = std::fabs(box.x1 - box.x0);
  p.height = std::fabs(box.y1 - box.y0);
  return p;
}

// The stamp in an existing widget: its rectangle as it stands, upright as the page is shown.
Placement place_widget(const FieldWidget& widget) {
  Placement p;
  p.rect = widget.rect;
  p.rotate = page_view(widget.page).rotate;
  const double w = widget.rect[2] - widget.rect[0], h = widget.rect[3] - widget.rect[1];
  // On a page turned by 90 or 270 degrees the widget's sides swap as seen: a rectangle 40 wide and
  // 100 high holds an upright stamp 100 wide and 40 high.
  p.width = p.rotate % 180 == 0 ? w : h;
  p.height = p.rotate % 180 == 0 ? h : w;
  return p;
}

// Collects the objects of the stamp, so the appearance XObject can be adjusted once known.
class CollectingSink : public ObjectSink {
 public:
  explicit CollectingSink(ObjectSink& inner) : inner_(inner) {}
  // Numbers come straight from the real update, so references between the held bodies are already
  // final.
  int reserve() override { return inner_.reserve(); }
  // Bodies are only held here; without a later flush() none of them reaches the update.
  void put(int number, std::string body) override { bodies_.emplace_back(number, std::move(body)); }
  void flush(int xobject, int rotate) {
    // Indexed by rotate / 90, so 270 picks the fourth. Each turns the appearance counter-clockwise
    // to offset the page's clockwise turn. No shift is needed, because a viewer fits the
    // transformed box of an appearance into the annotation's /Rect.
    static const char* matrices[] = {"", "[0 1 -1 0 0 0]", "[-1 0 0 -1 0 0]", "[0 -1 1 0 0 0]"};
    for (auto& [number, body] : bodies_) {
      if (number == xobject && rotate != 0) {
        const std::string matrix = matrices[rotate / 90];
        // Marks where the dictionary ends, so that a chance "/Matrix [" inside the stream data is
        // not taken for the key. If the dictionary has no matrix, one is inserted right after its
        // opening.
        const size_t dict_end = body.find("stream");
        const size_t at = body.find("/Matrix [");
        const size_t close = at == std::string::npos ? at : body.find(']', at);
        if (at != std::string::npos && close != std::string::npos && at < dict_end)
          body.replace(at + 8, close - at - 7, matrix);
        else if (const size_t open = body.find("<<"); open != std::string::npos)
          body.insert(open + 2, " /Matrix " + matrix);
      }
      inner_.put(number, std::move(body));
    }
    bodies_.clear();
  }

 private:
  ObjectSink& inner_;
  std::vector<std::pair<int, std::string>> bodies_;
};

}  // namespace

// The signer is held by reference and must outlive this object; the other arguments are moved in
// and kept for every attempt.
PdfSigner::PdfSigner(SignatureMetadata metadata, Signer& signer,
                     std::shared_ptr<Timestamper> timestamper, std::optional<StampStyle> stamp,
                     NewFieldSpec field)
    : metadata_(std::move(metadata)),
      signer_(signer),
      timestamper_(std::move(timestamper)),
      stamp_(std::move(stamp)),
      field_(std::move(field)) {}

void PdfSigner::sign_and_write(PdfDocument& doc, std::FILE* input, AtomicOutput& out) {
  // The copy is wrapped in a lambda so that it runs only when write_signed() calls it, after the
  // document's checks have passed.
  sign_and_write(doc, out, [&] { return copy_input(input, doc.file_size(), out); });
}

void PdfSigner::sign_and_write(PdfDocument& doc, BackgroundCopy& copy, AtomicOutput& out) {
  // Here the copy is already under way, so the call only completes it and collects the size, key
  // count and hash.
  sign_and_write(doc, out, [&] { return copy.finish(); });
}

void PdfSigner::sign_and_write(PdfDocument& doc, AtomicOutput& out,
                               const std::function<CopiedInput()>& copied_input) {
  try {
    write_signed(doc, out, copied_input);
  } catch (const pades_core::Error&) {
    // The engine's own errors keep their type and message; only foreign exceptions are reworded by
    // the next handler.
    throw;
  } catch (const std::exception& e) {
    // qpdf reads objects lazily, so a damaged object can surface only now: as a QPDFExc, or as
    // one of its standard exceptions (a page tree whose repair needs object numbers beyond
    // the largest, say).
    if (doc.mode() == ParseMode::Strict)
      throw PdfStrictReadError(
          std::string("PDF se ne može pročitati u strogom režimu (strict mode): ") + e.what());
    throw PdfSigningError(std::string("PDF se ne može pročitati: ") + e.what());
  }
  // Nothing is committed that a reader would not accept: the finished file is read back.
  out.finish_writing();
  check_written_signatures(out.temp_path(), out.size(), written_);
}

void PdfSigner::write_signed(PdfDocument& doc, AtomicOutput& out,
                             const std::function<CopiedInput()>& copied_input) {
  // An earlier attempt may have left places behind, and the read-back would look for signatures
  // that this output does not hold.
  written_.clear();
  QPDF& q = doc.qpdf();
  // The refusals from here to the page count come before the key is used and before copied_input()
  // is called.
  ensure_signing_permitted(q);
  if (auto p = doc.docmdp_permission(); p && *p == 1)
    throw PdfSigningError(
        "Dokument je certifikovan (certifikacioni potpis, DocMDP) uz zabranu svih izmjena; novi "
        "potpis bi poništio certifikaciju, pa dokument nije potpisan.");

  const std::vector<SignatureFieldItem> fields = doc.signature_fields();
  // The field specification's name wins over the one in the metadata, and either may serve as the
  // base for a free name.
  signed_field_name_ = field_.name.empty() ? metadata_.field_name : field_.name;
  if (field_.free_name_from_base) {
    std::set<std::string> taken;
    for (const auto& f : fields)
      if (!f.name.empty()) taken.insert(f.name);
    signed_field_name_ = free_field_name(taken, signed_field_name_);
  }
  const std::string& name = signed_field_name_;
  std::optional<SignatureFieldItem> existing;
  for (const auto& f : fields)
    if (f.name == name) existing = f;
  if (existing && existing->filled)
    throw PdfSigningError("Polje potpisa „" + name +
                          "“ je već potpisano (signature field appears to be filled).");
  if (field_.existing && !existing)
    throw PdfSigningError("Dokument nema polje potpisa „" + name + "“.");

  if (doc.page_count() <= 0) throw PdfSigningError("Dokument nema nijednu stranicu.");
  // An existing empty field: its locks are honoured and its widget gives the stamp's place.
  std::optional<FieldWidget> target;
  if (existing) {
    if (auto why = lock_on_field(doc, *existing)) throw PdfSigningError(*why);
    target = widget_of(doc, existing->object);
  }
  // An existing field is visible if its widget has an area, a new one if both page and box are
  // given. Without a stamp neither gets an appearance.
  const bool visible =
      stamp_ && (existing ? target && target->has_area() : field_.page && field_.box);
  // A page counted from the end (-1: the last one) serves a series of documents of any length.
  const int page_index = visible && *field_.page < 0 ? doc.page_count() + *field_.page
                         : visible                   ? *field_.page
                                                     : 0;
  QPDFObjectHandle page = target ? target->page : doc.page_at(page_index);
  // Read once, so that the date on the stamp and /M in the signature dictionary agree.
  const SigningTime now = clock_();

  const UpdateBase base = update_base_of(doc);
  IncrementalUpdate update(base);
  // Reserved early because the field's /V must refer to the signature object, whose body is only
  // built further down.
  const int sig = update.reserve();

  std::string widget_extra;
  std::string appearance;
  std::array<double, 4> rect{0, 0, 0, 0};
  if (visible) {
    const Placement placement = target ? place_widget(*target) : place_box(page, *field_.box);
    rect = placement.rect;
    CollectingSink sink(update);
    const StampValues values{common_name(signer_.certificate()), stamp_date(now)};
    const int xobject =
        build_stamp_appearance(sink, *stamp_, placement.width, placement.height, values);
    // Comes after the build, since the number of the XObject that needs the turn is known only
    // then.
    sink.flush(xobject, placement.rotate);
    appearance = "<< /N " + ref_text(xobject) + " >>";
    widget_extra = " /AP " + appearance;
  }
  std::string rect_text = "[";
  for (double v : rect) rect_text += pdf_number(v) + " ";
  // Replaces the space left after the last number.
  rect_text.back() = ']';

  if (existing) {
    // An empty field of that name: it receives the signature where it stands.
    auto field_obj = q.getObject(existing->object);
    // Field and widget are often one object. When they are, /V and /AP must go into a single
    // rewrite of it; otherwise /V goes to the field and /AP to its separate widget.
    const bool merged = target && target->widget.getObjGen() == existing->object;
    std::vector<std::pair<std::string, std::string>> entries{{"/V", ref_text(sig)}};
    if (visible && merged) entries.emplace_back("/AP", appearance);
    update.rewrite(existing->object.getObj(), existing->object.getGen(),
                   dict_with(field_obj, entries));
    if (visible && !merged)
      update.rewrite(target->widget.getObjectID(), target->widget.getGeneration(),
                     dict_with(target->widget, {{"/AP", appearance}}));
  } else {
    const int widget = update.reserve();
    update.put(widget, "<< /Type /Annot /Subtype /Widget /FT /Sig /T " + pdf_text_string(name) +
                           " /V " + ref_text(sig) + " /F " + std::to_string(kPrintAndLocked) +
                           " /P " + page.unparse() + " /Rect " + rect_text + widget_extra + " >>");
    add_field_widget(q, update, page, widget);
  }
  // An existing field needs no new entry in the form, only the signature flags. A direct /AcroForm
  // has no number of its own, so the catalog that contains it is rewritten instead.
  if (existing) {
    QPDFObjectHandle root = q.getRoot();
    QPDFObjectHandle acroform = root.getKey("/AcroForm");
    if (acroform.isIndirect())
      update.rewrite(acroform.getObjectID(), acroform.getGeneration(),
                     dict_with(acroform, {{"/SigFlags", "3"}}));
    else
      update.rewrite(root.getObjectID(), root.getGeneration(),
                     dict_with(root, {{"/AcroForm", dict_with(acroform, {{"/SigFlags", "3"}})}}));
  }

  CmsSignature cms(signer_);
  // The space must be fixed before anything is signed, because /ByteRange depends on it and is
  // itself signed. A time-stamp token is allowed for only if there is a time-stamper.
  const size_t reserve = cms.max_size(timestamper_ ? timestamper_->max_token_size() : 0);
  std::string sig_body = "<< /Type /Sig /Filter /Adobe.PPKLite /SubFilter " +
                         pdf_name(metadata_.subfilter) + " /M " + pdf_text_string(pdf_date(now));
  if (metadata_.reason) sig_body += " /Reason " + pdf_text_string(*metadata_.reason);
  if (metadata_.location) sig_body += " /Location " + pdf_text_string(*metadata_.location);
  if (metadata_.contact_info)
    sig_body += " /ContactInfo " + pdf_text_string(*metadata_.contact_info);
  sig_body += ' ';
  update.put_signature(sig, std::move(sig_body), reserve, " >>");

  // Everything qpdf had to read is read now; strict mode refuses any warning before writing.
  doc.ensure_clean_read();
  SerializedUpdate serialized = update.serialize();
  // The offsets assume that the update starts exactly at base.size, which is why the copied size
  // is compared with it below.
  fill_byte_range(serialized, base.size);

  // The input's bytes are in the output now (copied while the document was read, or here);
  // the update follows them and the hash goes on over it.
  CopiedInput copied = copied_input();
  if (copied.size != base.size)
    throw PdfSigningError("Ulazni fajl se promijenio ili skratio tokom čitanja");
  doc.check_byte_range_keys(copied.byte_range_keys);
  Sha256& hash = copied.hash;
  const SignaturePlaceholder& hole = serialized.placeholder.value();
  const std::string_view bytes(serialized.bytes);
  // Everything but the gap is hashed. With 1000 input bytes, a 500-byte update and a gap from 200
  // to 300, the digest covers 1000 + 200 + 200 = 1400 bytes.
  hash.update(bytes.substr(0, hole.contents_at));
  hash.update(bytes.substr(hole.contents_end));
  const Bytes digest = hash.finish();

  UnsignedAttributeHook hook;
  // Without a time-stamper the hook stays empty. With one, the token is requested over the hash of
  // the signature value, so it can only be fetched while the signature is being built.
  if (timestamper_)
    hook = [this](const Bytes& value) -> std::optional<Bytes> {
      return timestamper_->timestamp_token(Sha256::of(value));
    };
  // Set before the call, so that a build that throws still counts as use of the key. Later
  // attempts do not reset it.
  key_used_ = true;
  const Bytes der = cms.build(digest, hook);
  fill_contents(serialized, der);
  // The update goes out only once its gap is filled, so a failing signer or time-stamper leaves
  // none of it in the output.
  out.write(serialized.bytes);
  // Recorded with base.size because offsets in the update are relative to its start, not to the
  // file.
  written_.push_back(written_place(serialized, base.size, name));
  append_updates(out, der, doc.password());
}

void PdfSigner::append_updates(AtomicOutput& out, const Bytes& cms_der,
                               const std::string& password) {
  // B-B and B-T end with the signature update.
  if (metadata_.embed_validation_data) {
    if (!metadata_.validation_context)
      throw PdfSigningError("Interna greška: B-LT bez izvora podataka za provjeru");
    // Must precede the document time-stamp, which covers the file as it stands at that moment. It
    // adds no signature, so nothing is recorded in written_.
    append_dss_update(out, metadata_.validation_context->collect(cms_der), password);
  }
  if (metadata_.archive_timestamp) {
    if (!timestamper_) throw PdfSigningError("Interna greška: B-LTA bez TSA");
    written_.push_back(append_document_timestamp(out, *timestamper_, "ArhivskiZig", password));
  }
}

}  // namespace pades_core::engine
