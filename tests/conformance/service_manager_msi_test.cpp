// The service control manager's life cycle of a service that never runs, and the Windows
// Installer's product queries on products that are not there.
#include <string>
#include <vector>

#include "tests/conformance/conformance.h"

namespace {

// Each service test registers a real entry in the machine's service database, examines it through
// the returned handle and closes that handle itself. SetUp opens the manager and picks the service
// name, create() registers under that name, and TearDown removes whatever entry is still there.
// The program path is only stored and compared, since the one attempt to start the service is
// expected to be refused. The installer tests further down share none of this state and only read.
class ServiceConformance : public conformance::ConformanceTest {
protected:
    void SetUp() override {
        ConformanceTest::SetUp();
        // Full access includes the right to create services, which takes an elevated account. When
        // the open fails, the fatal assertion keeps the test body from running.
        manager_ = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
        ASSERT_NE(manager_, nullptr) << GetLastError();
        // The database is shared by the whole machine, so the name is built from the current
        // test's name to keep tests from meeting each other's entries.
        name_ = L"ZolvaneConformance" + conformance::currentTestName();
    }

    void TearDown() override {
        // Looking the service up by name, not by a kept handle, also removes the entry of a test
        // that stopped at a failed assertion. A test that deleted its own service, or never made
        // one, gets null here.
        if (SC_HANDLE leftover = OpenServiceW(manager_, name_.c_str(), DELETE)) {
            DeleteService(leftover);
            CloseServiceHandle(leftover);
        }
        if (manager_ != nullptr) CloseServiceHandle(manager_);
        ConformanceTest::TearDown();
    }

    // The caller owns the returned handle; null means failure, with the reason in the last error.
    // The name is always name_, so a second call within one test collides whatever display name it
    // passes.
    SC_HANDLE create(const std::wstring& displayName) {
        return CreateServiceW(manager_, name_.c_str(), displayName.c_str(), SERVICE_ALL_ACCESS,
                              SERVICE_WIN32_OWN_PROCESS, SERVICE_DEMAND_START, SERVICE_ERROR_NORMAL,
                              L"C:\\ZolvaneConformance\\service.exe --run", nullptr, nullptr, nullptr, nullptr,
                              nullptr);
    }

    SC_HANDLE manager_ = nullptr;
    std::wstring name_;
};

TEST_F(ServiceConformance, NewServiceIsStoppedAndKeepsItsConfiguration) {
    SC_HANDLE service = create(L"Zolvane conformance");
    ASSERT_NE(service, nullptr) << GetLastError();
    SERVICE_STATUS status = {};
    ASSERT_TRUE(QueryServiceStatus(service, &status));
    EXPECT_EQ(status.dwCurrentState, static_cast<DWORD>(SERVICE_STOPPED));
    EXPECT_EQ(status.dwServiceType, static_cast<DWORD>(SERVICE_WIN32_OWN_PROCESS));

    // The size is asked for first: a call with no buffer fails but reports the bytes needed, and
    // the second call passes a buffer of that size.
    DWORD needed = 0;
    SetLastError(0);
    EXPECT_FALSE(QueryServiceConfigW(service, nullptr, 0, &needed));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
    // The strings lie in the same buffer behind the structure, so the size must exceed the bare
    // structure. The pointers in config lead into that buffer and are valid only as long as it
    // lives.
    ASSERT_GT(needed, static_cast<DWORD>(sizeof(QUERY_SERVICE_CONFIGW)));
    std::vector<BYTE> buffer(needed);
    auto* config = reinterpret_cast<LPQUERY_SERVICE_CONFIGW>(buffer.data());
    ASSERT_TRUE(QueryServiceConfigW(service, config, needed, &needed)) << GetLastError();
    EXPECT_EQ(config->dwStartType, static_cast<DWORD>(SERVICE_DEMAND_START));
    EXPECT_EQ(config->dwErrorControl, static_cast<DWORD>(SERVICE_ERROR_NORMAL));
    EXPECT_EQ(std::wstring(config->lpBinaryPathName), L"C:\\ZolvaneConformance\\service.exe --run");
    EXPECT_EQ(std::wstring(config->lpDisplayName), L"Zolvane conformance");
    CloseServiceHandle(service);
}

TEST_F(ServiceConformance, NamesAreUniqueAndCaseInsensitive) {
    SC_HANDLE service = create(L"Zolvane conformance");
    ASSERT_NE(service, nullptr) << GetLastError();
    SetLastError(0);
    // The display name differs on purpose, so only the service name can cause the refusal.
    EXPECT_EQ(create(L"another display name"), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SERVICE_EXISTS));
    std::wstring upper = name_;
    // Only ASCII letters are changed, so "Zolvane" becomes "ZOLVANE" and digits or other
    // characters stay as they are.
    for (auto& c : upper)
        if (c >= L'a' && c <= L'z') c = static_cast<WCHAR>(c - L'a' + L'A');
    SC_HANDLE opened = OpenServiceW(manager_, upper.c_str(), SERVICE_QUERY_STATUS);
    EXPECT_NE(opened, nullptr) << GetLastError();
    if (opened) CloseServiceHandle(opened);
    CloseServiceHandle(service);
}

TEST_F(ServiceConformance, UnknownServiceDoesNotExist) {
    SetLastError(0);
    EXPECT_EQ(OpenServiceW(manager_, name_.c_str(), SERVICE_QUERY_STATUS), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SERVICE_DOES_NOT_EXIST));
}

