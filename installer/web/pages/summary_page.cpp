/*
 * Asks for the release list and turns the answer into the home page. showSummaryPage goes by the
 * answer's status: a self-upgrade or a catalogue still loading gives a message that refreshes
 * itself, a missing connection gives a warning, and otherwise the products become table rows.
 * While the rows are built, the products add their bits to one shared `flags` value, so
 * setTileVariables has to run after the last row. Bits are only added there, and with none set all
 * three tiles are disabled.
 */
#include "installer/web/pages/summary_page.h"

#include <tinyxml.h>

#include <boost/format.hpp>

#include <optional>
#include <sstream>
#include <string_view>

#include "installer/web/pages/page_escaping.h"
#include "installer/web/pages/page_exchange.h"
#include "system/opsys.h"
#include "system/text_parsing.h"
#include "system/translate.h"
#include "system/version.h"

namespace {

// Both texts are kept raw as the answer gave them; offeredSpan and detailsLink escape them when
// the HTML is built.
struct OfferedRelease {
    std::string version;
    std::string detailsUrl;
};

// A link to `url` labelled with the text of `key`; nothing when the address is not a web one.
std::string detailsLink(const std::string& url, const char* key) {
    if (!isLinkableUrl(url)) return "";
    // The address stands inside a quoted attribute, hence the attribute escaping. "noopener" keeps
    // the opened page from reaching this one through window.opener.
    return " <a href=\"" + escapeHtmlAttribute(url) + "\" target=\"_blank\" rel=\"noopener noreferrer\">" +
           translate(key) + "</a>";
}

std::string offeredSpan(const OfferedRelease& release) {
    return " <span>v. " + escapeHtml(release.version) + detailsLink(release.detailsUrl, "web_prodversion_details") +
           "</span>";
}

// The id becomes the value of a query parameter, so it is URL-encoded before it enters the style
// attribute.
std::string iconStyle(const char* icon, const std::string& productId) {
    return " style=\"background-image: url('/" + std::string(icon) + "?prod_id=" + urlEncode(productId) + "');\"";
}

// Tells whether a release entry describes the version already installed. With 2.0 installed, an
// "update" or "up2date" entry for 2.0 matches, an "upgrade" entry does not. The null test must
// precede the comparison, which builds a Version from the pointer.
bool isInstalledRelease(std::string_view action, const std::string& version, const char* currentVersion) {
    return (action == "update" || action == "up2date") && currentVersion && Version(version) == Version(currentVersion);
}

// A missing attribute counts as 0, and so does text that toInt rejects by throwing, so a bad count
// cannot stop the page.
long countOrZero(const char* text) {
    try {
        return text ? toInt(text) : 0;
    } catch (...) {
        return 0;
    }
}

// Each tile gets either the opening and closing halves of its link or " disabled", never both;
// setting one half alone would leave the page's HTML unbalanced.
void setTileVariables(PageVariables& variables, unsigned flags) {
    if (flags & kCanInstallOrUpgrade) {
        variables["iu_product_link"] = "<a href=\"iup.html\">";
        variables["iu_operation_link_end"] = "</a>";
    } else {
        variables["iu_operation_status"] = " disabled";
    }
    // One tile serves adding and removing, so either bit opens it. The labels below depend on the
    // removal bit alone: flags 4 gives the "add" wording, flags 8 or 12 the "add or remove"
    // wording.
    if (flags & (kCanAddComponents | kCanRemoveComponents)) {
        variables["a_component_link"] = "<a href=\"add_components.html\">";
        variables["ac_operation_link_end"] = "</a>";
    } else {
        variables["ac_operation_status"] = " disabled";
    }
    const bool removable = flags & kCanRemoveComponents;
    variables["web_add_remove_components"] = translate(removable ? "web_add_remove_components" : "web_add_components");
    variables["web_add_remove_components_rem"] =
        translate(removable ? "web_add_remove_components_rem" : "web_add_components_rem");
    if (flags & kCanUpdateComponents) {
        variables["u_component_link"] = "<a href=\"update_components.html\">";
        variables["uc_operation_link_end"] = "</a>";
    } else {
        variables["uc_operation_status"] = " disabled";
    }
}

std::string noReleasesMessage() {
    std::ostringstream system;
    Opsys().print(system);
    // boost::format throws when the translated text has a malformed directive or does not take
    // exactly one argument; the text is then shown unformatted instead of failing the page.
    try {
        return (boost::format(translate("web_releases_no_avail")) % escapeHtml(system.str())).str();
    } catch (const boost::io::format_error&) {
        return translate("web_releases_no_avail");
    }
}

std::string selfUpgradeNotice() {
    return "<p style=\"text-align: center;\">" + translate("web_selfupgrade_autorefresh1") + "<a href=\"/\">" +
           translate("web_selfupgrade_autorefresh2") + "</a>" + translate("web_selfupgrade_autorefresh3") + "</p>\n";
}

std::string noConnectionMessage() {
    return "<div class=\"msg-warning\">" + translate("web_warn_server") + "<br /><a href=\"#\">" +
           translate("web_try_reconnect") + "</a> " + translate("web_warn_server_or") +
           " <a href=\"preferences.html\">" + translate("web_check_settings") + "</a>" +
           translate("web_warn_server_end") + "</div>\n";
}

}  // namespace

