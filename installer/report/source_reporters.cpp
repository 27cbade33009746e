/*
 * Lists the kinds of package sources that can be added and the sources that were added, as a table
 * with fixed columns or as XML. The kinds come from a built-in table that depends on the system,
 * the added sources from the caller's list. Both printers write their cells through one helper and
 * give their XML to putXml as the payload.
 */
#include "installer/report/source_reporters.h"

#include <tinyxml.h>

#include <iomanip>
#include <vector>

#include "installer/options/option_masking.h"
#include "system/opsys.h"

namespace {

struct SourceType {
    const char* name;
    const char* urlKind;
    bool authentication;
};

std::vector<SourceType> sourceTypes() {
    // With no types the answer is still printed: the header line alone in text, an empty "sources"
    // element in XML.
    if (Opsys().isDebianLike()) return {};
    return {{"repomd", "network", true}, {"directory", "local", false}};
}

// Left-aligned in a field of `width`; a longer value is printed whole.
std::ostream& field(std::ostream& out, const std::string& value, int width) {
    // The width is used up by one item and has to be set for each cell, while the left alignment
    // stays on the stream. "repomd" in a field of 16 is followed by 10 spaces.
    return out << std::left << std::setw(width) << value;
}

}  // namespace

AddSourceTypesReporter::AddSourceTypesReporter() : Reporter(STATUS_OK, "") {}

std::ostream& AddSourceTypesReporter::put(std::ostream& out) const {
    const auto types = sourceTypes();
    if (xmlOutputMode()) {
        TiXmlElement sources("sources");
        for (const auto& type : types) {
            TiXmlElement source("source");
            source.SetAttribute("type", type.name);
            source.SetAttribute("url_type", type.urlKind);
            source.SetAttribute("auth", type.authentication ? "possible" : "impossible");
            sources.InsertEndChild(source);
        }
        return putXml(out, &sources);
    }
    field(out, "Typename", 16);
    field(out, "Type of URL", 16);
    field(out, "Authentification", 20) << "\n";
    for (const auto& type : types) {
        field(out, type.name, 16);
        field(out, type.urlKind, 16);
        field(out, type.authentication ? "possible" : "impossible", 20) << "\n";
    }
    out.flush();
    return out;
}

AddSourcesReporter::AddSourcesReporter(const std::list<AdditionalSource>* sources)
    : Reporter(STATUS_OK, ""), sources_(sources) {}

std::ostream& AddSourcesReporter::put(std::ostream& out) const {
    if (xmlOutputMode()) {
        TiXmlElement list("sources");
        for (const auto& added : *sources_) {
            TiXmlElement source("source");
            source.SetAttribute("type", added.type);
            source.SetAttribute("priority", std::to_string(added.priority));
            source.SetAttribute("url", maskLocationPassword(added.url));
            list.InsertEndChild(source);
        }
        return putXml(out, &list);
    }
    field(out, "Type", 16);
    field(out, "Priority", 16);
    field(out, "URL", 16) << "\n";
    for (const auto& added : *sources_) {
        field(out, added.type, 16);
        field(out, std::to_string(added.priority), 16);
        // The rows go straight to the stream and never pass through Reporter::put, so its masking
        // does not cover them and the password is masked here.
        field(out, maskLocationPassword(added.url), 16) << "\n";
    }
    out.flush();
    return out;
}
