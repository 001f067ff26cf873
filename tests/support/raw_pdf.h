// Hand-made PDF files from the bodies of their objects, for the shapes that no writer
// produces (hostile dictionaries, broken page trees, fields in every state).
#pragma once

#include <cstdio>
#include <string>
#include <vector>

namespace velmora_test {

// One in-use entry of a classic cross-reference table.
inline std::string xref_entry(size_t offset) {
  char line[21];
  std::snprintf(line, sizeof line, "%010zu 00000 n \n", offset);
  return line;
}

// A classic PDF of the given objects, numbered from 1, with object 1 as the catalog and a
// correct cross-reference table.
inline std::string pdf_with_objects(const std::vector<std::string>& objects) {
  std::string out = "%PDF-1.7\n";
  std::vector<size_t> offsets;
  for (size_t i = 0; i < objects.size(); ++i) {
    offsets.push_back(out.size());
    out += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
  }
  const size_t xref = out.size();
  out += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
  for (size_t offset : offsets) out += xref_entry(offset);
  return out + "trailer\n<</Size " + std::to_string(objects.size() + 1) +
         "/Root 1 0 R>>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
}

}  // namespace velmora_test
