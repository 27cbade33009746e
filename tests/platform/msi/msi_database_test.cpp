/*
 * Exercises the product database of the emulated Windows Installer from two sides: records go in
 * through msi::registerProduct and come back through the msi functions or through the Msi calls
 * that a Windows program makes. Helpers build a record and turn an enumeration by index into a
 * list that can be compared whole. The tests pin down order, result codes, buffer lengths and the
 * text the store must carry unchanged. The last ones damage the file or change it from forked
 * processes, so they rely on the data lying on disk.
 */
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "platform/api/windows.h"
#include "platform/machine/machine.h"
#include "platform/machine/wide_text.h"
#include "platform/msi/msi_database.h"
#include "tests/support/machine_root_fixture.h"

namespace {

namespace msi = machine::msi;

// The codes are in capitals because the database answers in capitals, whatever case it was given;
// the tests can therefore compare answers with these constants directly. A code has 38 characters
// with its braces, and a buffer needs one more for the terminator.
const std::wstring kPanel = L"{6D3A1F20-1B2C-4D5E-8F90-A1B2C3D4E5F6}";
const std::wstring kAgent = L"{0A0B0C0D-1111-2222-3333-444455556666}";
const std::wstring kTools = L"{FFEEDDCC-BBAA-9988-7766-554433221100}";
const std::wstring kAdvertised = L"{12345678-9ABC-DEF0-1234-56789ABCDEF0}";
const std::wstring kBroken = L"{BADBAD00-0000-0000-0000-000000000001}";
const std::wstring kAbsent = L"{00000000-0000-0000-0000-000000000000}";
const std::wstring kQuorlFamily = L"{AAAA0000-BBBB-CCCC-DDDD-EEEEFFFF0000}";
// Differs from the other family in the last digit alone, so a comparison that stopped early would
// mix the two up.
const std::wstring kOtherFamily = L"{AAAA0000-BBBB-CCCC-DDDD-EEEEFFFF0001}";

std::string narrow(const std::wstring& text) { return platform::toUtf8(text); }

// Changes just the hex letters A to F, which is enough for a product code. The text is taken by
// value, so the constant passed in stays as it was.
std::wstring lowerCased(std::wstring text) {
    for (wchar_t& c : text)
        if (c >= L'A' && c <= L'F') c = static_cast<wchar_t>(c - L'A' + L'a');
    return text;
}

// Returns the record without registering it, so that a test can set flags or properties first. The
// name contains the code, which keeps the names of different products apart. An empty upgrade code
// means that the product belongs to no family.
msi::ProductRecord productRecord(const std::wstring& code, const std::wstring& version,
                                 const std::wstring& upgradeCode = L"") {
    msi::ProductRecord product;
    product.productCode = code;
    product.upgradeCode = upgradeCode;
    product.properties[L"ProductName"] = L"Product " + code;
    product.properties[L"VersionString"] = version;
    return product;
}

// Calls the enumeration until it answers ERROR_NO_MORE_ITEMS; one line per index: the code or
// the result.
template <class Enumerate>
std::vector<std::wstring> enumeration(Enumerate enumerate) {
    std::vector<std::wstring> answers;
    // The limit stops an enumeration that would not end. Since the end itself needs an index, at
    // most 99 products can be listed; the largest list here has 60. ADD_FAILURE is used because a
    // fatal assertion cannot return from a function that has a value.
    for (DWORD index = 0; index < 100; ++index) {
        // The buffer is new and zeroed for each index, so a call that writes nothing cannot pass
        // off the previous code as its answer.
        WCHAR buffer[MSI_GUID_BUFFER_SIZE] = {};
        const UINT result = enumerate(index, buffer);
        if (result == ERROR_NO_MORE_ITEMS) return answers;
        // An error takes its place in the list as text, such as "result 1610", and the loop goes
        // on with the next index.
        answers.push_back(result == ERROR_SUCCESS ? std::wstring(buffer) : L"result " + std::to_wstring(result));
    }
    ADD_FAILURE() << "the enumeration never ended";
    return answers;
}

std::vector<std::wstring> allProducts() { return enumeration(MsiEnumProductsW); }

// Binds the upgrade code and the reserved 0, which leaves the two parameters that enumeration()
// passes. The capture by reference is sound because the lambda is used up before this function
// returns.
std::vector<std::wstring> relatedProducts(const std::wstring& upgradeCode) {
    return enumeration(
        [&](DWORD index, LPWSTR buffer) { return MsiEnumRelatedProductsW(upgradeCode.c_str(), 0, index, buffer); });
}

class MsiDatabaseTest : public MachineRootFixture {
protected:
    void registerInstalled(const std::wstring& code, const std::wstring& version, const std::wstring& upgrade = L"") {
        msi::registerProduct(productRecord(code, version, upgrade));
    }
};

// ---- enumeration ----------------------------------------------------------------------------------

TEST_F(MsiDatabaseTest, ProductsAreEnumeratedInRegistrationOrderThenNoMoreItems) {
    // The codes begin with FF, 6D and 0A in this order, so a store that sorted them upwards would
    // give another list.
    registerInstalled(kTools, L"3.0");
    registerInstalled(kPanel, L"17.5.3");
    registerInstalled(kAgent, L"1.2");
    EXPECT_EQ(allProducts(), (std::vector<std::wstring>{kTools, kPanel, kAgent}));
}

TEST_F(MsiDatabaseTest, EmptyDatabaseHasNoItemsAtIndexZero) {
    WCHAR buffer[MSI_GUID_BUFFER_SIZE] = {};
    EXPECT_EQ(static_cast<UINT>(ERROR_NO_MORE_ITEMS), MsiEnumProductsW(0, buffer));
}

TEST_F(MsiDatabaseTest, ReregisteringKeepsTheProductsPlaceAndRemovingClosesTheGap) {
    registerInstalled(kTools, L"3.0");
    registerInstalled(kPanel, L"17.5.3");
    registerInstalled(kAgent, L"1.2");
    // A code in small letters names the same product. The record is replaced where it stands:
    // there are still three entries, kTools is still the first, and its version is now 3.1.
    registerInstalled(lowerCased(kTools), L"3.1");
    EXPECT_EQ(allProducts(), (std::vector<std::wstring>{kTools, kPanel, kAgent}));
    EXPECT_EQ(L"3.1", *msi::product(kTools)->property(L"VersionString"));

    // The second removal answers false because the product is already gone, which is no error.
    // After it kAgent has moved from index 2 to index 1.
    EXPECT_TRUE(msi::removeProduct(lowerCased(kPanel)));
    EXPECT_FALSE(msi::removeProduct(kPanel));
    EXPECT_EQ(allProducts(), (std::vector<std::wstring>{kTools, kAgent}));
}

TEST_F(MsiDatabaseTest, BrokenProductAnswersBadConfigurationAtItsIndexAndTheNextIndexGoesOn) {
    registerInstalled(kPanel, L"17.5.3", kQuorlFamily);
    // The broken product keeps its index in both enumerations: index 0 gives kPanel, index 1 gives
    // 1610 (ERROR_BAD_CONFIGURATION), index 2 gives kAdvertised and index 3 ends the list. A
    // caller can thus step over the broken one.
    msi::ProductRecord broken = productRecord(kBroken, L"1.0", kQuorlFamily);
    broken.broken = true;
    msi::registerProduct(broken);
    msi::ProductRecord advertised = productRecord(kAdvertised, L"2.0", kQuorlFamily);
    advertised.advertised = true;
    msi::registerProduct(advertised);

    const std::vector<std::wstring> expected = {kPanel, L"result 1610", kAdvertised};
    EXPECT_EQ(allProducts(), expected);
    EXPECT_EQ(relatedProducts(kQuorlFamily), expected);
}

TEST_F(MsiDatabaseTest, RelatedProductsAreThoseOfTheUpgradeCodeInRegistrationOrder) {
    // The index counts within the family: kAgent and kPanel answer at 0 and 1, although kTools was
    // registered between them. The product without an upgrade code appears in neither list, and an
    // unknown family is empty, not an error.
    registerInstalled(kAgent, L"1.2", kQuorlFamily);
    registerInstalled(kTools, L"3.0", kOtherFamily);
    registerInstalled(kPanel, L"17.5.3", kQuorlFamily);
    registerInstalled(kAdvertised, L"1.0");

    EXPECT_EQ(relatedProducts(kQuorlFamily), (std::vector<std::wstring>{kAgent, kPanel}));
    EXPECT_EQ(relatedProducts(lowerCased(kOtherFamily)), (std::vector<std::wstring>{kTools}));
    EXPECT_TRUE(relatedProducts(L"{AAAA0000-BBBB-CCCC-DDDD-EEEEFFFF0002}").empty());
}

TEST_F(MsiDatabaseTest, MalformedArgumentsAreInvalidParameters) {
    registerInstalled(kPanel, L"17.5.3", kQuorlFamily);
    WCHAR code[MSI_GUID_BUFFER_SIZE] = {};
    WCHAR value[16] = {};
    DWORD length = 16;
    struct Case {
        const char* call;
        UINT result;
    };
    // The calls run while the table is being filled, from top to bottom, and the loop below
    // compares stored results. A missing length is wrong here because there is a buffer to fill;
    // with a null buffer as well, the same call succeeds, as NullBufferAsksForTheLength shows.
    const Case cases[] = {
        {"enum products without a buffer", MsiEnumProductsW(0, nullptr)},
        {"related without a buffer", MsiEnumRelatedProductsW(kQuorlFamily.c_str(), 0, 0, nullptr)},
        {"related with reserved set", MsiEnumRelatedProductsW(kQuorlFamily.c_str(), 1, 0, code)},
        {"related without braces", MsiEnumRelatedProductsW(L"AAAA0000-BBBB-CCCC-DDDD-EEEEFFFF0000", 0, 0, code)},
        {"related with a null code", MsiEnumRelatedProductsW(nullptr, 0, 0, code)},
        {"info of a malformed code", MsiGetProductInfoW(L"{6D3A1F20-1B2C-4D5E-8F90}", L"ProductName", value, &length)},
        {"info of a null code", MsiGetProductInfoW(nullptr, L"ProductName", value, &length)},
        {"info of a null property", MsiGetProductInfoW(kPanel.c_str(), nullptr, value, &length)},
        {"info into a buffer without size", MsiGetProductInfoW(kPanel.c_str(), L"ProductName", value, nullptr)},
    };
    for (const Case& c : cases) EXPECT_EQ(static_cast<UINT>(ERROR_INVALID_PARAMETER), c.result) << c.call;
}

// ---- product properties ------------------------------------------------------------------------------

class MsiProductInfoTest : public MsiDatabaseTest {
protected:
    // Sets up one product of each kind, installed, advertised and broken, for the queries below.
    void SetUp() override {
        MsiDatabaseTest::SetUp();
        msi::ProductRecord panel = productRecord(kPanel, L"17.5.3", kQuorlFamily);
        panel.properties[L"InstallLocation"] = L"C:\\Program Files\\Quorl\\";
        panel.properties[L"Publisher"] = L"Vondrelis";
        msi::registerProduct(panel);

        // VersionString is stored for this product too, through productRecord. When a query for it
        // answers ERROR_UNKNOWN_PROPERTY, the reason is the advertised state and not a missing
        // value.
        msi::ProductRecord advertised = productRecord(kAdvertised, L"2.0.1");
        advertised.properties[L"ProductName"] = L"Quorl Agent";
        advertised.advertised = true;
        msi::registerProduct(advertised);

        msi::ProductRecord broken = productRecord(kBroken, L"1.0");
        broken.broken = true;
        msi::registerProduct(broken);
    }

