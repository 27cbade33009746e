// The inputs the package fuzz targets feed to the package readers: package cache file text and
// a `package` element. The same functions replay the committed corpora in the normal test build.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <sstream>
#include <string>

#include "packages/dependency.h"
#include "packages/package.h"
#include "packages/package_description.h"
#include "packages/repository.h"
#include "system/error.h"
#include "system/tinybind.h"

namespace fuzz {

// Aborts when a package breaks an invariant the resolver relies on.
inline void checkPackage(const Package& package) {
    if (!package.hasVersion()) std::abort();
    for (const DependencyPtr& requirement : package.getRequires()) {
        std::ostringstream printed;
        printed << *requirement;
        if (isRpmlibDependency(printed.str()) || &requirement->getOwner() != &package) std::abort();
    }
}

// Loads the input as a package cache file and builds every repository cache over what it read.
inline void runPackageCacheFileInput(const std::uint8_t* data, std::size_t size) {
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::tmpfile(), &std::fclose);
    if (!file) std::abort();
    std::fwrite(data, 1, size, file.get());
    std::rewind(file.get());
    Repository repository;
    try {
        repository.loadCache(file.get(), 's', nullptr);
    } catch (const error&) {}
    try {
        repository.resolveRequires();
        for (Package* package : repository.getPackages()) {
            checkPackage(*package);
            repository.findConflictsOf(package);
            repository.findObsoletedBy(package);
        }
    } catch (const error&) {
        // Versions the cache file gave may still be rejected when compared.
    }
}

// Reads the input as a `package` element of a build description, as type n and as type e.
inline void runPackageXmlInput(const std::uint8_t* data, std::size_t size) {
    std::string text(reinterpret_cast<const char*>(data), size);
    for (char type : {'n', 'e'}) {
        try {
            std::unique_ptr<Package> package = package_description::createFromXmlText(text, type);
            checkPackage(*package);
            if (package->getType() != type) std::abort();
            package_description::installMessage(*package);
            package_description::propertyElements(*package);
        } catch (const error&) {
        } catch (const tinybind::err&) {}
    }
}

}  // namespace fuzz
