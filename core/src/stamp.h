// The visible signature's stamp: what it says (stamp items from the signer's certificate),
// which font draws it, and the stamp style handed to the signing engine. Nothing here throws.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "engine/keys/signer.h"
#include "engine/stamp/stamp_style.h"
#include "pades_core/records.h"

namespace pades_core {

// The stamp text for the chosen items: one line per item with a value ("label value" for
// "signer", "label: value" otherwise), joined by "\n"; the placeholders "%(signer)s" and
// "%(ts)s" stay in it. `stamp_text` when no items are chosen or none yields a line.
// `cert` may be null (all certificate values empty).
std::string _build_stamp_text(const X509* cert, const SignConfig& config);

// The text reduced to ASCII: Montenegrin letters to their base letters, NFKD, combining marks
// and every other non-ASCII character dropped.
std::string _ascii_translit(std::string_view text);

// The seven places a stamp font is looked for, in order; `windir` is the value of WINDIR or
// null when it is not set.
std::vector<std::string> _font_candidates(const std::string& explicit_path,
                                          const std::string& resource_dir, const char* windir);

// "<windir>\Fonts\<file>" on Windows, "<windir>/Fonts/<file>" elsewhere.
std::string _windows_font_path(const std::string& windir, const std::string& file);

// The first non-empty candidate that exists (file or folder), "" when none does.
std::string _first_existing_font(const std::vector<std::string>& candidates);

// The stamp font: the first of the seven candidates that exists, "" when none does.
std::string _resolve_font(const std::string& explicit_path);

// The stamp style for a visible signing: the text for the engine, centred and shrunk to fit,
// no border, and the embedded font when one is found and loads. Without a font the signer's
// name is put in and the text transliterated to ASCII.
engine::StampStyle _build_stamp_style(const engine::Signer& signer, const SignConfig& config);

}  // namespace pades_core
