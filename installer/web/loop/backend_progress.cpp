// The examination results, the installation progress, the log size, the icon request and the
// self-upgrade states of the web protocol.
#include <tinyxml.h>

#include <list>
#include <memory>

#include "installer/catalog/build_manager.h"
#include "installer/catalog/product.h"
#include "installer/catalog/release.h"
#include "installer/components/components_examine.h"
#include "installer/run/products_progress.h"
#include "installer/web/loop/backend_protocol.h"
#include "installer/web/web_error_places.h"
#include "system/error.h"
#include "system/log.h"
#include "system/text_parsing.h"

namespace {

error progressError(int line) { return internalError(internal_errors::kBackendProtocolSource, line); }

TiXmlElement* textElement(const char* tag, const std::string& text) {
    auto* element = new TiXmlElement(tag);
    element->LinkEndChild(new TiXmlText(text));
    return element;
}

// The status word of a release's progress; "" for a state the table does not know.
std::string statusOf(int state, bool finished, bool success) {
    // The end of the run overrides the release's own state: after a failed run a release still
    // waiting is reported as "failed", and after a good one as "completed".
    if (finished) return success ? "completed" : "failed";
    switch (state) {
        case ReleaseProgress::kWaiting: return "waiting";
        case ReleaseProgress::kStarted: return "started";
        case ReleaseProgress::kInProgress: return "in_progress";
        case 3: return "completed";
        case ReleaseProgress::kFailed: return "failed";
        // sendProgress logs the empty word as an internal error, and productProgress then leaves
        // the attribute out. A new state needs its case here.
        default: return "";
    }
}

TiXmlElement* productProgress(const Release& release, const std::string& status, int percent) {
    auto* product = new TiXmlElement("product");
    product->SetAttribute("id", release.getProduct()->getId());
    product->SetAttribute("name", release.getProduct()->getName());
    product->SetAttribute("action", release.getUpdateModeName());
    product->SetAttribute("version", release.getVersion().toString());
    auto* progress = new TiXmlElement("progress");
    // The percentage is written even when there is no status word.
    if (!status.empty()) progress->SetAttribute("status", status);
    progress->SetAttribute("percentage", std::to_string(percent));
    product->LinkEndChild(progress);
    return product;
}

}  // namespace

void BackendProtocol::sendExamineWarnings(const std::vector<ExamineResult>& results) {
    // Sets the status itself, so a caller who wants another one must set it after this call.
    setStatus("ok");
    auto* element = new TiXmlElement("examine");
    auto* warnings = new TiXmlElement("warnings");
    for (const ExamineResult& result : results) {
        auto* warning = new TiXmlElement("warning");
        warning->SetAttribute("name", result.name);
        warning->LinkEndChild(textElement("output", result.output));
        warning->LinkEndChild(textElement("error", result.error));
        warnings->LinkEndChild(warning);
    }
    element->LinkEndChild(warnings);
    getRoot().LinkEndChild(element);
}

bool BackendProtocol::parseExamineIgnore(const tinybind::Element& request, const std::vector<ExamineResult>& results) {
    const tinybind::Element element = request.findChild("examine");
    // A request without "examine" is an error and is not taken as a refusal to ignore the
    // warnings.
    if (element.empty()) throw progressError(__LINE__);
    const bool ignore = getBoolAttribute(element, "ignore");
    if (!ignore) {
        sendExamineWarnings(results);
        // Must follow sendExamineWarnings, which sets "ok"; in the other order the page would get
        // the warnings with a good status. When the user chose to ignore them, nothing is written
        // here and the caller goes on.
        setStatus("warning");
    }
    return ignore;
}

void BackendProtocol::sendProgress(const std::string& console, bool finished, bool success,
                                   const BuildManager* catalogue) {
    const ProductsProgress* progress = ProductsProgress::instance();
    // The progress object must exist before the page asks; an empty report is fine, a missing
    // object is not.
    if (!progress) throw progressError(__LINE__);
    std::list<ReleaseProgress> report;
    progress->get_progress(report);
    auto* products = new TiXmlElement("products");
    for (const ReleaseProgress& entry : report) {
        const std::string status = statusOf(entry.state, finished, success);
        if (status.empty()) LogLine(0) << "ERROR: Internal error: product progress state=" << entry.state;
        products->LinkEndChild(productProgress(*entry.release, status, entry.percent));
    }
    // While the report names no release, the selected ones of the catalogue stand in for it at 0
    // percent, so the page has products to show. During the run they are "waiting"; after it they
    // are "completed" or "failed", still at 0. With a null catalogue "products" stays empty.
    if (report.empty() && catalogue)
        for (const ReleasePtr& release : catalogue->getReleases())
            if (release->isSelected())
                products->LinkEndChild(
                    productProgress(*release, finished ? (success ? "completed" : "failed") : "waiting", 0));
    getRoot().LinkEndChild(products);
    getRoot().LinkEndChild(textElement("console", console));
}

long BackendProtocol::parseLogSize(const tinybind::Element& request) {
    const std::string size = request.child("command").attribute("size");
    // A missing size must not pass for a number, so it throws before the conversion.
    if (size.empty()) throw progressError(__LINE__);
    return toInt(size);
}

std::pair<std::string, bool> BackendProtocol::parseProductIconRequest(const tinybind::Element& request) {
    const tinybind::Element command = request.child("command");
    // Gives the product id first and then the "enabled" flag, both read from the "command"
    // element.
    return {command.attribute("prod_id"), getBoolAttribute(command, "enabled")};
}

void BackendProtocol::sendPrepareSelfUpgrade() { setStatus("prepare_self_upgrade"); }

void BackendProtocol::sendStartSelfUpgrade() { setStatus("start_self_upgrade"); }

// Answers with the console text and no products, unlike sendProgress, and needs no
// ProductsProgress object.
void BackendProtocol::sendCatalogueLoading(const std::string& console) {
    setStatus("loading");
    getRoot().LinkEndChild(textElement("console", console));
}
