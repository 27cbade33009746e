// The inputs the store fuzz targets feed to the readers of the machine's files: the text of a
// registry hive, and the text of one of the other stores (accounts, object security, a service,
// the Windows Installer products, machine.conf). Each is also written back and read again: what
// a store writes it must read as it was. The same functions replay the committed corpora in the
// normal test build; they need a machine root.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/api/windows.h"
#include "platform/machine/host_errors.h"
#include "platform/machine/machine.h"
#include "platform/msi/msi_database.h"
#include "platform/registry/registry_store.h"
#include "platform/security/security_store.h"
#include "platform/services/service_manager.h"

namespace fuzz {

inline void writeMachineFile(const std::filesystem::path& file, const std::string& text) {
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary | std::ios::trunc)
        .write(text.data(), static_cast<std::streamsize>(text.size()));
}

// Reads the text as a hive; null when it is malformed.
inline std::unique_ptr<regstore::Key> parsedHive(const std::string& text, regstore::Key* previous = nullptr) {
    try {
        return regstore::parseHive(text, previous);
    } catch (const regstore::HiveFormatError&) {
        return nullptr;
    }
}

inline std::string formattedHive(const regstore::Key& root) {
    return regstore::formatHive(root, regstore::Hive::CurrentUser);
}

// The input is a hive text, optionally followed by a NUL and a second text read after it (as a
// process reads a hive again over the tree it kept). Aborts when a written hive reads back
// differently, when reading over the earlier tree gives another tree than reading afresh, or
// when the registry calls judge the text otherwise than the reader.
inline void runRegistryHiveInput(const std::uint8_t* data, std::size_t size) {
    const std::string input(reinterpret_cast<const char*>(data), size);
    const std::size_t separator = input.find('\0');
    const std::string first = input.substr(0, separator);

    std::unique_ptr<regstore::Key> tree = parsedHive(first);
    if (tree) {
        const std::string written = formattedHive(*tree);
        std::unique_ptr<regstore::Key> reread = parsedHive(written);
        if (!reread || formattedHive(*reread) != written) std::abort();
    }
    if (separator != std::string::npos) {
        const std::string second = input.substr(separator + 1);
        std::unique_ptr<regstore::Key> fresh = parsedHive(second);
        std::unique_ptr<regstore::Key> earlier = parsedHive(first);
        std::unique_ptr<regstore::Key> over = parsedHive(second, earlier.get());
        if (!fresh != !over || (fresh && formattedHive(*fresh) != formattedHive(*over))) std::abort();
    }

    writeMachineFile(machine::root() / "registry" / "HKEY_CURRENT_USER.reg", first);
    HKEY key = nullptr;
    const LONG created =
        RegCreateKeyExW(HKEY_CURRENT_USER, L"Software\\Fuzz", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr);
    if ((created == ERROR_BADDB) != !tree) std::abort();
    if (created == ERROR_SUCCESS) RegCloseKey(key);
}

// ---- the other stores --------------------------------------------------------------------------

inline bool sameAccounts(const secstore::Accounts& a, const secstore::Accounts& b) {
    if (a.users.size() != b.users.size() || a.groups.size() != b.groups.size()) return false;
    for (std::size_t i = 0; i < a.users.size(); ++i) {
        const auto &x = a.users[i], &y = b.users[i];
        if (x.rid != y.rid || x.name != y.name || x.flags != y.flags || x.passwordHash != y.passwordHash) return false;
    }
    for (std::size_t i = 0; i < a.groups.size(); ++i) {
        const auto &x = a.groups[i], &y = b.groups[i];
        if (x.sid != y.sid || x.name != y.name || x.members != y.members) return false;
    }
    return true;
}

inline void runAccountsInput(const std::string& text) {
    writeMachineFile(machine::root() / "security" / "accounts", text);
    secstore::Accounts read;
    try {
        read = secstore::readAccounts();
    } catch (const platform::Win32Failure&) {
        return;
    }
    secstore::updateAccounts([](secstore::Accounts&) { return true; });
    if (!sameAccounts(read, secstore::readAccounts())) std::abort();
    // The calls over the accounts answer codes, whatever the store holds.
    PSID sid = nullptr;
    BYTE sidBuffer[SECURITY_MAX_SID_SIZE];
    DWORD sidSize = sizeof sidBuffer;
    WCHAR domain[256];
    DWORD domainSize = 256;
    SID_NAME_USE use;
    sid = sidBuffer;
    LookupAccountNameW(nullptr, L"Administrator", sid, &sidSize, domain, &domainSize, &use);
    LPBYTE users = nullptr;
    DWORD count = 0, total = 0;
    if (NetUserEnum(nullptr, 0, 0, &users, MAX_PREFERRED_LENGTH, &count, &total, nullptr) == NERR_Success)
        NetApiBufferFree(users);
}

