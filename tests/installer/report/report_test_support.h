// Shared set-up of the reporter tests: the component fixture (a fresh machine, a served directory,
// a repository, build descriptions and component trees), a fresh installed-patches database, the
// process-wide output settings restored after each test, catalogues read from the sample update
// source or from small generated ones, and each reporter printed as text or as an XML answer
// that a strict parser must accept.
#pragma once

#include <gtest/gtest.h>
#include <tinyxml.h>

#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "installer/catalog/build_manager.h"
#include "installer/report/reporter.h"
#include "installer/updates/mu_installed_db.h"
#include "tests/installer/components/components_test_support.h"

class ReportFixture : public ComponentsFixture {
protected:
    void SetUp() override {
        ComponentsFixture::SetUp();
        MUInstalledDB::reset();
    }

    void TearDown() override {
        setXmlOutputMode(false);
        setStatusPrefix("");
        MUInstalledDB::reset();
        ComponentsFixture::TearDown();
    }

    // The text form.
    static std::string text(const Reporter& reporter) {
        setXmlOutputMode(false);
        std::ostringstream out;
        reporter.put(out);
        return out.str();
    }

    // The XML answer, which must be one line that a strict parser accepts. Standard error is
    // kept in `errorOutput_`.
    std::string xml(const Reporter& reporter) {
        setXmlOutputMode(true);
        std::ostringstream out, err;
        auto* previous = std::cerr.rdbuf(err.rdbuf());
        try {
            reporter.put(out);
        } catch (...) {
            std::cerr.rdbuf(previous);
            throw;
        }
        std::cerr.rdbuf(previous);
        errorOutput_ = err.str();
        const std::string answer = out.str();
        EXPECT_EQ(answer.find('\n'), answer.size() - 1) << answer;
        EXPECT_EQ(strictParseErrors(answer), "") << answer;
        return answer;
    }

    // What a strict parser (expat) says against `document`; empty when it accepts it.
    std::string strictParseErrors(const std::string& document) {
        const std::filesystem::path file = root_ / "answer.xml", messages = root_ / "answer.err";
        writeFile(file, document);
        const std::string command =
            "/usr/bin/python3 -c 'import sys, xml.dom.minidom; "
            "xml.dom.minidom.parse(sys.argv[1])' '" +
            file.string() + "' 2>'" + messages.string() + "'";
        if (std::system(command.c_str()) == 0) return "";
        const std::string said = readFile(messages);
        return said.empty() ? "rejected" : said.substr(said.rfind('\n', said.size() - 2) + 1);
    }

    // The payload of a status document: the root's only child element.
    static const TiXmlElement* payloadOf(TiXmlDocument& document, const std::string& answer) {
        document.Parse(answer.c_str());
        EXPECT_FALSE(document.Error()) << document.ErrorDesc();
        const TiXmlElement* root = document.RootElement();
        return root ? root->FirstChildElement() : nullptr;
    }

    // The value of attribute `name`; "(absent)" when there is none.
    static std::string attributeOf(const TiXmlElement* element, const char* name) {
        const char* value = element ? element->Attribute(name) : nullptr;
        return value ? value : "(absent)";
    }

    // The names of the attributes of `element`, in order, joined by blanks.
    static std::string attributeNames(const TiXmlElement* element) {
        std::string names;
        for (const TiXmlAttribute* a = element->FirstAttribute(); a; a = a->Next())
            names += (names.empty() ? "" : " ") + std::string(a->Name());
        return names;
    }

    // The names of the child elements of `element`, in order, joined by blanks.
    static std::string childNames(const TiXmlElement* element) {
        std::string names;
        for (const TiXmlElement* child = element->FirstChildElement(); child; child = child->NextSiblingElement())
            names += (names.empty() ? "" : " ") + child->ValueStr();
        return names;
    }

    // The text of the child element `name`; "(absent)" when there is none.
    static std::string childText(const TiXmlElement* element, const char* name) {
        const TiXmlElement* child = element->FirstChildElement(name);
        if (!child) return "(absent)";
        return child->GetText() ? child->GetText() : "";
    }

    // The sample update source, served from this test's directory.
    void serveSample() { std::filesystem::copy(kSampleSource, served_, std::filesystem::copy_options::recursive); }

    // The catalogue of the served directory, its release states checked.
    std::unique_ptr<BuildManager> readCatalogue() {
        FileFetcher fetcher = localFetcher();
        auto catalogue = std::make_unique<BuildManager>(fetcher, "");
        catalogue->checkInstallationState(*repository_);
        return catalogue;
    }

    // The product code of product `id` in the generated catalogues: a GUID made of its letters.
    static std::string productCode(const std::string& id) {
        std::string digits;
        for (unsigned char c : id) digits += "0123456789ABCDEF"[c % 16];
        digits.resize(12, '0');
        return "{00000000-0000-0000-0000-" + digits + "}";
    }

    // Serves a catalogue of the products `products` (id, releases), each release with one build
    // for the test machine, and each product found installed by productCode(id).
    void serveCatalogue(const std::vector<std::pair<std::string, std::string>>& products) {
        std::string entries;
        for (const auto& [id, releases] : products) {
            entries += catalog_xml::productEntry(id, id + "/product.inf3");
            serve(id + "/product.inf3", catalog_xml::product(id, releases, productCode(id)));
        }
        serve("products.inf3", catalog_xml::vendors(entries));
    }

    std::string errorOutput_;
};
