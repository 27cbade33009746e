// "/iup.html": the products to install or upgrade, each with its offerable releases and, for a
// product not installed yet, its installation types; the notice of releases that work better
// together, the feedback consent box and the downgrade warning of an old control panel.
#pragma once

#include <string>
#include <vector>

#include "installer/web/pages/page_server.h"
#include "installer/web/pages/page_templates.h"

class TiXmlElement;

// One offerable release of a product.
struct ReleaseChoice {
    std::string id;
    std::string version;
    std::string name;
    std::string displayTag;
    bool selected = false;
    std::vector<std::string> typeNames;
    std::vector<std::string> typeDescriptions;
};

// Serves "/iup.html", GET or POST.
void showProductSelectionPage(PageCall& call, RequestGate& gate);
// The POST builder: the ticked products with their release, type and preview as "product_selection".
std::string readProductSelectionForm(PageCall& call);
// Appends the releases of `releases` newer than `currentVersion` ("" when not installed).
void collectReleaseChoices(const TiXmlElement& releases, const std::string& currentVersion,
                           std::vector<ReleaseChoice>& choices);
// The option elements of `choices`, the first selected one, else the highest version, chosen.
std::string renderReleaseOptions(const std::vector<ReleaseChoice>& choices);
// Appends the block and script lines of `product` to the page variables.
void renderProductChoice(const TiXmlElement& product, PageVariables& variables);