inline bool sameObjects(const std::map<std::wstring, secstore::ObjectEntry>& a,
                        const std::map<std::wstring, secstore::ObjectEntry>& b) {
    if (a.size() != b.size()) return false;
    for (auto x = a.begin(), y = b.begin(); x != a.end(); ++x, ++y) {
        const secstore::ObjectEntry &p = x->second, &q = y->second;
        if (x->first != y->first || p.owner != q.owner || p.group != q.group || p.hasDacl != q.hasDacl ||
            p.nullDacl != q.nullDacl || p.protectedDacl != q.protectedDacl || p.attributes != q.attributes ||
            p.dacl.size() != q.dacl.size())
            return false;
        for (std::size_t i = 0; i < p.dacl.size(); ++i)
            if (p.dacl[i].bytes() != q.dacl[i].bytes()) return false;
    }
    return true;
}

inline void runObjectsInput(const std::string& text) {
    writeMachineFile(machine::root() / "security" / "objects", text);
    std::map<std::wstring, secstore::ObjectEntry> read;
    try {
        read = secstore::readObjects();
    } catch (const platform::Win32Failure&) {
        return;
    }
    secstore::updateObjects({}, [](auto&) { return true; });
    if (!sameObjects(read, secstore::readObjects())) std::abort();
}

inline void runServiceInput(const std::string& text) {
    try {
        const std::string written = services::formatRecord(services::parseRecord(text));
        if (services::formatRecord(services::parseRecord(written)) != written) std::abort();
    } catch (const services::ServiceStoreError&) {}
    writeMachineFile(machine::root() / "services" / "FUZZ.svc", text);
    try {
        services::readServices([](const services::ServiceMap&) {});
    } catch (const services::ServiceStoreError&) {}
}

inline bool sameProducts(const std::vector<machine::msi::ProductRecord>& a,
                         const std::vector<machine::msi::ProductRecord>& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (a[i].productCode != b[i].productCode || a[i].upgradeCode != b[i].upgradeCode ||
            a[i].properties != b[i].properties || a[i].advertised != b[i].advertised || a[i].broken != b[i].broken)
            return false;
    return true;
}

inline void runProductsInput(const std::string& text) {
    writeMachineFile(machine::root() / "msi" / "products.txt", text);
    std::vector<machine::msi::ProductRecord> read;
    try {
        read = machine::msi::listProducts();
    } catch (const machine::msi::MsiStoreError&) {
        return;
    }
    // Registering a product again keeps its place: the database is written back as it was read.
    for (const auto& product : read) machine::msi::registerProduct(product);
    if (!sameProducts(read, machine::msi::listProducts())) std::abort();
}

inline void callMachineConfReaders() {
    OSVERSIONINFOEXW version{};
    version.dwOSVersionInfoSize = sizeof version;
    GetVersionExW(reinterpret_cast<OSVERSIONINFOW*>(&version));
    GetACP();
    WCHAR name[MAX_COMPUTERNAME_LENGTH + 1];
    DWORD nameSize = MAX_COMPUTERNAME_LENGTH + 1;
    GetComputerNameW(name, &nameSize);
    for (DWORD level : {0u, 2u}) {
        LPBYTE modals = nullptr;
        if (NetUserModalsGet(nullptr, level, &modals) == NERR_Success) NetApiBufferFree(modals);
    }
    ULONG tableSize = 0;
    GetIpAddrTable(nullptr, &tableSize, FALSE);
    std::vector<BYTE> table(tableSize + sizeof(MIB_IPADDRTABLE));
    tableSize = static_cast<ULONG>(table.size());
    GetIpAddrTable(reinterpret_cast<MIB_IPADDRTABLE*>(table.data()), &tableSize, FALSE);
    LPWSTR domain = nullptr;
    NETSETUP_JOIN_STATUS joined;
    if (NetGetJoinInformation(nullptr, &domain, &joined) == NERR_Success) NetApiBufferFree(domain);
}

// The calls that read machine.conf answer codes (or fall back to defaults) whatever it holds.
// The machine's own settings are put back afterwards, for the inputs of the other stores.
inline void runMachineConfInput(const std::string& text) {
    const std::filesystem::path file = machine::root() / "machine.conf";
    std::string own;
    {
        std::ifstream in(file, std::ios::binary);
        own.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    writeMachineFile(file, text);
    machine::reloadConfig();
    callMachineConfReaders();
    writeMachineFile(file, own);
    machine::reloadConfig();
}

// The first byte chooses the store, the rest is its text.
inline void runMachineStoreInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return;
    const std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);
    switch (data[0] % 5) {
        case 0: runAccountsInput(text); break;
        case 1: runObjectsInput(text); break;
        case 2: runServiceInput(text); break;
        case 3: runProductsInput(text); break;
        default: runMachineConfInput(text); break;
    }
}

}  // namespace fuzz
