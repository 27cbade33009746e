// The input the XML fuzz target feeds to the XML binding: a whole document, read from a file of
// the machine as every description of an update source is. The same function replays the
// committed corpus in the normal test build; it needs a machine root.
#pragma once

#include <tinyxml.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "platform/machine/machine.h"
#include "system/tinybind.h"

namespace fuzz {

// Aborts when an element of the document lies deeper than the binding lets a document nest:
// the parser would have recursed that deep. Counts without recursion of its own.
inline void checkElementDepth(const TiXmlNode& document) {
    std::vector<std::pair<const TiXmlElement*, std::size_t>> pending;
    for (const TiXmlElement* root = document.FirstChildElement(); root; root = root->NextSiblingElement())
        pending.emplace_back(root, 1);
    while (!pending.empty()) {
        const auto [element, depth] = pending.back();
        pending.pop_back();
        if (depth > tinybind::kMaxElementDepth) std::abort();
        for (const TiXmlElement* child = element->FirstChildElement(); child; child = child->NextSiblingElement())
            pending.emplace_back(child, depth + 1);
    }
}

// Every element of the document through the binding's readers.
inline void readEveryElement(const tinybind::Document& document) {
    std::vector<tinybind::Element> pending{document.root()};
    while (!pending.empty()) {
        const tinybind::Element element = pending.back();
        pending.pop_back();
        const std::string name = element.name();
        element.attribute("name");
        element.find(name, "id", element.attribute("id"));
        try {
            element.requiredAttribute("version");
        } catch (const tinybind::err&) {}
        try {
            tinybind::getElementText(element, true);
        } catch (const tinybind::err&) {}
        for (auto child = element.children(); child != element.childrenEnd(); ++child) pending.push_back(*child);
    }
}

// Parses the input as a document text and, written to a file, as a document of the machine.
inline void runXmlDocumentInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    TiXmlDocument parsed;
    tinybind::parseText(parsed, text);
    // Also a document the parser gave up on keeps the elements it had read.
    checkElementDepth(parsed);

    const std::string path = "C:\\fuzz\\document.xml";
    const std::filesystem::path file = machine::hostPath(path);
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary | std::ios::trunc).write(text.data(), static_cast<std::streamsize>(size));
    try {
        tinybind::Document document(path);
        readEveryElement(document);
    } catch (const tinybind::err&) {}
}

}  // namespace fuzz
