#include "installer/web/gate/web_log_masking.h"

#include <tinyxml.h>

#include "installer/report/xml_output.h"
#include "system/secret_masking.h"
#include "system/tinybind.h"

namespace {

void maskAttribute(TiXmlElement& element, const char* name) {
    if (element.Attribute(name)) element.SetAttribute(name, kMaskedValue);
}

// `productId`: the id of the nearest enclosing `product`.
void maskElement(TiXmlElement& element, const std::string& productId, const SecretSettingTest& isSecretSetting) {
    // An update-source or proxy address may carry its password ("http://user:secret@host/").
    for (TiXmlAttribute* attribute = element.FirstAttribute(); attribute; attribute = attribute->Next())
        attribute->SetValue(maskUrlPasswords(attribute->ValueStr()));
    maskAttribute(element, "password");
    maskAttribute(element, "session_id");
    if (element.ValueStr() == "setting") {
        const char* type = element.Attribute("type");
        const char* id = element.Attribute("id");
        const bool secret = type ? std::string(type) == "password"
                                 : !isSecretSetting || isSecretSetting(productId, id ? id : "");
        if (secret) {
            maskAttribute(element, "value");
            maskAttribute(element, "default");
        }
    }
    const std::string childProduct =
        element.ValueStr() == "product" && element.Attribute("id") ? element.Attribute("id") : productId;
    for (TiXmlElement* child = element.FirstChildElement(); child; child = child->NextSiblingElement())
        maskElement(*child, childProduct, isSecretSetting);
}

}  // namespace

std::string maskedForLog(const TiXmlDocument& document, const SecretSettingTest& isSecretSetting) {
    TiXmlDocument copy(document);
    if (TiXmlElement* root = copy.RootElement()) maskElement(*root, "", isSecretSetting);
    return printXml(copy, XmlLayout::compact);
}

std::string maskedForLog(const std::string& text, const SecretSettingTest& isSecretSetting) {
    TiXmlDocument document;
    tinybind::parseText(document, text);
    if (document.Error()) return "(a request that is no XML document, " + std::to_string(text.size()) + " bytes)";
    return maskedForLog(document, isSecretSetting);
}
