/*
 * Configures lists of addresses for the test machine and checks the table that GetIpAddrTable
 * builds from them. Each test writes its list with configure and then reads the table, mostly
 * through rows, which makes the usual two calls for size and data and turns each row into text.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/api/windows.h"
#include "platform/machine/machine.h"
#include "tests/support/machine_root_fixture.h"

namespace {

class IpTableTest : public MachineRootFixture {
protected:
    void configure(const std::string& addresses) {
        machine::init(root_, {{"ip_addresses", addresses}});
        machine::reloadConfig();
    }

    // The table's rows as "a.b.c.d/mask-a.b.c.d#index", read byte by byte (network order).
    std::vector<std::string> rows(BOOL order) {
        ULONG size = 0;
        EXPECT_EQ(GetIpAddrTable(nullptr, &size, order), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
        // DWORD elements give the alignment the table needs, and the extra one covers the
        // remainder lost in the division.
        std::vector<DWORD> buffer(size / sizeof(DWORD) + 1);
        auto* table = reinterpret_cast<PMIB_IPADDRTABLE>(buffer.data());
        EXPECT_EQ(GetIpAddrTable(table, &size, order), static_cast<DWORD>(NO_ERROR));
        std::vector<std::string> result;
        for (DWORD i = 0; i < table->dwNumEntries; ++i) {
            const auto& row = table->table[i];
            result.push_back(dotted(row.dwAddr) + "/" + dotted(row.dwMask) + "#" + std::to_string(row.dwIndex));
        }
        return result;
    }

    static std::string dotted(DWORD networkOrder) {
        // The address is stored in network order, so its bytes in memory are already a, b, c, d,
        // whatever the byte order of the host.
        const auto* octets = reinterpret_cast<const BYTE*>(&networkOrder);
        return std::to_string(octets[0]) + "." + std::to_string(octets[1]) + "." + std::to_string(octets[2]) + "." +
               std::to_string(octets[3]);
    }
};

TEST_F(IpTableTest, RowsHoldTheConfiguredAddressesInNetworkOrder) {
    // Only the second address has a prefix length, and /16 gives 255.255.0.0. The others get a
    // default mask, which differs for 127.0.0.1. The index is the position in the list, from 1.
    configure("10.0.0.5, 192.168.1.20/16, 127.0.0.1");
    EXPECT_EQ(rows(FALSE), (std::vector<std::string>{"10.0.0.5/255.255.255.0#1", "192.168.1.20/255.255.0.0#2",
                                                     "127.0.0.1/255.0.0.0#3"}));
}

TEST_F(IpTableTest, OrderedTableIsSortedByAddressAndKeepsInterfaceIndexes) {
    configure("192.168.1.20, 10.0.0.5, 127.0.0.1, 10.0.0.40");
    EXPECT_EQ(rows(TRUE), (std::vector<std::string>{"10.0.0.5/255.255.255.0#2", "10.0.0.40/255.255.255.0#4",
                                                    "127.0.0.1/255.0.0.0#3", "192.168.1.20/255.255.255.0#1"}));
}

TEST_F(IpTableTest, SmallBufferGetsTheNeededSize) {
    configure("10.0.0.5, 10.0.0.6");
    ULONG size = sizeof(MIB_IPADDRTABLE);  // room for one row only
    std::vector<DWORD> buffer(size / sizeof(DWORD));
    EXPECT_EQ(GetIpAddrTable(reinterpret_cast<PMIB_IPADDRTABLE>(buffer.data()), &size, TRUE),
              static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
    // The failed call still writes back the full size, the row count plus two rows.
    EXPECT_EQ(size, sizeof(DWORD) + 2 * sizeof(MIB_IPADDRROW));
    EXPECT_EQ(GetIpAddrTable(nullptr, nullptr, TRUE), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

TEST_F(IpTableTest, MalformedAddressListIsReportedNotSkipped) {
    // One bad entry fails the whole call, even behind a valid one as in the fourth list.
    for (const char* list : {"10.0.0.256", "10.0.0", "10.0.0.5/33", "10.0.0.5, host.example", "1.2.3.4.5"}) {
        configure(list);
        ULONG size = 0;
        EXPECT_EQ(GetIpAddrTable(nullptr, &size, TRUE), static_cast<DWORD>(ERROR_INVALID_DATA)) << list;
    }
}

}  // namespace
