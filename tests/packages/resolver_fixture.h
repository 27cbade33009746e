// Shared set-up of the resolver tests: a repository filled from package cache text, one line per
// package, and a resolution that reports its result as printed packages.
#pragma once

#include <gtest/gtest.h>

#include <tinyxml.h>

#include <algorithm>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "packages/pkg_manager.h"
#include "packages/pkg_manager_steps.h"
#include "packages/provider_choice.h"
#include "packages/repository.h"
#include "system/log.h"
#include "tests/packages/package_reading_fixture.h"

using Names = std::vector<std::string>;

// What a resolution left: the necessary list, the black list and the error text ("" for none).
// Turns one of the resolver's shortcuts (a test hook taking "enabled") off for one scope; scopes
// may nest, and the shortcut is on again when the outermost ends.
class ShortcutOff {
public:
    explicit ShortcutOff(void (*turn)(bool)) : turn_(turn) {
        ++scopesOff()[turn_];
        turn_(false);
    }
    ~ShortcutOff() {
        if (--scopesOff()[turn_] == 0) turn_(true);
    }
    ShortcutOff(const ShortcutOff&) = delete;
    ShortcutOff& operator=(const ShortcutOff&) = delete;

private:
    static std::map<void (*)(bool), int>& scopesOff() {
        static std::map<void (*)(bool), int> scopes;
        return scopes;
    }

    void (*turn_)(bool);
};

// Every shortcut of the resolver off for one scope: each step is made, each contest and trial run.
struct AllShortcutsOff {
    ShortcutOff records{&PkgManagerSteps::recordPasses};
    ShortcutOff notes{&PkgManagerSteps::reuseContestNotes};
    ShortcutOff choices{&PkgManagerSteps::reuseBlackChoiceOutcomes};
    ShortcutOff passes{&PkgManagerSteps::takeOverTrialPasses};
    ShortcutOff ends{&PkgManagerSteps::takeOverTrialEnds};
    ShortcutOff following{&PkgManagerSteps::followEndedPasses};
    ShortcutOff endsWithOutcomes{&PkgManagerSteps::keepTrialEndsWithOutcomes};
};

struct Outcome {
    Names necessary;
    Names black;
    std::string error;
    int errorClass = 0;
};

class ResolverFixture : public PackageReadingFixture {
protected:
    // Adds one package from "type name version arch; R:req; P:prov; C:confl; O:obs"; every
    // package provides its own name and version unless the line holds "noself".
    Package* add(const std::string& line) {
        std::vector<std::string> parts;
        std::stringstream stream(line);
        for (std::string part; std::getline(stream, part, ';');) {
            part.erase(0, part.find_first_not_of(' '));
            part.erase(part.find_last_not_of(' ') + 1);
            if (!part.empty()) parts.push_back(part);
        }
        std::istringstream head(parts.at(0));
        char type = 0;
        std::string name, version, arch;
        head >> type >> name >> version >> arch;
        std::string text = "N:" + name + "\nV:" + version + "\nA:" + (arch.empty() ? "i686" : arch) + "\n";
        bool self = std::find(parts.begin(), parts.end(), "noself") == parts.end();
        if (self) text += "P:" + name + " = " + version + "\n";
        for (std::size_t i = 1; i < parts.size(); ++i)
            if (parts[i] != "noself") text += parts[i] + "\n";
        text += "X:\n";
        repository_->loadCache(fileWith(text), type, nullptr);
        return repository_->getPackages().back();
    }

    // The package whose printed form is `printed`; fails the test when there is none.
    Package* find(const std::string& printed) {
        for (Package* package : repository_->getPackages())
            if (package->toString() == printed) return package;
        ADD_FAILURE() << "no package " << printed;
        return nullptr;
    }

    // Resolves from the packages printed as `start`.
    Outcome resolve(const Names& start, ResolverOptions options = {}, const std::string& osArch = "i686",
                    bool predictive = false) {
        necessary_.clear();
        for (const std::string& printed : start) necessary_.push_back(find(printed));
        manager_ = std::make_unique<PkgManager>(*repository_, necessary_, options);
        manager_->setOsArch(osArch);
        Outcome outcome;
        try {
            manager_->blackListUnresolved();
            manager_->findNecessaryPackages(predictive);
        } catch (const error& failure) {
            outcome.error = failure.text();
            outcome.errorClass = failure.getClass();
        }
        outcome.necessary = printedAll(necessary_);
        for (const auto& [package, reason] : manager_->getBlackList()) outcome.black.push_back(package->toString());
        return outcome;
    }

    static Names printedAll(const PackageList& packages) {
        Names names;
        for (const Package* package : packages) names.push_back(package->toString());
        return names;
    }

    static bool contains(const Names& names, const std::string& name) {
        return std::find(names.begin(), names.end(), name) != names.end();
    }

    // Gives `package` an information element with a child `child` holding `text`.
    static void giveInfoChild(Package* package, const std::string& child, const std::string& text) {
        TiXmlElement info("package");
        TiXmlElement message(child.c_str());
        message.InsertEndChild(TiXmlText(text.c_str()));
        info.InsertEndChild(message);
        package->setInfoElement(info);
    }

    // Starts over with an empty repository (the resolver of the last resolution goes too).
    void renewRepository() {
        manager_.reset();
        necessary_.clear();
        repository_ = std::make_unique<Repository>();
    }

    std::unique_ptr<Repository> repository_ = std::make_unique<Repository>();
    PackageList necessary_;
    std::unique_ptr<PkgManager> manager_;
};