    // The result of a query with a buffer of `size` characters, and the value when it succeeded.
    static std::pair<UINT, std::wstring> info(const std::wstring& code, const std::wstring& property,
                                              DWORD size = 128) {
        // One character more than announced is allocated, so data() is not null even for size 0
        // and the query stays one with a buffer.
        std::vector<WCHAR> buffer(size + 1, L'#');
        DWORD length = size;
        const UINT result = MsiGetProductInfoW(code.c_str(), property.c_str(), buffer.data(), &length);
        if (result != ERROR_SUCCESS) return {result, L""};
        // The length comes back without the terminator, so it must equal the length of the text up
        // to the first zero.
        EXPECT_EQ(std::wstring(buffer.data()).size(), length) << "length set to the characters copied";
        return {result, buffer.data()};
    }
};

TEST_F(MsiProductInfoTest, AnswersTheResultAndValueOfEachKindOfQuery) {
    struct Case {
        std::wstring product;
        std::wstring property;
        UINT result;
        std::wstring value;
    };
    // Product codes match in either case, property names do not: versionstring is unknown. An
    // unknown product is reported before an unknown property. For the advertised product 2.0.1
    // gives 2 << 24 | 0 << 16 | 1 = 33554433.
    const Case cases[] = {
        {kPanel, L"VersionString", ERROR_SUCCESS, L"17.5.3"},
        {kPanel, L"ProductName", ERROR_SUCCESS, L"Product " + kPanel},
        {kPanel, L"InstallLocation", ERROR_SUCCESS, L"C:\\Program Files\\Quorl\\"},
        {lowerCased(kPanel), L"Publisher", ERROR_SUCCESS, L"Vondrelis"},
        // A property the Installer knows but the product lacks is empty, not an error.
        {kPanel, L"InstallDate", ERROR_SUCCESS, L""},
        {kPanel, L"LocalPackage", ERROR_SUCCESS, L""},
        // Computed from VersionString when not stored: 17 << 24 | 5 << 16 | 3.
        {kPanel, L"Version", ERROR_SUCCESS, L"285540355"},
        {kPanel, L"VersionMajor", ERROR_SUCCESS, L"17"},
        {kPanel, L"VersionMinor", ERROR_SUCCESS, L"5"},
        {kPanel, L"State", ERROR_SUCCESS, L"5"},
        {kAbsent, L"VersionString", ERROR_UNKNOWN_PRODUCT, L""},
        {kAbsent, L"NoSuchProperty", ERROR_UNKNOWN_PRODUCT, L""},
        {kPanel, L"NoSuchProperty", ERROR_UNKNOWN_PROPERTY, L""},
        {kPanel, L"versionstring", ERROR_UNKNOWN_PROPERTY, L""},
        // An advertised product answers the advertisement's properties only.
        {kAdvertised, L"ProductName", ERROR_SUCCESS, L"Quorl Agent"},
        {kAdvertised, L"Version", ERROR_SUCCESS, L"33554433"},
        {kAdvertised, L"State", ERROR_SUCCESS, L"1"},
        {kAdvertised, L"PackageCode", ERROR_SUCCESS, L""},
        {kAdvertised, L"VersionString", ERROR_UNKNOWN_PROPERTY, L""},
        {kAdvertised, L"InstallLocation", ERROR_UNKNOWN_PROPERTY, L""},
        {kAdvertised, L"InstallDate", ERROR_UNKNOWN_PROPERTY, L""},
        {kBroken, L"ProductName", ERROR_BAD_CONFIGURATION, L""},
    };
    for (const Case& c : cases) {
        const auto [result, value] = info(c.product, c.property);
        EXPECT_EQ(c.result, result) << narrow(c.product) << " " << narrow(c.property);
        EXPECT_EQ(c.value, value) << narrow(c.product) << " " << narrow(c.property);
    }
}

TEST_F(MsiProductInfoTest, TooSmallBufferAnswersMoreDataWithTheLengthNeeded) {
    // The prefix has 17 characters, so the value has 207. Sizes 128, 0 and 207 are too small, 208
    // is the first that fits, and the length afterwards is 207 in each case.
    const std::wstring location = L"C:\\Program Files\\" + std::wstring(190, L'q');
    msi::ProductRecord agent = productRecord(kAgent, L"1.2");
    agent.properties[L"InstallLocation"] = location;
    msi::registerProduct(agent);

    struct Case {
        DWORD size;
        UINT result;
        DWORD lengthAfter;
    };
    const DWORD needed = static_cast<DWORD>(location.size());
    const Case cases[] = {
        {128, ERROR_MORE_DATA, needed},      {0, ERROR_MORE_DATA, needed},
        {needed, ERROR_MORE_DATA, needed},  // no room for the terminator
        {needed + 1, ERROR_SUCCESS, needed}, {needed + 50, ERROR_SUCCESS, needed},
    };
    for (const Case& c : cases) {
        // The element at index c.size is the first one beyond the announced size; its '#' must
        // survive whether the call succeeds or not.
        std::vector<WCHAR> buffer(c.size + 1, L'#');
        DWORD length = c.size;
        EXPECT_EQ(c.result, MsiGetProductInfoW(kAgent.c_str(), L"InstallLocation", buffer.data(), &length)) << c.size;
        EXPECT_EQ(c.lengthAfter, length) << c.size;
        EXPECT_EQ(L'#', buffer[c.size]) << "nothing written past the buffer of " << c.size;
        if (c.result == ERROR_SUCCESS) {
            EXPECT_EQ(location, std::wstring(buffer.data()));
        }
    }
}

TEST_F(MsiProductInfoTest, NullBufferAsksForTheLength) {
    // With no buffer a length of 0 is not too small: the call succeeds and reports the 9
    // characters of "Vondrelis", to which a caller adds one for the terminator. The length pointer
    // may then be null as well.
    DWORD length = 0;
    EXPECT_EQ(static_cast<UINT>(ERROR_SUCCESS), MsiGetProductInfoW(kPanel.c_str(), L"Publisher", nullptr, &length));
    EXPECT_EQ(9u, length);
    EXPECT_EQ(static_cast<UINT>(ERROR_SUCCESS), MsiGetProductInfoW(kPanel.c_str(), L"Publisher", nullptr, nullptr));
    EXPECT_EQ(static_cast<UINT>(ERROR_UNKNOWN_PRODUCT),
              MsiGetProductInfoW(kAbsent.c_str(), L"Publisher", nullptr, &length));
}

// ---- the store ------------------------------------------------------------------------------------------

TEST_F(MsiDatabaseTest, StoredProductsComeBackUnchanged) {
    // Both codes go in with small letters and must come back in capitals, the form in which the
    // store keeps them.
    msi::ProductRecord product = productRecord(lowerCased(kPanel), L"17.5.3", lowerCased(kQuorlFamily));
    // The value holds what a text file with one line per entry could confuse: real line breaks, a
    // lone backslash, a backslash followed by the letter n, an equals sign and a space at the end.
    // The written-out \n must not come back as a line break.
    product.properties[L"Comments"] = L"two\nlines\r\nand a back\\slash \\n, = sign ";
    product.properties[L"ProductName"] = L"Quorl Panel für Grüße 中";
    product.properties[L"Empty"] = L"";
    product.advertised = true;
    msi::registerProduct(product);

    const std::optional<msi::ProductRecord> stored = msi::product(kPanel);
    ASSERT_TRUE(stored);
    EXPECT_EQ(kPanel, stored->productCode);
    EXPECT_EQ(kQuorlFamily, stored->upgradeCode);
    // Comparing the whole map also shows that the property with an empty value was kept and not
    // dropped.
    EXPECT_EQ(product.properties, stored->properties);
    EXPECT_TRUE(stored->advertised);
    EXPECT_FALSE(stored->broken);
    EXPECT_FALSE(msi::product(kAbsent));
}

TEST_F(MsiDatabaseTest, MalformedCodesAndPropertyNamesAreRefused) {
    // Each record has one fault: an empty code, no braces, a G among the hex digits, a plus for a
    // hyphen, text after the brace, a bad upgrade code, or a property name that is empty or holds
    // a space, an equals sign, a line break or brackets.
    const std::vector<msi::ProductRecord> refused = [] {
        std::vector<msi::ProductRecord> records;
        for (const wchar_t* code :
             {L"", L"6D3A1F20-1B2C-4D5E-8F90-A1B2C3D4E5F6", L"{6D3A1F20-1B2C-4D5E-8F90-A1B2C3D4E5FG}",
              L"{6D3A1F20+1B2C-4D5E-8F90-A1B2C3D4E5F6}", L"{6D3A1F20-1B2C-4D5E-8F90-A1B2C3D4E5F6}x"})
            records.push_back(productRecord(code, L"1.0"));
        records.push_back(productRecord(kPanel, L"1.0", L"{not-a-code}"));
        for (const wchar_t* name : {L"", L"Two Words", L"A=B", L"Line\nBreak", L"[Section]"}) {
            records.push_back(productRecord(kPanel, L"1.0"));
            records.back().properties[name] = L"x";
        }
        return records;
    }();
    for (const msi::ProductRecord& record : refused)
        EXPECT_THROW(msi::registerProduct(record), msi::MsiStoreError) << narrow(record.productCode);
    // A refused record must leave nothing behind. Removing by a malformed code throws, unlike
    // removing a well-formed code that is absent, which answers false.
    EXPECT_TRUE(msi::listProducts().empty());
    EXPECT_THROW(msi::removeProduct(L"{nope}"), msi::MsiStoreError);
}

TEST_F(MsiDatabaseTest, DamagedDatabaseFailsTheCallsInsteadOfLookingBroken) {
    registerInstalled(kPanel, L"17.5.3");
    // Appending keeps the good record in front of the bad line, so a reader that stopped at the
    // damage could still find kPanel. The temporary stream is closed, and so written out, at the
    // end of the statement.
    std::ofstream(machine::root() / "msi" / "products.txt", std::ios::app) << "nonsense line\n";

    EXPECT_THROW(msi::listProducts(), msi::MsiStoreError);
    WCHAR buffer[MSI_GUID_BUFFER_SIZE] = {};
    // A caller skips ERROR_BAD_CONFIGURATION and asks the next index: it must not be that.
    EXPECT_EQ(static_cast<UINT>(ERROR_FUNCTION_FAILED), MsiEnumProductsW(0, buffer));
    // No product here has this upgrade code, yet the answer is a failure and not
    // ERROR_NO_MORE_ITEMS: an unreadable database must not pass for an empty one.
    EXPECT_EQ(static_cast<UINT>(ERROR_FUNCTION_FAILED), MsiEnumRelatedProductsW(kQuorlFamily.c_str(), 0, 0, buffer));
    DWORD length = MSI_GUID_BUFFER_SIZE;
    EXPECT_EQ(static_cast<UINT>(ERROR_FUNCTION_FAILED),
              MsiGetProductInfoW(kPanel.c_str(), L"ProductName", buffer, &length));
}

// What another process registers or removes is seen by the next query here, however often this
// process read the database before.
TEST_F(MsiDatabaseTest, ChangesOfAnotherProcessAreSeenByTheNextQuery) {
    registerInstalled(kPanel, L"17.5.3");
    // Runs one change in a forked child and waits for its end, so the change is complete before
    // the next query. An exception becomes exit status 1, which the parent reports.
    const auto inChild = [](const std::function<void()>& change) {
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            try {
                change();
            } catch (...) {
                _exit(1);
            }
            // _exit ends the child at once, without running the rest of the test, its tear-down or
            // the exit handlers inherited from the parent.
            _exit(0);
        }
        int status = 0;
        ASSERT_EQ(child, waitpid(child, &status, 0));
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    };
    const std::wstring other = L"{00000000-0000-0000-0000-00000000AB0E}";
    ASSERT_EQ(msi::listProducts().size(), 1u);
    ASSERT_EQ(msi::listProducts().size(), 1u);  // read again, from what was kept
    inChild([&] { msi::registerProduct(productRecord(other, L"2.0")); });
    // This process has read a list of one product twice by now; a kept copy that was not checked
    // against the file would still say 1.
    EXPECT_EQ(msi::listProducts().size(), 2u);
    EXPECT_TRUE(msi::product(other).has_value());
    inChild([&] { msi::removeProduct(kPanel); });
    EXPECT_FALSE(msi::product(kPanel).has_value());
    EXPECT_EQ(msi::listProducts().size(), 1u);
}