void renderProductRows(const TiXmlElement& products, std::string& rows, unsigned& flags) {
    for (const TiXmlElement* product = products.FirstChildElement("product"); product;
         product = product->NextSiblingElement("product"))
        renderProductRow(*product, rows, flags);
}

void renderProductRow(const TiXmlElement& product, std::string& rows, unsigned& flags) {
    const char* name = product.Attribute("name");
    if (!name) return;
    const std::string id = attributeText(product, "id");
    // Null means that the product is not installed; the pointer belongs to the XML element and
    // stays valid while that element is unchanged.
    const char* currentVersion = product.Attribute("current_version");
    std::string site;
    std::optional<OfferedRelease> upgrade, otherUpdate;
    bool updateAvailable = false;
    for (const TiXmlElement* child = product.FirstChildElement(); child; child = child->NextSiblingElement()) {
        if (child->ValueStr() == "product_site") site = attributeText(*child, "src");
        if (child->ValueStr() != "releases") continue;
        for (const TiXmlElement* release = child->FirstChildElement("release"); release;
             release = release->NextSiblingElement("release")) {
            // One release lacking a required attribute drops the product's whole row. Nothing has
            // been appended to `rows` yet, so no half-built row is left behind.
            if (!release->Attribute("id") || !release->Attribute("action") || !release->Attribute("version")) return;
            const std::string_view action = release->Attribute("action");
            const OfferedRelease offered{release->Attribute("version"), attributeText(*release, "details_url")};
            if (action == "upgrade") {
                flags |= kCanInstallOrUpgrade;
                // Keeps the highest version whatever the order of the releases: 2.0, 2.2, 2.1 ends
                // with 2.2. Between equal versions the first one stays, with its details link.
                if (!upgrade || Version(offered.version) > Version(upgrade->version)) upgrade = offered;
            } else if (action == "update") {
                flags |= kCanUpdateComponents;
                // An "update" for the installed version only raises the component note, while one
                // for another version competes to be shown as a release. With 1.0 installed,
                // updates 1.0 and 1.1 set both. A product not installed takes the second path.
                if (currentVersion && Version(currentVersion) == Version(offered.version))
                    updateAvailable = true;
                else if (!otherUpdate || Version(offered.version) > Version(otherUpdate->version))
                    otherUpdate = offered;
            }
            if (isInstalledRelease(action, offered.version, currentVersion)) {
                // Components can be added or removed only for the installed version, so other
                // releases do not open that tile.
                if (countOrZero(release->Attribute("num_of_not_installed_components")) > 0) flags |= kCanAddComponents;
                if (attributeIsTrue(*release, "uninstall_support")) flags |= kCanRemoveComponents;
            }
        }
    }
    rows += "<tr>\n          <th>";
    if (currentVersion) {
        appendPieces(rows, {"<div class=\"product\"", iconStyle("get_enabled_product_icon", id), ">", escapeHtml(name),
                            " <span>v. ", escapeHtml(currentVersion)});
    } else {
        // A product that is not installed opens the install tile even when it lists no upgrade.
        flags |= kCanInstallOrUpgrade;
        appendPieces(rows, {"<div class=\"product disabled\"", iconStyle("get_disabled_product_icon", id), ">",
                            escapeHtml(name), " <span class=\"status\">", translate("web_product_not_installed")});
    }
    // Closes the span that either branch above left open.
    rows += "</span></div></th>\n          <td>";
    if (upgrade || otherUpdate) {
        appendPieces(rows, {"<span class=\"note\">", translate("web_product_upgrade_avail"), "</span>"});
        if (upgrade) appendPieces(rows, {offeredSpan(*upgrade), otherUpdate ? "<br />" : ""});
        if (otherUpdate) rows += offeredSpan(*otherUpdate);
    }
    if (updateAvailable)
        appendPieces(rows, {upgrade || otherUpdate ? "<br />" : "", "<span class=\"note\">",
                            translate("web_product_update_avail"), "</span>"});
    if (!currentVersion && !site.empty()) rows += detailsLink(site, "web_product_details");
    rows += "</td>\n        </tr>";
}

