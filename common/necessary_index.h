// `NecessaryIndex`: the necessary list of a resolver by position, package and name.
#pragma once

#include <cstddef>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "common/dependency.h"
#include "common/package.h"

// Positions of the necessary list by package and by name, and the names its dummy removers
// obsolete: what the admission and the provider choice look up instead of scanning the list.
// It follows the list by appends; any other change of the list rebuilds it.
class NecessaryIndex {
public:
    using Positions = std::vector<std::size_t>;

    // Follows `list`: indexes appended entries, rebuilds after any other change.
    void sync(const PackageList& list) {
        if (count_ > list.size() || (count_ > 0 && (list.front() != first_ || list[count_ - 1] != last_))) reset();
        while (count_ < list.size()) add(list[count_]);
    }

    // Forgets every entry.
    void reset() {
        count_ = 0;
        first_ = last_ = nullptr;
        byPackage_.clear();
        byName_.clear();
        removalNames_.clear();
    }

    // The positions of `package` (or of packages named `name`), null when not listed.
    const Positions* positionsOf(const Package* package) const {
        auto found = byPackage_.find(package);
        return found == byPackage_.end() ? nullptr : &found->second;
    }
    const Positions* positionsOfName(PooledString name) const {
        auto found = byName_.find(name.handle());
        return found == byName_.end() ? nullptr : &found->second;
    }
    // Listed package, listed name, name obsoleted by a listed dummy remover.
    bool contains(const Package* package) const { return byPackage_.count(package) != 0; }
    bool hasName(PooledString name) const { return byName_.count(name.handle()) != 0; }
    bool removalScheduled(PooledString name) const { return removalNames_.count(name.handle()) != 0; }

private:
    void add(Package* package) {
        std::size_t position = count_++;
        if (position == 0) first_ = package;
        last_ = package;
        byPackage_[package].push_back(position);
        byName_[package->getPooledName().handle()].push_back(position);
        if (package->isDummyRemover()) removalNames_.insert(PooledString(package->getObsoletes().front()->getName()).handle());
    }

    std::size_t count_ = 0;
    const Package* first_ = nullptr;
    const Package* last_ = nullptr;
    std::unordered_map<const Package*, Positions> byPackage_;
    std::unordered_map<const char*, Positions> byName_;
    std::unordered_set<const char*> removalNames_;
};
