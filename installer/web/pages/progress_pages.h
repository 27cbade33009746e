// The pages around a running installation: the progress page and the change it polls for, the
// log download, and the two links that change state, "clear" (drop the selection) and "cancel"
// (stop the running job), which carry the session's request token in their query.
#pragma once

#include <string>

#include "installer/web/pages/page_server.h"
#include "installer/web/pages/page_templates.h"

class TiXmlElement;

// "/install_progress.html": the products' gauges and the console, drawn once from get_progress.
void showInstallProgressPage(PageCall& call, RequestGate& gate);
// "/percentage.html": the change since the last call as a JSON array (products, then console).
void sendPercentage(PageCall& call, RequestGate& gate);
// "/clear.html": drops the selection and sends the browser to the summary.
void handleClear(PageCall& call, RequestGate& gate);
// "/cancel.html": asks the running job to stop; to the summary once it stopped, else back to
// the current page.
void handleCancel(PageCall& call, RequestGate& gate);
// "/log.html": the installation log as the download "vondrelis-installation-log.txt".
void sendLogDownload(PageCall& call, RequestGate& gate);

// The progress page's rows of the "product" children of `products`; sets "successor_visibility"
// while one is waiting or in progress.
void renderProgressRows(const TiXmlElement& products, PageVariables& variables);
// The JSON objects of the "product" children of `products` ({ "prodId": ..., "status": ... }).
std::string writeProductsProgress(const TiXmlElement& products);