void showSummaryPage(PageCall& call, RequestGate& gate) {
    if (!gate.requestGate(call)) return;
    PageAnswer answer;
    exchangeForPage(call, answer,
                    "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\" ?>\n<request> <command "
                    "value=\"get_releases_list\" session_id=\"" +
                        gate.currentSessionId() + "\" /></request>");
    PageVariables variables;
    unsigned flags = 0;
    // True while the product list may be rendered; the self-upgrade and loading states clear it
    // because they show their own message.
    bool usable = !answer.failed;
    const std::string& status = answer.outcome.status;
    if (status == "prepare_self_upgrade" || status == "start_self_upgrade") {
        const char* key = status == "prepare_self_upgrade" ? "web_selfupgrade_prepare" : "web_selfupgrade_ready";
        variables["error_message"] = "<h2 style=\"margin-top: 10%; margin-bottom: 10%; text-align: center;\">" +
                                     translate(key) + "</h2>" + selfUpgradeNotice();
        variables["meta_refresh"] = "<meta http-equiv=\"refresh\" content=\"5\">";
        usable = false;
    }
    if (status == "loading") {
        // The catalogue is still being read: what its reading told so far (the loop's HTML, its
        // texts escaped there), and the page again soon.
        const TiXmlElement* root = answer.document->RootElement();
        variables["error_message"] = "<h2 style=\"text-align: center;\">" + translate("web_wait_note") + "</h2>" +
                                     ownWarningBlock(firstText(root ? root->FirstChildElement("console") : nullptr));
        variables["meta_refresh"] = "<meta http-equiv=\"refresh\" content=\"3\">";
        usable = false;
    }
    // A redirected answer ends here, before the summary page would be sent.
    if (answer.redirected()) return;
    std::string rows;
    if (status == "no_connect") {
        variables["error_message"] = noConnectionMessage();
    } else if (usable) {
        // A missing "products" element and a list that yields no rows end alike, with the message
        // that no releases are available.
        if (const TiXmlElement* products = answer.find("products")) renderProductRows(*products, rows, flags);
        if (!rows.empty())
            variables["web_products_summary"] = translate("web_products_summary");
        else
            variables["error_message"] = ownWarningBlock(noReleasesMessage());
    }
    setTileVariables(variables, flags);
    variables["products_summary"] = rows;
    sendPage(call, answer, "summary.html", variables);
}
