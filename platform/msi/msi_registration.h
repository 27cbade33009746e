// An installed product's registration in the registry, where Windows programs and scripts look
// for it: the Add/Remove Programs entry (Uninstall\{code}) and the Installer's keys of products,
// features, components and upgrade codes (named by packed codes), all in the 64-bit view for
// the whole machine. Written from the product database's record in the run's journal, beside
// the record itself, so that a run that dies leaves both or neither.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "platform/msi/msi_database.h"
#include "platform/msi/msi_journal.h"
#include "platform/msi/msi_product_state.h"

namespace machine::msi {

// What the registration says besides the product database's record.
struct RegistrationFacts {
    std::vector<std::wstring> features;                                  // installed features
    std::map<std::wstring, std::vector<std::wstring>> featureComponents;  // feature -> ComponentIds
    std::map<std::wstring, std::wstring> componentKeyPaths;              // ComponentId -> key path
    std::map<std::wstring, std::wstring> entryTexts;  // further texts of the entry ("Comments", ...)
    std::map<std::wstring, DWORD> entryNumbers;       // further numbers ("NoModify", ...)
    DWORD estimatedSize = 0;                          // kilobytes
};

// The code as the Installer's keys name it: each of the first three groups reversed, then each
// byte of the last two with its digits swapped ("{12345678-9ABC-DEF0-1234-56789ABCDEF0}" ->
// "87654321CBA90FED21436587A9CBEDF0"). Raises MsiStoreError for a malformed code.
std::wstring packedGuid(const std::wstring& code);

// The code in the Installer's short form (20 characters), as its Features keys list components:
// the 16 bytes as four little-endian numbers, each as five base-85 digits, lowest first.
std::wstring compressedGuid(const std::wstring& code);

// The Add/Remove Programs key of the product ("Software\...\Uninstall\{CODE}").
std::wstring uninstallEntryKey(const std::wstring& productCode);

// Writes the registration of `product`, each change journaled; returns the keys it made,
// outermost first.
std::vector<std::wstring> writeRegistration(const ProductRecord& product, const RegistrationFacts& facts,
                                            Journal& journal);

// Takes the registration of `installed`'s product away, and then the keys its registration made
// that are left empty. Each change journaled.
void eraseRegistration(const ProductRecord& product, const InstalledProduct& installed, Journal& journal);

}  // namespace machine::msi
