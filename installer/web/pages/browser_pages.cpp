/*
 * Binds each page path to its handler on the given page server and keeps no state of its own. A
 * path need not resemble its handler's name: "/iup.html" is the product selection and "/cp.html"
 * the settings page.
 */
#include "installer/web/pages/browser_pages.h"

#include "installer/web/pages/components_page.h"
#include "installer/web/pages/examine_page.h"
#include "installer/web/pages/page_server.h"
#include "installer/web/pages/preferences_page.h"
#include "installer/web/pages/product_selection_page.h"
#include "installer/web/pages/progress_pages.h"
#include "installer/web/pages/settings_page.h"
#include "installer/web/pages/summary_page.h"

void registerBrowserPages(PageServer& server) {
    server.registerPage("/summary.html", &showSummaryPage);
    server.registerPage("/preferences.html", &showPreferencesPage);
    server.registerPage("/iup.html", &showProductSelectionPage);
    // These three paths end in the same handleComponentsPage; their handlers differ only in the
    // ComponentPageMode they pass on.
    server.registerPage("/select_components.html", &handleSelectComponentsPage);
    server.registerPage("/update_components.html", &handleUpdateComponentsPage);
    server.registerPage("/add_components.html", &handleAddComponentsPage);
    server.registerPage("/examine.html", &handleExaminePage);
    server.registerPage("/cp.html", &handleSettingsPage);
    server.registerPage("/install_progress.html", &showInstallProgressPage);
    server.registerPage("/percentage.html", &sendPercentage);
    server.registerPage("/clear.html", &handleClear);
    server.registerPage("/cancel.html", &handleCancel);
    server.registerPage("/log.html", &sendLogDownload);
}
