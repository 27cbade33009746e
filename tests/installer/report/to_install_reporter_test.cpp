#include "installer/report/to_install_reporter.h"

#include <gtest/gtest.h>

#include "installer/components/component_manager.h"
#include "tests/installer/report/report_test_support.h"

namespace {

using namespace catalog_xml;

std::string padded(std::string text, std::size_t width) { return text.append(width - text.size(), ' '); }

const std::string kComponentsHeader = "==== Components ====================\n" + padded("chked", 6) +
                                      padded("component", 25) + padded("mode", 10) +
                                      padded("'from => to' versions (use only as a hint)", 70) + "   description\n";

// A component line: the letter and mark, the id in 25 columns, the action in 7 and the versions
// in 70.
std::string line(const std::string& head, const std::string& id, const std::string& action,
                 const std::string& versions) {
    return head + padded(id, 25) + "[" + padded(action, 7) + "] " + padded(versions, 70) + " - Component " + id + "\n";
}

class ToInstallReporterTest : public ReportFixture {
protected:
    // The summary's lines after the components header.
    std::string componentLines(BuildManager& catalogue) {
        const std::string summary = text(ToInstallReporter(&catalogue, &manager_));
        const std::size_t header = summary.find(kComponentsHeader);
        EXPECT_NE(header, std::string::npos) << summary;
        return header == std::string::npos ? summary : summary.substr(header + kComponentsHeader.size());
    }

    // A component of the "panel" release of `catalogue` in `mode` with `request`.
    ZoComponentPtr add(BuildManager& catalogue, const std::string& id, ComponentMode mode, ComponentRequest request) {
        if (!build_) build_ = makeBuild(catalogue.findRelease("panel-1"), buildDescription(), "panel-1/build.inf3");
        ZoComponentPtr component = componentInMode(build_, id, mode);
        component->setRequest(request);
        manager_.nodes.push_back(component);
        return component;
    }

    ComponentManager manager_;
    BuildPtr build_;
};

TEST_F(ToInstallReporterTest, SelectedAndInstalledReleasesAreListed) {
    serveCatalogue({{"panel", release("panel-1", "1.0") + release("panel-2", "2.0")},
                    {"hyk", release("hyk-1", "1.0")},
                    {"other", release("other-1", "1.0")}});
    registerProduct(productCode("panel"), "1.0");
    registerProduct(productCode("hyk"), "1.0");
    auto catalogue = readCatalogue();
    catalogue->selectRelease("panel", "panel-2");
    EXPECT_EQ(text(ToInstallReporter(catalogue.get(), &manager_)),
              "==== Releases ======================\n"
              "Installed panel           panel-1         [up2date]\n"
              "Selected  panel           panel-2         [update]\n"
              "Installed hyk             hyk-1           [up2date]\n" +
                  kComponentsHeader);
}

TEST_F(ToInstallReporterTest, ReleaseWithoutUpdateModeShowsItsError) {
    serveCatalogue({{"panel", release("panel-1", "1.0", "1.0", "", build("panel-1/build.inf3", "5.0"))}});
    auto catalogue = readCatalogue();
    catalogue->selectRelease("panel", "panel-1");
    const std::string summary = text(ToInstallReporter(catalogue.get(), &manager_));
    const std::size_t start = summary.find('\n') + 1;
    const std::string line = summary.substr(start, summary.find(kComponentsHeader) - start);
    EXPECT_EQ(line.rfind("Selected  panel           panel-1         < ", 0), 0u) << line;
    EXPECT_NE(line.find("update mode is not calculated"), std::string::npos) << line;
    EXPECT_EQ(line.substr(line.size() - 4), "\n >\n") << line;
}

TEST_F(ToInstallReporterTest, ComponentLinesShowRequestMarkActionAndVersions) {
    serveCatalogue({{"panel", release("panel-1", "1.0")}});
    auto catalogue = readCatalogue();
    add(*catalogue, "fresh", kComponentModeInstall, REQ_INSTALL);
    add(*catalogue, "newer", kComponentModeUpgrade, REQ_INSTALL);
    add(*catalogue, "current", kComponentModeUp2date, REQ_LEAVE);
    add(*catalogue, "outdated", kComponentModeUpgrade, REQ_LEAVE);
    add(*catalogue, "absent", kComponentModeInstall, REQ_LEAVE);
    add(*catalogue, "doomed", kComponentModeUp2date, REQ_REMOVE);
    add(*catalogue, "never-there", kComponentModeInstall, REQ_REMOVE);
    add(*catalogue, "broken", kComponentModeError, REQ_UNSPECIFIED);
    EXPECT_EQ(componentLines(*catalogue),
              line("I [*] ", "fresh", "install", "' => 2.0'") + line("I [*] ", "newer", "upgrade", "'1.0 => 2.0'") +
                  line("L [=] ", "current", "up2date", "'2.0 => 2.0'") +
                  line("L [ ] ", "outdated", "", "'1.0 => 2.0'") + line("L [ ] ", "absent", "", "' => 2.0'") +
                  line("R [X] ", "doomed", "remove", "'2.0 => 2.0'") + line("R [X] ", "never-there", "", "' => 2.0'") +
                  line("L [!] ", "broken", "error", "' => '"));
}

TEST_F(ToInstallReporterTest, ComponentWithoutLoadedStateShowsItsError) {
    serveCatalogue({{"panel", release("panel-1", "1.0")}});
    auto catalogue = readCatalogue();
    build_ = makeBuild(catalogue->findRelease("panel-1"), buildDescription(), "panel-1/build.inf3");
    auto unchecked =
        std::make_shared<ZoComponent>(build_, "unchecked", "Unchecked", "", std::vector<Component::keypackages_t>{});
    unchecked->setRequest(REQ_REMOVE);
    manager_.nodes.push_back(unchecked);
    const std::string line = componentLines(*catalogue);
    EXPECT_EQ(line.rfind("R [X] unchecked                < An internal error occured in zol-vane", 0), 0u) << line;
    EXPECT_EQ(line.substr(line.size() - 4), "\n >\n") << line;
}

TEST_F(ToInstallReporterTest, SummaryIsTextWhateverTheOutputMode) {
    serveCatalogue({{"panel", release("panel-1", "1.0")}});
    auto catalogue = readCatalogue();
    catalogue->selectRelease("panel", "panel-1");
    const std::string plain = text(ToInstallReporter(catalogue.get(), &manager_));
    setXmlOutputMode(true);
    std::ostringstream out;
    ToInstallReporter(catalogue.get(), &manager_).put(out);
    EXPECT_EQ(out.str(), plain);
}

}  // namespace
