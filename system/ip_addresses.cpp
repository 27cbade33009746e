#include "system/ip_addresses.h"

#include <boost/format.hpp>

#include <vector>

#include "platform/api/windows.h"
#include "system/vexception.h"

namespace {

std::string dottedAddress(DWORD networkOrderAddress) {
    const BYTE* octets = reinterpret_cast<const BYTE*>(&networkOrderAddress);
    // Plain decimals: a zero-padded octet ("05") reads as octal to many parsers.
    return (boost::format("%d.%d.%d.%d") % int{octets[0]} % int{octets[1]} % int{octets[2]} % int{octets[3]}).str();
}

}  // namespace

namespace IP {

std::list<std::string> getAddresses() {
    // The table may grow between the size query and the read; a few rounds settle it.
    const int kMaxRounds = 8;
    std::vector<DWORD> buffer;
    ULONG size = 0;
    DWORD result = ERROR_INSUFFICIENT_BUFFER;
    for (int round = 0; round < kMaxRounds && result == ERROR_INSUFFICIENT_BUFFER; ++round) {
        auto* table = buffer.empty() ? nullptr : reinterpret_cast<PMIB_IPADDRTABLE>(buffer.data());
        result = GetIpAddrTable(table, &size, TRUE);
        if (result == ERROR_INSUFFICIENT_BUFFER) buffer.assign((size + sizeof(DWORD) - 1) / sizeof(DWORD), 0);
    }
    if (result != NO_ERROR)
        throwOsError(L"Unable to get ip addresses", result, VExceptionFrame{L"", "IP::getAddresses", __LINE__});

    const auto* table = reinterpret_cast<const MIB_IPADDRTABLE*>(buffer.data());
    std::list<std::string> addresses;
    for (DWORD i = 0; i < table->dwNumEntries; ++i) {
        std::string address = dottedAddress(table->table[i].dwAddr);
        if (address != "0.0.0.0" && address != "127.0.0.1") addresses.push_back(address);
    }
    return addresses;
}

}  // namespace IP
