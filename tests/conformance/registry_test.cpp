// Registry calls: keys, value types, the sizes and codes of short buffers, enumeration order and
// the 32-bit and 64-bit views of HKLM\SOFTWARE.
#include <cstring>
#include <string>
#include <vector>

#include "tests/conformance/conformance.h"

namespace {

// Checks registry calls against real keys, comparing the returned codes, sizes and bytes. The
// first fixture makes one key per test under HKEY_CURRENT_USER, and the tests build what they need
// below it through the shared handle `key_`; its teardown closes the handle and deletes the whole
// tree. The second fixture works in HKEY_LOCAL_MACHINE, where the 32-bit and 64-bit views differ,
// and so needs the right to write there. It holds no handle: its helpers open or create a key,
// close it and hand back the code.
class RegistryConformance : public conformance::ConformanceTest {
protected:
    // The base class is set up first and torn down last. The test's name in the path keeps the
    // keys of different tests apart. If the key can't be made, the assertion ends the set-up,
    // GoogleTest skips the test body and still runs TearDown.
    void SetUp() override {
        ConformanceTest::SetUp();
        path_ = L"Software\\ZolvaneConformance\\" + conformance::currentTestName();
        ASSERT_EQ(
            RegCreateKeyExW(HKEY_CURRENT_USER, path_.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key_, nullptr),
            ERROR_SUCCESS);
    }

    void TearDown() override {
        // The handle is null when SetUp failed to create the key.
        if (key_ != nullptr) RegCloseKey(key_);
        // Deletes the test's key with everything below it, so tests need not remove their own
        // subkeys. The result is ignored, as the key may not exist after a failed SetUp.
        RegDeleteTreeW(HKEY_CURRENT_USER, path_.c_str());
        ConformanceTest::TearDown();
    }

    // The registry counts string data in bytes and expects the terminator to be included: "abc" is
    // stored as 8 bytes. A null name sets the key's default value. The assertion returns from this
    // helper alone, so after a failure the calling test goes on.
    void setString(LPCWSTR name, const std::wstring& value, DWORD type = REG_SZ) {
        const DWORD bytes = static_cast<DWORD>((value.size() + 1) * sizeof(WCHAR));
        ASSERT_EQ(RegSetValueExW(key_, name, 0, type, reinterpret_cast<const BYTE*>(value.c_str()), bytes),
                  ERROR_SUCCESS);
    }

    // A name with backslashes makes the levels between as well, so "parent\child" gives two keys.
    // The handle is closed at once; the key itself stays until TearDown.
    void makeSubkey(const std::wstring& name) {
        HKEY sub = nullptr;
        ASSERT_EQ(RegCreateKeyExW(key_, name.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &sub, nullptr),
                  ERROR_SUCCESS);
        RegCloseKey(sub);
    }

