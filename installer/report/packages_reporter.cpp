#include "installer/report/packages_reporter.h"

#include <tinyxml.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "packages/repository.h"
#include "system/log.h"
#include "system/translate.h"
#include "system/version.h"

namespace {

// One line of the listing.
struct pkgentry {
    Package* package;
    int action;
    // The package's pooled name, looked up once for the sort.
    std::string_view name;
};

void addEntry(std::vector<pkgentry>& entries, Package* package, int action) {
    entries.push_back({package, action, package->getPooledName().view()});
    LogLine line(3);
    if (line.reachesOutput()) line << "create pkgentry " << package->toString() << " " << action;
}

bool listHoldsName(const PackageList& packages, const std::string& name) {
    return std::any_of(packages.begin(), packages.end(), [&](const Package* p) { return p->getName() == name; });
}

// The entries in listing order: by action, then by name as unsigned bytes.
std::vector<pkgentry> makeEntries(const PackageList& packages, Repository& repository) {
    std::vector<pkgentry> entries;
    for (Package* package : packages) {
        if (package->getType() == Package::kTypeDummy && package->getObsolete(0)) continue;
        // An installed package the resolution keeps, as it met a requirement, is left as it is:
        // listed, it would read as an upgrade to the version already there.
        if (package->getType() == Package::kTypeSystem) continue;
        const bool installed = repository.findInstalledPackage(package->getPooledName()) != nullptr;
        addEntry(entries, package, installed ? PackagesReporter::kUpgrade : PackagesReporter::kInstall);
    }
    for (Package* package : packages)
        for (Package* obsoleted : repository.findObsoletedBy(package))
            if (obsoleted->getType() == Package::kTypeSystem && !listHoldsName(packages, obsoleted->getName()))
                addEntry(entries, obsoleted, PackagesReporter::kRemove);
    std::stable_sort(entries.begin(), entries.end(), [](const pkgentry& a, const pkgentry& b) {
        if (a.action != b.action) return a.action < b.action;
        // The pooled texts themselves: a listing of thousands of packages would copy two names
        // for each comparison. char_traits compares unsigned bytes.
        return a.name < b.name;
    });
    return entries;
}

// A dummy package is never installed as such: the text form does not list it.
bool isListedInText(const pkgentry& entry) {
    return entry.action != PackagesReporter::kInstall || entry.package->getType() != Package::kTypeDummy;
}

void putText(std::ostream& out, const std::vector<pkgentry>& entries) {
    static const char* const kMarks[] = {". [I] ", ". [U] ", ". [R] "};
    int number = 0;
    // Each line is made whole and written at once, the number right-aligned in three places with
    // the stream's fill: thousands of lines formatted piece by piece on the stream cost more.
    std::string line;
    for (const pkgentry& entry : entries) {
        if (!isListedInText(entry)) continue;
        const std::string digits = std::to_string(++number);
        line.assign(digits.size() < 3 ? 3 - digits.size() : 0, out.fill());
        line += digits;
        line += kMarks[entry.action];
        entry.package->appendPrinted(line);
        line += '\n';
        out.write(line.data(), static_cast<std::streamsize>(line.size()));
    }
    if (number == 0) out << translate("packages_no_reqpackages") << "\n";
    out.flush();
}

TiXmlElement packageElement(const pkgentry& entry) {
    static const char* const kActions[] = {"install", "upgrade", "remove"};
    const Package& package = *entry.package;
    TiXmlElement element("package");
    element.SetAttribute("action", kActions[entry.action]);
    element.SetAttribute("name", package.getName());
    element.SetAttribute("version", package.getVersion().toString());
    element.SetAttribute("release", package.getVersion().release());
    element.SetAttribute("arch", package.getArch());
    element.SetAttribute("size", package.getSize());
    return element;
}

// A group of the XML listing with its counters.
struct PackageGroup {
    explicit PackageGroup(const char* name) : element(name) {}

    void add(const pkgentry& entry) {
        ++counts[entry.action];
        if (entry.action != PackagesReporter::kRemove) bytes += entry.package->getSize();
        element.InsertEndChild(packageElement(entry));
    }

    void setCounters() {
        element.SetAttribute("install_num", std::to_string(counts[PackagesReporter::kInstall]));
        element.SetAttribute("upgrade_num", std::to_string(counts[PackagesReporter::kUpgrade]));
        element.SetAttribute("remove_num", std::to_string(counts[PackagesReporter::kRemove]));
        element.SetAttribute("bytes", std::to_string(bytes));
    }

    TiXmlElement element;
    long long counts[3] = {0, 0, 0};
    long long bytes = 0;
};

TiXmlElement packagesElement(const std::vector<pkgentry>& entries) {
    PackageGroup systemGroup("system_packages"), buildGroup("build_packages");
    for (const pkgentry& entry : entries) {
        const char type = entry.package->getType();
        if (entry.action == PackagesReporter::kRemove || type == Package::kTypeUpdate)
            systemGroup.add(entry);
        else if (type == Package::kTypeBuild)
            buildGroup.add(entry);
    }
    systemGroup.setCounters();
    buildGroup.setCounters();  // removals all go to the system group
    // No package counts as a kernel package on this system.
    TiXmlElement kernel("kernel_packages");
    kernel.SetAttribute("install_num", "0");
    kernel.SetAttribute("bytes", "0");

    TiXmlElement packages("packages");
    packages.InsertEndChild(systemGroup.element);
    packages.InsertEndChild(kernel);
    packages.InsertEndChild(buildGroup.element);
    return packages;
}

}  // namespace

PackagesReporter::PackagesReporter(const PackageList* packages, Repository* repository, bool xml)
    : Reporter(STATUS_OK, ""), packages_(packages), repository_(repository), xml_(xml) {}

std::ostream& PackagesReporter::put(std::ostream& out) const {
    const std::vector<pkgentry> entries = makeEntries(*packages_, *repository_);
    if (!xml_) {
        putText(out, entries);
        return out;
    }
    const TiXmlElement packages = packagesElement(entries);
    return putXml(out, &packages);
}

std::array<int, 3> PackagesReporter::countLines(const PackageList& packages, Repository& repository) {
    std::array<int, 3> counts{};
    for (const pkgentry& entry : makeEntries(packages, repository))
        if (isListedInText(entry)) ++counts[static_cast<std::size_t>(entry.action)];
    return counts;
}
