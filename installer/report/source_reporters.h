// Listings of the kinds of additional package sources ("--show-additional-source-types") and of
// the additional sources of this run ("--show-additional-sources").
#pragma once

#include <list>

#include "installer/options/options.h"
#include "installer/report/reporter.h"
#include "system/checked_pointer.h"

class AddSourceTypesReporter : public Reporter {
public:
    AddSourceTypesReporter();
    // The table of source types, empty on a Debian-like system (vendor "Debian" or "Ubuntu").
    std::ostream& put(std::ostream& out) const override;
};

class AddSourcesReporter : public Reporter {
public:
    // `sources` must outlive `put`; a null list raises the internal error when printed.
    explicit AddSourcesReporter(const std::list<AdditionalSource>* sources);
    std::ostream& put(std::ostream& out) const override;

private:
    checked_pointer<const std::list<AdditionalSource>> sources_;
};
