// Requests and answers of the web interface as the debug log may show them: no password, no
// session id.
#pragma once

#include <functional>
#include <string>

class TiXmlDocument;

// Whether the value of setting `settingId` of product `productId` is a secret (a setting of type
// password). An empty test takes every setting value of a request for one.
using SecretSettingTest = std::function<bool(const std::string& productId, const std::string& settingId)>;

// `document` printed on one line with every `password` and `session_id` attribute, the `value`
// and `default` of every `setting` whose `type` is "password", and the `value` of every
// `setting` of a `product` that `isSecretSetting` names, shown as "*".
std::string maskedForLog(const TiXmlDocument& document, const SecretSettingTest& isSecretSetting);
// The same for a request text; a text that does not parse is shown by its length alone.
std::string maskedForLog(const std::string& text, const SecretSettingTest& isSecretSetting);
