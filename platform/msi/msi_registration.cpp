#include "platform/msi/msi_registration.h"

#include <algorithm>
#include <cwchar>
#include <optional>
#include <sstream>

#include "platform/api/win_msi.h"
#include "platform/registry/registry_store.h"

namespace machine::msi {

namespace {

constexpr DWORD kLocalMachine = 0x80000002;
// Windows keeps the registration of every package, 32-bit or not, in the native view.
constexpr REGSAM kNativeView = KEY_WOW64_64KEY;

const wchar_t kUninstallKey[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\";
const wchar_t kClassesInstaller[] = L"Software\\Classes\\Installer\\";
const wchar_t kUserData[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Installer\\UserData\\S-1-5-18\\";

RegistryKeyPlace place(const std::wstring& key) { return {kLocalMachine, kNativeView, key}; }

std::wstring classesProductKey(const std::wstring& packed) { return kClassesInstaller + (L"Products\\" + packed); }
std::wstring classesFeaturesKey(const std::wstring& packed) { return kClassesInstaller + (L"Features\\" + packed); }
std::wstring upgradeCodeKey(const std::wstring& packed) { return kClassesInstaller + (L"UpgradeCodes\\" + packed); }
std::wstring userDataProductKey(const std::wstring& packed) { return kUserData + (L"Products\\" + packed); }
std::wstring userDataComponentKey(const std::wstring& packed) { return kUserData + (L"Components\\" + packed); }

RegistryValueData textData(const std::wstring& text, DWORD type = REG_SZ) {
    const auto* bytes = reinterpret_cast<const BYTE*>(text.c_str());
    return {true, type, std::vector<BYTE>(bytes, bytes + (text.size() + 1) * sizeof(wchar_t))};
}

RegistryValueData numberData(DWORD number) {
    const auto* bytes = reinterpret_cast<const BYTE*>(&number);
    return {true, REG_DWORD, std::vector<BYTE>(bytes, bytes + sizeof number)};
}

// A registration's some hundred registry changes, each journaled before it is made, held so that
// at the end the journal's lines are written first and then the changes they record, each with
// one write. On a failure, what was recorded and made still reaches the files, for the run's
// rollback to take back.
class HeldRegistryChanges {
public:
    explicit HeldRegistryChanges(Journal& journal) : journal_(journal) { journal_.holdRegistryLines(); }
    ~HeldRegistryChanges() {
        if (ended_) return;
        try {
            writeLines();
        } catch (const InstallFailure&) {  // the changes went with the lines
        }
    }
    HeldRegistryChanges(const HeldRegistryChanges&) = delete;
    HeldRegistryChanges& operator=(const HeldRegistryChanges&) = delete;

    // Writes the lines, then the changes. Raises InstallFailure or regstore::HiveIoError.
    void end() {
        ended_ = true;
        writeLines();
        registry_.release();
    }

private:
    // Writes the journal's lines; when they cannot be written the changes they would record are
    // dropped, as unrecorded changes must not reach the registry. Raises InstallFailure.
    void writeLines() {
        try {
            journal_.writeHeldLines();
        } catch (const InstallFailure&) {
            registry_.abandon();
            throw;
        }
    }

    Journal& journal_;
    regstore::HeldRegistry registry_;
    bool ended_ = false;
};

// The journal of a registration's writes, the keys they made, outermost first, and the key
// written last, kept open: the values of a key are written one after the other.
struct Writes {
    Journal& journal;
    std::vector<std::wstring> madeKeys;
    std::optional<OpenedRegistryKey> key;
};

// The key opened for writing, made with its missing parents first.
OpenedRegistryKey& keyToWrite(const std::wstring& key, Writes& writes) {
    if (writes.key && writes.key->place().key == key) return *writes.key;
    writes.key.reset();
    writes.key.emplace(place(key));
    if (writes.key->exists()) return *writes.key;
    for (const std::wstring& missing : missingRegistryKeys(place(key))) {
        writes.journal.registryKeyCreated(place(missing));
        createMissingRegistryKey(place(missing));
        writes.madeKeys.push_back(missing);
    }
    writes.key.reset();
    writes.key.emplace(place(key));
    return *writes.key;
}

void putValue(const std::wstring& key, const std::wstring& name, const RegistryValueData& data, Writes& writes) {
    OpenedRegistryKey& opened = keyToWrite(key, writes);
    writes.journal.registryValueChanged(opened.place(), name, opened.value(name));
    opened.put(name, data);
}

void dropValue(OpenedRegistryKey& key, const std::wstring& name, Journal& journal) {
    const RegistryValueData old = key.value(name);
    if (!old.exists) return;
    journal.registryValueChanged(key.place(), name, old);
    key.put(name, RegistryValueData());
}

// Removes the key with its values and subkeys.
void dropKeyTree(const std::wstring& key, Journal& journal) {
    {
        OpenedRegistryKey opened(place(key));
        for (const std::wstring& subkey : opened.subkeyNames()) dropKeyTree(key + L"\\" + subkey, journal);
        for (const std::wstring& name : opened.valueNames()) dropValue(opened, name, journal);
    }
    journal.removeRegistryKeyIfEmpty(place(key));
}

std::wstring propertyOf(const ProductRecord& product, const wchar_t* name) {
    const std::wstring* value = product.property(name);
    return value ? *value : std::wstring();
}

// The version as the Installer packs it (major << 24 | minor << 16 | build).
DWORD packedVersion(const std::wstring& version) {
    unsigned long parts[3] = {0, 0, 0};
    std::wistringstream fields(version);
    std::wstring field;
    for (int i = 0; i < 3 && std::getline(fields, field, L'.'); ++i) parts[i] = std::wcstoul(field.c_str(), nullptr, 10);
    return static_cast<DWORD>(((parts[0] & 0xFF) << 24) | ((parts[1] & 0xFF) << 16) | (parts[2] & 0xFFFF));
}

DWORD languageOf(const ProductRecord& product) {
    return static_cast<DWORD>(std::wcstoul(propertyOf(product, INSTALLPROPERTY_LANGUAGE).c_str(), nullptr, 10));
}

// The values Add/Remove Programs shows, which the Installer's own InstallProperties repeat.
void writeEntry(const std::wstring& key, const ProductRecord& product, const RegistrationFacts& facts,
                Writes& writes) {
    const auto text = [&](const wchar_t* name, const std::wstring& value, DWORD type = REG_SZ) {
        putValue(key, name, textData(value, type), writes);
    };
    const auto number = [&](const wchar_t* name, DWORD value) { putValue(key, name, numberData(value), writes); };
    const std::wstring version = propertyOf(product, INSTALLPROPERTY_VERSIONSTRING);
    const DWORD packed = packedVersion(version);
    text(L"DisplayName", propertyOf(product, INSTALLPROPERTY_PRODUCTNAME));
    text(L"DisplayVersion", version);
    text(L"Publisher", propertyOf(product, INSTALLPROPERTY_PUBLISHER));
    text(L"InstallDate", propertyOf(product, INSTALLPROPERTY_INSTALLDATE));
    text(L"InstallLocation", propertyOf(product, INSTALLPROPERTY_INSTALLLOCATION));
    text(L"InstallSource", propertyOf(product, INSTALLPROPERTY_INSTALLSOURCE));
    const auto noModify = facts.entryNumbers.find(L"NoModify");
    const bool removeOnly = noModify != facts.entryNumbers.end() && noModify->second != 0;
    text(L"ModifyPath", L"MsiExec.exe /I" + product.productCode, REG_EXPAND_SZ);
    text(L"UninstallString", (removeOnly ? L"MsiExec.exe /X" : L"MsiExec.exe /I") + product.productCode,
         REG_EXPAND_SZ);
    // The entry's texts are there even when the package leaves them empty, as Windows writes them.
    for (const wchar_t* name : {L"AuthorizedCDFPrefix", L"Size"}) text(name, L"");
    for (const auto& [name, value] : facts.entryTexts) text(name.c_str(), value);
    number(L"EstimatedSize", facts.estimatedSize);
    number(L"Language", languageOf(product));
    number(L"Version", packed);
    number(L"VersionMajor", packed >> 24);
    number(L"VersionMinor", (packed >> 16) & 0xFF);
    number(L"WindowsInstaller", 1);
    for (const auto& [name, value] : facts.entryNumbers) number(name.c_str(), value);
}

// "Features" keys hold each feature with its components' short codes, one after the other.
std::wstring featureComponentList(const std::vector<std::wstring>& componentIds) {
    std::wstring list;
    for (const std::wstring& id : componentIds)
        if (isGuid(id)) list += compressedGuid(id);
    return list;
}

// The product as the Installer publishes it under Classes, with the source it came from.
void writeAdvertisedProduct(const ProductRecord& product, Writes& writes) {
    const std::wstring key = classesProductKey(packedGuid(product.productCode));
    const auto number = [&](const wchar_t* name, DWORD value) { putValue(key, name, numberData(value), writes); };
    putValue(key, L"ProductName", textData(propertyOf(product, INSTALLPROPERTY_PRODUCTNAME)), writes);
    const std::wstring packageCode = propertyOf(product, INSTALLPROPERTY_PACKAGECODE);
    if (isGuid(packageCode)) putValue(key, L"PackageCode", textData(packedGuid(packageCode)), writes);
    number(L"Version", packedVersion(propertyOf(product, INSTALLPROPERTY_VERSIONSTRING)));
    number(L"Language", languageOf(product));
    number(L"Assignment", 1);  // for the whole machine
    number(L"AdvertiseFlags", 0x184);
    number(L"AuthorizedLUAApp", 0);
    number(L"InstanceType", 0);
    putValue(key, L"Clients", textData(std::wstring(L":") + L'\0', REG_MULTI_SZ), writes);
    const std::wstring sources = key + L"\\SourceList";
    const std::wstring source = propertyOf(product, INSTALLPROPERTY_INSTALLSOURCE);
    putValue(sources, L"PackageName", textData(propertyOf(product, INSTALLPROPERTY_PACKAGENAME)), writes);
    putValue(sources, L"LastUsedSource", textData(L"n;1;" + source, REG_EXPAND_SZ), writes);
    putValue(sources + L"\\Net", L"1", textData(source, REG_EXPAND_SZ), writes);
    putValue(sources + L"\\Media", L"1", textData(L";"), writes);
    for (const wchar_t* name : {L"DiskPrompt", L"MediaPackage"})
        putValue(sources + L"\\Media", name, textData(L""), writes);
}

// Each installed feature with its components, and each component's key path for this product.
void writeFeaturesAndComponents(const std::wstring& packed, const RegistrationFacts& facts, Writes& writes) {
    for (const std::wstring& feature : facts.features) {
        const auto components = facts.featureComponents.find(feature);
        const std::wstring list =
            components == facts.featureComponents.end() ? std::wstring() : featureComponentList(components->second);
        putValue(classesFeaturesKey(packed), feature, textData(L""), writes);
        putValue(userDataProductKey(packed) + L"\\Features", feature, textData(list), writes);
    }
    for (const auto& [component, keyPath] : facts.componentKeyPaths)
        if (isGuid(component)) putValue(userDataComponentKey(packedGuid(component)), packed, textData(keyPath), writes);
}

}  // namespace

std::wstring packedGuid(const std::wstring& code) {
    const std::wstring canonical = canonicalGuid(code);
    const std::wstring digits = canonical.substr(1, 8) + canonical.substr(10, 4) + canonical.substr(15, 4) +
                                canonical.substr(20, 4) + canonical.substr(25, 12);
    std::wstring packed;
    for (const auto& [start, length] : {std::pair<size_t, size_t>{0, 8}, {8, 4}, {12, 4}}) {
        const std::wstring group = digits.substr(start, length);
        packed.append(group.rbegin(), group.rend());
    }
    for (size_t i = 16; i < 32; i += 2) packed += {digits[i + 1], digits[i]};
    return packed;
}

std::wstring compressedGuid(const std::wstring& code) {
    static const wchar_t digits[] =
        L"!$%&'()*+,-.0123456789=?@ABCDEFGHIJKLMNOPQRSTUVWXYZ[]^_`abcdefghijklmnopqrstuvwxyz{}~";
    const std::wstring packed = packedGuid(code);
    std::wstring text;
    for (size_t group = 0; group < 4; ++group) {
        // The packed form lists the bytes in memory order, each with its digits swapped.
        unsigned long number = 0;
        for (size_t byte = 0; byte < 4; ++byte) {
            const size_t at = group * 8 + byte * 2;
            const std::wstring pair{packed[at + 1], packed[at]};
            number |= std::wcstoul(pair.c_str(), nullptr, 16) << (8 * byte);
        }
        for (int digit = 0; digit < 5; ++digit, number /= 85) text += digits[number % 85];
    }
    return text;
}

std::wstring uninstallEntryKey(const std::wstring& productCode) { return kUninstallKey + canonicalGuid(productCode); }

std::vector<std::wstring> writeRegistration(const ProductRecord& product, const RegistrationFacts& facts,
                                            Journal& journal) {
    HeldRegistryChanges held(journal);
    Writes writes{journal, {}, std::nullopt};
    const std::wstring packed = packedGuid(product.productCode);
    writeEntry(uninstallEntryKey(product.productCode), product, facts, writes);
    const std::wstring properties = userDataProductKey(packed) + L"\\InstallProperties";
    writeEntry(properties, product, facts, writes);
    putValue(properties, L"LocalPackage", textData(propertyOf(product, INSTALLPROPERTY_LOCALPACKAGE)), writes);
    writeAdvertisedProduct(product, writes);
    writeFeaturesAndComponents(packed, facts, writes);
    if (!product.upgradeCode.empty())
        putValue(upgradeCodeKey(packedGuid(product.upgradeCode)), packed, textData(L""), writes);
    held.end();
    return writes.madeKeys;
}

void eraseRegistration(const ProductRecord& product, const InstalledProduct& installed, Journal& journal) {
    HeldRegistryChanges held(journal);
    const std::wstring packed = packedGuid(product.productCode);
    for (const std::wstring& key : {uninstallEntryKey(product.productCode), userDataProductKey(packed),
                                    classesProductKey(packed), classesFeaturesKey(packed)})
        dropKeyTree(key, journal);
    for (const std::wstring& component : installed.components)
        if (isGuid(component)) {
            OpenedRegistryKey key(place(userDataComponentKey(packedGuid(component))));
            dropValue(key, packed, journal);
        }
    if (!product.upgradeCode.empty()) {
        OpenedRegistryKey key(place(upgradeCodeKey(packedGuid(product.upgradeCode))));
        dropValue(key, packed, journal);
    }
    // Deepest first; keys other products' registrations still use stay.
    for (auto key = installed.registrationKeys.rbegin(); key != installed.registrationKeys.rend(); ++key)
        journal.removeRegistryKeyIfEmpty(place(*key));
    held.end();
}

}  // namespace machine::msi
