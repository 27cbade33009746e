// The three component pages: "/select_components.html" while products are installed or
// upgraded, "/update_components.html" for updates of installed components and
// "/add_components.html" to add and remove components. The page carries the component tree as
// script data; the tree script builds the tree and the hidden fields the POST reads.
#pragma once

#include <cstddef>
#include <string>

#include "installer/web/pages/page_server.h"
#include "installer/web/pages/page_templates.h"

class TiXmlElement;

enum class ComponentPageMode { select = 0, update = 1, add = 2 };

// Serves one request of a component page, GET or POST.
void handleComponentsPage(PageCall& call, RequestGate& gate, ComponentPageMode mode);
void handleSelectComponentsPage(PageCall& call, RequestGate& gate);
void handleUpdateComponentsPage(PageCall& call, RequestGate& gate);
void handleAddComponentsPage(PageCall& call, RequestGate& gate);

// The POST builder: the posted states of the listed components as "component_selection".
std::string readComponentSelectionForm(PageCall& call);

// The script object literal text of a "product" element (quoted id, name, flags, items).
std::string productToJs(const TiXmlElement& product);
// Appends to `list` the texts of the group, radio group and component children of `element`,
// each after ",\n" when `list` holds an item past `listStart` (where its item list began).
void componentItemsToJs(const TiXmlElement& element, std::string& list, std::size_t listStart);

// Fills the dependency lists of a "dependencies_info" element, each as page text.
void renderDependenciesInfo(const TiXmlElement& info, PageVariables& variables);
