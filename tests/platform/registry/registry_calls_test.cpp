/*
 * Drives the Windows registry calls against hives that are kept as text files under a machine
 * root, and opens those files directly where their form or their damage matters. Small helpers
 * turn text and numbers into the bytes of a value, hold keys open and list what they contain. The
 * tests go from single values to keys, then to the 32-bit and 64-bit views, and last to processes,
 * threads and outside edits that share a hive. Readers mostly open a fresh handle by path, so a
 * result does not depend on the handle that wrote it.
 */
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/api/windows.h"
#include "platform/machine/machine.h"
#include "platform/machine/wide_text.h"
#include "platform/registry/registry_store.h"
#include "tests/support/files.h"
#include "tests/support/machine_root_fixture.h"

namespace {

using testsupport::readFile;
using testsupport::writeFile;

std::vector<BYTE> wideBytes(const std::wstring& text) {
    std::vector<BYTE> data(text.size() * sizeof(wchar_t));
    // Empty text gives an empty vector, whose data pointer may be null and must not reach memcpy.
    if (!data.empty()) std::memcpy(data.data(), text.data(), data.size());
    return data;
}

template <typename Number>
std::vector<BYTE> numberBytes(Number number) {
    // The bytes lie in the machine's own order, as a caller passing the address of a number would
    // hand them over.
    std::vector<BYTE> data(sizeof number);
    std::memcpy(data.data(), &number, sizeof number);
    return data;
}

// An open key that closes itself; fails the test when the key cannot be made.
class Key {
public:
    Key(HKEY root, const std::wstring& path, REGSAM access = KEY_ALL_ACCESS) {
        // An expectation in a constructor records the failure but cannot stop the test. The handle
        // may then stay null, and the destructor checks for that.
        EXPECT_EQ(ERROR_SUCCESS, RegCreateKeyExW(root, path.c_str(), 0, nullptr, 0, access, nullptr, &key_, nullptr))
            << "creating " << std::string(path.begin(), path.end());
    }
    ~Key() {
        if (key_) RegCloseKey(key_);
    }
    // The conversion lets a Key stand wherever a call wants a handle, also as the root under which
    // another Key is made.
    operator HKEY() const { return key_; }

private:
    HKEY key_ = nullptr;
};

// Creates root\path with its missing parents, leaving no handle open.
void createKey(HKEY root, const std::wstring& path) { Key created(root, path); }

LONG setValue(HKEY key, const std::wstring& name, DWORD type, const std::vector<BYTE>& data) {
    // The size is in bytes and the data goes as it is, so the caller decides whether text carries
    // its terminator.
    return RegSetValueExW(key, name.c_str(), 0, type, data.data(), static_cast<DWORD>(data.size()));
}

LONG setText(HKEY key, const std::wstring& name, const std::wstring& text) {
    // The terminator is stored with the text: "C:\Vondrelis" has 12 characters and takes up 13.
    return setValue(key, name, REG_SZ, wideBytes(text + L'\0'));
}

// Reads a value of root\path through a fresh handle; the code of the first failing call.
LONG readValue(HKEY root, const std::wstring& path, const std::wstring& name, DWORD& type, std::vector<BYTE>& data,
               REGSAM view = 0) {
    HKEY key = nullptr;
    LONG result = RegOpenKeyExW(root, path.c_str(), 0, KEY_QUERY_VALUE | view, &key);
    if (result != ERROR_SUCCESS) return result;
    // The first query has no buffer and gives the type and size, and the second fills a buffer of
    // that size. For a value without data the type is the part that counts, and data ends up
    // empty.
    DWORD size = 0;
    result = RegQueryValueExW(key, name.c_str(), nullptr, &type, nullptr, &size);
    if (result == ERROR_SUCCESS) {
        data.assign(size, 0);
        result = RegQueryValueExW(key, name.c_str(), nullptr, &type, data.data(), &size);
    }
    RegCloseKey(key);
    return result;
}

// "k\k\..." of that many levels.
std::wstring levels(int count) {
    // levels(3) gives k\k\k. The first level stands before the loop, so separators come only
    // between levels.
    std::wstring path = L"k";
    for (int i = 1; i < count; ++i) path += L"\\k";
    return path;
}

bool keyExists(HKEY root, const std::wstring& path, REGSAM view = 0) {
    HKEY key = nullptr;
    // Every failure to open counts as absence here. Tests that care about the reason call
    // RegOpenKeyExW themselves and check its code.
    if (RegOpenKeyExW(root, path.c_str(), 0, KEY_READ | view, &key) != ERROR_SUCCESS) return false;
    RegCloseKey(key);
    return true;
}

std::vector<std::wstring> subkeyNames(HKEY key) {
    std::vector<std::wstring> names;
    wchar_t name[256];
    for (DWORD index = 0;; ++index) {
        // The size goes in as the room in the buffer and comes back as the length of the name, so
        // it must be set anew for every index. 256 characters hold the longest key name of 255 and
        // its terminator.
        DWORD size = 256;
        const LONG result = RegEnumKeyExW(key, index, name, &size, nullptr, nullptr, nullptr, nullptr);
        if (result == ERROR_NO_MORE_ITEMS) return names;
        EXPECT_EQ(ERROR_SUCCESS, result);
        // Returning on an unexpected code matters, as the loop has no other end and would go on
        // failing at one index after another.
        if (result != ERROR_SUCCESS) return names;
        names.emplace_back(name, size);
    }
}

std::vector<std::wstring> valueNames(HKEY key) {
    std::vector<std::wstring> names;
    wchar_t name[256];
    for (DWORD index = 0;; ++index) {
        // As with subkeys, the size is overwritten by the call. A value name longer than 255
        // characters would not fit and would fail the test.
        DWORD size = 256;
        const LONG result = RegEnumValueW(key, index, name, &size, nullptr, nullptr, nullptr, nullptr);
        if (result == ERROR_NO_MORE_ITEMS) return names;
        EXPECT_EQ(ERROR_SUCCESS, result);
        if (result != ERROR_SUCCESS) return names;
        names.emplace_back(name, size);
    }
}

// The key lies below SOFTWARE, the part of the machine hive that differs between the views, which
// the tests of the views rely on.
const wchar_t kProductKey[] = L"SOFTWARE\\Vondrelis\\Installer";

class RegistryCalls : public MachineRootFixture {
protected:
    // A hive is one file named after its root key, such as registry/HKEY_LOCAL_MACHINE.reg under
    // the machine root.
    std::filesystem::path hiveFile(const std::string& hive) const { return root_ / "registry" / (hive + ".reg"); }
};

// ---- values -----------------------------------------------------------------------------------

struct StoredValue {
    // Names the case in failure messages. The test of RegGetValueW also stores the value under
    // this text, so there it has to match the names that its cases look up.
    const char* what;
    DWORD type;
    std::vector<BYTE> data;
};

TEST_F(RegistryCalls, EveryValueTypeReadsBackByteForByteThroughTheStore) {
    // The type does not restrict the data: text without a terminator, a REG_DWORD of two bytes and
    // a type number without a name must all come back unchanged. The lone surrogate has no valid
    // UTF-8 form, so the text file cannot hold it as an ordinary character.
    const std::vector<StoredValue> cases = {
        {"empty REG_NONE", REG_NONE, {}},
        {"REG_SZ", REG_SZ, wideBytes(std::wstring(L"C:\\Program Files\\Vondrelis") + L'\0')},
        {"REG_SZ of quotes, escapes and line breaks", REG_SZ,
         wideBytes(std::wstring(L"say \"hi\"\\n\r\n\t\x01 ]=@") + L'\0')},
        {"REG_SZ beyond ASCII", REG_SZ, wideBytes(std::wstring(L"Gr\u00fc\u00dfe \u4e2d \U0001F600") + L'\0')},
        {"REG_SZ holding a lone surrogate", REG_SZ, wideBytes(std::wstring(1, static_cast<wchar_t>(0xD800)) + L'\0')},
        {"REG_SZ without its terminator", REG_SZ, wideBytes(L"abc")},
        {"empty REG_SZ", REG_SZ, wideBytes(std::wstring(1, L'\0'))},
        {"REG_EXPAND_SZ", REG_EXPAND_SZ, wideBytes(std::wstring(L"%TEMP%\\x") + L'\0')},
        {"REG_BINARY", REG_BINARY, {0x00, 0xFF, 0x10, 0x0A}},
        {"REG_DWORD", REG_DWORD, numberBytes<DWORD>(0xFFFFFFFFu)},
        {"REG_DWORD of two bytes", REG_DWORD, {0x01, 0x02}},
        {"REG_MULTI_SZ", REG_MULTI_SZ, wideBytes(std::wstring(L"one\0two\0three\0\0", 15))},
        {"REG_QWORD", REG_QWORD, numberBytes<ULONGLONG>(0x0123456789ABCDEFull)},
        {"a type of no name", 0x12345, {0x07}},
    };
    Key key(HKEY_LOCAL_MACHINE, kProductKey);
    // All values are written before the first is read, so a later write that disturbed an earlier
    // value would show.
    for (size_t i = 0; i < cases.size(); ++i)
        ASSERT_EQ(ERROR_SUCCESS, setValue(key, L"v" + std::to_wstring(i), cases[i].type, cases[i].data))
            << cases[i].what;
    for (size_t i = 0; i < cases.size(); ++i) {
        DWORD type = 0;
        std::vector<BYTE> data;
        ASSERT_EQ(ERROR_SUCCESS, readValue(HKEY_LOCAL_MACHINE, kProductKey, L"v" + std::to_wstring(i), type, data))
            << cases[i].what;
        EXPECT_EQ(cases[i].type, type) << cases[i].what;
        EXPECT_EQ(cases[i].data, data) << cases[i].what;
    }
}

TEST_F(RegistryCalls, EmptyOrNullValueNameIsTheDefaultValueAndAtIsAnOrdinaryName) {
    Key key(HKEY_CURRENT_USER, L"Software\\Vondrelis");
    ASSERT_EQ(ERROR_SUCCESS, setText(key, L"", L"default"));
    ASSERT_EQ(ERROR_SUCCESS, setText(key, L"@", L"at"));
    DWORD type = 0;
    // 64 bytes are the 16 characters of the buffer at four bytes each.
    DWORD size = 64;
    wchar_t text[16];
    ASSERT_EQ(ERROR_SUCCESS, RegQueryValueExW(key, nullptr, nullptr, &type, reinterpret_cast<BYTE*>(text), &size));
    EXPECT_EQ(std::wstring(L"default"), text);
    // The call before replaced the size with that of the data it returned, so the full room is
    // given again.
    size = 64;
    ASSERT_EQ(ERROR_SUCCESS, RegQueryValueExW(key, L"@", nullptr, &type, reinterpret_cast<BYTE*>(text), &size));
    EXPECT_EQ(std::wstring(L"at"), text);
}

TEST_F(RegistryCalls, QueryReportsAbsenceSizesAndShortBuffers) {
    Key key(HKEY_LOCAL_MACHINE, kProductKey);
    ASSERT_EQ(ERROR_SUCCESS, setText(key, L"HOMEDIR", L"C:\\Vondrelis"));
    // Twelve characters and the terminator, counted in bytes as the calls do.
    const DWORD needed = 13 * sizeof(wchar_t);

    DWORD type = 0;
    DWORD size = 0;
    EXPECT_EQ(ERROR_FILE_NOT_FOUND, RegQueryValueExW(key, L"Absent", nullptr, &type, nullptr, &size));

    EXPECT_EQ(ERROR_SUCCESS, RegQueryValueExW(key, L"HOMEDIR", nullptr, &type, nullptr, &size));
    EXPECT_EQ(needed, size);
    EXPECT_EQ(static_cast<DWORD>(REG_SZ), type);

    std::vector<BYTE> buffer(needed, 0xAA);
    // One byte too few is already too short. The call then answers with the full size and still
    // reports the type, so a caller can get a larger buffer and try again.
    size = needed - 1;
    type = 0;
    EXPECT_EQ(ERROR_MORE_DATA, RegQueryValueExW(key, L"HOMEDIR", nullptr, &type, buffer.data(), &size));
    EXPECT_EQ(needed, size);
    EXPECT_EQ(static_cast<DWORD>(REG_SZ), type);

    size = needed;
    EXPECT_EQ(ERROR_SUCCESS, RegQueryValueExW(key, L"HOMEDIR", nullptr, &type, buffer.data(), &size));
    EXPECT_EQ(std::wstring(L"C:\\Vondrelis"), reinterpret_cast<const wchar_t*>(buffer.data()));

    DWORD typeOfAbsent = 0;
    std::vector<BYTE> ignored;
    // An absent key gives the same code as an absent value, here from the opening and not from the
    // query.
    EXPECT_EQ(ERROR_FILE_NOT_FOUND, readValue(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Absent", L"x", typeOfAbsent, ignored));
}

TEST_F(RegistryCalls, SettingAValueReplacesItAndKeepsTheFirstSpellingOfItsName) {
    Key key(HKEY_LOCAL_MACHINE, kProductKey);
    ASSERT_EQ(ERROR_SUCCESS, setText(key, L"HomeDir", L"first"));
    // The second write differs in the case of the name, in type and in size, and must still land
    // on the same value. The listing below would show two names if it had made a second one.
    ASSERT_EQ(ERROR_SUCCESS, setValue(key, L"HOMEDIR", REG_DWORD, numberBytes<DWORD>(7)));
    EXPECT_EQ(std::vector<std::wstring>{L"HomeDir"}, valueNames(key));
    DWORD type = 0;
    std::vector<BYTE> data;
    ASSERT_EQ(ERROR_SUCCESS, readValue(HKEY_LOCAL_MACHINE, kProductKey, L"homedir", type, data));
    EXPECT_EQ(static_cast<DWORD>(REG_DWORD), type);
    EXPECT_EQ(numberBytes<DWORD>(7), data);
}

TEST_F(RegistryCalls, DeletingAValueRemovesOnlyThatValue) {
    Key key(HKEY_LOCAL_MACHINE, kProductKey);
    ASSERT_EQ(ERROR_SUCCESS, setText(key, L"a", L"1"));
    ASSERT_EQ(ERROR_SUCCESS, setText(key, L"b", L"2"));
    // Names match in any case for deleting too, and the second attempt finds nothing because the
    // first took the value away.
    EXPECT_EQ(ERROR_SUCCESS, RegDeleteValueW(key, L"A"));
    EXPECT_EQ(ERROR_FILE_NOT_FOUND, RegDeleteValueW(key, L"a"));
    EXPECT_EQ(std::vector<std::wstring>{L"b"}, valueNames(key));
}

// ---- one value in one call ----------------------------------------------------------------------

// Reads a value of HKLM\subKey with RegGetValueW: its size first, then its data into a buffer
// of that size.
LONG getValue(const wchar_t* subKey, const wchar_t* name, DWORD flags, DWORD& type, std::vector<BYTE>& data) {
    // The first call measures and the second fetches with the same flags. Measuring has to count
    // the terminators that the call adds and the expansion it makes, or the second call would
    // report a short buffer.
    DWORD size = 0;
    LONG result = RegGetValueW(HKEY_LOCAL_MACHINE, subKey, name, flags, &type, nullptr, &size);
    if (result != ERROR_SUCCESS) return result;
    // The filling makes bytes that the call claims but does not write stand out in the comparison.
    data.assign(size, 0xAA);
    result = RegGetValueW(HKEY_LOCAL_MACHINE, subKey, name, flags, &type, data.data(), &size);
    // The size after the second call decides how much counts as data.
    data.resize(size);
    return result;
}

struct GotValue {
    const char* what;
    const wchar_t* name;
    // The accepted types and the modifiers together, as RegGetValueW takes them.
    DWORD flags;
    LONG expected;
    DWORD type = 0;  // when expected is ERROR_SUCCESS
    std::vector<BYTE> data = {};
};

TEST_F(RegistryCalls, GetValueAcceptsTheTypesItsFlagsNameAndEndsStringsInTerminators) {
    // The variable gives expansion a known result: the stored text turns into C:\Temp\x.
    ASSERT_TRUE(SetEnvironmentVariableW(L"ZO_GET_VALUE_TEST", L"C:\\Temp"));
    const std::wstring unexpanded = L"%ZO_GET_VALUE_TEST%\\x";
    Key key(HKEY_LOCAL_MACHINE, kProductKey);
    // Several strings are deliberately incomplete. "bare" lacks its terminator, "multi bare" lacks
    // both of its own, and "partial" is one whole character of four bytes followed by a single
    // stray byte.
    const std::vector<StoredValue> stored = {
        {"sz", REG_SZ, wideBytes(std::wstring(L"text") + L'\0')},
        {"bare", REG_SZ, wideBytes(L"abc")},
        {"empty", REG_SZ, {}},
        {"partial", REG_SZ, {'a', 0, 0, 0, 'b'}},
        {"expand", REG_EXPAND_SZ, wideBytes(unexpanded + L'\0')},
        {"multi", REG_MULTI_SZ, wideBytes(std::wstring(L"one\0two\0\0", 9))},
        {"multi bare", REG_MULTI_SZ, wideBytes(std::wstring(L"one\0two", 7))},
        {"dword", REG_DWORD, numberBytes<DWORD>(7)},
        {"binary4", REG_BINARY, {1, 2, 3, 4}},
        {"binary3", REG_BINARY, {1, 2, 3}},
        {"qword", REG_QWORD, numberBytes<ULONGLONG>(9)},
        {"none", REG_NONE, {}},
        {"unnamed type", 0x12345, {7}},
    };
    // Copying the name character by character widens it correctly because these names are plain
    // ASCII.
    for (const StoredValue& value : stored)
        ASSERT_EQ(ERROR_SUCCESS, setValue(key, std::wstring(value.what, value.what + std::strlen(value.what)),
                                          value.type, value.data));
    // Strings come back complete: "abc" grows from three characters to four, the bare list from
    // seven to nine, and the stray byte is dropped. An expanded string counts as REG_SZ, and
    // RRF_NOEXPAND brings back its stored type. RRF_RT_DWORD also takes binary data, provided it
    // has four bytes, so three bytes are a mismatch; once the flags name a string type as well,
    // the size no longer matters. Flags that name no type, or both views, are refused as
    // parameters.
    const std::vector<GotValue> cases = {
        {"a string", L"sz", RRF_RT_REG_SZ, ERROR_SUCCESS, REG_SZ, wideBytes(std::wstring(L"text") + L'\0')},
        {"a string stored without its terminator", L"bare", RRF_RT_REG_SZ, ERROR_SUCCESS, REG_SZ,
         wideBytes(std::wstring(L"abc") + L'\0')},
        {"an empty string stored without one", L"empty", RRF_RT_ANY, ERROR_SUCCESS, REG_SZ,
         wideBytes(std::wstring(1, L'\0'))},
        {"a string ending in part of a character", L"partial", RRF_RT_REG_SZ, ERROR_SUCCESS, REG_SZ,
         wideBytes(std::wstring(L"a") + L'\0')},
        {"an expandable string, expanded", L"expand", RRF_RT_REG_SZ, ERROR_SUCCESS, REG_SZ,
         wideBytes(std::wstring(L"C:\\Temp\\x") + L'\0')},
        {"an expandable string, expanded for any type", L"expand", RRF_RT_ANY, ERROR_SUCCESS, REG_SZ,
         wideBytes(std::wstring(L"C:\\Temp\\x") + L'\0')},
        {"an expandable string as stored", L"expand", RRF_RT_REG_EXPAND_SZ | RRF_NOEXPAND, ERROR_SUCCESS, REG_EXPAND_SZ,
         wideBytes(unexpanded + L'\0')},
        {"an expandable string as stored is no plain string", L"expand", RRF_RT_REG_SZ | RRF_NOEXPAND,
         ERROR_UNSUPPORTED_TYPE},
        {"expandable strings asked for unexpanded", L"sz", RRF_RT_REG_SZ | RRF_RT_REG_EXPAND_SZ,
         ERROR_INVALID_PARAMETER},
        {"strings", L"multi", RRF_RT_REG_MULTI_SZ, ERROR_SUCCESS, REG_MULTI_SZ,
         wideBytes(std::wstring(L"one\0two\0\0", 9))},
        {"strings stored without their terminators", L"multi bare", RRF_RT_REG_MULTI_SZ, ERROR_SUCCESS, REG_MULTI_SZ,
         wideBytes(std::wstring(L"one\0two\0\0", 9))},
        {"a number", L"dword", RRF_RT_DWORD, ERROR_SUCCESS, REG_DWORD, numberBytes<DWORD>(7)},
        {"a number is no string", L"dword", RRF_RT_REG_SZ, ERROR_UNSUPPORTED_TYPE},
        {"binary data of a number's size", L"binary4", RRF_RT_DWORD, ERROR_SUCCESS, REG_BINARY, {1, 2, 3, 4}},
        {"binary data of another size taken for a number", L"binary3", RRF_RT_DWORD, ERROR_DATATYPE_MISMATCH},
        {"binary data of another size taken for a wide number", L"binary4", RRF_RT_QWORD, ERROR_DATATYPE_MISMATCH},
        {"binary data of any size", L"binary3", RRF_RT_REG_BINARY, ERROR_SUCCESS, REG_BINARY, {1, 2, 3}},
        {"binary data with a string", L"binary3", RRF_RT_DWORD | RRF_RT_REG_SZ, ERROR_SUCCESS, REG_BINARY, {1, 2, 3}},
        {"a wide number", L"qword", RRF_RT_QWORD, ERROR_SUCCESS, REG_QWORD, numberBytes<ULONGLONG>(9)},
        {"no data", L"none", RRF_RT_REG_NONE, ERROR_SUCCESS, REG_NONE, {}},
        {"a type of no name, for any type", L"unnamed type", RRF_RT_ANY, ERROR_SUCCESS, 0x12345, {7}},
        {"a type of no name, for the named ones", L"unnamed type", (RRF_RT_ANY & ~RRF_RT_REG_NONE) | RRF_NOEXPAND,
         ERROR_UNSUPPORTED_TYPE},
        {"an absent value", L"absent", RRF_RT_ANY, ERROR_FILE_NOT_FOUND},
        {"no type at all", L"sz", RRF_NOEXPAND, ERROR_INVALID_PARAMETER},
        {"both views", L"sz", RRF_RT_ANY | RRF_SUBKEY_WOW6464KEY | RRF_SUBKEY_WOW6432KEY, ERROR_INVALID_PARAMETER},
    };
    for (const GotValue& wanted : cases) {
        DWORD type = 0;
        std::vector<BYTE> data;
        ASSERT_EQ(wanted.expected, getValue(kProductKey, wanted.name, wanted.flags, type, data)) << wanted.what;
        // After a refusal the type and data have no expected content, so the comparison stops at
        // the code.
        if (wanted.expected != ERROR_SUCCESS) continue;
        EXPECT_EQ(wanted.type, type) << wanted.what;
        EXPECT_EQ(wanted.data, data) << wanted.what;
    }
    // The environment belongs to the whole process, so the variable is removed for the tests that
    // come later.
    SetEnvironmentVariableW(L"ZO_GET_VALUE_TEST", nullptr);
}

TEST_F(RegistryCalls, GetValueReportsSizesAndShortBuffers) {
    Key key(HKEY_LOCAL_MACHINE, kProductKey);
    ASSERT_EQ(ERROR_SUCCESS, setValue(key, L"bare", REG_SZ, wideBytes(L"abc")));
    const DWORD needed = 4 * sizeof(wchar_t);  // with the terminator it was stored without
    DWORD type = 0;
    DWORD size = 0;
    // With no type, buffer or size the call only tells whether a matching value exists.
    EXPECT_EQ(ERROR_SUCCESS,
              RegGetValueW(HKEY_LOCAL_MACHINE, kProductKey, L"bare", RRF_RT_ANY, nullptr, nullptr, nullptr));
    EXPECT_EQ(ERROR_SUCCESS, RegGetValueW(HKEY_LOCAL_MACHINE, kProductKey, L"bare", RRF_RT_ANY, &type, nullptr, &size));
    EXPECT_EQ(needed, size);
    EXPECT_EQ(static_cast<DWORD>(REG_SZ), type);

    std::vector<BYTE> buffer(needed, 0xAA);
    // The value was stored with three characters, but the room needed is that for four, so a
    // buffer one byte below that must be refused.
    size = needed - 1;
    EXPECT_EQ(ERROR_MORE_DATA,
              RegGetValueW(HKEY_LOCAL_MACHINE, kProductKey, L"bare", RRF_RT_ANY, &type, buffer.data(), &size));
    EXPECT_EQ(needed, size);
    EXPECT_EQ(0xAA, buffer[0]);  // left as it was without RRF_ZEROONFAILURE
    size = needed - 1;
    EXPECT_EQ(ERROR_MORE_DATA, RegGetValueW(HKEY_LOCAL_MACHINE, kProductKey, L"bare", RRF_RT_ANY | RRF_ZEROONFAILURE,
                                            &type, buffer.data(), &size));
    // RRF_ZEROONFAILURE clears as many bytes as the caller said the buffer has, which is one less
    // than its real length, and so the last byte keeps its filling.
    EXPECT_EQ(std::vector<BYTE>(needed - 1, 0), std::vector<BYTE>(buffer.begin(), buffer.end() - 1));
    EXPECT_EQ(0xAA, buffer.back());  // beyond the size the caller gave
    size = needed;
    // The clearing also happens when the type is refused, this time over the whole buffer.
    EXPECT_EQ(ERROR_UNSUPPORTED_TYPE, RegGetValueW(HKEY_LOCAL_MACHINE, kProductKey, L"bare",
                                                   RRF_RT_DWORD | RRF_ZEROONFAILURE, &type, buffer.data(), &size));
    EXPECT_EQ(std::vector<BYTE>(needed, 0), buffer);

    size = needed;
    EXPECT_EQ(ERROR_SUCCESS,
              RegGetValueW(HKEY_LOCAL_MACHINE, kProductKey, L"bare", RRF_RT_ANY, &type, buffer.data(), &size));
    EXPECT_EQ(std::wstring(L"abc"), reinterpret_cast<const wchar_t*>(buffer.data()));
    // A buffer without a size is refused, as the call could not know how much it may write.
    EXPECT_EQ(ERROR_INVALID_PARAMETER,
              RegGetValueW(HKEY_LOCAL_MACHINE, kProductKey, L"bare", RRF_RT_ANY, &type, buffer.data(), nullptr));
}

TEST_F(RegistryCalls, GetValueOpensItsSubkeyAsOpeningItWould) {
    // The same path is made in both views with different text, so the text that comes back tells
    // which view was read.
    Key key32(HKEY_LOCAL_MACHINE, kProductKey, KEY_ALL_ACCESS | KEY_WOW64_32KEY);
    Key key64(HKEY_LOCAL_MACHINE, kProductKey, KEY_ALL_ACCESS | KEY_WOW64_64KEY);
    ASSERT_EQ(ERROR_SUCCESS, setText(key32, L"HOMEDIR", L"C:\\x86"));
    ASSERT_EQ(ERROR_SUCCESS, setText(key64, L"HOMEDIR", L"C:\\x64"));
    // This handle may read values but not list subkeys, which is enough to open a key below it.
    // The next one has it the other way round and must be refused when a value is read through it.
    HKEY queryOnly = nullptr;
    ASSERT_EQ(ERROR_SUCCESS, RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE", 0, KEY_QUERY_VALUE, &queryOnly));
    HKEY enumerateOnly = nullptr;
    ASSERT_EQ(ERROR_SUCCESS, RegOpenKeyExW(HKEY_LOCAL_MACHINE, kProductKey, 0, KEY_ENUMERATE_SUB_KEYS, &enumerateOnly));
    // The view flag takes part in opening a subkey. Where there is no subkey to open, the handle's
    // own view stays, so key32 gives the 32-bit text even when asked for the 64-bit view.
    const struct {
        const char* what;
        HKEY key;
        const wchar_t* subKey;
        DWORD view;
        LONG expected;
        const wchar_t* text;
    } cases[] = {
        {"the 32-bit view", HKEY_LOCAL_MACHINE, kProductKey, RRF_SUBKEY_WOW6432KEY, ERROR_SUCCESS, L"C:\\x86"},
        {"the 64-bit view", HKEY_LOCAL_MACHINE, kProductKey, RRF_SUBKEY_WOW6464KEY, ERROR_SUCCESS, L"C:\\x64"},
        {"the process's view", HKEY_LOCAL_MACHINE, kProductKey, 0, ERROR_SUCCESS, L"C:\\x64"},
        {"a subkey of an open key", queryOnly, L"Vondrelis\\Installer", 0, ERROR_SUCCESS, L"C:\\x64"},
        {"an open key, in the view it was opened in", key32, nullptr, RRF_SUBKEY_WOW6464KEY, ERROR_SUCCESS, L"C:\\x86"},
        {"an open key without the right to read values", enumerateOnly, L"", 0, ERROR_ACCESS_DENIED, nullptr},
        {"an absent key", HKEY_LOCAL_MACHINE, L"SOFTWARE\\Absent", 0, ERROR_FILE_NOT_FOUND, nullptr},
        {"a subkey with a leading backslash", HKEY_LOCAL_MACHINE, L"\\SOFTWARE", 0, ERROR_BAD_PATHNAME, nullptr},
        {"a handle never opened", reinterpret_cast<HKEY>(0x7777), nullptr, 0, ERROR_INVALID_HANDLE, nullptr},
    };
    for (const auto& wanted : cases) {
        wchar_t text[16] = {};
        DWORD size = sizeof text;
        EXPECT_EQ(wanted.expected, RegGetValueW(wanted.key, wanted.subKey, L"HOMEDIR", RRF_RT_REG_SZ | wanted.view,
                                                nullptr, text, &size))
            << wanted.what;
        // A case that expects a failure has no text to compare.
        if (wanted.text) {
            EXPECT_EQ(std::wstring(wanted.text), text) << wanted.what;
        }
    }
    RegCloseKey(queryOnly);
    RegCloseKey(enumerateOnly);
    // Deleting the key under the open handle separates a key that has gone, ERROR_KEY_DELETED,
    // from a handle that never existed, ERROR_INVALID_HANDLE in the cases above.
    ASSERT_EQ(ERROR_SUCCESS, RegDeleteKeyExW(HKEY_LOCAL_MACHINE, kProductKey, KEY_WOW64_32KEY, 0));
    DWORD size = 0;
    EXPECT_EQ(ERROR_KEY_DELETED, RegGetValueW(key32, nullptr, L"HOMEDIR", RRF_RT_ANY, nullptr, nullptr, &size));
}

// ---- keys ----------------------------------------------------------------------------------------

TEST_F(RegistryCalls, KeyNamesAreCaseInsensitiveAndKeepTheirCase) {
    DWORD disposition = 0;
    HKEY key = nullptr;
    ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Vondrelis\\Installer", 0, nullptr, 0,
                                             KEY_ALL_ACCESS, nullptr, &key, &disposition));
    EXPECT_EQ(static_cast<DWORD>(REG_CREATED_NEW_KEY), disposition);
    RegCloseKey(key);
    // The path differs in case and ends in a backslash, and it must still open the same key and
    // not make another.
    ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExW(HKEY_LOCAL_MACHINE, L"software\\VONDRELIS\\installer\\", 0, nullptr, 0,
                                             KEY_ALL_ACCESS, nullptr, &key, &disposition));
    EXPECT_EQ(static_cast<DWORD>(REG_OPENED_EXISTING_KEY), disposition);
    RegCloseKey(key);
    EXPECT_TRUE(keyExists(HKEY_LOCAL_MACHINE, L"Software\\vondrelis\\INSTALLER"));
    // Case is ignored beyond ASCII as well: the key is made with a small accented letter and found
    // with the capital one.
    Key accented(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Vondrelis\\Caf\u00e9");
    EXPECT_TRUE(keyExists(HKEY_LOCAL_MACHINE, L"SOFTWARE\\VONDRELIS\\CAF\u00c9"));

    Key software(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Vondrelis");
    // The listing shows the spelling of the first creation. The opening in other letters did not
    // rename anything.
    EXPECT_EQ((std::vector<std::wstring>{L"Caf\u00e9", L"Installer"}), subkeyNames(software));
}

TEST_F(RegistryCalls, SubkeysEnumerateInNameOrderAndValuesInCreationOrder) {
    Key key(HKEY_LOCAL_MACHINE, kProductKey);
    // The handle closes at the end of each round, but the key stays. The names are made in an
    // order that differs from the sorted one.
    for (const wchar_t* name : {L"gamma", L"Beta", L"alpha", L"Alpha2"}) Key child(key, name);
    for (const wchar_t* name : {L"zulu", L"Alpha", L"mike"}) ASSERT_EQ(ERROR_SUCCESS, setText(key, name, L"x"));
    // Sorting ignores case, so "alpha" comes before "Alpha2" and "Beta" before "gamma"; a
    // comparison by character codes would put the capitals first.
    EXPECT_EQ((std::vector<std::wstring>{L"alpha", L"Alpha2", L"Beta", L"gamma"}), subkeyNames(key));
    EXPECT_EQ((std::vector<std::wstring>{L"zulu", L"Alpha", L"mike"}), valueNames(key));
}

TEST_F(RegistryCalls, EnumerationReportsShortBuffersAndTheEnd) {
    Key key(HKEY_LOCAL_MACHINE, kProductKey);
    Key child(key, L"Child");
    ASSERT_EQ(ERROR_SUCCESS, setText(key, L"Name", L"value"));
    wchar_t name[8];
    DWORD size = 5;  // "Child" needs six characters with its terminator
    EXPECT_EQ(ERROR_MORE_DATA, RegEnumKeyExW(key, 0, name, &size, nullptr, nullptr, nullptr, nullptr));
    size = 8;
    EXPECT_EQ(ERROR_NO_MORE_ITEMS, RegEnumKeyExW(key, 1, name, &size, nullptr, nullptr, nullptr, nullptr));

    // "Name" needs five characters with its terminator, so four are one too few.
    size = 4;
    EXPECT_EQ(ERROR_MORE_DATA, RegEnumValueW(key, 0, name, &size, nullptr, nullptr, nullptr, nullptr));
    BYTE data[4];
    DWORD dataSize = sizeof data;
    size = 8;
    // The name fits this time and the data does not. The size answered is that of the data: five
    // characters and a terminator, against a buffer of four bytes.
    EXPECT_EQ(ERROR_MORE_DATA, RegEnumValueW(key, 0, name, &size, nullptr, nullptr, data, &dataSize));
    EXPECT_EQ(6 * sizeof(wchar_t), dataSize);
    size = 8;
    EXPECT_EQ(ERROR_NO_MORE_ITEMS, RegEnumValueW(key, 1, name, &size, nullptr, nullptr, nullptr, nullptr));
}

// Names are measured in characters without a terminator, "abcdef" as 6 and "longname" as 8. Data
// is measured in bytes with all that is stored: "longest text" has 12 characters and its
// terminator makes 13, more than the four bytes of the number. The longest name and the longest
// data belong to different values on purpose.
TEST_F(RegistryCalls, QueryInfoCountsAndMeasuresTheKey) {
    Key key(HKEY_LOCAL_MACHINE, kProductKey);
    Key first(key, L"ab");
    Key second(key, L"abcdef");
    ASSERT_EQ(ERROR_SUCCESS, setText(key, L"n", L"longest text"));
    ASSERT_EQ(ERROR_SUCCESS, setValue(key, L"longname", REG_DWORD, numberBytes<DWORD>(1)));
    DWORD subkeys = 0, longestSubkey = 0, values = 0, longestName = 0, longestData = 0;
    ASSERT_EQ(ERROR_SUCCESS, RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, &subkeys, &longestSubkey, nullptr,
                                              &values, &longestName, &longestData, nullptr, nullptr));
    EXPECT_EQ(2u, subkeys);
    EXPECT_EQ(6u, longestSubkey);
    EXPECT_EQ(2u, values);
    EXPECT_EQ(8u, longestName);
    EXPECT_EQ(13 * sizeof(wchar_t), longestData);
}

// RegDeleteKeyW removes a key only when it has no subkeys and leaves its parents in place.
// RegDeleteTreeW takes the named key with everything below it, and asking for it again reports
// that it is not there.
TEST_F(RegistryCalls, DeletingKeysFollowsTheWindowsRules) {
    createKey(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Vondrelis\\Installer\\Deep");
    EXPECT_EQ(ERROR_ACCESS_DENIED, RegDeleteKeyW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Vondrelis\\Installer"));
    EXPECT_EQ(ERROR_FILE_NOT_FOUND, RegDeleteKeyW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Vondrelis\\Absent"));
    EXPECT_EQ(ERROR_SUCCESS, RegDeleteKeyW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\VONDRELIS\\Installer\\deep"));
    EXPECT_TRUE(keyExists(HKEY_LOCAL_MACHINE, kProductKey));

    createKey(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Vondrelis\\Installer\\A\\B");
    EXPECT_EQ(ERROR_SUCCESS, RegDeleteTreeW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Vondrelis"));
    EXPECT_FALSE(keyExists(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Vondrelis"));
    EXPECT_EQ(ERROR_FILE_NOT_FOUND, RegDeleteTreeW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Vondrelis"));
}

TEST_F(RegistryCalls, DeleteTreeWithoutSubkeyEmptiesTheKeyButKeepsIt) {
    Key key(HKEY_LOCAL_MACHINE, kProductKey);
    Key child(key, L"Child");
    ASSERT_EQ(ERROR_SUCCESS, setText(key, L"v", L"x"));
    // Without a subkey the handle's own key is the target. Its values and subkeys go, while the
    // key stays and the handle remains usable, as the listings below show.
    ASSERT_EQ(ERROR_SUCCESS, RegDeleteTreeW(key, nullptr));
    EXPECT_TRUE(keyExists(HKEY_LOCAL_MACHINE, kProductKey));
    EXPECT_TRUE(subkeyNames(key).empty());
    EXPECT_TRUE(valueNames(key).empty());
}

TEST_F(RegistryCalls, AHandleToADeletedKeyReportsTheDeletion) {
    Key key(HKEY_LOCAL_MACHINE, kProductKey);
    ASSERT_EQ(ERROR_SUCCESS, RegDeleteKeyW(HKEY_LOCAL_MACHINE, kProductKey));
    // The write through the old handle must fail and must not bring the key back, which the next
    // line checks by path.
    EXPECT_EQ(ERROR_KEY_DELETED, setText(key, L"v", L"x"));
    EXPECT_FALSE(keyExists(HKEY_LOCAL_MACHINE, kProductKey));
}

struct RefusedCall {
    // A case needs no fixture state, so its call is a lambda without captures, which converts to a
    // plain function pointer.
    const char* what;
    LONG expected;
    LONG (*call)();
};

TEST_F(RegistryCalls, AKeyMayLie512LevelsBelowItsHivesRootAndNoDeeper) {
    // The depth counts from the root of the hive and not from the handle. One level more is
    // therefore refused even though its own path is the single name "k".
    Key deepest(HKEY_CURRENT_USER, levels(512));
    HKEY deeper = nullptr;
    EXPECT_EQ(ERROR_FILENAME_EXCED_RANGE,
              RegCreateKeyExW(deepest, L"k", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &deeper, nullptr));
    // The deepest level allowed is a full key that can hold values.
    EXPECT_EQ(ERROR_SUCCESS, setText(deepest, L"v", L"at the bottom"));
    EXPECT_TRUE(keyExists(HKEY_CURRENT_USER, levels(512)));
}

TEST_F(RegistryCalls, RefusedCallsAnswerTheWindowsCodes) {
    // Each case makes its own handles and returns the code of the call in question. Where a handle
    // has to be closed first, the code is kept aside, because closing has a result of its own.
    const std::vector<RefusedCall> cases = {
        {"key directly under HKLM", ERROR_ACCESS_DENIED,
         [] {
             HKEY key;
             return RegCreateKeyExW(HKEY_LOCAL_MACHINE, L"Vondrelis", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                                    nullptr);
         }},
        {"subkey with a leading backslash", ERROR_BAD_PATHNAME,
         [] {
             HKEY key;
             return RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"\\SOFTWARE", 0, KEY_READ, &key);
         }},
        {"subkey with an empty component", ERROR_BAD_PATHNAME,
         [] {
             HKEY key;
             return RegCreateKeyExW(HKEY_CURRENT_USER, L"Software\\\\X", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                                    nullptr);
         }},
        {"key name of 256 characters", ERROR_INVALID_PARAMETER,
         [] {
             HKEY key;
             // The longest component allowed has 255 characters, so 256 is the first length
             // refused. Opening and deleting check it as well, and answer with the parameter error
             // and not with "not found".
             const std::wstring name = L"Software\\" + std::wstring(256, L'k');
             return RegCreateKeyExW(HKEY_CURRENT_USER, name.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                                    nullptr);
         }},
        {"opening a key name of 256 characters", ERROR_INVALID_PARAMETER,
         [] {
             HKEY key;
             const std::wstring name = L"Software\\" + std::wstring(256, L'k');
             return RegOpenKeyExW(HKEY_CURRENT_USER, name.c_str(), 0, KEY_READ, &key);
         }},
        {"deleting a key name of 256 characters", ERROR_INVALID_PARAMETER,
         [] { return RegDeleteKeyW(HKEY_CURRENT_USER, (L"Software\\" + std::wstring(256, L'k')).c_str()); }},
        {"key 513 levels below the hive's root", ERROR_FILENAME_EXCED_RANGE,
         [] {
             HKEY key;
             // One level past the limit of 512, in a single path this time and not through a
             // handle at the bottom.
             return RegCreateKeyExW(HKEY_CURRENT_USER, levels(513).c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                                    &key, nullptr);
         }},
        {"key 65000 levels below the hive's root", ERROR_FILENAME_EXCED_RANGE,
         [] {
             HKEY key;
             // A path far beyond the limit must give the same answer as one just past it, without
             // exhausting the stack or the time of the test.
             return RegCreateKeyExW(HKEY_CURRENT_USER, levels(65000).c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                                    &key, nullptr);
         }},
        {"key name with a line break", ERROR_INVALID_PARAMETER,
         [] {
             HKEY key;
             return RegCreateKeyExW(HKEY_CURRENT_USER, L"Software\\a\nb", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                                    nullptr);
         }},
        {"handle never opened", ERROR_INVALID_HANDLE,
         [] { return RegSetValueExW(reinterpret_cast<HKEY>(0x7777), L"v", 0, REG_SZ, nullptr, 0); }},
        {"closing a handle twice", ERROR_INVALID_HANDLE,
         [] {
             HKEY key;
             RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE", 0, KEY_READ, &key);
             RegCloseKey(key);
             // The first closing ended the handle, so the second finds none.
             return RegCloseKey(key);
         }},
        {"writing through a read-only handle", ERROR_ACCESS_DENIED,
         [] {
             HKEY key;
             // SOFTWARE can be opened without being made first, as the machine hive has it from
             // the start.
             RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE", 0, KEY_READ, &key);
             const LONG result = RegSetValueExW(key, L"v", 0, REG_SZ, nullptr, 0);
             RegCloseKey(key);
             return result;
         }},
        {"enumerating without the right", ERROR_ACCESS_DENIED,
         [] {
             HKEY key;
             RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE", 0, KEY_QUERY_VALUE, &key);
             wchar_t name[256];
             DWORD size = 256;
             const LONG result = RegEnumKeyExW(key, 0, name, &size, nullptr, nullptr, nullptr, nullptr);
             RegCloseKey(key);
             return result;
         }},
        {"deleting a hive's root", ERROR_ACCESS_DENIED, [] { return RegDeleteKeyW(HKEY_CURRENT_USER, L""); }},
        {"emptying a hive's root", ERROR_ACCESS_DENIED, [] { return RegDeleteTreeW(HKEY_LOCAL_MACHINE, nullptr); }},
        {"deleting a loaded hive", ERROR_ACCESS_DENIED, [] { return RegDeleteTreeW(HKEY_LOCAL_MACHINE, L"SOFTWARE"); }},
    };
    for (const RefusedCall& refused : cases) EXPECT_EQ(refused.expected, refused.call()) << refused.what;
}

TEST_F(RegistryCalls, AnUnreadableHiveIsReportedAndNeverOverwritten) {
    createKey(HKEY_LOCAL_MACHINE, kProductKey);
    {
        // The inner block closes the stream, so the damage is in the file before it is read back.
        // The line is appended at the end and leaves everything before it sound.
        std::ofstream damage(hiveFile("HKEY_LOCAL_MACHINE"), std::ios::app);
        damage << "\"broken\"=REG_SZ:\"no closing quote\n";
    }
    const std::string damaged = readFile(hiveFile("HKEY_LOCAL_MACHINE"));

    HKEY key = nullptr;
    // Damage anywhere refuses the whole hive, even for a key that stands undamaged in front of it.
    EXPECT_EQ(ERROR_BADDB, RegOpenKeyExW(HKEY_LOCAL_MACHINE, kProductKey, 0, KEY_READ, &key));
    EXPECT_EQ(ERROR_BADDB, RegCreateKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Other", 0, nullptr, 0, KEY_ALL_ACCESS,
                                           nullptr, &key, nullptr));
    // Creating a key is a write, and it too must leave the file alone: a hive written anew from a
    // partial reading would lose what could not be read.
    EXPECT_EQ(damaged, readFile(hiveFile("HKEY_LOCAL_MACHINE")));
}

TEST_F(RegistryCalls, ADamagedMachineHiveIsNamedWithWhatIsWrongAndLeftAsItIs) {
    createKey(HKEY_LOCAL_MACHINE, kProductKey);
    // The sound file is the base of the damaged ones. Every round overwrites the file completely,
    // so no damage carries over to the next.
    const std::string sound = readFile(hiveFile("HKEY_LOCAL_MACHINE"));
    struct Damage {
        const char* what;
        std::string text;
        const char* fault;
    };
    // An empty or shortened file has no malformed line, so it is recognised by the top-level keys
    // it lacks. An empty machine hive is thus damage and not a fresh start. The cut falls right
    // before the line of SYSTEM, which leaves the lines before it whole.
    const Damage cases[] = {
        {"garbage", sound + "\x01\x02 garbage\n", "is damaged: line "},
        {"empty", "", "is damaged: it lacks the key HARDWARE"},
        {"cut off", sound.substr(0, sound.find("[SYSTEM]")), "is damaged: it lacks the key SYSTEM"},
    };
    for (const Damage& damage : cases) {
        writeFile(hiveFile("HKEY_LOCAL_MACHINE"), damage.text);
        HKEY key = nullptr;
        EXPECT_EQ(ERROR_BADDB, RegCreateKeyExW(HKEY_LOCAL_MACHINE, kProductKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                                               &key, nullptr))
            << damage.what;
        wchar_t text[1024] = {};
        // The text for ERROR_BADDB goes beyond the fixed system message and names the file and
        // what is wrong in it. It is asked for right after the failing call.
        ASSERT_NE(0u, FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, ERROR_BADDB,
                                     0, text, 1024, nullptr));
        const std::string message = platform::toUtf8(text);
        // rfind with position 0 compares only the start. The rest of the message may vary, such as
        // the number of the damaged line.
        EXPECT_EQ(0u, message.rfind("The configuration registry database is corrupt. The store file " +
                                        hiveFile("HKEY_LOCAL_MACHINE").string() + " " + damage.fault,
                                    0))
            << damage.what << ": " << message;
        EXPECT_EQ(damage.text, readFile(hiveFile("HKEY_LOCAL_MACHINE"))) << damage.what;
    }
}

TEST_F(RegistryCalls, HandEditedHiveFilesAreReadAndMalformedOnesRefused) {
    // Binary mode writes the line ends as given, and the file is emptied first, so a text replaces
    // the one before.
    const auto writeHive = [&](const std::string& text) {
        std::ofstream out(hiveFile("HKEY_CURRENT_USER"), std::ios::binary | std::ios::trunc);
        out << text;
    };
    // A hand-made file may have a comment, Windows line ends and escapes for characters. The
    // hexadecimal and Unicode escapes must become single characters in the value.
    writeHive(
        "; edited by hand\r\n[Software]\r\n[Software\\Vondrelis]\r\n\"Count\"=REG_DWORD:7\r\n"
        "\"Name\"=REG_SZ:\"a\\tb \\x01\\U0001f600\"\r\n");
    DWORD type = 0;
    std::vector<BYTE> data;
    ASSERT_EQ(ERROR_SUCCESS, readValue(HKEY_CURRENT_USER, L"Software\\Vondrelis", L"Count", type, data));
    EXPECT_EQ(numberBytes<DWORD>(7), data);
    ASSERT_EQ(ERROR_SUCCESS, readValue(HKEY_CURRENT_USER, L"Software\\Vondrelis", L"Name", type, data));
    EXPECT_EQ(wideBytes(std::wstring(L"a\tb \x01\U0001F600") + L'\0'), data);

    const std::wstring tooDeep = levels(513);
    // Some of these stand just past a limit: 4294967296 is one more than a REG_DWORD holds,
    // 18446744073709551616 one more than 64 bits hold, 256 characters one more than a key name may
    // have and 513 levels one more than the depth allowed. "v" and "V" are the same name twice,
    // and the byte 0xff is no UTF-8.
    const std::vector<std::string> malformed = {
        "[Software\n",
        "[Software\\\\Twice]\n",
        "\"v\"=REG_DWORD:18446744073709551616\n",
        "\"v\"=REG_DWORD:4294967296\n",
        "\"v\"=REG_DWORD:-1\n",
        "\"v\"=REG_WORD:1\n",
        "\"v\"=REG_SZ:\"open\n",
        "\"v\"=REG_SZ:\"bad \\q escape\"\n",
        "\"v\"=REG_SZ:\"x\" trailing\n",
        "\"v\"=REG_BINARY:abc\n",
        "\"v\"=hex(x):00\n",
        "\"v\"REG_SZ:\"x\"\n",
        "\"\"=REG_SZ:\"x\"\n",
        "\"v\"=REG_SZ:\"x\"\n\"V\"=REG_SZ:\"y\"\n",
        "\"v\"=REG_SZ:\"\xff\"\n",
        "[" + std::string(256, 'k') + "]\n",
        "[" + std::string(tooDeep.begin(), tooDeep.end()) + "]\n",
    };
    for (const std::string& text : malformed) {
        writeHive(text);
        HKEY key = nullptr;
        EXPECT_EQ(ERROR_BADDB, RegOpenKeyExW(HKEY_CURRENT_USER, L"Software", 0, KEY_READ, &key)) << text;
    }
}

TEST_F(RegistryCalls, HivesAreSeparateAndClassesRootIsTheMachineClassesKey) {
    // The same path in another root must stay absent, as the hives are separate files.
    Key user(HKEY_CURRENT_USER, L"Software\\Vondrelis");
    EXPECT_FALSE(keyExists(HKEY_LOCAL_MACHINE, L"Software\\Vondrelis"));
    // HKEY_CLASSES_ROOT has no store of its own here: what is written there is read back from
    // SOFTWARE\Classes in the machine hive.
    Key handler(HKEY_CLASSES_ROOT, L"http\\shell\\open\\command");
    ASSERT_EQ(ERROR_SUCCESS, setText(handler, L"", L"browser.exe \"%1\""));
    DWORD type = 0;
    std::vector<BYTE> data;
    EXPECT_EQ(ERROR_SUCCESS,
              readValue(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Classes\\http\\shell\\open\\command", L"", type, data));
}

// ---- views -----------------------------------------------------------------------------------------

TEST_F(RegistryCalls, The32BitViewOfSoftwareLivesUnderWow6432Node) {
    // Either key is made by the same path, and only the view flag sends the first below
    // Wow6432Node.
    Key key32(HKEY_LOCAL_MACHINE, kProductKey, KEY_ALL_ACCESS | KEY_WOW64_32KEY);
    ASSERT_EQ(ERROR_SUCCESS, setText(key32, L"HOMEDIR", L"C:\\x86"));
    Key key64(HKEY_LOCAL_MACHINE, kProductKey, KEY_ALL_ACCESS | KEY_WOW64_64KEY);
    ASSERT_EQ(ERROR_SUCCESS, setText(key64, L"HOMEDIR", L"C:\\x64"));

    // The path that already names Wow6432Node must not be redirected a second time, so it reaches
    // the same key from both views.
    const struct {
        const wchar_t* path;
        REGSAM view;
        const wchar_t* expected;
    } cases[] = {
        {kProductKey, KEY_WOW64_32KEY, L"C:\\x86"},
        {kProductKey, KEY_WOW64_64KEY, L"C:\\x64"},
        {kProductKey, 0, L"C:\\x64"},  // the machine's default process is a 64-bit one
        {L"SOFTWARE\\Wow6432Node\\Vondrelis\\Installer", KEY_WOW64_64KEY, L"C:\\x86"},
        {L"SOFTWARE\\Wow6432Node\\Vondrelis\\Installer", KEY_WOW64_32KEY, L"C:\\x86"},
    };
    for (const auto& wanted : cases) {
        DWORD type = 0;
        std::vector<BYTE> data;
        ASSERT_EQ(ERROR_SUCCESS, readValue(HKEY_LOCAL_MACHINE, wanted.path, L"HOMEDIR", type, data, wanted.view));
        EXPECT_EQ(wanted.expected, std::wstring(reinterpret_cast<const wchar_t*>(data.data())));
    }
}

TEST_F(RegistryCalls, OnlyMachineSoftwareIsRedirected) {
    Key user(HKEY_CURRENT_USER, L"Software\\Vondrelis", KEY_ALL_ACCESS | KEY_WOW64_32KEY);
    EXPECT_TRUE(keyExists(HKEY_CURRENT_USER, L"Software\\Vondrelis", KEY_WOW64_64KEY));
    Key system(HKEY_LOCAL_MACHINE, L"SYSTEM\\Vondrelis", KEY_ALL_ACCESS | KEY_WOW64_32KEY);
    EXPECT_TRUE(keyExists(HKEY_LOCAL_MACHINE, L"SYSTEM\\Vondrelis", KEY_WOW64_64KEY));
    // In the classes the redirection starts further down: CLSID in the 32-bit view lies at
    // Classes\Wow6432Node\CLSID, and the 64-bit view of the same path does not have it.
    Key classes(HKEY_CLASSES_ROOT, L"CLSID\\{x}", KEY_ALL_ACCESS | KEY_WOW64_32KEY);
    EXPECT_TRUE(keyExists(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Classes\\Wow6432Node\\CLSID\\{x}", KEY_WOW64_64KEY));
    EXPECT_FALSE(keyExists(HKEY_CLASSES_ROOT, L"CLSID\\{x}", KEY_WOW64_64KEY));
}

// Reads are quick because the views are not asked of machine.conf at each call: they must still
// follow it when it is read again.
TEST_F(RegistryCalls, TheProcesssViewFollowsTheConfigurationReadAgain) {
    Key key32(HKEY_LOCAL_MACHINE, kProductKey, KEY_ALL_ACCESS | KEY_WOW64_32KEY);
    Key key64(HKEY_LOCAL_MACHINE, kProductKey, KEY_ALL_ACCESS | KEY_WOW64_64KEY);
    ASSERT_EQ(ERROR_SUCCESS, setText(key32, L"HOMEDIR", L"C:\\x86"));
    ASSERT_EQ(ERROR_SUCCESS, setText(key64, L"HOMEDIR", L"C:\\x64"));
    const std::filesystem::path config = root_ / "machine.conf";
    // Going to 32 and back to 64 shows both changes. The first round keeps the setting the machine
    // has by default.
    for (const std::string bitness : {"64", "32", "64"}) {
        std::string text = readFile(config);
        const size_t place = text.find("process_bitness = ");
        ASSERT_NE(std::string::npos, place);
        // The replacement covers the setting up to the end of its line, so its old value does not
        // matter.
        text.replace(place, text.find('\n', place) - place, "process_bitness = " + bitness);
        writeFile(config, text);
        // The new file takes effect with this call and must then govern both the single-call read
        // and the opening by path, which are checked in turn.
        machine::reloadConfig();
        const std::wstring expected = bitness == "32" ? L"C:\\x86" : L"C:\\x64";

        wchar_t got[16] = {};
        DWORD size = sizeof got;
        ASSERT_EQ(ERROR_SUCCESS, RegGetValueW(HKEY_LOCAL_MACHINE, kProductKey, L"HOMEDIR", RRF_RT_REG_SZ, nullptr, got,
                                              &size))
            << bitness;
        EXPECT_EQ(expected, got) << bitness;
        DWORD type = 0;
        std::vector<BYTE> data;
        ASSERT_EQ(ERROR_SUCCESS, readValue(HKEY_LOCAL_MACHINE, kProductKey, L"HOMEDIR", type, data)) << bitness;
        EXPECT_EQ(expected, std::wstring(reinterpret_cast<const wchar_t*>(data.data()))) << bitness;
    }
}

class RegistryOf32BitProcess : public RegistryCalls {
protected:
    // The settings describe a 32-bit process on a machine whose architecture is left at its
    // default, so the redirection of the views still applies.
    std::map<std::string, std::string> machineSettings() const override { return {{"process_bitness", "32"}}; }
};

// Creating, opening and deleting without a view flag must all go to the 32-bit place. The deletion
// is confirmed from the 64-bit view, through the full path under Wow6432Node.
TEST_F(RegistryOf32BitProcess, DefaultViewIsThe32BitRegistry) {
    Key key(HKEY_LOCAL_MACHINE, kProductKey);
    EXPECT_TRUE(keyExists(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Wow6432Node\\Vondrelis\\Installer", KEY_WOW64_64KEY));
    EXPECT_FALSE(keyExists(HKEY_LOCAL_MACHINE, kProductKey, KEY_WOW64_64KEY));
    EXPECT_EQ(ERROR_SUCCESS, RegDeleteKeyW(HKEY_LOCAL_MACHINE, kProductKey));
    EXPECT_FALSE(keyExists(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Wow6432Node\\Vondrelis\\Installer", KEY_WOW64_64KEY));
}

TEST_F(RegistryOf32BitProcess, AHandleKeepsTheViewItWasOpenedIn) {
    Key software64(HKEY_LOCAL_MACHINE, L"SOFTWARE", KEY_ALL_ACCESS | KEY_WOW64_64KEY);
    // Neither this creation nor the later deletion names a view. Both follow the handle and stay
    // in the 64-bit part, although the process by itself would use the 32-bit one.
    Key product(software64, L"Vondrelis");
    EXPECT_TRUE(keyExists(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Vondrelis", KEY_WOW64_64KEY));
    EXPECT_FALSE(keyExists(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Vondrelis"));
    EXPECT_EQ(ERROR_SUCCESS, RegDeleteTreeW(software64, L"Vondrelis"));
    EXPECT_FALSE(keyExists(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Vondrelis", KEY_WOW64_64KEY));
}

// With a 32-bit architecture as well there is a single registry, so the view flags choose nothing.
class RegistryOf32BitMachine : public RegistryCalls {
protected:
    std::map<std::string, std::string> machineSettings() const override {
        return {{"native_architecture", "x86"}, {"process_bitness", "32"}};
    }
};

TEST_F(RegistryOf32BitMachine, HasNoRedirection) {
    Key key(HKEY_LOCAL_MACHINE, kProductKey, KEY_ALL_ACCESS | KEY_WOW64_32KEY);
    EXPECT_TRUE(keyExists(HKEY_LOCAL_MACHINE, kProductKey, KEY_WOW64_64KEY));
    // The node for redirected keys must not even exist, although the key was made with the 32-bit
    // flag.
    EXPECT_FALSE(keyExists(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Wow6432Node"));
}

// ---- several processes ---------------------------------------------------------------------------

TEST_F(RegistryCalls, ProcessesWritingAtOnceLoseNothing) {
    const int processes = 2;
    const int valuesEach = 1000;
    std::vector<pid_t> children;
    for (int p = 0; p < processes; ++p) {
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // A failed expectation in the child would not reach the parent's test result, so the
            // child counts its failures and reports them through its exit code.
            int failures = 0;
            for (int v = 0; v < valuesEach; ++v) {
                HKEY key = nullptr;
                const std::wstring path = std::wstring(kProductKey) + L"\\P" + std::to_wstring(p);
                failures += RegCreateKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                                            &key, nullptr) != ERROR_SUCCESS;
                // The number encodes its writer, 0 to 999 for the first process and 1000 to 1999
                // for the second, so a value that ended up in the wrong place is noticed.
                const DWORD number = static_cast<DWORD>(p * 1000 + v);
                const std::wstring name = L"v" + std::to_wstring(v);
                failures += RegSetValueExW(key, name.c_str(), 0, REG_DWORD, reinterpret_cast<const BYTE*>(&number),
                                           sizeof number) != ERROR_SUCCESS;
                RegCloseKey(key);
            }
            // _exit leaves without running the parent's clean-up a second time. An ordinary return
            // would go on through the test program inside the child.
            _exit(failures == 0 ? 0 : 1);
        }
        children.push_back(child);
    }
    for (pid_t child : children) {
        int status = 0;
        ASSERT_EQ(child, waitpid(child, &status, 0));
        // Exit code 0 stands for no failed call. A child that crashed fails the first half of the
        // condition.
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    for (int p = 0; p < processes; ++p) {
        const std::wstring path = std::wstring(kProductKey) + L"\\P" + std::to_wstring(p);
        for (int v = 0; v < valuesEach; ++v) {
            DWORD type = 0;
            std::vector<BYTE> data;
            ASSERT_EQ(ERROR_SUCCESS, readValue(HKEY_LOCAL_MACHINE, path, L"v" + std::to_wstring(v), type, data));
            EXPECT_EQ(numberBytes<DWORD>(static_cast<DWORD>(p * 1000 + v)), data);
        }
    }
}

TEST_F(RegistryCalls, ProcessesChangingOneKeyAtOnceLoseNoChange) {
    const int processes = 2;
    const int valuesEach = 300;
    // The key is opened before the fork, so both children work through the inherited handle, and
    // the same key takes the changes of both.
    Key shared(HKEY_LOCAL_MACHINE, kProductKey);
    std::vector<pid_t> children;
    for (int p = 0; p < processes; ++p) {
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            int failures = 0;
            for (int v = 0; v < valuesEach; ++v) {
                // Each value is set, set again and every other one removed: each change lands in
                // the section the other process may have appended last.
                const std::wstring name = L"p" + std::to_wstring(p) + L"v" + std::to_wstring(v);
                failures += setValue(shared, name, REG_DWORD, numberBytes<DWORD>(1)) != ERROR_SUCCESS;
                // The second write must replace the first, so a 1 left over from it would show up
                // in the check of the numbers. The value 1 itself is no such case, as odd values
                // are removed.
                failures += setValue(shared, name, REG_DWORD, numberBytes<DWORD>(v)) != ERROR_SUCCESS;
                if (v % 2) failures += RegDeleteValueW(shared, name.c_str()) != ERROR_SUCCESS;
            }
            _exit(failures == 0 ? 0 : 1);
        }
        children.push_back(child);
    }
    for (pid_t child : children) {
        int status = 0;
        ASSERT_EQ(child, waitpid(child, &status, 0));
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    // Half of the values are removed again: 2 * 300 / 2 leaves 300, those with even numbers.
    EXPECT_EQ(static_cast<size_t>(processes * valuesEach / 2), valueNames(shared).size());
    for (int p = 0; p < processes; ++p) {
        for (int v = 0; v < valuesEach; ++v) {
            const std::wstring name = L"p" + std::to_wstring(p) + L"v" + std::to_wstring(v);
            DWORD type = 0;
            std::vector<BYTE> data;
            const LONG result = readValue(HKEY_LOCAL_MACHINE, kProductKey, name, type, data);
            if (v % 2) {
                // A removed value that came back would mean that one process wrote over the
                // other's change with an older state of the key.
                EXPECT_EQ(ERROR_FILE_NOT_FOUND, result) << p << " " << v;
            } else {
                ASSERT_EQ(ERROR_SUCCESS, result) << p << " " << v;
                EXPECT_EQ(numberBytes<DWORD>(static_cast<DWORD>(v)), data);
            }
        }
    }
}

// A kill can end a change's write at any byte: the hive then reads as it was before the change,
// and the next change writes it whole again.
TEST_F(RegistryCalls, AChangeCutOffAtAnyByteLeavesTheHiveAsItWasBefore) {
    Key key(HKEY_LOCAL_MACHINE, kProductKey);
    ASSERT_EQ(ERROR_SUCCESS, setValue(key, L"Count", REG_DWORD, numberBytes<DWORD>(1)));
    // The difference between this text and the later one is exactly what the change appended,
    // which gives the range of the cuts.
    const std::string before = readFile(hiveFile("HKEY_LOCAL_MACHINE"));
    {
        Key other(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Other");
        ASSERT_EQ(ERROR_SUCCESS, setText(other, L"Name", L"C:\\Program Files\\Quorl"));
    }
    const std::string after = readFile(hiveFile("HKEY_LOCAL_MACHINE"));
    // Cutting at the end is only meaningful if the old text stands unchanged at the front of the
    // new one.
    ASSERT_EQ(0u, after.rfind(before, 0)) << "the change was not appended";
    // The cut runs from nothing of the change up to all but its last byte. Every round rewrites
    // the file, so the repair made in one does not help the next.
    for (size_t cut = 0; cut < after.size() - before.size(); ++cut) {
        writeFile(hiveFile("HKEY_LOCAL_MACHINE"), after.substr(0, before.size() + cut));
        DWORD type = 0;
        std::vector<BYTE> data;
        EXPECT_EQ(ERROR_FILE_NOT_FOUND, readValue(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Other", L"Name", type, data))
            << "cut after " << cut << " bytes";
        ASSERT_EQ(ERROR_SUCCESS, readValue(HKEY_LOCAL_MACHINE, kProductKey, L"Count", type, data)) << cut;
        // This is the next change after the cut. It goes through a handle opened long before the
        // file was replaced.
        ASSERT_EQ(ERROR_SUCCESS, setValue(key, L"Count", REG_DWORD, numberBytes<DWORD>(2))) << cut;
        ASSERT_EQ(ERROR_SUCCESS, readValue(HKEY_LOCAL_MACHINE, kProductKey, L"Count", type, data)) << cut;
        EXPECT_EQ(numberBytes<DWORD>(2), data) << cut;
        // The remains of the cut change must be gone from the file and not merely skipped in
        // reading, or later text could join up with them.
        EXPECT_EQ(std::string::npos, readFile(hiveFile("HKEY_LOCAL_MACHINE")).find("Quorl")) << cut;
    }
}

TEST_F(RegistryCalls, AProcessKilledWhileWritingLeavesAHiveThatReadsBackWhole) {
    Key key(HKEY_LOCAL_MACHINE, kProductKey);
    // Values of several pages each, so that a write can be cut between pages.
    const auto dataOf = [](int v) { return std::vector<BYTE>(9000, static_cast<BYTE>(v)); };
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The writer never stops by itself, so the kill falls somewhere in its work. The names
        // repeat after 200 values, which keeps the hive from growing without end.
        for (int v = 0;; ++v)
            if (setValue(key, L"v" + std::to_wstring(v % 200), REG_BINARY, dataOf(v % 200)) != ERROR_SUCCESS) _exit(1);
    }
    // Waits until enough values exist to make the check worthwhile, with a limit of 2000 tries a
    // millisecond or more apart, in case the child fails to write.
    for (int tries = 0; tries < 2000 && valueNames(key).size() < 20; ++tries) usleep(1000);
    kill(child, SIGKILL);
    int status = 0;
    ASSERT_EQ(child, waitpid(child, &status, 0));
    // An end by signal proves that the child was still writing. It leaves by _exit only when a
    // write failed.
    ASSERT_TRUE(WIFSIGNALED(status)) << "the writer stopped by itself";
    const std::vector<std::wstring> names = valueNames(key);
    ASSERT_GE(names.size(), 20u);
    for (const std::wstring& name : names) {
        DWORD type = 0;
        std::vector<BYTE> data;
        ASSERT_EQ(ERROR_SUCCESS, readValue(HKEY_LOCAL_MACHINE, kProductKey, name, type, data));
        // A value is there whole or not at all: "v17" must hold 9000 bytes of 17.
        EXPECT_EQ(dataOf(std::stoi(name.substr(1))), data) << platform::toUtf8(name);
    }
    // Writing must go on after the kill. A lock or a half-written end left by the dead process
    // would stop this call or lose values, which the count on the next line would show.
    EXPECT_EQ(ERROR_SUCCESS, setValue(key, L"after", REG_DWORD, numberBytes<DWORD>(1)));
    EXPECT_EQ(names.size() + 1, valueNames(key).size());
}

TEST_F(RegistryCalls, ThreadsWritingAtOnceLoseNothing) {
    const int threads = 4;
    const int valuesEach = 40;
    std::vector<std::thread> writers;
    std::atomic<int> failures{0};
    for (int t = 0; t < threads; ++t) {
        // The thread's number is captured by value, as the loop variable changes while the threads
        // start. The failure count is shared and therefore atomic.
        writers.emplace_back([t, &failures] {
            // The threads write to different keys but to the same hive, so what is tested is the
            // sharing of the file and of what this process has read of it.
            Key key(HKEY_CURRENT_USER, L"Software\\Vondrelis\\T" + std::to_wstring(t));
            for (int v = 0; v < valuesEach; ++v)
                failures += setValue(key, L"v" + std::to_wstring(v), REG_DWORD, numberBytes<DWORD>(t * 1000 + v)) !=
                            ERROR_SUCCESS;
        });
    }
    for (std::thread& writer : writers) writer.join();
    EXPECT_EQ(0, failures.load());
    for (int t = 0; t < threads; ++t) {
        Key key(HKEY_CURRENT_USER, L"Software\\Vondrelis\\T" + std::to_wstring(t));
        EXPECT_EQ(static_cast<size_t>(valuesEach), valueNames(key).size()) << t;
    }
}

TEST_F(RegistryCalls, AHiveChangedBehindTheCallsIsReadAgainEvenAtTheSameSize) {
    Key key(HKEY_LOCAL_MACHINE, kProductKey);
    ASSERT_EQ(ERROR_SUCCESS, setValue(key, L"Count", REG_DWORD, numberBytes<DWORD>(1)));
    ASSERT_EQ(ERROR_SUCCESS, setValue(key, L"Last", REG_DWORD, numberBytes<DWORD>(5)));
    DWORD type = 0;
    std::vector<BYTE> data;
    // This read makes sure that the process has already taken in the hive before the file changes
    // behind it.
    ASSERT_EQ(ERROR_SUCCESS, readValue(HKEY_LOCAL_MACHINE, kProductKey, L"Count", type, data));

    // Replaces text in the file without any registry call, so nothing but the file itself tells
    // the process about the change.
    const auto edit = [&](const std::string& from, const std::string& to) {
        std::string text = readFile(hiveFile("HKEY_LOCAL_MACHINE"));
        const size_t place = text.find(from);
        ASSERT_NE(std::string::npos, place) << from;
        text.replace(place, from.size(), to);
        writeFile(hiveFile("HKEY_LOCAL_MACHINE"), text);
    };
    // Swapping one digit keeps the file's length, so its size alone cannot reveal the change.
    edit("\"Count\"=REG_DWORD:1", "\"Count\"=REG_DWORD:2");
    ASSERT_EQ(ERROR_SUCCESS, readValue(HKEY_LOCAL_MACHINE, kProductKey, L"Count", type, data));
    EXPECT_EQ(numberBytes<DWORD>(2), data);

    edit("\"Last\"=REG_DWORD:5\n", "\"Last\"=REG_DWORD:5\n\"Added\"=REG_DWORD:6\n");
    EXPECT_EQ((std::vector<std::wstring>{L"Count", L"Last", L"Added"}), valueNames(key));
    // The added line now repeats "Count" in other letters, which makes the hive unreadable.
    // Although the hive had been read successfully before, the answer must be the damage and not
    // the remembered values.
    edit("\"Added\"=REG_DWORD:6\n", "\"count\"=REG_DWORD:6\n");
    EXPECT_EQ(ERROR_BADDB, readValue(HKEY_LOCAL_MACHINE, kProductKey, L"Count", type, data));
    // With the line gone the hive is sound again, and the open handle works without being opened
    // anew.
    edit("\"count\"=REG_DWORD:6\n", "");
    EXPECT_EQ((std::vector<std::wstring>{L"Count", L"Last"}), valueNames(key));
}

TEST_F(RegistryCalls, AHiveInARegistryFolderMadeAgainIsReadAgain) {
    const std::filesystem::path folder = root_ / "registry";
    // In both cases the folder disappears under its old path. When it is moved away its old files
    // live on elsewhere, so whatever still refers to them would keep seeing the old hive.
    const std::vector<std::pair<const char*, std::function<void()>>> goings = {
        {"removed", [&] { std::filesystem::remove_all(folder); }},
        {"moved away", [&] { std::filesystem::rename(folder, root_ / "registry.old"); }},
    };
    DWORD count = 1;
    for (const auto& [what, going] : goings) {
        Key key(HKEY_LOCAL_MACHINE, kProductKey);
        ASSERT_EQ(ERROR_SUCCESS, setValue(key, L"Count", REG_DWORD, numberBytes<DWORD>(count)));
        DWORD type = 0;
        std::vector<BYTE> data;
        ASSERT_EQ(ERROR_SUCCESS, readValue(HKEY_LOCAL_MACHINE, kProductKey, L"Count", type, data)) << what;
        std::string text = readFile(hiveFile("HKEY_LOCAL_MACHINE"));
        const std::string from = "\"Count\"=REG_DWORD:" + std::to_string(count);
        // The last occurrence is taken because later changes can stand further down in the file.
        const size_t place = text.rfind(from);
        ASSERT_NE(std::string::npos, place) << what;
        // The number goes from 1 to 2 in the first round and from 2 to 3 in the second. It is
        // raised here, so the check below expects the new one.
        text.replace(place, from.size(), "\"Count\"=REG_DWORD:" + std::to_string(++count));  // the same size

        going();
        // The folder has to be made again, as both ways of going leave none at this path.
        std::filesystem::create_directories(folder);
        writeFile(hiveFile("HKEY_LOCAL_MACHINE"), text);
        ASSERT_EQ(ERROR_SUCCESS, readValue(HKEY_LOCAL_MACHINE, kProductKey, L"Count", type, data)) << what;
        EXPECT_EQ(numberBytes<DWORD>(count), data) << what;
    }
}

// A child made by fork inherits what the parent read: a change it makes and reads back itself is
// still seen by the parent.
TEST_F(RegistryCalls, AChangeOfAForkedChildIsSeenByItsParent) {
    Key key(HKEY_LOCAL_MACHINE, kProductKey);
    ASSERT_EQ(ERROR_SUCCESS, setValue(key, L"Count", REG_DWORD, numberBytes<DWORD>(1)));
    DWORD type = 0;
    std::vector<BYTE> data;
    // The parent reads before the fork, so the child starts out with a copy of what was read.
    ASSERT_EQ(ERROR_SUCCESS, readValue(HKEY_LOCAL_MACHINE, kProductKey, L"Count", type, data));
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        bool done = setValue(key, L"Count", REG_DWORD, numberBytes<DWORD>(2)) == ERROR_SUCCESS;
        // Reading several times checks that the child keeps seeing its own change and does not
        // fall back on what it inherited.
        for (int again = 0; again < 3; ++again)
            done = done && readValue(HKEY_LOCAL_MACHINE, kProductKey, L"Count", type, data) == ERROR_SUCCESS &&
                   data == numberBytes<DWORD>(2);
        _exit(done ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(child, waitpid(child, &status, 0));
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    // The parent has made no change itself and must notice from the hive that the child did.
    ASSERT_EQ(ERROR_SUCCESS, readValue(HKEY_LOCAL_MACHINE, kProductKey, L"Count", type, data));
    EXPECT_EQ(numberBytes<DWORD>(2), data);
}

// What another process reads of the key: the machine tool's listing of its subkeys and values.
std::string listedByAnotherProcess(const std::filesystem::path& root, const std::string& key) {
    // Single quotes keep the shell from treating the backslashes of the key as escapes.
    const std::string command =
        std::string(ZOLVANE_BIN_DIR) + "/zolvane-machine reg list --root '" + root.string() + "' 'HKLM\\" + key + "'";
    std::string listed;
    FILE* pipe = ::popen(command.c_str(), "r");
    // The message comes back as the listing, so the comparison in the test fails and shows the
    // reason.
    if (!pipe) return "cannot start " + command;
    char piece[256];
    while (std::fgets(piece, sizeof piece, pipe)) listed += piece;
    ::pclose(pipe);
    return listed;
}

// Changes made while the registry is held stay this process's own, and reach the hive's file
// together when the outermost holding ends, after whatever a change written whole left there.
TEST_F(RegistryCalls, ChangesWhileTheRegistryIsHeldReachItsFileWhenTheHoldingEnds) {
    const std::wstring sub = std::wstring(kProductKey) + L"\\Sub";
    Key key(HKEY_LOCAL_MACHINE, kProductKey);
    ASSERT_EQ(ERROR_SUCCESS, setValue(key, L"Count", REG_DWORD, numberBytes<DWORD>(1)));
    const std::string before = readFile(hiveFile("HKEY_LOCAL_MACHINE"));
    {
        regstore::HeldRegistry held;
        ASSERT_EQ(ERROR_SUCCESS, setValue(key, L"Count", REG_DWORD, numberBytes<DWORD>(2)));
        ASSERT_EQ(ERROR_SUCCESS, setText(key, L"Name", L"held"));
        {
            regstore::HeldRegistry inner;  // joins the outer one: its end writes nothing
            Key subkey(HKEY_LOCAL_MACHINE, sub);
            ASSERT_EQ(ERROR_SUCCESS, setText(subkey, L"Inner", L"yes"));
            // The end of the inner holding must not write yet. The file is compared with its
            // earlier text further down, while the outer one still holds.
            inner.release();
        }
        ASSERT_EQ(ERROR_SUCCESS, RegDeleteValueW(key, L"Count"));
        DWORD type = 0;
        std::vector<BYTE> data;
        // The process sees its own pending changes, the deletion as well as the subkey made inside
        // the inner holding.
        EXPECT_EQ(ERROR_FILE_NOT_FOUND, readValue(HKEY_LOCAL_MACHINE, kProductKey, L"Count", type, data));
        ASSERT_EQ(ERROR_SUCCESS, readValue(HKEY_LOCAL_MACHINE, sub, L"Inner", type, data));
        EXPECT_EQ(wideBytes(std::wstring(L"yes") + L'\0'), data);
        EXPECT_EQ(before, readFile(hiveFile("HKEY_LOCAL_MACHINE")));
        held.release();
    }
    const std::string appended = readFile(hiveFile("HKEY_LOCAL_MACHINE"));
    EXPECT_EQ(0u, appended.rfind(before, 0)) << "the changes were not appended";
    // Another process sees the outcome of all the changes: Count was set and then deleted while
    // held, so it does not appear at all.
    EXPECT_EQ("Sub\\\nName\tREG_SZ\theld\n", listedByAnotherProcess(root_, "SOFTWARE\\Vondrelis\\Installer"));
    EXPECT_EQ("Inner\tREG_SZ\tyes\n", listedByAnotherProcess(root_, "SOFTWARE\\Vondrelis\\Installer\\Sub"));

    // Emptying a key is written whole at once; what follows it is appended at the end again.
    {
        // This holding has no explicit release; it ends with the block, after the subkey's handle
        // declared later has been closed.
        regstore::HeldRegistry held;
        ASSERT_EQ(ERROR_SUCCESS, setText(key, L"Before", L"1"));
        Key subkey(HKEY_LOCAL_MACHINE, sub);
        ASSERT_EQ(ERROR_SUCCESS, RegDeleteTreeW(subkey, nullptr));
        // The file has changed although the registry is still held, unlike after the simple
        // changes of the first block.
        EXPECT_NE(appended, readFile(hiveFile("HKEY_LOCAL_MACHINE")));
        ASSERT_EQ(ERROR_SUCCESS, setText(key, L"After", L"2"));
    }
    // "Before" was set ahead of the emptying and "After" behind it, and both must survive in that
    // order, so the pending changes did not get lost when the hive was written whole.
    EXPECT_EQ("Sub\\\nName\tREG_SZ\theld\nBefore\tREG_SZ\t1\nAfter\tREG_SZ\t2\n",
              listedByAnotherProcess(root_, "SOFTWARE\\Vondrelis\\Installer"));
    EXPECT_EQ("", listedByAnotherProcess(root_, "SOFTWARE\\Vondrelis\\Installer\\Sub"));
}

TEST_F(RegistryCalls, HiveFilesAreReadableText) {
    Key key(HKEY_LOCAL_MACHINE, kProductKey);
    ASSERT_EQ(ERROR_SUCCESS, setText(key, L"HOMEDIR", L"C:\\Vondrelis"));
    ASSERT_EQ(ERROR_SUCCESS, setValue(key, L"Count", REG_DWORD, numberBytes<DWORD>(42)));
    const std::string text = readFile(hiveFile("HKEY_LOCAL_MACHINE"));
    // A section per key, a line per value in the order of creation, and numbers in decimal.
    // Backslashes are doubled inside quoted text but stay single in the key's own line.
    EXPECT_NE(
        std::string::npos,
        text.find("[SOFTWARE\\Vondrelis\\Installer]\n\"HOMEDIR\"=REG_SZ:\"C:\\\\Vondrelis\"\n\"Count\"=REG_DWORD:42\n"))
        << text;
}

}  // namespace
