#pragma once
// Small XML documents (DVD identifier files and the like) read as JSON objects,
// so that callers use the ordinary JSON getters.
//
// Mapping: an element becomes an object stored in its parent under the element's
// name; repeated elements of one name become an array in document order;
// attributes with a non-empty name become string members; the element's own
// text, trimmed, becomes the string member "data" when not empty. The result
// holds the root element as its only member: <metadata/> gives {"metadata": {}}.
//
// Malformed XML is logged ("Parse XML error: %d" with Expat's error code) and
// gives an empty object; the bool forms also report it to the caller. A
// document whose elements nest deeper than kMaxXmlDepth counts as malformed:
// the parser stops there.
#include <cstddef>
#include <string>

#include "JsonValue.h"

namespace ZORVA {

constexpr size_t kMaxXmlDepth = 64;

JsonObject XmlStringToJsonObject(const std::string& xml);
// "Cannot open file %s!" is logged for a file that cannot be read.
JsonObject XmlFileToJsonObject(const std::string& path);

// True with `out` set to the document's object; false (out set to an empty
// object) when the text is not well-formed XML or the file cannot be read.
bool XmlStringToJsonObject(const std::string& xml, JsonObject& out);
bool XmlFileToJsonObject(const std::string& path, JsonObject& out);
// As above, but a file of more than `maxBytes` bytes (0: no limit) is not
// parsed: WARN and false.
bool XmlFileToJsonObject(const std::string& path, JsonObject& out, size_t maxBytes);

}  // namespace ZORVA
