/*
 * Ties a package source to the repository for as long as the source lives: it registers on
 * construction and takes its packages out on destruction. In between, getBrief has the derived
 * class read its list, and addPackage passes packages on with the source as owner.
 */
#include "packages/source.h"

#include <sstream>

#include "packages/package.h"
#include "packages/repository.h"
#include "system/log.h"

Source::Source(Repository& repository) : repository_(repository), creationNumber_(nextCreationNumber()) {
    repository_.registerSource(*this);
}

Source::~Source() {
    repository_.unregisterSource(*this);
    // Only marks the packages; the drop comes after the loop, so the list is not changed while it
    // is walked.
    for (Package* package : repository_.getPackages())
        if (package->getSource() == this) package->setType(Package::kTypeRemoved);
    repository_.dropRemovedPackages();
}

void Source::downloadPackage(Package&) {}

bool Source::isDownloadable() const { return false; }

void Source::printId(std::ostream& out) const { out << "Package_source_" << static_cast<const void*>(this); }

void Source::getBrief() {
    if (briefRead_) return;
    doGetBrief();
    // Set after the read, so that a read that throws can be tried again.
    briefRead_ = true;
}

bool Source::addPackage(Package* package) { return repository_.addPackage(package, this); }

bool Source::addPackage(std::unique_ptr<Package> package) { return repository_.addPackage(std::move(package), this); }

std::string Source::id() const {
    std::ostringstream out;
    printId(out);
    return out.str();
}

LogLine& operator<<(LogLine& line, const Source* source) {
    if (!line.reachesOutput()) return line;
    return line << (source ? source->id() : std::string("(null source)"));
}

LogLine& operator<<(LogLine&& line, const Source* source) { return line << source; }