    std::wstring path_;
    HKEY key_ = nullptr;
};

TEST_F(RegistryConformance, CreateReportsWhetherTheKeyIsNew) {
    DWORD dispositions[2] = {};
    // Two identical calls: the first has to make the key, the second finds it. The disposition
    // speaks of the last key in the path, here "b".
    for (DWORD& disposition : dispositions) {
        HKEY sub = nullptr;
        ASSERT_EQ(RegCreateKeyExW(key_, L"a\\b", 0, nullptr, 0, KEY_READ, nullptr, &sub, &disposition), ERROR_SUCCESS);
        RegCloseKey(sub);
    }
    EXPECT_EQ(dispositions[0], static_cast<DWORD>(REG_CREATED_NEW_KEY));
    EXPECT_EQ(dispositions[1], static_cast<DWORD>(REG_OPENED_EXISTING_KEY));
}

TEST_F(RegistryConformance, KeyNamesAreCaseInsensitiveAndKeepTheirCase) {
    makeSubkey(L"MixedCase");
    HKEY sub = nullptr;
    ASSERT_EQ(RegOpenKeyExW(key_, L"MIXEDCASE", 0, KEY_READ, &sub), ERROR_SUCCESS);
    RegCloseKey(sub);
    WCHAR name[64];
    // The size goes in as the buffer's capacity in characters and comes back as the name's length
    // without the terminator, which is why the string is built from it.
    DWORD size = 64;
    ASSERT_EQ(RegEnumKeyExW(key_, 0, name, &size, nullptr, nullptr, nullptr, nullptr), ERROR_SUCCESS);
    EXPECT_EQ(std::wstring(name, size), L"MixedCase");
}

TEST_F(RegistryConformance, MissingKeysAndValuesGiveFileNotFound) {
    HKEY sub = nullptr;
    EXPECT_EQ(RegOpenKeyExW(key_, L"absent", 0, KEY_READ, &sub), ERROR_FILE_NOT_FOUND);
    // A missing key in the middle of the path gives the same code as a missing last one, not a
    // separate path error.
    EXPECT_EQ(RegOpenKeyExW(key_, L"absent\\deeper", 0, KEY_READ, &sub), ERROR_FILE_NOT_FOUND);
    DWORD size = 0;
    EXPECT_EQ(RegQueryValueExW(key_, L"absent", nullptr, nullptr, nullptr, &size), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(RegDeleteValueW(key_, L"absent"), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(RegDeleteKeyW(key_, L"absent"), ERROR_FILE_NOT_FOUND);
}

// A value to store and read back. The label serves as the value's name and as the failure message;
// the data is the exact byte sequence, with terminators where the type has them.
struct StoredValue {
    const char* label;
    DWORD type;
    std::vector<BYTE> data;
};

// Adds no terminator: the caller's text has to contain the zeros it wants stored. "A" becomes the
// bytes 0x41, 0x00.
std::vector<BYTE> wideBytes(const std::wstring& text) {
    std::vector<BYTE> bytes;
    for (WCHAR c : text) {  // two bytes per character, little-endian, whatever wchar_t is here
        bytes.push_back(static_cast<BYTE>(c & 0xFF));
        bytes.push_back(static_cast<BYTE>((c >> 8) & 0xFF));
    }
    return bytes;
}

TEST_F(RegistryConformance, EveryValueTypeKeepsItsTypeAndBytes) {
    // The strings are built with explicit lengths because they contain zeros, at which the plain
    // constructor would stop. The multi-string counts 3 + 1 + 3 + 1 + 1 = 9 characters: two
    // strings with their terminators and the zero that ends the list. The expandable string must
    // come back with %TEMP% as written, since RegQueryValueExW does not expand it.
    const std::vector<StoredValue> values = {
        {"string", REG_SZ, wideBytes(std::wstring(L"text\0", 5))},
        {"expandable", REG_EXPAND_SZ, wideBytes(std::wstring(L"%TEMP%\\x\0", 9))},
        {"multi", REG_MULTI_SZ, wideBytes(std::wstring(L"one\0two\0\0", 9))},
        {"dword", REG_DWORD, {0x78, 0x56, 0x34, 0x12}},
        {"qword", REG_QWORD, {1, 2, 3, 4, 5, 6, 7, 8}},
        {"binary", REG_BINARY, {0, 0xFF, 0x10}},
        {"empty binary", REG_BINARY, {}},
        {"none", REG_NONE, {9}},
    };
    for (const auto& value : values) {
        // Widens the label one character at a time, which is right for the plain ASCII labels of
        // the table.
        const std::wstring name(value.label, value.label + std::strlen(value.label));
        ASSERT_EQ(
            RegSetValueExW(key_, name.c_str(), 0, value.type, value.data.data(), static_cast<DWORD>(value.data.size())),
            ERROR_SUCCESS)
            << value.label;
        DWORD type = 0;
        // 64 bytes hold the longest entry of the table, which is 9 characters or 18 bytes.
        BYTE buffer[64] = {};
        DWORD size = sizeof buffer;
        ASSERT_EQ(RegQueryValueExW(key_, name.c_str(), nullptr, &type, buffer, &size), ERROR_SUCCESS) << value.label;
        EXPECT_EQ(type, value.type) << value.label;
        // `size` now holds the stored length, so the comparison covers the length too; for the
        // empty value the range is empty.
        EXPECT_EQ(std::vector<BYTE>(buffer, buffer + size), value.data) << value.label;
    }
}

TEST_F(RegistryConformance, ShortBufferGivesMoreDataAndTheNeededSize) {
    setString(L"v", L"abcdef");
    // Six letters and the terminator: 7 characters, 14 bytes.
    const DWORD needed = 7 * sizeof(WCHAR);

    DWORD size = 0;
    EXPECT_EQ(RegQueryValueExW(key_, L"v", nullptr, nullptr, nullptr, &size), ERROR_SUCCESS);
    EXPECT_EQ(size, needed) << "a null buffer asks for the size";

    BYTE small[4];
    // Four bytes go in and 14 must come out: the failing call still overwrites the size with what
    // is needed, so a caller can allocate and try again.
    size = sizeof small;
    EXPECT_EQ(RegQueryValueExW(key_, L"v", nullptr, nullptr, small, &size), ERROR_MORE_DATA);
    EXPECT_EQ(size, needed);

    // The boundary case: a buffer of exactly the reported size has to be enough.
    BYTE exact[needed];
    size = needed;
    EXPECT_EQ(RegQueryValueExW(key_, L"v", nullptr, nullptr, exact, &size), ERROR_SUCCESS);
}

TEST_F(RegistryConformance, DefaultValueIsNamedByNullOrEmptyName) {
    setString(nullptr, L"default");
    WCHAR buffer[32];
    // RegQueryValueExW takes the size in bytes, unlike the enumeration calls, which take the
    // name's size in characters.
    DWORD size = sizeof buffer;
    ASSERT_EQ(RegQueryValueExW(key_, L"", nullptr, nullptr, reinterpret_cast<BYTE*>(buffer), &size), ERROR_SUCCESS);
    EXPECT_EQ(std::wstring(buffer), L"default");
}

TEST_F(RegistryConformance, SubkeysAreEnumeratedInNameOrderUntilNoMoreItems) {
    // Made out of order, so that an enumeration in order of creation would fail the comparison.
    for (const auto* name : {L"delta", L"Alpha", L"charlie", L"Bravo"}) makeSubkey(name);
    std::vector<std::wstring> names;
    LONG result;
    for (DWORD index = 0;; ++index) {
        WCHAR name[64];
        // Reset in each round, because the call replaces the capacity with the length of the name
        // it found. Without this, a short name would leave too little room for the next.
        DWORD size = 64;
        result = RegEnumKeyExW(key_, index, name, &size, nullptr, nullptr, nullptr, nullptr);
        if (result != ERROR_SUCCESS) break;
        names.emplace_back(name, size);
    }
    // Indexes 0 to 3 give the four names and index 4 ends the loop. The code is checked because
    // the loop stops on failures of other kinds too.
    EXPECT_EQ(result, ERROR_NO_MORE_ITEMS);
    EXPECT_EQ(names, (std::vector<std::wstring>{L"Alpha", L"Bravo", L"charlie", L"delta"}));
}

TEST_F(RegistryConformance, ShortNameBufferInEnumerationGivesMoreData) {
    makeSubkey(L"longer-name");
    WCHAR name[4];
    // Room for three characters and a terminator, against names of 11 and 10 characters.
    DWORD size = 4;
    EXPECT_EQ(RegEnumKeyExW(key_, 0, name, &size, nullptr, nullptr, nullptr, nullptr), ERROR_MORE_DATA);
    setString(L"value-name", L"x");
    size = 4;
    // The data buffer is large enough for the 4 bytes of "x", so the error can come from the name
    // alone.
    DWORD dataSize = 64;
    BYTE data[64];
    EXPECT_EQ(RegEnumValueW(key_, 0, name, &size, nullptr, nullptr, data, &dataSize), ERROR_MORE_DATA);
}

TEST_F(RegistryConformance, ValuesAreEnumeratedWithTypeAndData) {
    setString(L"first", L"1");
    const DWORD number = 42;
    ASSERT_EQ(RegSetValueExW(key_, L"second", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&number), sizeof number),
              ERROR_SUCCESS);
    std::vector<std::wstring> names;
    std::vector<DWORD> types;
    LONG result;
    for (DWORD index = 0;; ++index) {
        WCHAR name[64];
        // Both sizes are set anew each round, since the call overwrites them: the name's in
        // characters, the data's in bytes.
        DWORD size = 64, type = 0, dataSize = 64;
        BYTE data[64];
        result = RegEnumValueW(key_, index, name, &size, nullptr, &type, data, &dataSize);
        if (result != ERROR_SUCCESS) break;
        names.emplace_back(name, size);
        types.push_back(type);
    }
    EXPECT_EQ(result, ERROR_NO_MORE_ITEMS);
    // The names are in order both alphabetically and by creation, so the test does not tell which
    // of the two the enumeration follows.
    EXPECT_EQ(names, (std::vector<std::wstring>{L"first", L"second"}));
    EXPECT_EQ(types, (std::vector<DWORD>{REG_SZ, REG_DWORD}));
}

TEST_F(RegistryConformance, QueryInfoCountsSubkeysValuesAndLongestNames) {
    makeSubkey(L"abc");
    makeSubkey(L"abcdefg");
    setString(L"name12", L"twelve chars");
    DWORD subKeys = 0, longestSubKey = 0, values = 0, longestValueName = 0, longestData = 0;
    ASSERT_EQ(RegQueryInfoKeyW(key_, nullptr, nullptr, nullptr, &subKeys, &longestSubKey, nullptr, &values,
                               &longestValueName, &longestData, nullptr, nullptr),
              ERROR_SUCCESS);
    // The name lengths are in characters without the terminator: 7 for "abcdefg", 6 for "name12".
    // The longest data is in bytes with its terminator: 12 characters and one more, 26 bytes.
    EXPECT_EQ(subKeys, 2u);
    EXPECT_EQ(longestSubKey, 7u);
    EXPECT_EQ(values, 1u);
    EXPECT_EQ(longestValueName, 6u);
    EXPECT_EQ(longestData, 13u * sizeof(WCHAR));
}

TEST_F(RegistryConformance, KeyWithSubkeysIsDeletedOnlyAsATree) {
    makeSubkey(L"parent\\child");
    // The refusal is about the child key, not about rights: the handle was opened with full
    // access, and the tree deletion through the same handle succeeds.
    EXPECT_EQ(RegDeleteKeyW(key_, L"parent"), ERROR_ACCESS_DENIED);
    EXPECT_EQ(RegDeleteTreeW(key_, L"parent"), ERROR_SUCCESS);
    HKEY sub = nullptr;
    EXPECT_EQ(RegOpenKeyExW(key_, L"parent", 0, KEY_READ, &sub), ERROR_FILE_NOT_FOUND);
}

TEST_F(RegistryConformance, ReadOnlyHandleMayNotSetValues) {
    HKEY readOnly = nullptr;
    // A second handle to the test's own key. Access is fixed when a handle is opened, so this one
    // is refused although `key_` may write to the same key.
    ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, path_.c_str(), 0, KEY_READ, &readOnly), ERROR_SUCCESS);
    const DWORD number = 1;
    EXPECT_EQ(RegSetValueExW(readOnly, L"v", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&number), sizeof number),
              ERROR_ACCESS_DENIED);
    RegCloseKey(readOnly);
}

