/*
 * Builds one XML answer at a time in a TinyXML document and turns binary payloads into base64
 * text. newAnswer has to run first, because the send methods reach the document through getRoot,
 * which throws while there is none. Payload elements land under the root in call order, and the
 * first of them, together with `status`, decides whether warnings may join. Warnings wait in their
 * own queue, which outlives an answer; getAnswer tries to empty it just before handing out the
 * document.
 */
#include "installer/web/loop/backend_protocol.h"

#include <tinyxml.h>

#include "installer/web/web_error_places.h"
#include "system/error.h"
#include "system/log.h"

namespace {

error protocolError(int line) { return internalError(internal_errors::kBackendProtocolSource, line); }

}  // namespace

BackendProtocol::BackendProtocol() = default;

BackendProtocol::~BackendProtocol() = default;

void BackendProtocol::newAnswer() {
    auto answer = std::make_unique<TiXmlDocument>();
    answer->LinkEndChild(new TiXmlDeclaration("1.0", "UTF-8", "yes"));
    auto* root = new TiXmlElement("zolvane");
    root->SetAttribute("status", "ok");
    answer->LinkEndChild(root);
    // The old answer goes only once the new one is complete, which ends references from an earlier
    // getAnswer or getRoot.
    answer_ = std::move(answer);
}

const TiXmlDocument& BackendProtocol::getAnswer() {
    if (!answer_) throw protocolError(__LINE__);
    appendWarnings();
    return *answer_;
}

TiXmlElement& BackendProtocol::getRoot() {
    if (!answer_ || !answer_->RootElement()) throw protocolError(__LINE__);
    return *answer_->RootElement();
}

void BackendProtocol::addWarning(const std::string& text) {
    if (!answer_) throw protocolError(__LINE__);
    warnings_.push_back(text);
}

void BackendProtocol::queueWarning(const std::string& text) { warnings_.push_back(text); }

void BackendProtocol::sendError(const std::string& message, const std::string& errorClass) {
    LogLine(3) << "BackendProtocol::sendError: " << message;
    TiXmlElement& root = getRoot();
    root.SetAttribute("status", "error");
    root.SetAttribute("error_message", message);
    root.SetAttribute("error_class", errorClass);
}

void BackendProtocol::sendPage(const std::string& pageId) {
    auto* page = new TiXmlElement("page");
    page->SetAttribute("id", pageId);
    getRoot().LinkEndChild(page);
}

void BackendProtocol::sendBadPage(const std::string& pageId) {
    getRoot().SetAttribute("status", "bad_page");
    sendPage(pageId);
}

void BackendProtocol::sendData(const std::vector<unsigned char>& bytes) {
    if (bytes.empty()) throw protocolError(__LINE__);
    auto* data = new TiXmlElement("data");
    data->SetAttribute("encoding", "base64");
    data->LinkEndChild(new TiXmlText(encodeBase64(bytes)));
    getRoot().LinkEndChild(data);
}

void BackendProtocol::sendLog(const std::string& text) {
    auto* log = new TiXmlElement("log");
    log->LinkEndChild(new TiXmlText(text));
    getRoot().LinkEndChild(log);
}

std::string BackendProtocol::parseLocale(const tinybind::Element& request) {
    const tinybind::Element locale = request.findChild("locale");
    if (locale.empty())
        throw error(kErrorInternal, kAgainNoAdvice, kStateStable, kSupportNeeded)
            << "Invalid 'set_locale' request: " << locale.error();
    return locale.attribute("name");
}

void BackendProtocol::appendWarnings() {
    if (warnings_.empty()) return;
    TiXmlElement& root = getRoot();
    const char* status = root.Attribute("status");
    const std::string current = status ? status : "";
    // With another status, such as "error" or "bad_page", the queue is left as it is, so the texts
    // wait for a later answer.
    if ((current != "ok" && current != "warning") || !warningsAllowed()) return;
    for (const std::string& text : warnings_) {
        auto* warning = new TiXmlElement("warning");
        warning->LinkEndChild(new TiXmlText(text));
        root.LinkEndChild(warning);
    }
    warnings_.clear();
    root.SetAttribute("status", "warning");
}

bool BackendProtocol::warningsAllowed() const {
    // Dereferences the answer and its root unchecked; appendWarnings has called getRoot before. An
    // answer without children can take warnings.
    const TiXmlElement* first = answer_->RootElement()->FirstChildElement();
    if (!first) return true;
    const std::string name = first->ValueStr();
    return name != "page" && name != "data" && name != "log";
}

std::string encodeBase64(const std::vector<unsigned char>& bytes) {
    static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string text;
    std::size_t lineLength = 0;
    for (std::size_t i = 0; i < bytes.size(); i += 3) {
        const std::size_t count = std::min<std::size_t>(3, bytes.size() - i);
        unsigned long group = static_cast<unsigned long>(bytes[i]) << 16;
        if (count > 1) group |= static_cast<unsigned long>(bytes[i + 1]) << 8;
        if (count > 2) group |= bytes[i + 2];
        // A group of n bytes gives n + 1 characters. The single byte 0x4D makes the group
        // 0x4D0000, whose top units 19 and 16 are "TQ"; the padding below completes "TQ==".
        for (std::size_t unit = 0; unit <= count; ++unit) text += alphabet[(group >> (18 - 6 * unit)) & 0x3F];
        lineLength += count + 1;
        // 57 bytes fill a line, so they end in CR LF even when nothing follows. A short last group
        // brings the count to 75 at most, so no break falls before the padding.
        if (lineLength >= 76) {
            text += "\r\n";
            lineLength = 0;
        }
        if (count < 3) text.append(3 - count, '=');
    }
    return text;
}
