// Walking the children of a description's element. Optional sections are usually absent, so
// their lookup does not compose the "not found" text the binding's find keeps for errors.
#pragma once

#include <tinyxml.h>

#include <string>

#include "system/tinybind.h"

namespace xml_children {

// The first child element named `name`; an empty handle when there is none.
inline tinybind::Element optional(const tinybind::Element& parent, const char* name) {
    return tinybind::Element(parent.get() ? tinybind::firstChildElement(*parent.get(), name) : nullptr);
}

// Calls `visit` with each child element named `name` (every child for ""), in document order.
template <typename Visit>
void forEach(const tinybind::Element& parent, const std::string& name, Visit visit) {
    for (auto it = parent.children(name); it != parent.childrenEnd(); ++it) visit(*it);
}

}  // namespace xml_children