TEST_F(MsiDatabaseTest, ProcessesRegisteringAtOnceLoseNothing) {
    constexpr int kProcesses = 3;
    constexpr int kProductsEach = 20;
    auto codeOf = [](int process, int n) {
        wchar_t code[MSI_GUID_BUFFER_SIZE];
        // The process number fills the first eight digits and the running number the last twelve:
        // process 2 and n 10 give {00000002-0000-0000-0000-00000000000A}. Capitals are used
        // because the database answers in them.
        std::swprintf(code, MSI_GUID_BUFFER_SIZE, L"{%08X-0000-0000-0000-%012X}", process, n);
        return std::wstring(code);
    };
    std::vector<pid_t> children;
    // The children are all started before the first wait, so that their writes can overlap.
    for (int p = 0; p < kProcesses; ++p) {
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            int failures = 0;
            for (int n = 0; n < kProductsEach; ++n) {
                try {
                    msi::registerProduct(productRecord(codeOf(p, n), L"1." + std::to_wstring(n)));
                } catch (...) {
                    // A failed registration is counted and the loop goes on, so the remaining
                    // writes still compete with the other processes.
                    ++failures;
                }
            }
            _exit(failures == 0 ? 0 : 1);
        }
        children.push_back(child);
    }
    // The order of waiting does not matter, since a child that ended early stays available to
    // waitpid.
    for (pid_t child : children) {
        int status = 0;
        ASSERT_EQ(child, waitpid(child, &status, 0));
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }

    // Every product is there once, and each process's products keep the order it gave them.
    std::vector<std::vector<std::wstring>> byProcess(kProcesses);
    // How the processes interleave is up to the scheduler, so the list is split by process before
    // its order is checked.
    for (const std::wstring& code : allProducts()) {
        // substr(1, 8) skips the brace and takes the digits that codeOf filled with the process
        // number; they are hexadecimal.
        const int process = std::stoi(narrow(code.substr(1, 8)), nullptr, 16);
        // Checked before the number is used as an index into byProcess.
        ASSERT_LT(process, kProcesses) << narrow(code);
        byProcess[process].push_back(code);
    }
    for (int p = 0; p < kProcesses; ++p) {
        std::vector<std::wstring> expected;
        for (int n = 0; n < kProductsEach; ++n) expected.push_back(codeOf(p, n));
        EXPECT_EQ(expected, byProcess[p]) << "process " << p;
    }
}

}  // namespace
