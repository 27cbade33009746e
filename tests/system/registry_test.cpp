/*
 * Writes registry values and reads them back through the registry class, under machines of
 * different bitness supplied by the fixtures. Malformed data goes in through the raw API, since
 * the class's own writers would not produce it. The lookups report an absent key or value as a
 * returned Windows code, but raise when the stored type or size is not the one asked for; getstr
 * and the key-owning object raise in both situations. Values are stored before they are read, and
 * a key object closes its handle when it goes out of scope.
 */
#include "system/registry.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "system/text.h"
#include "system/vexception.h"
#include "tests/support/machine_root_fixture.h"

namespace {

const wchar_t kKey[] = L"SOFTWARE\\Vondrelis\\Installer";

// Copies the characters only, without a terminator. Callers append L'\0' themselves when the
// stored data should have one, which lets the tests store unterminated strings too.
std::vector<BYTE> wideBytes(const std::wstring& text) {
    std::vector<BYTE> data(text.size() * sizeof(wchar_t));
    // An empty vector may return a null data pointer, which memcpy must not be given even for zero
    // bytes.
    if (!data.empty()) std::memcpy(data.data(), text.data(), data.size());
    return data;
}

// Stores a value of any type and size under HKLM\kKey in the default view.
void storeRaw(const std::wstring& name, DWORD type, const std::vector<BYTE>& data, const std::wstring& subKey = kKey) {
    // The last argument is false so that the key is created when absent; true would open an
    // existing key only and raise otherwise.
    registry key(HKEY_LOCAL_MACHINE, subKey, KEY_SET_VALUE, false);
    // A failed assertion leaves this helper but not the calling test, which then goes on without
    // the value.
    ASSERT_EQ(ERROR_SUCCESS,
              RegSetValueExW(key.handle(), name.c_str(), 0, type, data.data(), static_cast<DWORD>(data.size())));
}

class RegistryAccess : public MachineRootFixture {};

TEST_F(RegistryAccess, ViewsChooseTheAccessFlagAndUnknownOnesTheDefault) {
    const struct {
        RegistryView view;
        REGSAM flag;
    } cases[] = {{RegistryView::processDefault, 0},       {RegistryView::bits32, KEY_WOW64_32KEY},
                 {RegistryView::bits64, KEY_WOW64_64KEY}, {RegistryView::native, KEY_WOW64_64KEY},
                 {static_cast<RegistryView>(5), 0},       {static_cast<RegistryView>(-1), 0}};
    // The values 5 and -1 lie outside the enumeration and must give no flag, the same as the
    // process default.
    for (const auto& wanted : cases)
        EXPECT_EQ(wanted.flag, registry::viewFlags(wanted.view)) << static_cast<int>(wanted.view);
    EXPECT_FALSE(runsUnderWow64());
}

class RegistryOf32BitProcess : public MachineRootFixture {
protected:
    // Only the process bitness is set, so the process is a 32-bit one on 64-bit Windows and runs
    // under WOW64.
    std::map<std::string, std::string> machineSettings() const override { return {{"process_bitness", "32"}}; }
};

TEST_F(RegistryOf32BitProcess, NativeViewIsThe64BitRegistryAndTheDefaultViewThe32BitOne) {
    EXPECT_TRUE(runsUnderWow64());
    EXPECT_EQ(static_cast<REGSAM>(KEY_WOW64_64KEY), registry::viewFlags(RegistryView::native));

    // Written in the default view, which for this process is the 32-bit registry. That is why the
    // two 64-bit views below report the value as absent.
    ASSERT_EQ(ERROR_SUCCESS, registry::write(HKEY_LOCAL_MACHINE, kKey, L"HOMEDIR", L"C:\\VondrelisInstaller"));
    const struct {
        RegistryView view;
        LONG code;
    } cases[] = {{RegistryView::processDefault, ERROR_SUCCESS},
                 {RegistryView::bits32, ERROR_SUCCESS},
                 {RegistryView::bits64, ERROR_FILE_NOT_FOUND},
                 {RegistryView::native, ERROR_FILE_NOT_FOUND}};
    for (const auto& wanted : cases) {
        std::wstring text;
        EXPECT_EQ(wanted.code, registry::lookup(HKEY_LOCAL_MACHINE, kKey, L"HOMEDIR", text, REG_SZ, wanted.view))
            << static_cast<int>(wanted.view);
    }
    // The same value seen from the 64-bit side: the 32-bit part of SOFTWARE lies under Wow6432Node
    // there, so the redirected path finds what the plain path did not.
    std::wstring redirected;
    EXPECT_EQ(ERROR_SUCCESS, registry::lookup(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Wow6432Node\\Vondrelis\\Installer",
                                              L"HOMEDIR", redirected, REG_SZ, RegistryView::bits64));
    EXPECT_EQ(L"C:\\VondrelisInstaller", redirected);
}

class RegistryOf32BitWindows : public MachineRootFixture {
protected:
    std::map<std::string, std::string> machineSettings() const override {
        // Both Windows and the process are 32-bit here, so there is no second registry and no
        // WOW64. The native view then has to select the 32-bit flag, although WOW64 is absent.
        return {{"native_architecture", "x86"}, {"process_bitness", "32"}};
    }
};

TEST_F(RegistryOf32BitWindows, NativeViewUsesThe32BitFlag) {
    EXPECT_FALSE(runsUnderWow64());
    EXPECT_EQ(static_cast<REGSAM>(KEY_WOW64_32KEY), registry::viewFlags(RegistryView::native));
}

TEST_F(RegistryAccess, WrittenTextReadsBackUpToItsFirstNul) {
    // The length of 9 takes in the embedded NUL and "tail". Only the four characters before the
    // NUL, plus a terminator, are to be stored.
    ASSERT_EQ(ERROR_SUCCESS, registry::write(HKEY_LOCAL_MACHINE, kKey, L"HOMEDIR", std::wstring(L"C:\\x\0tail", 9)));
    std::wstring text;
    // The value was written as HOMEDIR; value names are compared without regard to case.
    ASSERT_EQ(ERROR_SUCCESS, registry::lookup(HKEY_LOCAL_MACHINE, kKey, L"homedir", text, REG_SZ));
    EXPECT_EQ(L"C:\\x", text);
    DWORD size = 0;
    registry key(HKEY_LOCAL_MACHINE, kKey, KEY_QUERY_VALUE, true);
    // With a null data pointer the call returns only the size, so the stored byte count is checked
    // independently of how lookup trims its text.
    ASSERT_EQ(ERROR_SUCCESS, RegQueryValueExW(key.handle(), L"HOMEDIR", nullptr, nullptr, nullptr, &size));
    EXPECT_EQ(5 * sizeof(wchar_t), size);  // "C:\x" and one NUL
}

TEST_F(RegistryAccess, StringLookupExpandsOnlyExpandableValues) {
    // Set before the lookups, because expansion reads the environment of this process at the time
    // of the read.
    ASSERT_TRUE(SetEnvironmentVariableW(L"ZO_REGISTRY_TEST", L"C:\\Temp"));
    storeRaw(L"expand", REG_EXPAND_SZ, wideBytes(std::wstring(L"%ZO_REGISTRY_TEST%\\x") + L'\0'));
    storeRaw(L"plain", REG_SZ, wideBytes(std::wstring(L"%ZO_REGISTRY_TEST%\\x") + L'\0'));
    // The stored type decides whether the text is expanded, not the type asked for. REG_SZ and
    // REG_EXPAND_SZ are each accepted where the other is expected, so "plain" keeps its percent
    // signs even when looked up as REG_EXPAND_SZ.
    const struct {
        const wchar_t* name;
        DWORD expectedType;
        const wchar_t* text;
    } cases[] = {
        {L"expand", REG_SZ, L"C:\\Temp\\x"},
        {L"expand", REG_EXPAND_SZ, L"C:\\Temp\\x"},
        {L"plain", REG_SZ, L"%ZO_REGISTRY_TEST%\\x"},
        {L"plain", REG_EXPAND_SZ, L"%ZO_REGISTRY_TEST%\\x"},
    };
    for (const auto& wanted : cases) {
        std::wstring text;
        ASSERT_EQ(ERROR_SUCCESS, registry::lookup(HKEY_LOCAL_MACHINE, kKey, wanted.name, text, wanted.expectedType));
        EXPECT_EQ(wanted.text, text);
    }
    // The environment belongs to the whole process, so the variable is removed to keep it from
    // later tests.
    SetEnvironmentVariableW(L"ZO_REGISTRY_TEST", nullptr);
}

TEST_F(RegistryAccess, StringStoredWithoutTerminatorReadsWhole) {
    // The registry does not enforce a terminator on string data. The reader has to take the length
    // from the byte count, giving all three characters here and an empty text for the zero-byte
    // value below.
    storeRaw(L"bare", REG_SZ, wideBytes(L"abc"));
    storeRaw(L"empty", REG_SZ, {});
    std::wstring text;
    ASSERT_EQ(ERROR_SUCCESS, registry::lookup(HKEY_LOCAL_MACHINE, kKey, L"bare", text, REG_SZ));
    EXPECT_EQ(L"abc", text);
    ASSERT_EQ(ERROR_SUCCESS, registry::lookup(HKEY_LOCAL_MACHINE, kKey, L"empty", text, REG_SZ));
    EXPECT_EQ(L"", text);
}

TEST_F(RegistryAccess, StringLookupOfAnotherTypeRaisesTheInvalidTypeError) {
    storeRaw(L"number", REG_DWORD, {1, 0, 0, 0});
    std::wstring text;
    try {
        // The value exists, so there is no Windows code to return for the mismatch; lookup raises
        // instead, with the full value path in the message.
        registry::lookup(HKEY_LOCAL_MACHINE, kKey, L"number", text, REG_SZ);
        FAIL() << "no exception";
    } catch (const vexception& failure) {
        EXPECT_EQ(L"RegQueryValueEx invalid type of 'SOFTWARE\\Vondrelis\\Installer\\number'", failure.text());
        // One frame means the exception passed straight from lookup to the test, with no other
        // function adding its own on the way.
        ASSERT_EQ(1u, failure.frames().size());
        EXPECT_EQ("registry::lookup", failure.frames().front().function);
        EXPECT_EQ(L"", failure.frames().front().context);
    }
}

TEST_F(RegistryAccess, NumberLookupChecksTypeAndSize) {
    {
        registry key(HKEY_LOCAL_MACHINE, kKey, KEY_SET_VALUE, false);
        key.set(L"Count", static_cast<DWORD>(42));
    }
    // "short" has the right type but two bytes instead of four, and "binary" has four bytes but
    // the wrong type, so each fails exactly one of the two checks.
    storeRaw(L"short", REG_DWORD, {1, 2});
    storeRaw(L"binary", REG_BINARY, {1, 0, 0, 0});
    storeRaw(L"long text", REG_SZ, wideBytes(std::wstring(L"long") + L'\0'));

    DWORD number = 0;
    EXPECT_EQ(ERROR_SUCCESS, registry::lookup(HKEY_LOCAL_MACHINE, kKey, L"Count", number));
    EXPECT_EQ(42u, number);
    EXPECT_EQ(ERROR_FILE_NOT_FOUND, registry::lookup(HKEY_LOCAL_MACHINE, kKey, L"absent", number));
    EXPECT_EQ(ERROR_FILE_NOT_FOUND, registry::lookup(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Absent", L"Count", number));
    // The text needs more room than a DWORD, so the query itself fails and its code is returned.
    // The type check is never reached, and a wrong type that is too long does not raise.
    EXPECT_EQ(ERROR_MORE_DATA, registry::lookup(HKEY_LOCAL_MACHINE, kKey, L"long text", number));

    const struct {
        const wchar_t* name;
        const wchar_t* message;
    } failures[] = {
        {L"short", L"RegQueryValueEx invalid size of 'SOFTWARE\\Vondrelis\\Installer\\short'"},
        {L"binary", L"RegQueryValueEx invalid type of 'SOFTWARE\\Vondrelis\\Installer\\binary'"},
    };
    for (const auto& wanted : failures) {
        try {
            registry::lookup(HKEY_LOCAL_MACHINE, kKey, wanted.name, number);
            ADD_FAILURE() << "no exception";
        } catch (const vexception& failure) {
            EXPECT_EQ(wanted.message, failure.text());
        }
    }
}

TEST_F(RegistryAccess, ValueAsTextRendersEachType) {
    storeRaw(L"sz", REG_SZ, wideBytes(std::wstring(L"text") + L'\0'));
    storeRaw(L"all bits", REG_DWORD, {0xFF, 0xFF, 0xFF, 0xFF});
    // The 15 characters include a NUL after each string and the final one that ends the list. The
    // rendering joins the strings with newlines and leaves none at the end.
    storeRaw(L"multi", REG_MULTI_SZ, wideBytes(std::wstring(L"one\0two\0three\0\0", 15)));
    storeRaw(L"binary", REG_BINARY, {1, 2, 3});
    // A DWORD is rendered unsigned, so all bits set gives 4294967295 and not -1. Binary data has
    // no text form, yet the lookup succeeds with an empty text.
    const struct {
        const wchar_t* name;
        const wchar_t* text;
    } cases[] = {
        {L"sz", L"text"},
        {L"all bits", L"4294967295"},
        {L"multi", L"one\ntwo\nthree"},
        {L"binary", L""},
    };
    for (const auto& wanted : cases) {
        // Starting from "stale" shows that the output is replaced, also when the result is empty.
        std::wstring text = L"stale";
        EXPECT_EQ(ERROR_SUCCESS, registry::getValueAsText(HKEY_LOCAL_MACHINE, kKey, wanted.name, text));
        EXPECT_EQ(wanted.text, text);
    }
    std::wstring text;
    EXPECT_EQ(ERROR_FILE_NOT_FOUND, registry::getValueAsText(HKEY_LOCAL_MACHINE, kKey, L"absent", text));
}

TEST_F(RegistryAccess, StoredTextIsTheDataAsWrittenUpToItsFirstNul) {
    storeRaw(L"expandable", REG_EXPAND_SZ, wideBytes(std::wstring(L"%ProgramFiles%\\b.exe") + L'\0'));
    // Nine characters hold "one", "two" and their NULs. Unlike getValueAsText, which would join
    // both strings, getStoredText stops at the first NUL and gives "one".
    storeRaw(L"multi", REG_MULTI_SZ, wideBytes(std::wstring(L"one\0two\0\0", 9)));
    storeRaw(L"unterminated", REG_SZ, wideBytes(L"whole"));
    std::vector<BYTE> partial = wideBytes(L"whole");
    partial.push_back('x');  // part of a character, which no text holds
    storeRaw(L"partial", REG_SZ, partial);
    // Type is ignored by getStoredText: the bytes of a REG_DWORD are read as characters, so the
    // stored L'n' comes back as "n".
    storeRaw(L"number", REG_DWORD, wideBytes(std::wstring(1, L'n')));
    storeRaw(L"empty", REG_SZ, {});
    const struct {
        const wchar_t* name;
        const wchar_t* text;
    } cases[] = {
        {L"expandable", L"%ProgramFiles%\\b.exe"},
        {L"multi", L"one"},
        {L"unterminated", L"whole"},
        {L"partial", L"whole"},
        {L"number", L"n"},
        {L"empty", L""},
    };
    for (const auto& wanted : cases) {
        std::wstring text = L"stale";
        EXPECT_EQ(ERROR_SUCCESS, registry::getStoredText(HKEY_LOCAL_MACHINE, kKey, wanted.name, text)) << wanted.name;
        EXPECT_EQ(wanted.text, text) << wanted.name;
    }
    // On failure the output must stay untouched, in contrast to the successful reads above, which
    // overwrite it.
    std::wstring text = L"kept";
    EXPECT_EQ(ERROR_FILE_NOT_FOUND, registry::getStoredText(HKEY_LOCAL_MACHINE, kKey, L"absent", text));
    EXPECT_EQ(L"kept", text);
}

// What another process reads of the key: the machine tool sets the value, and this process
// reads the change at once (as a detection of an installed package must).
TEST_F(RegistryAccess, AValueAnotherProcessChangedIsReadAtOnce) {
    ASSERT_EQ(ERROR_SUCCESS, registry::write(HKEY_LOCAL_MACHINE, kKey, L"version", L"1.0"));
    std::wstring text;
    for (const char* version : {"2.0", "3.0"}) {
        // Reads the old value first, so that a result remembered by this process would show up as
        // stale after the change.
        ASSERT_EQ(ERROR_SUCCESS,
                  registry::getValueAsText(HKEY_LOCAL_MACHINE, kKey, L"version", text, RegistryView::bits64));
        // The single quotes keep the shell from treating the backslashes of the key path as
        // escapes.
        const std::string command = std::string(ZOLVANE_BIN_DIR) + "/zolvane-machine reg set --64 'HKLM\\" +
                                    cstr(kKey, CP_UTF8) + "' version REG_SZ " + version;
        ASSERT_EQ(0, std::system(command.c_str())) << command;
        ASSERT_EQ(ERROR_SUCCESS,
                  registry::getValueAsText(HKEY_LOCAL_MACHINE, kKey, L"version", text, RegistryView::bits64));
        // Widens the three characters of the version, such as "2.0", for the comparison.
        EXPECT_EQ(std::wstring(version, version + 3), text);
    }
    ASSERT_EQ(0, std::system((std::string(ZOLVANE_BIN_DIR) + "/zolvane-machine reg delete --64 'HKLM\\" +
                              cstr(kKey, CP_UTF8) + "' version")
                                 .c_str()));
    // A deletion must be seen at once as well, not only a changed value.
    EXPECT_EQ(ERROR_FILE_NOT_FOUND,
              registry::getValueAsText(HKEY_LOCAL_MACHINE, kKey, L"version", text, RegistryView::bits64));
}

TEST_F(RegistryAccess, GetstrRaisesByTheLookupCode) {
    { registry created(HKEY_LOCAL_MACHINE, kKey, KEY_SET_VALUE, false); }
    try {
        // The key was created just above, so the failure concerns the value alone. Where lookup
        // would return the code, getstr raises the exception class that fits it.
        registry::getstr(HKEY_LOCAL_MACHINE, kKey, L"absent", REG_SZ);
        FAIL() << "no exception";
    } catch (const VFileNotFoundException& failure) {
        EXPECT_EQ(2u, failure.code());
        const std::wstring context = L" at lookup subKey=SOFTWARE\\Vondrelis\\Installer value=absent with type 1";
        // Guards the subtraction below, which is unsigned and would wrap round if the message were
        // shorter than the context.
        ASSERT_GE(failure.text().size(), context.size());
        // Only the end is compared, since the context is appended to the rest of the message. The
        // "type 1" in it is REG_SZ.
        EXPECT_EQ(context, failure.text().substr(failure.text().size() - context.size()));
        ASSERT_EQ(1u, failure.frames().size());
        EXPECT_EQ("registry::getstr", failure.frames().front().function);
    }
    registry::write(HKEY_LOCAL_MACHINE, kKey, L"HOMEDIR", L"C:\\x");
    EXPECT_EQ(L"C:\\x", registry::getstr(HKEY_LOCAL_MACHINE, kKey, L"HOMEDIR", REG_SZ));
}

TEST_F(RegistryAccess, KeyOwnerRaisesWithTheOperationAndItsSubject) {
    try {
        // Passing true opens without creating, so an absent key raises from registry::open.
        registry absent(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Absent", KEY_READ, true);
        FAIL() << "no exception";
    } catch (const VFileNotFoundException& failure) {
        EXPECT_NE(std::wstring::npos, failure.text().find(L" at RegOpenKeyEx subKey=SOFTWARE\\Absent"));
        EXPECT_EQ("registry::open", failure.frames().front().function);
    }
    try {
        // Passing false takes the creating path instead. A new key directly under
        // HKEY_LOCAL_MACHINE is refused, and the frame names registry::create.
        registry underRoot(HKEY_LOCAL_MACHINE, L"Vondrelis", KEY_ALL_ACCESS, false);
        FAIL() << "no exception";
    } catch (const VAccessDeniedException& failure) {
        EXPECT_NE(std::wstring::npos, failure.text().find(L" at RegCreateKeyEx subKey=Vondrelis"));
        EXPECT_EQ("registry::create", failure.frames().front().function);
    }
    // Opening succeeds with read access only; the refusal comes later, when set needs a right that
    // the handle was not given.
    registry readOnly(HKEY_LOCAL_MACHINE, L"SOFTWARE", KEY_READ, true);
    try {
        readOnly.set(L"Name", L"x");
        FAIL() << "no exception";
    } catch (const VAccessDeniedException& failure) {
        EXPECT_NE(std::wstring::npos, failure.text().find(L" at RegSetValueEx valueName=Name"));
        EXPECT_EQ("registry::set", failure.frames().front().function);
    }
}

TEST_F(RegistryAccess, KeyOwnerListsSubkeysAndValuesInEnumerationOrder) {
    registry key(HKEY_LOCAL_MACHINE, kKey, KEY_ALL_ACCESS, false);
    // Each temporary creates its subkey and closes it again at the end of the iteration.
    for (const wchar_t* name : {L"b", L"C", L"a"}) registry(key.handle(), name, KEY_READ, false);
    key.set(L"zeta", L"1");
    key.set(L"Alpha", static_cast<DWORD>(2));
    // The entry already in the list shows that subKeys appends and does not clear what the caller
    // holds.
    std::list<std::wstring> subkeys{L"kept"};
    key.subKeys(subkeys);
    // Subkeys come sorted without regard to case, so "C" follows "b" although it was created
    // before "a". Values come in the order they were set, with "zeta" ahead of "Alpha".
    EXPECT_EQ((std::list<std::wstring>{L"kept", L"a", L"b", L"C"}), subkeys);
    std::list<std::wstring> values;
    key.subValues(values);
    EXPECT_EQ((std::list<std::wstring>{L"zeta", L"Alpha"}), values);

    key.close();
    EXPECT_EQ(nullptr, key.handle());
    // Closing twice is allowed, as the first call leaves a null handle. Using the closed key for a
    // listing raises.
    key.close();
    EXPECT_THROW(key.subValues(values), vosexception);
}

TEST_F(RegistryAccess, ReadAllValuesGathersTheStringsOfEachSubkey) {
    const std::wstring options = L"SOFTWARE\\Vondrelis\\Zolvane\\Packages\\Options";
    // A value on the options key itself belongs to no subkey and must not appear in the result.
    registry::write(HKEY_LOCAL_MACHINE, options, L"direct", L"not read");
    registry::write(HKEY_LOCAL_MACHINE, options + L"\\panel", L"PORT", L"8443");
    registry::write(HKEY_LOCAL_MACHINE, options + L"\\panel", L"Gr\u00fc\u00dfe", L"\u00e9t\u00e9");
    registry::write(HKEY_LOCAL_MACHINE, options + L"\\mail", L"relay", L"on");
    std::map<std::string, std::map<std::string, std::string>> values;
    registry::readAllValues(options, values);
    // The outer map is keyed by subkey and the inner one by value name, all converted to UTF-8.
    // The literal is split after \x9f because the following "e" is a hexadecimal digit and would
    // otherwise be read as part of the escape.
    const std::map<std::string, std::map<std::string, std::string>> expected = {
        {"mail", {{"relay", "on"}}},
        {"panel",
         {{"PORT", "8443"},
          {"Gr\xc3\xbc\xc3\x9f"
           "e",
           "\xc3\xa9t\xc3\xa9"}}},
    };
    EXPECT_EQ(expected, values);
}

TEST_F(RegistryAccess, ReadAllValuesCreatesAnAbsentKeyAndRejectsNonStrings) {
    const std::wstring options = L"SOFTWARE\\Vondrelis\\Zolvane\\Packages\\Options";
    std::map<std::string, std::map<std::string, std::string>> values;
    registry::readAllValues(options, values);
    EXPECT_TRUE(values.empty());
    // Opens without creating, so this line raises unless readAllValues has made the absent key.
    registry created(HKEY_LOCAL_MACHINE, options, KEY_READ, true);

    // One value that is not a string makes the whole call raise; it is not skipped.
    storeRaw(L"number", REG_DWORD, {1, 0, 0, 0}, options + L"\\panel");
    EXPECT_THROW(registry::readAllValues(options, values), vexception);
}

}  // namespace
