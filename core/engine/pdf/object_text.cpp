/*
 * Splices new entries into the text of a qpdf object just before its closing bracket. Working on a
 * shallow copy leaves the original unchanged and makes an indirect object unparse as its value,
 * not its reference.
 */
#include "engine/pdf/object_text.h"

namespace pades_core::engine {

std::string ref_text(int number, int generation) {
  return std::to_string(number) + " " + std::to_string(generation) + " R";
}

std::string dict_with(QPDFObjectHandle dict,
                      const std::vector<std::pair<std::string, std::string>>& entries) {
  QPDFObjectHandle copy =
      dict.isDictionary() ? dict.shallowCopy() : QPDFObjectHandle::newDictionary();
  // Removed first so that no key appears twice.
  for (const auto& [key, value] : entries) copy.removeKey(key);
  std::string text = copy.unparse();
  const size_t end = text.rfind(">>");
  text.erase(end);
  for (const auto& [key, value] : entries) text += " " + key + " " + value;
  return text + " >>";
}

std::string array_with(QPDFObjectHandle array, const std::string& element) {
  std::string text = array.isArray() ? array.shallowCopy().unparse() : "[ ]";
  text.erase(text.rfind(']'));
  return text + " " + element + " ]";
}

}  // namespace pades_core::engine
