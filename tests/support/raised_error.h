// The error a piece of code raises, for tests that check what it says.
#pragma once

#include <gtest/gtest.h>

#include "system/error.h"

namespace testsupport {

// The error `call` raises; fails the test when it raises none.
template <class Call>
error raisedBy(Call call) {
    try {
        call();
    } catch (const error& raised) {
        return raised;
    }
    ADD_FAILURE() << "no error raised";
    return error();
}

}  // namespace testsupport
