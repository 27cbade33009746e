#include "system/ip_addresses.h"

#include <gtest/gtest.h>

#include <list>
#include <string>
#include <utility>
#include <vector>

#include "platform/api/windows.h"
#include "system/vexception.h"
#include "tests/support/configurable_machine_fixture.h"

namespace {

class IpAddressesTest : public ConfigurableMachineFixture {};

TEST_F(IpAddressesTest, AddressesArePlainDottedDecimalsWithoutLoopback) {
    const std::vector<std::pair<std::string, std::list<std::string>>> cases = {
        {"10.0.0.5", {"10.0.0.5"}},
        {"192.168.1.20, 127.0.0.1, 10.0.0.5, 0.0.0.0", {"10.0.0.5", "192.168.1.20"}},
        {"127.0.0.1", {}},
        {"172.16.0.1, 1.2.3.4, 172.16.0.9, 10.1.1.1, 10.1.1.2, 10.1.1.3, 10.1.1.4, 10.1.1.5",
         {"1.2.3.4", "10.1.1.1", "10.1.1.2", "10.1.1.3", "10.1.1.4", "10.1.1.5", "172.16.0.1", "172.16.0.9"}},
    };
    for (const auto& [configured, addresses] : cases) {
        // Replaces the address list for this case, so one test can run through several machines.
        configure({{"ip_addresses", configured}});
        EXPECT_EQ(IP::getAddresses(), addresses) << configured;
    }
}

TEST_F(IpAddressesTest, AddressTableThatCannotBeReadRaises) {
    // 300 does not fit into one part of an address, which ends at 255, so reading the table fails.
    configure({{"ip_addresses", "10.0.0.300"}});
    try {
        IP::getAddresses();
        FAIL();
    } catch (const vosexception& failure) {
        EXPECT_EQ(failure.code(), static_cast<DWORD>(ERROR_INVALID_DATA));
        EXPECT_NE(failure.text().find(L"Unable to get ip addresses"), std::wstring::npos);
    }
}

}  // namespace
