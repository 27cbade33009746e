// `BackendProtocol`: the envelope of the XML answers the web command loop sends to the pages: the
// root `zolvane` with its `status`, the payload elements every answer may carry, and the queue of
// warnings that waits for an answer able to carry them. Main thread only.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "system/tinybind.h"

class TiXmlDocument;
class TiXmlElement;

class BackendProtocol {
public:
    // No answer document yet, no queued warning.
    BackendProtocol();
    ~BackendProtocol();

    BackendProtocol(const BackendProtocol&) = delete;
    BackendProtocol& operator=(const BackendProtocol&) = delete;

    // Replaces the answer by a new one: the declaration and the root `zolvane` with `status`
    // "ok". The queued warnings stay queued.
    void newAnswer();
    // The answer after appendWarnings. Raises the internal error when there is no answer.
    const TiXmlDocument& getAnswer();
    // The answer's root. Raises the internal error when there is no answer or no root.
    TiXmlElement& getRoot();

    // Queues a warning for the first answer that can carry it. Raises the internal error when
    // there is no answer.
    void addWarning(const std::string& text);
    // Sets `status` "error", `error_message` and `error_class` on the root; elements stay.
    void sendError(const std::string& message, const std::string& errorClass);
    // Appends `page` with `id` = `pageId`.
    void sendPage(const std::string& pageId);
    // Sets `status` "bad_page" and appends `page` with `id` = `pageId`.
    void sendBadPage(const std::string& pageId);
    // Appends `data` with `encoding` "base64" holding encodeBase64 of `bytes`. Raises the
    // internal error for no bytes.
    void sendData(const std::vector<unsigned char>& bytes);
    // Appends `log` holding `text`.
    void sendLog(const std::string& text);

    // The `name` of the request's `locale` ("" when it has none). Raises the internal error
    // "Invalid 'set_locale' request: " and why when there is no `locale`.
    static std::string parseLocale(const tinybind::Element& request);

private:
    // Moves the queued warnings into the answer as `warning` elements, setting `status`
    // "warning", when its status is "ok" or "warning" and warningsAllowed holds.
    void appendWarnings();
    // False when the root's first child element is a `page`, `data` or `log`.
    bool warningsAllowed() const;

    std::unique_ptr<TiXmlDocument> answer_;
    std::vector<std::string> warnings_;
};

// `bytes` in base64 (RFC 4648 alphabet), CR LF after every 76 characters, "=" padding; empty
// for no bytes.
std::string encodeBase64(const std::vector<unsigned char>& bytes);
