/*
 * Answers icon queries with a PNG taken from the command loop or, failing that, the built-in one.
 * sendProductIcon checks the product id and the session first, then sends the iconRequest XML and
 * decodes the base64 text of the answer. Each way that yields no icon ends in
 * sendDefaultProductIcon, so the page still gets an image reply.
 */
#include "installer/web/pages/product_icons.h"

#include <tinyxml.h>

#include <optional>

#include "installer/report/xml_output.h"
#include "installer/web/pages/backend_answers.h"
#include "installer/web/pages/webui_files.h"
#include "system/error.h"
#include "system/escaping.h"
#include "system/log.h"

namespace {

constexpr std::size_t kProductIdBuffer = 1024;

std::string iconRequest(const std::string& productId, bool enabled) {
    TiXmlDocument request;
    request.LinkEndChild(new TiXmlDeclaration("1.0", "UTF-8", "yes"));
    auto* root = new TiXmlElement("request");
    auto* command = new TiXmlElement("command");
    command->SetAttribute("value", "get_product_icon");
    command->SetAttribute("prod_id", productId);
    command->SetAttribute("enabled", enabled ? "true" : "false");
    root->LinkEndChild(command);
    request.LinkEndChild(root);
    return printXml(request, XmlLayout::compact);
}

// Gives the 6-bit value of a base64 character, 0 to 63, or -1 for one outside the alphabet, such
// as a line break, which decodeBase64 skips.
int digitOf(char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

}  // namespace

std::vector<unsigned char> decodeBase64(const std::string& text) {
    std::vector<unsigned char> bytes;
    unsigned long group = 0;
    int count = 0;
    for (char c : text) {
        if (c == '=') break;
        const int digit = digitOf(c);
        if (digit < 0) continue;
        group = (group << 6) | static_cast<unsigned long>(digit);
        // Four digits make 24 bits, cut into three bytes from the top. "TWFu" has the digits 19,
        // 22, 5 and 46, which join to 0x4D616E, the bytes of "Man".
        if (++count == 4) {
            bytes.push_back(static_cast<unsigned char>(group >> 16));
            bytes.push_back(static_cast<unsigned char>(group >> 8));
            bytes.push_back(static_cast<unsigned char>(group));
            group = 0;
            count = 0;
        }
    }
    // Three digits left over hold 18 bits: two bytes and 2 surplus bits, so "TWE=" gives "Ma". Two
    // digits hold one byte and 4 surplus bits, so "TQ==" gives "M". A single digit is too short
    // for a byte and is dropped.
    if (count == 3) {
        bytes.push_back(static_cast<unsigned char>(group >> 10));
        bytes.push_back(static_cast<unsigned char>(group >> 2));
    } else if (count == 2) {
        bytes.push_back(static_cast<unsigned char>(group >> 4));
    }
    return bytes;
}

void sendDefaultProductIcon(PageCall& call, bool enabled) {
    const std::optional<std::string_view> icon = webUiFile(enabled ? "static/images/icon_default_product.png"
                                                                   : "static/images/icon_default_product_disabled.png");
    sendStaticFile(call.request, "image/png", icon.value_or(std::string_view()));
}

void sendProductIcon(PageCall& call, const SessionStore& sessions, bool enabled) {
    const std::optional<std::string> query = call.request.getEnv("QUERY_STRING");
    const std::optional<std::string> productId = query ? httpd::getVar(*query, "prod_id", kProductIdBuffer) : std::nullopt;
    if (!productId || productId->empty()) return sendDefaultProductIcon(call, enabled);
    // Every request the command loop takes restarts its inactivity limit: a stranger's must not.
    if (!sessions.isAuthenticated(call.request.getHeader("Cookie"))) return sendDefaultProductIcon(call, enabled);
    try {
        TiXmlDocument answer;
        ExchangeOutcome outcome;
        TiXmlElement* data = handleBackendAnswer(call, answer, iconRequest(*productId, enabled), outcome);
        // Another status, a missing element or an empty one falls through to the default icon
        // below.
        if (data && outcome.status == "ok" && data->GetText()) {
            const std::vector<unsigned char> bytes = decodeBase64(data->GetText());
            sendStaticFile(call.request, "image/png",
                           std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
            return;
        }
    } catch (const error& failure) {
        LogLine(2) << "No icon of product " << escapeForLog(*productId) << ": " << failure.text();
    }
    sendDefaultProductIcon(call, enabled);
}