TEST_F(RegistryConformance, KeyNameOver255CharactersIsAnInvalidParameterToCreateOpenAndDelete) {
    // 255 characters is the longest name that must work; the helper asserts it.
    makeSubkey(std::wstring(255, L'k'));
    // 300 is well past the limit, so this part also holds on Wine, which takes 256. The exact
    // boundary has its own test below.
    const std::wstring tooLong(300, L'k');
    HKEY sub = nullptr;
    EXPECT_EQ(RegCreateKeyExW(key_, tooLong.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &sub, nullptr),
              ERROR_INVALID_PARAMETER);
    EXPECT_EQ(RegOpenKeyExW(key_, tooLong.c_str(), 0, KEY_READ, &sub), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(RegDeleteKeyW(key_, tooLong.c_str()), ERROR_INVALID_PARAMETER);
}

// The smallest name over the limit, one character more than the 255 accepted above.
TEST_F(RegistryConformance, KeyNameOf256CharactersIsAnInvalidParameter) {
    ZO_SKIP_UNDER_WINE("Wine takes key names of 256 characters");
    HKEY sub = nullptr;
    EXPECT_EQ(
        RegCreateKeyExW(key_, std::wstring(256, L'k').c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &sub, nullptr),
        ERROR_INVALID_PARAMETER);
}

TEST_F(RegistryConformance, KeyMoreThan512LevelsBelowTheHiveExceedsTheFilenameRange) {
    ZO_SKIP_UNDER_WINE("Wine sets no limit to the depth of keys");
    // The test's key lies 3 levels below HKEY_CURRENT_USER; go down one level at a time.
    const int start = 3;
    int depth = start;
    LONG result = ERROR_SUCCESS;
    HKEY current = key_;
    // `depth` counts the levels that exist so far. The bound of 600 ends the loop on a system
    // without a limit, and the check of `result` then fails.
    while (result == ERROR_SUCCESS && depth < 600) {
        HKEY next = nullptr;
        result = RegCreateKeyExW(current, L"d", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &next, nullptr);
        // The parent's handle is no longer needed once the child has been tried, whether or not
        // that worked. `key_` is left alone because TearDown closes it.
        if (current != key_) RegCloseKey(current);
        if (result != ERROR_SUCCESS) break;
        current = next;
        ++depth;
    }
    // Needed when the loop ended at the bound: the last key is still open then. After a failed
    // creation it was already closed inside the loop.
    if (result == ERROR_SUCCESS && current != key_) RegCloseKey(current);
    EXPECT_EQ(result, ERROR_FILENAME_EXCED_RANGE);
    // `depth` is the last level that could be made. A range is accepted, not one exact number.
    EXPECT_LE(depth, 512);
    EXPECT_GE(depth, 500);
}

// HKLM\SOFTWARE as the 32-bit and the 64-bit programs see it.
class RegistryViewConformance : public conformance::ConformanceTest {
protected:
    // The 32-bit copy is deleted by its real path, because the plain path leads a 64-bit program
    // to the 64-bit copy. Both deletions are tried whatever the test created, so a missing key is
    // normal here and the results are ignored.
    void TearDown() override {
        RegDeleteTreeW(HKEY_LOCAL_MACHINE, (L"SOFTWARE\\Wow6432Node\\" + name()).c_str());
        RegDeleteTreeW(HKEY_LOCAL_MACHINE, (L"SOFTWARE\\" + name()).c_str());
        ConformanceTest::TearDown();
    }

    // Contains the test's name, so a key left by one test is not found by another.
    std::wstring name() const { return L"ZolvaneConformance" + conformance::currentTestName(); }

    // `view` is KEY_WOW64_32KEY, KEY_WOW64_64KEY or 0, which leaves the choice to the program's
    // own bitness. The code is returned rather than asserted, so that the tests can compare it;
    // the key stays after its handle is closed.
    LONG create(const std::wstring& path, REGSAM view) {
        HKEY key = nullptr;
        const LONG result = RegCreateKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS | view,
                                            nullptr, &key, nullptr);
        if (result == ERROR_SUCCESS) RegCloseKey(key);
        return result;
    }

    // Serves as a test of existence in one view. It asks for read access and changes nothing.
    LONG open(const std::wstring& path, REGSAM view) {
        HKEY key = nullptr;
        const LONG result = RegOpenKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_READ | view, &key);
        if (result == ERROR_SUCCESS) RegCloseKey(key);
        return result;
    }
};

