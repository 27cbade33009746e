// The IP helper's address table, from machine.conf's "ip_addresses" (comma-separated IPv4
// addresses, each optionally with "/prefix"), never from the host's interfaces.
#include <algorithm>
#include <cstddef>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "platform/api/win_system.h"
#include "platform/machine/host_errors.h"
#include "platform/machine/machine.h"

namespace {

// Loopback plus one private address, as a machine on a small network has.
const char* const kDefaultAddresses = "127.0.0.1, 192.168.1.10";

struct Address {
    DWORD hostOrder = 0;  // a.b.c.d as (a << 24) | ... | d
    int prefix = 24;
};

std::string trimmed(const std::string& text) {
    auto first = text.find_first_not_of(" \t");
    if (first == std::string::npos) return "";
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

std::optional<unsigned long> smallNumber(const std::string& text, unsigned long limit) {
    if (text.empty() || text.size() > 3 || text.find_first_not_of("0123456789") != std::string::npos)
        return std::nullopt;
    unsigned long value = std::stoul(text);
    if (value > limit) return std::nullopt;
    return value;
}

std::optional<Address> addressOf(const std::string& entry) {
    Address address;
    std::string text = entry;
    auto slash = text.find('/');
    if (slash != std::string::npos) {
        auto prefix = smallNumber(text.substr(slash + 1), 32);
        if (!prefix) return std::nullopt;
        address.prefix = static_cast<int>(*prefix);
        text.resize(slash);
    } else if (text.compare(0, 4, "127.") == 0) {
        address.prefix = 8;
    }
    size_t start = 0;
    for (int part = 0; part < 4; ++part) {
        size_t end = part < 3 ? text.find('.', start) : text.size();
        if (end == std::string::npos) return std::nullopt;
        auto octet = smallNumber(text.substr(start, end - start), 255);
        if (!octet) return std::nullopt;
        address.hostOrder = (address.hostOrder << 8) | static_cast<DWORD>(*octet);
        start = end + 1;
    }
    return address;
}

std::optional<std::vector<Address>> configuredAddresses() {
    std::string list = machine::config("ip_addresses", kDefaultAddresses);
    std::vector<Address> addresses;
    size_t start = 0;
    while (start <= list.size()) {
        size_t comma = list.find(',', start);
        if (comma == std::string::npos) comma = list.size();
        std::string entry = trimmed(list.substr(start, comma - start));
        if (!entry.empty()) {
            auto address = addressOf(entry);
            if (!address) return std::nullopt;
            addresses.push_back(*address);
        }
        start = comma + 1;
    }
    return addresses;
}

// The value whose bytes in memory are the address in network order.
DWORD networkOrder(DWORD hostOrder) {
    BYTE bytes[4] = {static_cast<BYTE>(hostOrder >> 24), static_cast<BYTE>(hostOrder >> 16),
                     static_cast<BYTE>(hostOrder >> 8), static_cast<BYTE>(hostOrder)};
    DWORD value;
    std::memcpy(&value, bytes, sizeof value);
    return value;
}

MIB_IPADDRROW rowOf(const Address& address, DWORD index) {
    DWORD mask = address.prefix == 0 ? 0 : ~DWORD{0} << (32 - address.prefix);
    MIB_IPADDRROW row{};
    row.dwAddr = networkOrder(address.hostOrder);
    row.dwIndex = index;
    row.dwMask = networkOrder(mask);
    row.dwBCastAddr = 1;  // Windows reports the low bit of the broadcast address only
    row.dwReasmSize = 65535;
    row.wType = MIB_IPADDR_PRIMARY;
    return row;
}

}  // namespace

DWORD WINAPI GetIpAddrTable(PMIB_IPADDRTABLE table, PULONG size, BOOL order) {
    if (size == nullptr) return ERROR_INVALID_PARAMETER;
    auto addresses = configuredAddresses();
    if (!addresses) return ERROR_INVALID_DATA;

    // Interface indexes follow the configured order; sorting reorders the rows only.
    std::vector<std::pair<Address, DWORD>> entries;
    for (size_t i = 0; i < addresses->size(); ++i) entries.emplace_back((*addresses)[i], static_cast<DWORD>(i + 1));
    if (order) {
        std::stable_sort(entries.begin(), entries.end(),
                         [](const auto& a, const auto& b) { return a.first.hostOrder < b.first.hostOrder; });
    }
    std::vector<MIB_IPADDRROW> rows;
    for (const auto& [address, index] : entries) rows.push_back(rowOf(address, index));

    ULONG needed =
        static_cast<ULONG>(offsetof(MIB_IPADDRTABLE, table) + std::max<size_t>(rows.size(), 1) * sizeof(MIB_IPADDRROW));
    if (table == nullptr || *size < needed) {
        *size = needed;
        return ERROR_INSUFFICIENT_BUFFER;
    }
    table->dwNumEntries = static_cast<DWORD>(rows.size());
    if (!rows.empty()) std::memcpy(table->table, rows.data(), rows.size() * sizeof(MIB_IPADDRROW));
    *size = needed;
    return NO_ERROR;
}
