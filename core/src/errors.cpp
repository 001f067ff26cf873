/*
 * Turns a caught exception into text: error_text gives its kind and message, full_diagnostic also
 * the source location of the core's own errors and the chain of nested causes, each indented two
 * blanks deeper.
 */
#include "pades_core/errors.h"

#include <sstream>

namespace pades_core {

namespace {

std::string kind_of(const std::exception& e) {
  // The core's own kind comes first, then the standard types with their derived ones:
  // std::range_error gives RuntimeError, while std::out_of_range matches none and gives Exception.
  if (auto* own = dynamic_cast<const Error*>(&e)) return own->kind();
  if (dynamic_cast<const std::invalid_argument*>(&e)) return "InvalidArgument";
  if (dynamic_cast<const std::bad_alloc*>(&e)) return "OutOfMemory";
  if (dynamic_cast<const std::runtime_error*>(&e)) return "RuntimeError";
  return "Exception";
}

void describe(std::ostringstream& out, const std::exception& e, int depth) {
  const std::string indent(static_cast<size_t>(depth) * 2, ' ');
  out << indent << kind_of(e) << ": " << e.what();
  if (auto* own = dynamic_cast<const Error*>(&e)) {
    const auto& w = own->where();
    out << "\n"
        << indent << "  at " << w.file_name() << ":" << w.line() << " (" << w.function_name()
        << ")";
  }
  try {
    // Does nothing when no cause is nested in e, which ends the recursion.
    std::rethrow_if_nested(e);
  } catch (const std::exception& cause) {
    out << "\n" << indent << "caused by:\n";
    describe(out, cause, depth + 1);
  } catch (...) {
    out << "\n" << indent << "caused by: unknown exception";
  }
}

}  // namespace

std::string error_text(const std::exception& e) { return kind_of(e) + ": " + e.what(); }

std::string full_diagnostic(const std::exception& e) {
  std::ostringstream out;
  describe(out, e, 0);
  return out.str();
}

}  // namespace pades_core