TEST_F(RegistryViewConformance, ThirtyTwoBitViewLivesUnderWow6432Node) {
    const std::wstring key = L"SOFTWARE\\" + name();
    ASSERT_EQ(create(key, KEY_WOW64_32KEY), ERROR_SUCCESS);
    EXPECT_EQ(open(key, KEY_WOW64_32KEY), ERROR_SUCCESS);
    EXPECT_EQ(open(key, KEY_WOW64_64KEY), ERROR_FILE_NOT_FOUND);
    // The same key under its real name: what the 32-bit view shows as SOFTWARE\name is
    // SOFTWARE\Wow6432Node\name in the 64-bit view.
    EXPECT_EQ(open(L"SOFTWARE\\Wow6432Node\\" + name(), KEY_WOW64_64KEY), ERROR_SUCCESS);
}

TEST_F(RegistryViewConformance, SixtyFourBitViewIsTheDefaultOfASixtyFourBitProgram) {
    const std::wstring key = L"SOFTWARE\\" + name();
    // No view flag is given, so the test holds for a 64-bit build; in a 32-bit one the default
    // would be the other view.
    ASSERT_EQ(create(key, 0), ERROR_SUCCESS);
    EXPECT_EQ(open(key, KEY_WOW64_64KEY), ERROR_SUCCESS);
    EXPECT_EQ(open(key, KEY_WOW64_32KEY), ERROR_FILE_NOT_FOUND);
}

TEST_F(RegistryViewConformance, DeleteKeyExRemovesTheKeyOfTheChosenView) {
    const std::wstring key = L"SOFTWARE\\" + name();
    // The same path is created in both views, which makes two separate keys. The deletion names
    // one of them, and the two checks at the end show that the other was not touched.
    ASSERT_EQ(create(key, KEY_WOW64_32KEY), ERROR_SUCCESS);
    ASSERT_EQ(create(key, KEY_WOW64_64KEY), ERROR_SUCCESS);
    EXPECT_EQ(RegDeleteKeyExW(HKEY_LOCAL_MACHINE, key.c_str(), KEY_WOW64_32KEY, 0), ERROR_SUCCESS);
    EXPECT_EQ(open(key, KEY_WOW64_32KEY), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(open(key, KEY_WOW64_64KEY), ERROR_SUCCESS);
}

}  // namespace
