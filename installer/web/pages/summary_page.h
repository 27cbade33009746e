// "/summary.html", the home page: one row per product of the update source with its installed
// version, the newest upgrade, other releases with updates and a note on component updates, and
// the three tool tiles that lead to what the products allow.
#pragma once

#include <string>

#include "installer/web/pages/page_server.h"
#include "installer/web/pages/page_templates.h"

class TiXmlElement;

// What the products allow, gathered over all rows.
enum ProductActionFlags : unsigned {
    kCanInstallOrUpgrade = 1,
    kCanUpdateComponents = 2,
    kCanAddComponents = 4,
    kCanRemoveComponents = 8,
};

// Serves "/summary.html" (a POST that passed the gate is served like a GET).
void showSummaryPage(PageCall& call, RequestGate& gate);

// Appends a row per "product" child of `products` to `rows` and sets what they allow in `flags`.
void renderProductRows(const TiXmlElement& products, std::string& rows, unsigned& flags);
// Appends at most one row for `product`; every text from the answer is escaped for the page.
void renderProductRow(const TiXmlElement& product, std::string& rows, unsigned& flags);
