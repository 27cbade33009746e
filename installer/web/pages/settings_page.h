// "/cp.html": the settings of the products and components being installed, one field per
// setting chosen by its type, posted back as "set_component_params".
#pragma once

#include <string>

#include "installer/web/pages/page_server.h"
#include "installer/web/pages/page_templates.h"

class TiXmlElement;

// Serves "/cp.html", GET or POST.
void handleSettingsPage(PageCall& call, RequestGate& gate);
// The POST builder: every listed setting of every listed product with its posted value.
std::string readSettingsForm(PageCall& call);
// Adds the heading, fieldsets, hidden list field and scripts of `product` to `variables`.
void renderProductSettings(const TiXmlElement& product, PageVariables& variables);
