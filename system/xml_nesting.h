// How deep the elements of an XML text nest, and how many attributes each holds, as TinyXML would
// read them, found in one pass without building the document. TinyXML parses, copies and frees
// elements recursively, and compares each attribute with all before it, so a reader refuses a
// text nested too deep, or an element of too many attributes, before handing it over.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

namespace xml_nesting {

// The offset of the '<' of the first element TinyXML would start deeper than `maxDepth` (the
// root element is at depth 1) when it parses `text` with its default encoding; nullopt when it
// would start none. The text is NUL-terminated after its end and may hold NULs of its own, which
// TinyXML steps over inside a multi-byte character. Where the text leaves TinyXML's grammar the rest
// is counted as if every start tag opened an element and none closed: never less deep than
// TinyXML, at worst deeper for a text it would refuse anyway.
std::optional<std::size_t> firstElementDeeperThan(std::string_view text, std::size_t maxDepth);

// As firstElementDeeperThan, and also the first element TinyXML would give more than
// `maxAttributes` attributes: TinyXML checks each attribute against all before it, so one element
// of very many costs time squared. Past TinyXML's grammar every "=" after a start tag counts as
// one more attribute of it.
std::optional<std::size_t> firstElementOutOfBounds(std::string_view text, std::size_t maxDepth,
                                                   std::size_t maxAttributes);

}  // namespace xml_nesting
