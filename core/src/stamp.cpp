/*
 * Turns a signer's certificate and a SignConfig into the stamp style handed to the engine.
 * _build_stamp_style drives it: the font is settled first, because whether one loaded decides how
 * the text is finished. With an embedded font the placeholders stay in the text for the engine;
 * without one the signer's name is put in here and the whole text is reduced to ASCII. Failed
 * reads of the certificate, the resource folder or the font are caught on the way and turn into
 * empty values or the fallback.
 */
#include "src/stamp.h"

#include <utf8proc.h>

#include <array>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <memory>
#include <utility>

#include "engine/base/utf8_path.h"
#include "engine/base/x509_reader.h"
#include "engine/stamp/embedded_font.h"
#include "engine/stamp/utf8_code_points.h"
#include "pades_core/pades_core.h"

namespace pades_core {

namespace {

constexpr const char* kShippedFont = "SourceSans3-Regular.ttf";
// Stands in when WINDIR is unset or empty.
constexpr const char* kDefaultWindir = "C:\\Windows";

// Certificate values as display text. An empty string means absent or unreadable, and
// _build_stamp_text then leaves out that item's line.
struct CertValues {
  std::string org, person_id, issuer, serial, valid_to;
};

// Each value is read on its own; one that cannot be read stays empty.
template <typename Read>
std::string read_value(Read read) {
  try {
    return read();
  } catch (...) {
    return {};
  }
}

// A null certificate gives all values empty. Each read is wrapped separately, so a malformed
// issuer, for example, does not cost the stamp its serial number.
CertValues cert_values(const X509* cert) {
  CertValues v;
  if (!cert) return v;
  v.org = read_value([&] { return name_value(subject_parts(cert), "organization_name"); });
  v.person_id = read_value([&] { return name_value(subject_parts(cert), "serial_number"); });
  v.issuer = read_value([&] {
    // The issuer's common name is preferred; an issuer without one is shown by its organization
    // name.
    const NameParts issuer = issuer_parts(cert);
    std::string cn = name_value(issuer, "common_name");
    return cn.empty() ? name_value(issuer, "organization_name") : cn;
  });
  v.serial = read_value([&] { return serial_hex(cert); });
  v.valid_to = read_value([&]() -> std::string {
    const auto when = not_after_utc(cert);
    if (!when) return {};
    char buf[32];
    // strftime returns 0 when the result does not fit and leaves the buffer unspecified, so the
    // buffer is used only after a non-zero result. A certificate ending on 5 March 2027 gives
    // "05.03.2027.".
    return std::strftime(buf, sizeof buf, "%d.%m.%Y.", &*when) ? buf : "";
  });
  return v;
}

// The signer and date items yield placeholders rather than values, so a chosen one always gets its
// line. An unknown key yields an empty string and is dropped by the caller.
std::string item_value(std::string_view key, const SignConfig& config, const CertValues& cert) {
  if (key == "signer") return "%(signer)s";
  if (key == "date") return "%(ts)s";
  if (key == "reason") return config.reason;
  if (key == "location") return config.location;
  if (key == "contact") return config.contact;
  if (key == "org") return cert.org;
  if (key == "person_id") return cert.person_id;
  if (key == "issuer") return cert.issuer;
  if (key == "serial") return cert.serial;
  if (key == "valid_to") return cert.valid_to;
  return {};
}

// A key that item_value knows but STAMP_FIELDS lacks gets an empty label, and its line would start
// with the bare ": ". New items therefore need an entry in both places.
std::string_view item_label(std::string_view key, bool montenegrin) {
  for (const auto& field : STAMP_FIELDS)
    if (field.key == key) return montenegrin ? field.label_montenegrin : field.label;
  return {};
}

// The search resumes behind the inserted text, so a replacement that contains `from` is not
// replaced again. `from` must not be empty: an empty pattern matches at every position and the
// loop might not end.
void replace_all(std::string& text, std::string_view from, std::string_view to) {
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
}

// Used only where no embedded font loaded. A null certificate or a failed read gives an empty
// name, which simply removes the placeholder.
std::string subject_common_name(const X509* cert) {
  if (!cert) return {};
  try {
    return name_value(subject_parts(cert), "common_name");
  } catch (...) {
    return {};
  }
}

}  // namespace

std::string _build_stamp_text(const X509* cert, const SignConfig& config) {
  if (!config.stamp_fields || config.stamp_fields->empty()) return config.stamp_text;
  const CertValues values = cert_values(cert);
  std::string text;
  for (const auto& key : *config.stamp_fields) {
    const std::string value = item_value(key, config, values);
    // Skipping before the separator and label are added avoids blank lines and labels without a
    // value. With signer, an empty reason and the location "Bar" chosen, the text has two lines:
    // signer and location.
    if (value.empty()) continue;
    if (!text.empty()) text += '\n';
    text += item_label(key, config.stamp_labels_montenegrin);
    text += key == "signer" ? " " : ": ";
    text += value;
  }
  return text.empty() ? config.stamp_text : text;
}

std::string _ascii_translit(std::string_view text) {
  // Unicode does not decompose đ and Đ, so the Montenegrin letters are mapped first.
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 10> kLetters{{
      {"č", "c"},
      {"ć", "c"},
      {"ž", "z"},
      {"š", "s"},
      {"đ", "d"},
      {"Č", "C"},
      {"Ć", "C"},
      {"Ž", "Z"},
      {"Š", "S"},
      {"Đ", "D"},
  }};
  // Works in four steps: map the listed letters, drop invalid bytes, decompose, keep ASCII.
  // "Đorđe" becomes "Dorde" by the mapping, while "é" becomes "e" plus a combining accent, which
  // the last step drops. Line breaks and the "%(ts)s" placeholder are ASCII and pass unchanged.
  std::string mapped(text);
  for (const auto& [from, to] : kLetters) replace_all(mapped, from, to);

  // Bytes that are no valid UTF-8 would make the normalisation fail; they are not ASCII
  // anyway, so they go first.
  std::string valid;
  engine::for_each_code_point(mapped, [&valid](int32_t cp) {
    if (cp < 0) return;
    // Four bytes are the longest UTF-8 encoding of a code point.
    utf8proc_uint8_t buf[4];
    valid.append(reinterpret_cast<const char*>(buf),
                 static_cast<size_t>(utf8proc_encode_char(cp, buf)));
  });

  // NFKD (utf8proc_NFKD without stopping at a NUL character).
  utf8proc_uint8_t* decomposed = nullptr;
  const utf8proc_ssize_t length = utf8proc_map(
      reinterpret_cast<const utf8proc_uint8_t*>(valid.data()),
      static_cast<utf8proc_ssize_t>(valid.size()), &decomposed,
      static_cast<utf8proc_option_t>(UTF8PROC_STABLE | UTF8PROC_COMPAT | UTF8PROC_DECOMPOSE));
  // utf8proc_map allocates the result with malloc, so it is released with free. Ownership is taken
  // before the error check so that each return path releases it.
  std::unique_ptr<utf8proc_uint8_t, decltype(&std::free)> nfkd(decomposed, &std::free);
  if (length < 0 || !nfkd) return {};
  std::string out;
  engine::for_each_code_point(
      std::string_view(reinterpret_cast<const char*>(nfkd.get()), static_cast<size_t>(length)),
      [&out](int32_t cp) {
        if (cp >= 0 && cp <= 127 && utf8proc_get_property(cp)->combining_class == 0)
          out += static_cast<char>(cp);
      });
  return out;
}

std::string _windows_font_path(const std::string& windir, const std::string& file) {
  const std::string separator(1, static_cast<char>(std::filesystem::path::preferred_separator));
  return windir + separator + "Fonts" + separator + file;
}

// The order is the priority, starting with the configured path. Paths for several platforms are
// listed everywhere; those that do not exist are passed over by _first_existing_font.
std::vector<std::string> _font_candidates(const std::string& explicit_path,
                                          const std::string& resource_dir, const char* windir) {
  // An empty WINDIR is treated as unset: it would turn the system font folder into "/Fonts".
  const std::string windows = windir && *windir ? windir : kDefaultWindir;
  const auto in_resources = [&](const std::filesystem::path& sub) {
    return engine::utf8_text(engine::utf8_path(resource_dir) / sub);
  };
  return {
      explicit_path,
      in_resources(kShippedFont),
      in_resources(std::filesystem::path("fonts") / kShippedFont),
      _windows_font_path(windows, "arial.ttf"),
      _windows_font_path(windows, "segoeui.ttf"),
      "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf",
      "/Library/Fonts/Arial.ttf",
  };
}

std::string _first_existing_font(const std::vector<std::string>& candidates) {
  for (const auto& candidate : candidates) {
    if (candidate.empty()) continue;
    std::error_code ec;
    // The error_code overload makes a path that cannot be examined count as missing instead of
    // throwing.
    if (std::filesystem::exists(engine::utf8_path(candidate), ec)) return candidate;
  }
  return {};
}

std::string _resolve_font(const std::string& explicit_path) {
  std::string resources;
  // Without a resource folder the system fonts are still tried.
  try {
    resources = resource_dir();
  } catch (...) {
  }
  // Held in a local so that the pointer from c_str() stays valid during the call below.
  const std::optional<std::string> windir = engine::environment_text("WINDIR");
  return _first_existing_font(
      _font_candidates(explicit_path, resources, windir ? windir->c_str() : nullptr));
}

engine::StampStyle _build_stamp_style(const engine::Signer& signer, const SignConfig& config) {
  engine::StampStyle style;
  style.center_and_shrink = true;
  style.border_width = 0;

  const std::string font_path = _resolve_font(config.font_path);
  if (!font_path.empty()) {
    try {
      engine::TextBoxStyle box;
      box.font = std::make_shared<const engine::EmbeddedFont>(font_path);
      box.font_path = font_path;
      box.font_size = 10;
      // The box is moved in only after the font has been constructed, so a throw leaves text_box
      // unset, and that selects the ASCII fallback further down.
      style.text_box = std::move(box);
    } catch (...) {
      // A folder or a file that is no font: the stamp goes without an embedded font.
    }
  }

  const X509* cert = nullptr;
  try {
    // If this throws, cert stays null and the stamp is built without certificate values.
    cert = signer.certificate();
  } catch (...) {
  }
  style.text = _build_stamp_text(cert, config);
  if (!style.text_box) {
    // The name goes in before the transliteration so that it is reduced to ASCII as well.
    replace_all(style.text, "%(signer)s", subject_common_name(cert));
    style.text = _ascii_translit(style.text);
  }
  return style;
}

}  // namespace pades_core
