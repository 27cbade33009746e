/*
 * Checks that getHostName gives the fixed name localhost for addresses.
 */
#include "system/host_name.h"

#include <gtest/gtest.h>

namespace {

TEST(HostName, AddressesNameTheMachineItselfAsLocalhost) { EXPECT_EQ(getHostName(), "localhost"); }

}  // namespace
