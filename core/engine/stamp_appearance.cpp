#include "engine/stamp_style.h"

namespace pades_core::engine {

int build_stamp_appearance(ObjectSink& sink, const StampStyle&, double width, double height,
                           const StampValues&) {
  int n = sink.reserve();
  std::string content;
  sink.put(n, "<< /Type /XObject /Subtype /Form /BBox [0 0 " + std::to_string(width) + " " +
                  std::to_string(height) + "] /Resources << >> /Length 0 >>\nstream\n\nendstream");
  return n;
}

}  // namespace pades_core::engine
