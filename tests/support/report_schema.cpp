/*
 * Validates XML reports against an XSD and reads values out of them by XPath, all through libxml2.
 * The schema is parsed on first use and shared by later calls, while each report is parsed afresh
 * for validation and again for every XPath query. report_schema_errors first runs the schema
 * validation and, if that passes, uses report_values to check references between elements.
 * Validator messages travel through a callback into a string that the caller gets back.
 */
#include "support/report_schema.h"

#include <gtest/gtest.h>
#include <libxml/catalog.h>
#include <libxml/parser.h>
#include <libxml/xmlIO.h>
#include <libxml/xmlschemas.h>
#include <libxml/xpath.h>
#include <libxml/xpathInternals.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <memory>
#include <mutex>
#include <sstream>

namespace velmora_test {

namespace {

// The release function is a template argument, so the deleter has no state and each libxml2 type
// gets an owning pointer that calls its own free function.
template <auto Fn>
struct Free {
  template <typename T>
  void operator()(T* p) const noexcept {
    if (p) Fn(p);
  }
};
using DocPtr = std::unique_ptr<xmlDoc, Free<xmlFreeDoc>>;
using SchemaParserPtr = std::unique_ptr<xmlSchemaParserCtxt, Free<xmlSchemaFreeParserCtxt>>;
using SchemaPtr = std::unique_ptr<xmlSchema, Free<xmlSchemaFree>>;
using ValidPtr = std::unique_ptr<xmlSchemaValidCtxt, Free<xmlSchemaFreeValidCtxt>>;
using XPathContextPtr = std::unique_ptr<xmlXPathContext, Free<xmlXPathFreeContext>>;
using XPathObjectPtr = std::unique_ptr<xmlXPathObject, Free<xmlXPathFreeObject>>;
// xmlFree is a function pointer variable in libxml2, not a function, so it cannot be a template
// argument itself.
void free_text(xmlChar* text) { xmlFree(text); }

// libxml2 calls this printf-style with the pointer registered beside it, here a std::string.
// Pieces are appended as they come, each cut at 1023 bytes.
void collect(void* into, const char* format, ...) {
  va_list args;
  va_start(args, format);
  char buf[1024];
  std::vsnprintf(buf, sizeof buf, format, args);
  va_end(args);
  *static_cast<std::string*>(into) += buf;
}

// The schema, parsed once: the catalogue maps the imports' public addresses to the local
// files, and the loader refuses the network.
xmlSchema* schema(std::string& errors) {
  // A failed parse is remembered too: parsed stays null and each later call gets the same
  // messages. The static keeps ownership, so callers must not free the returned pointer.
  static std::once_flag once;
  static SchemaPtr parsed;
  static std::string parse_errors;
  std::call_once(once, [] {
    xmlInitParser();
    // The loader and the catalogue must both be in place before xmlSchemaParse, which resolves the
    // imports. The loader is set for the whole process, not just for this schema.
    xmlSetExternalEntityLoader(xmlNoNetExternalEntityLoader);
    xmlLoadCatalog((etsi_schema_dir() + "/catalog.xml").c_str());
    SchemaParserPtr parser(
        xmlSchemaNewParserCtxt((etsi_schema_dir() + "/1910202xmlSchema.xsd").c_str()));
    if (!parser) return;
    xmlSchemaSetParserErrors(parser.get(), collect, collect, &parse_errors);
    parsed.reset(xmlSchemaParse(parser.get()));
  });
  errors = parse_errors;
  return parsed.get();
}

DocPtr parse(const std::string& xml) {
  return DocPtr(xmlReadMemory(xml.data(), static_cast<int>(xml.size()), "report.xml", "UTF-8",
                              XML_PARSE_NONET));
}

}  // namespace

std::string etsi_schema_dir() { return VELMORA_ETSI_SCHEMA_DIR; }

std::string report_schema_errors(const std::string& xml) {
  std::string errors;
  xmlSchema* xsd = schema(errors);
  if (!xsd) return "the schema cannot be read: " + errors;
  DocPtr doc = parse(xml);
  if (!doc) return "the report is not well-formed XML";
  ValidPtr valid(xmlSchemaNewValidCtxt(xsd));
  if (!valid) return "no validation context";
  // Drops what schema() copied in, so messages from parsing the schema are not reported as faults
  // of the report.
  errors.clear();
  xmlSchemaSetValidErrors(valid.get(), collect, collect, &errors);
  const int result = xmlSchemaValidateDoc(valid.get(), doc.get());
  if (result != 0) return errors.empty() ? "invalid (" + std::to_string(result) + ")" : errors;
  // libxml2's schema validation does not resolve IDREFS: every reference must name a listed
  // validation object.
  const std::vector<std::string> ids = report_values(xml, "//vr:ValidationObject/@id");
  for (const std::string& refs : report_values(xml, "//@VOReference")) {
    // The attribute is a whitespace-separated list: "a b" is checked as two references, a and b.
    std::istringstream words(refs);
    for (std::string ref; words >> ref;)
      if (std::find(ids.begin(), ids.end(), ref) == ids.end())
        errors += "VOReference " + ref + " names no validation object\n";
  }
  return errors;
}

std::vector<std::string> report_values(const std::string& xml, const std::string& xpath) {
  std::vector<std::string> out;
  DocPtr doc = parse(xml);
  if (!doc) {
    ADD_FAILURE() << "the report is not well-formed XML";
    return out;
  }
  XPathContextPtr context(xmlXPathNewContext(doc.get()));
  // XPath prefixes are looked up in this context, so queries work whatever prefixes the report
  // itself declares.
  xmlXPathRegisterNs(context.get(), BAD_CAST "vr", BAD_CAST "http://uri.etsi.org/19102/v1.4.1#");
  xmlXPathRegisterNs(context.get(), BAD_CAST "ds", BAD_CAST "http://www.w3.org/2000/09/xmldsig#");
  XPathObjectPtr result(xmlXPathEvalExpression(BAD_CAST xpath.c_str(), context.get()));
  if (!result) {
    ADD_FAILURE() << "bad XPath " << xpath;
    return out;
  }
  // Null when the expression yields a number or string instead of nodes; the loop then adds
  // nothing.
  xmlNodeSet* nodes = result->nodesetval;
  for (int i = 0; nodes && i < nodes->nodeNr; ++i) {
    // xmlNodeGetContent returns a fresh copy that must be freed. A null text becomes "", keeping
    // one result per node.
    std::unique_ptr<xmlChar, Free<free_text>> text(xmlNodeGetContent(nodes->nodeTab[i]));
    out.emplace_back(text ? reinterpret_cast<const char*>(text.get()) : "");
  }
  return out;
}

}  // namespace velmora_test
