// The text stamp of a visible signature, as the pipeline hands it to the engine.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "engine/pdf/object_sink.h"

namespace pades_core::engine {

class EmbeddedFont;  // a loaded TrueType font (stamp font module)

// Font of the text box: a TrueType file embedded (subset) in the signed document.
struct TextBoxStyle {
  std::shared_ptr<const EmbeddedFont> font;
  std::string font_path;
  double font_size = 10;
};

struct StampStyle {
  // Lines separated by "\n"; "%(signer)s" and "%(ts)s" are filled at signing time.
  std::string text;
  bool center_and_shrink = true;  // centred on both axes, shrunk to fit, never enlarged
  double border_width = 0;
  std::optional<TextBoxStyle> text_box;  // absent: Helvetica, WinAnsi, ASCII text
};

// Values put into the placeholders at signing time.
struct StampValues {
  std::string signer;  // the signer certificate's subject common name
  std::string ts;      // signing time, "%d.%m.%Y. %H:%M:%S +hh:mm", local time
};

// Builds the widget's normal appearance: a form XObject of width x height points with its
// resources (fonts) written to the sink. Returns the XObject's object number.
int build_stamp_appearance(ObjectSink& sink, const StampStyle& style, double width, double height,
                           const StampValues& values);

}  // namespace pades_core::engine
