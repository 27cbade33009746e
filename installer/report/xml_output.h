// XML documents as the reporters print them: every text cleaned so that a parser accepts the
// document and no password shows, and the document printed by our own printer, which escapes
// every "&" (TinyXML's printer passes "&#x...;" through as written, so a text holding one could
// make the document ill-formed or smuggle in a control character).
#pragma once

#include <string>

class TiXmlDocument;
class TiXmlNode;

// Text for an XML attribute or element, so that the document stays well-formed whatever the text
// held: XML 1.0 allows no control characters but tab, line feed and carriage return, so the
// others become blanks; bytes that are no UTF-8 and the non-characters U+FFFE and U+FFFF become
// U+FFFD.
std::string xmlSafeText(const std::string& text);

// Every attribute value and text under `node` (itself included) with the password of every URL's
// user information masked (maskUrlPasswords): error texts and source locations may carry one.
void maskXmlSecrets(TiXmlNode& node);

// How printXml lays a document out.
enum class XmlLayout {
    compact,  // one line: no indentation, no line breaks (the status document)
    indented  // one element per line, four blanks per level (files)
};

// The document as text, in TinyXML's forms: the declaration, elements without children closed as
// empty elements (" />"), an element whose only child is a text on one line. Attribute values and
// texts pass through xmlSafeText; then "&", "<", ">", the double quote and the apostrophe are
// written as entities, and tab, line feed and carriage return as hexadecimal character
// references. Comments and unknown nodes are left out.
std::string printXml(const TiXmlDocument& document, XmlLayout layout);
