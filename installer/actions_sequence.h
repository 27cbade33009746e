// `ActionsSequence`: what an "actions" element of a package description becomes, an ordered
// list of actions. The installation engine makes and runs it; the installed-system sources
// only check that an "actions" element gave one before they put it on a package.
#pragma once

#include "common/package_engine.h"

class ActionsSequence : public Action {
public:
    ~ActionsSequence() override = default;
};
