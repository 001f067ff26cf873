// Checks of validation reports: validation against the ETSI schema in tests/data/etsi-xsd,
// offline (the XML catalogue beside the schema maps every imported schema to its local file;
// nothing is fetched), and reading values out of a report with XPath.
#pragma once

#include <string>
#include <vector>

namespace velmora_test {

// The folder of the ETSI schema and its catalogue (given by the build).
std::string etsi_schema_dir();

// "" when `xml` is valid under the schema; otherwise the validator's messages.
std::string report_schema_errors(const std::string& xml);

// The text of every node `xpath` selects, with the prefixes vr: (the report's namespace) and
// ds: (XML signature). Fails the test when the XML cannot be parsed.
std::vector<std::string> report_values(const std::string& xml, const std::string& xpath);

}  // namespace velmora_test
