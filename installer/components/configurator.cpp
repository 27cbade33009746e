/*
 * Guards the configurator's hooks with one shared flag: init must come first, getWarning and
 * findPackage throw before it, and finish then does nothing.
 */
#include "installer/components/configurator.h"

#include "packages/package.h"
#include "installer/components/component_error_places.h"
#include "system/error.h"
#include "system/translate.h"

int SystemSpecificConfigurator::init() {
    if (initialised_) throw internalError(internal_errors::kConfiguratorInitialisedTwice);
    // The flag is set after doInit returns, so an exception there leaves init free to be called
    // again.
    const int result = doInit();
    initialised_ = true;
    return result;
}

std::string SystemSpecificConfigurator::getWarning() {
    if (!initialised_) throw internalError(internal_errors::kConfiguratorWarningBeforeInit);
    // An empty warning is a valid answer, so a separate flag records that makeWarning has run.
    if (!warningComputed_) {
        warning_ = makeWarning();
        warningComputed_ = true;
    }
    return warning_;
}

Package* SystemSpecificConfigurator::findPackage(const std::string& name) {
    if (!initialised_)
        throw error(kErrorInternal, kAgainNoAdvice, kStateStable, kSupportNeeded) << translate("err_sysconf_init");
    for (Package* package : packageTable)
        if (package->getName() == name) return package;
    return lookupPackage(name);
}

int SystemSpecificConfigurator::finish() { return initialised_ ? doFinish() : 0; }
