// The machine's system certificate stores, read as the programs above them need them: the
// certificate authorities the machine trusts are those of its "Root" store.
#pragma once

#include <string>
#include <vector>

// The DER encodings of the certificates in the local machine's system store `storeName` (such as
// L"Root"), in the store's order; a store that does not exist holds none. Changes nothing.
// Raises the vosexception of the Win32 code when the store cannot be opened or read.
std::vector<std::vector<unsigned char>> localMachineCertificates(const std::wstring& storeName);