TEST_F(ServiceConformance, StopOfAStoppedServiceIsRefused) {
    SC_HANDLE service = create(L"Zolvane conformance");
    ASSERT_NE(service, nullptr) << GetLastError();
    SERVICE_STATUS status = {};
    SetLastError(0);
    // The handle carries all service rights, including stop, so the refusal comes from the
    // service's state and not from missing access.
    EXPECT_FALSE(ControlService(service, SERVICE_CONTROL_STOP, &status));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SERVICE_NOT_ACTIVE));
    CloseServiceHandle(service);
}

TEST_F(ServiceConformance, DeletedServiceGoesWithItsLastHandle) {
    SC_HANDLE service = create(L"Zolvane conformance");
    ASSERT_NE(service, nullptr) << GetLastError();
    // Deleting only marks the entry while a handle is open. The second call through the same
    // handle therefore meets the mark, and the name disappears only once that handle is closed
    // below.
    ASSERT_TRUE(DeleteService(service));
    SetLastError(0);
    EXPECT_FALSE(DeleteService(service));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SERVICE_MARKED_FOR_DELETE));
    CloseServiceHandle(service);
    SetLastError(0);
    EXPECT_EQ(OpenServiceW(manager_, name_.c_str(), SERVICE_QUERY_STATUS), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SERVICE_DOES_NOT_EXIST));
}

TEST_F(ServiceConformance, ConfigurationChangesAreKept) {
    SC_HANDLE service = create(L"Zolvane conformance");
    ASSERT_NE(service, nullptr) << GetLastError();
    // SERVICE_NO_CHANGE and the null strings leave their settings alone, so this call alters just
    // the start type and the display name.
    ASSERT_TRUE(ChangeServiceConfigW(service, SERVICE_NO_CHANGE, SERVICE_DISABLED, SERVICE_NO_CHANGE, nullptr, nullptr,
                                     nullptr, nullptr, nullptr, nullptr, L"Renamed"))
        << GetLastError();
    BYTE buffer[8192];
    DWORD needed = 0;
    auto* config = reinterpret_cast<LPQUERY_SERVICE_CONFIGW>(buffer);
    ASSERT_TRUE(QueryServiceConfigW(service, config, sizeof buffer, &needed));
    EXPECT_EQ(config->dwStartType, static_cast<DWORD>(SERVICE_DISABLED));
    EXPECT_EQ(std::wstring(config->lpDisplayName), L"Renamed");
    SetLastError(0);
    // The error must name the disabled start type, not a missing program file.
    EXPECT_FALSE(StartServiceW(service, 0, nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SERVICE_DISABLED));
    CloseServiceHandle(service);
}

class InstallerQueryConformance : public conformance::ConformanceTest {};

// Well formed, so it passes the syntax check and reaches the lookup; the tests rely on no product
// or upgrade code being registered under it.
const WCHAR kUnregisteredCode[] = L"{6F1C2F4E-0A6B-4C47-9E36-0D7AB1D3C5E2}";

TEST_F(InstallerQueryConformance, EnumerationEndsWithNoMoreItems) {
    UINT result = ERROR_SUCCESS;
    DWORD index = 0;
    // The index starts at zero and rises by one, as the enumeration requires. The cap ends the
    // loop if the end is never reported; result is then still ERROR_SUCCESS and the check after
    // the loop fails.
    for (; index < 1000; ++index) {
        // A product code is 38 characters with its braces, plus the terminator.
        WCHAR product[39] = {};
        result = MsiEnumProductsW(index, product);
        if (result != ERROR_SUCCESS) break;
        EXPECT_EQ(std::wstring(product).size(), 38u);
    }
    EXPECT_EQ(result, static_cast<UINT>(ERROR_NO_MORE_ITEMS)) << "after " << index << " products";
}

TEST_F(InstallerQueryConformance, UnknownAndMalformedProductCodes) {
    WCHAR value[64];
    DWORD size = 64;
    EXPECT_EQ(MsiGetProductInfoW(kUnregisteredCode, INSTALLPROPERTY_VERSIONSTRING, value, &size),
              static_cast<UINT>(ERROR_UNKNOWN_PRODUCT));
    // The size is both input and output, so it is set back to the buffer's capacity before each
    // call.
    size = 64;
    EXPECT_EQ(MsiGetProductInfoW(L"not-a-code", INSTALLPROPERTY_VERSIONSTRING, value, &size),
              static_cast<UINT>(ERROR_INVALID_PARAMETER));
    size = 64;
    // The code is the unregistered one again, so a missing property name must be reported ahead of
    // the unknown product.
    EXPECT_EQ(MsiGetProductInfoW(kUnregisteredCode, nullptr, value, &size), static_cast<UINT>(ERROR_INVALID_PARAMETER));
}

TEST_F(InstallerQueryConformance, RelatedProductsOfAnUnknownUpgradeCode) {
    WCHAR product[39];
    EXPECT_EQ(MsiEnumRelatedProductsW(kUnregisteredCode, 0, 0, product), static_cast<UINT>(ERROR_NO_MORE_ITEMS));
}

TEST_F(InstallerQueryConformance, MalformedUpgradeCodeIsAnInvalidParameter) {
    ZO_SKIP_UNDER_WINE("a malformed upgrade code gives ERROR_NO_MORE_ITEMS");
    WCHAR product[39];
    EXPECT_EQ(MsiEnumRelatedProductsW(L"{bad}", 0, 0, product), static_cast<UINT>(ERROR_INVALID_PARAMETER));
}

}  // namespace
