// The emulated Windows Installer on real packages built by wixl: installation, major upgrade,
// removal, the failure codes, the messages of the external user interface, and the rule that a
// run that fails or dies leaves the machine as it was.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/api/windows.h"
#include "platform/machine/machine.h"
#include "platform/machine/wide_text.h"
#include "platform/msi/msi_product_state.h"
#include "platform/msi/msi_ui.h"
#include "tests/support/child_process.h"
#include "tests/support/files.h"
#include "tests/support/machine_root_fixture.h"
#include "tests/support/sample_msi_packages.h"

namespace {

namespace fs = std::filesystem;
using samples::kV1Code;
using samples::kV2Code;
using testsupport::readFile;
using testsupport::writeFile;

// The packages, built once for the whole program.
struct Packages {
    fs::path directory;
    fs::path v1, v2, v1Rebuilt;

    // The static local is built by the first call and kept until the program ends, so the slow
    // builds happen once and tests may hold on to the reference.
    static const Packages& get() {
        static const Packages packages = [] {
            Packages built;
            // The process id in the name keeps test programs that run at the same time out of each
            // other's packages.
            built.directory = fs::temp_directory_path() / ("zolvane-msi-packages-" + std::to_string(::getpid()));
            built.v1 = wix::build(built.directory, "v1", samples::version1());
            built.v2 = wix::build(built.directory, "v2", samples::version2());
            // The same product code and another version: a different package of the same product.
            wix::PackageSource rebuilt = samples::version1();
            // The text searched for is 15 characters long, which is the count replaced in the next
            // statement. If it were not found, replace would throw for the position npos and the
            // package would not be built with the old version.
            const size_t at = rebuilt.wxs.find("Version=\"1.0.0\"");
            rebuilt.wxs.replace(at, 15, "Version=\"1.0.1\"");
            built.v1Rebuilt = wix::build(built.directory, "v1-rebuilt", rebuilt);
            return built;
        }();
        return packages;
    }
};

// One call of the handler, kept for later. The top byte of the type tells the kind of message;
// messageWith masks off the lower bits.
struct Message {
    UINT type;
    std::string text;
};

// The context is the pointer given to MsiSetExternalUIW, here the messages_ of the running test.
// The text is copied as UTF-8 because it is read after the run, and a null text is kept as empty.
// Returning 0 tells the Installer that the handler asks for nothing.
INT WINAPI recordMessage(LPVOID context, UINT type, LPCWSTR text) {
    static_cast<std::vector<Message>*>(context)->push_back({type, platform::toUtf8(text ? text : L"")});
    return 0;
}

class InstallerTest : public MachineRootFixture {
protected:
    void SetUp() override {
        MachineRootFixture::SetUp();
        // The hives and the product database exist before the first run, as on any Windows.
        HKEY key = nullptr;
        ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Warmup", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                                  nullptr),
                  0);
        RegCloseKey(key);
        // Only the key goes again. What its creation brought about on the machine stays, so a
        // snapshot taken before an installation does not differ from a later one merely for that
        // reason.
        RegDeleteKeyW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Warmup");
        // The filter has its bits all set, so the tests see each kind of message unless they set a
        // narrower one. Each test has a fixture object of its own, so the handler must be given
        // the address of this one's list.
        MsiSetExternalUIW(recordMessage, 0xFFFFFFFF, &messages_);
    }

    // The package is named by its host path, which the Installer calls accept like a Windows path.
    // The temporary strings live until the call returns.
    static UINT install(const fs::path& package, const std::wstring& commandLine = L"") {
        return MsiInstallProductW(package.wstring().c_str(), commandLine.c_str());
    }

    static std::wstring wide(const char* text) { return platform::fromUtf8(text); }

    // A failed query gives its result code in brackets, so one comparison covers value and error:
    // an unknown product reads "(1605)". The size is counted in characters and includes the
    // terminator.
    std::string productInfo(const char* code, const wchar_t* property) {
        wchar_t value[512];
        DWORD size = 512;
        const UINT result = MsiGetProductInfoW(wide(code).c_str(), property, value, &size);
        return result == ERROR_SUCCESS ? platform::toUtf8(value) : "(" + std::to_string(result) + ")";
    }

    // Any result but ERROR_SUCCESS ends the list, an error as well as the regular end. The buffer
    // holds the 38 characters of a code and its terminator.
    std::vector<std::string> products() {
        std::vector<std::string> codes;
        wchar_t code[39];
        for (DWORD index = 0; MsiEnumProductsW(index, code) == ERROR_SUCCESS; ++index)
            codes.push_back(platform::toUtf8(code));
        return codes;
    }

    // Opens the 32-bit view of the registry, where the sample packages, installed below Program
    // Files (x86), put their values. The brackets tell a missing key from a missing value, and a
    // number reads as "dword 7", so a value stored with the wrong type does not compare equal.
    std::string registryText(const wchar_t* name) {
        HKEY key = nullptr;
        if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"Software\\Vondrelis\\Sample", 0, KEY_READ | KEY_WOW64_32KEY, &key))
            return "(no key)";
        // The size is given in bytes, not characters. The zeroed array ends the text even if the
        // stored data had no terminator.
        wchar_t value[512] = {};
        DWORD size = sizeof value, type = 0;
        const LSTATUS status = RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(value), &size);
        RegCloseKey(key);
        if (status != ERROR_SUCCESS) return "(no value)";
        if (type == REG_DWORD) return "dword " + std::to_string(*reinterpret_cast<DWORD*>(value));
        return platform::toUtf8(value);
    }

    // A state other than running, a pending one included, reads as "stopped"; a service that
    // cannot be opened reads as "absent".
    std::string serviceState(const wchar_t* name) {
        SC_HANDLE manager = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
        SC_HANDLE service = OpenServiceW(manager, name, SERVICE_QUERY_STATUS);
        std::string state = "absent";
        SERVICE_STATUS status = {};
        if (service && QueryServiceStatus(service, &status))
            state = status.dwCurrentState == SERVICE_RUNNING ? "running" : "stopped";
        if (service) CloseServiceHandle(service);
        CloseServiceHandle(manager);
        return state;
    }

    // A missing file gives "(missing)", which an empty file does not.
    std::string fileText(const std::string& windowsPath) {
        std::ifstream in(host(windowsPath), std::ios::binary);
        if (!in) return "(missing)";
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    // Compares the kind in the top byte and looks for the part anywhere in the text. An empty part
    // is found in any text, so it asks just whether a message of that kind arrived.
    bool messageWith(UINT type, const std::string& part) const {
        for (const Message& message : messages_)
            if ((message.type & 0xFF000000) == type && message.text.find(part) != std::string::npos) return true;
        return false;
    }

    std::vector<Message> messages_;
    // Ends in a backslash, both to put file names straight after it and because the registry value
    // Path and the install location are expected in that form.
    const std::string installDir = "C:\\Program Files (x86)\\Sample Tool\\";
};

TEST_F(InstallerTest, FirstInstallationPutsFilesRegistryServiceAndRegistration) {
    ASSERT_EQ(install(Packages::get().v1), ERROR_SUCCESS);

    EXPECT_EQ(fileText(installDir + "one.txt"), "version one\n");
    EXPECT_EQ(fileText(installDir + "old.txt"), "old\n");
    EXPECT_EQ(registryText(L"Path"), installDir);
    EXPECT_EQ(registryText(L"File"), installDir + "one.txt");
    EXPECT_EQ(registryText(L"Greeting"), "hello");
    EXPECT_EQ(registryText(L"Count"), "dword 7");
    EXPECT_EQ(serviceState(L"SampleSvc"), "running") << "ServiceControl starts it on installation";

    EXPECT_EQ(products(), std::vector<std::string>{kV1Code});
    EXPECT_EQ(productInfo(kV1Code, INSTALLPROPERTY_VERSIONSTRING), "1.0.0");
    EXPECT_EQ(productInfo(kV1Code, INSTALLPROPERTY_PRODUCTNAME), "Sample Tool");
    EXPECT_EQ(productInfo(kV1Code, INSTALLPROPERTY_PUBLISHER), "Vondrelis Test");
    EXPECT_EQ(productInfo(kV1Code, INSTALLPROPERTY_INSTALLLOCATION), installDir);
    wchar_t related[39];
    ASSERT_EQ(MsiEnumRelatedProductsW(wide(samples::kUpgradeCode).c_str(), 0, 0, related), ERROR_SUCCESS);
    EXPECT_EQ(platform::toUtf8(related), kV1Code);
    // The property's value is used directly as a file name. A failed query would give a number in
    // brackets, which names no file, so this line covers the query too.
    EXPECT_TRUE(fs::exists(productInfo(kV1Code, INSTALLPROPERTY_LOCALPACKAGE))) << "the cached package";
    EXPECT_EQ(MsiQueryFeatureStateW(wide(kV1Code).c_str(), L"Main"), INSTALLSTATE_LOCAL);
    // A feature that the installed product does not have is unknown, not absent.
    EXPECT_EQ(MsiQueryFeatureStateW(wide(kV1Code).c_str(), L"Nothing"), INSTALLSTATE_UNKNOWN);
}

// Installed again from its own cached package, a product's cache holds that package alone: the
// copy on its way in is a link to the very file it replaces.
TEST_F(InstallerTest, InstallingFromTheCachedPackageLeavesNoCopyInTheCache) {
    ASSERT_EQ(install(Packages::get().v1), ERROR_SUCCESS);
    const fs::path cached = productInfo(kV1Code, INSTALLPROPERTY_LOCALPACKAGE);
    ASSERT_TRUE(fs::exists(cached));
    ASSERT_EQ(install(cached), ERROR_SUCCESS);
    std::vector<std::string> names;
    // The directory of the cached package is listed whole, so a leftover copy under another name
    // would show up as a second entry.
    for (const auto& entry : fs::directory_iterator(cached.parent_path()))
        names.push_back(entry.path().filename().string());
    EXPECT_EQ(names, std::vector<std::string>{cached.filename().string()});
}

TEST_F(InstallerTest, CommandLinePropertiesOverrideTheTableAndMoveTheInstallDirectory) {
    // The quotes let a value contain a space. INSTALLDIR comes without a closing backslash, and
    // the registry value File must still join directory and name with exactly one.
    ASSERT_EQ(install(Packages::get().v1, L"GREETING=\"good day\" INSTALLDIR=\"C:\\Tools\\Sample\""), ERROR_SUCCESS);
    EXPECT_EQ(registryText(L"Greeting"), "good day");
    EXPECT_EQ(fileText("C:\\Tools\\Sample\\one.txt"), "version one\n");
    EXPECT_EQ(registryText(L"File"), "C:\\Tools\\Sample\\one.txt");
    // The default directory must not even be created, so the new location has to be in force
    // before directories are made.
    EXPECT_FALSE(fs::exists(host(installDir)));
}

TEST_F(InstallerTest, MajorUpgradeReplacesTheOlderProductAndItsLeftovers) {
    ASSERT_EQ(install(Packages::get().v1), ERROR_SUCCESS);
    ASSERT_EQ(install(Packages::get().v2), ERROR_SUCCESS);

    EXPECT_EQ(products(), std::vector<std::string>{kV2Code});
    // 1605 is ERROR_UNKNOWN_PRODUCT: the old product's record is gone, not just hidden behind the
    // new one.
    EXPECT_EQ(productInfo(kV1Code, INSTALLPROPERTY_VERSIONSTRING), "(1605)");
    EXPECT_EQ(fileText(installDir + "one.txt"), "version two\n");
    EXPECT_EQ(fileText(installDir + "new.txt"), "new\n");
    EXPECT_EQ(fileText(installDir + "old.txt"), "(missing)") << "a file only the old version had";
    EXPECT_EQ(registryText(L"Count"), "dword 7") << "values both versions write stay";
    // The old product's removal takes its service away or stops it, so it runs at the end only if
    // the new product has put it back in order.
    EXPECT_EQ(serviceState(L"SampleSvc"), "running");
}

TEST_F(InstallerTest, RemovalLeavesNothingOfTheProduct) {
    // Taken before the first installation, so installing, upgrading and removing together must
    // leave no difference, including what v1 had put there before v2 replaced it.
    const auto before = samples::machineSnapshot(root_);
    ASSERT_EQ(install(Packages::get().v1), ERROR_SUCCESS);
    ASSERT_EQ(install(Packages::get().v2), ERROR_SUCCESS);
    ASSERT_EQ(MsiConfigureProductExW(wide(kV2Code).c_str(), INSTALLLEVEL_DEFAULT, INSTALLSTATE_ABSENT, L""),
              ERROR_SUCCESS);

    EXPECT_EQ(samples::machineSnapshot(root_), before);
    EXPECT_TRUE(products().empty());
    EXPECT_EQ(serviceState(L"SampleSvc"), "absent");
    // A second removal finds no product and says so, instead of succeeding with nothing to do.
    EXPECT_EQ(MsiConfigureProductExW(wide(kV2Code).c_str(), INSTALLLEVEL_DEFAULT, INSTALLSTATE_ABSENT, L""),
              static_cast<UINT>(ERROR_UNKNOWN_PRODUCT));
}

TEST_F(InstallerTest, RemoveAllOnTheCommandLineRemovesTheInstalledPackage) {
    const auto before = samples::machineSnapshot(root_);
    ASSERT_EQ(install(Packages::get().v1), ERROR_SUCCESS);
    // The same package that installed the product is run again, and the property turns that run
    // into a removal.
    ASSERT_EQ(install(Packages::get().v1, L"REMOVE=ALL"), ERROR_SUCCESS);
    EXPECT_EQ(samples::machineSnapshot(root_), before);
}

TEST_F(InstallerTest, FailuresGiveTheirCodesAndLeaveTheMachineUnchanged) {
    const fs::path notAPackage = root_ / "not-a-package.msi";
    std::ofstream(notAPackage) << "plain text";
    struct Case {
        const char* name;
        fs::path package;
        std::wstring commandLine;
        UINT code;
        const char* message;
    };
    // Needed by the row with the rebuilt package: 1638 comes up when the same product code is
    // installed from a different package. The rows before the downgrade leave v1 in place, so they
    // all start from the same state.
    ASSERT_EQ(install(Packages::get().v1), ERROR_SUCCESS);
    const std::vector<Case> cases = {
        {"missing file", root_ / "missing.msi", L"", 1619, "could not be opened"},
        {"no package", notAPackage, L"", 1620, "valid Windows Installer package"},
        {"same product, other package", Packages::get().v1Rebuilt, L"", 1638, "Another version of this product"},
        {"bad command line", Packages::get().v2, L"GREETING=\"open", 1639, "Invalid command line"},
        {"downgrade", Packages::get().v1, L"", 1603, "A newer version of Sample Tool is already installed."},
    };
    for (const Case& c : cases) {
        // A downgrade needs the newer product, so v2 replaces v1 at this point. The row is the
        // last one because this changes the machine for whatever would follow.
        if (std::string(c.name) == "downgrade") {
            ASSERT_EQ(install(Packages::get().v2), ERROR_SUCCESS);
        }
        // Taken after the installation of v2, so the comparison below covers just the failing run.
        // The messages are cleared for the same reason: one from an earlier row must not satisfy
        // this one.
        const auto before = samples::machineSnapshot(root_);
        messages_.clear();
        EXPECT_EQ(install(c.package, c.commandLine), c.code) << c.name;
        EXPECT_TRUE(messageWith(INSTALLMESSAGE_ERROR, c.message)) << c.name;
        EXPECT_EQ(samples::machineSnapshot(root_), before) << c.name;
    }
}

TEST_F(InstallerTest, FalseLaunchConditionFailsWithItsMessage) {
    const auto before = samples::machineSnapshot(root_);
    // The property on the command line makes the package's launch condition false; the text looked
    // for below is the condition's own message.
    EXPECT_EQ(install(Packages::get().v1, L"BLOCKME=1"), static_cast<UINT>(ERROR_INSTALL_FAILURE));
    EXPECT_TRUE(messageWith(INSTALLMESSAGE_ERROR, "Needs the switch."));
    EXPECT_EQ(samples::machineSnapshot(root_), before);
}

TEST_F(InstallerTest, ReadOnlyFileInTheWayUndoesEverything) {
    // The second component's file is there already and read-only: the first is in place by then.
    const std::wstring blocked = wide((installDir + "svc.exe").c_str());
    // The directory may be there already, which is as good as having created it.
    ASSERT_TRUE(CreateDirectoryW(L"C:\\Program Files (x86)\\Sample Tool", nullptr) ||
                GetLastError() == ERROR_ALREADY_EXISTS);
    std::ofstream(host(installDir + "svc.exe")) << "someone else's";
    // The attribute is set through the Windows call, so that the Installer meets the file as
    // read-only under the emulation's own rules.
    ASSERT_TRUE(SetFileAttributesW(blocked.c_str(), FILE_ATTRIBUTE_READONLY));
    // The file in the way is part of this snapshot: undoing must remove what the run added and
    // still leave the foreign file, its content and its attribute alone.
    const auto before = samples::machineSnapshot(root_);

    EXPECT_EQ(install(Packages::get().v1), static_cast<UINT>(ERROR_INSTALL_FAILURE));
    EXPECT_TRUE(messageWith(INSTALLMESSAGE_ERROR, "Error writing to file"));
    EXPECT_EQ(samples::machineSnapshot(root_), before);
    EXPECT_TRUE(products().empty());
}

TEST_F(InstallerTest, FileHeldOpenByAnotherProcessUndoesEverything) {
    ASSERT_TRUE(CreateDirectoryW(L"C:\\Program Files (x86)\\Sample Tool", nullptr));
    std::ofstream(host(installDir + "svc.exe")) << "in use";
    // The file is held by a separate process that lives until the end of the test, so it is still
    // open when the second snapshot is taken.
    ChildProcess holder(fileHolderCommand(installDir + "svc.exe", "none"));
    // Reading this line waits until the other process has the file open; without it the
    // installation could get there first and succeed.
    ASSERT_EQ(holder.readLine(), "holding " + installDir + "svc.exe");
    const auto before = samples::machineSnapshot(root_);

    EXPECT_EQ(install(Packages::get().v1), static_cast<UINT>(ERROR_INSTALL_FAILURE));
    EXPECT_TRUE(messageWith(INSTALLMESSAGE_ERROR, "exclusive access"));
    EXPECT_EQ(samples::machineSnapshot(root_), before);
}

TEST_F(InstallerTest, RebootRequestGivesThreeThousandTen) {
    // The code is not ERROR_SUCCESS although the installation succeeded, so a caller that tests
    // for 0 alone would take it for a failure.
    EXPECT_EQ(install(Packages::get().v1, L"REBOOT=Force"), ERROR_SUCCESS_REBOOT_REQUIRED);
    EXPECT_EQ(products(), std::vector<std::string>{kV1Code}) << "a reboot request is a success";
}

// The services the package stops on removal are kept in the product's record at installation;
// the record of an older installation, without them, has them read from the cached package.
TEST_F(InstallerTest, RemovalStopsTheServicesItsPackageNamesAsRecordedOrCached) {
    struct Case {
        const char* what;
        bool olderRecord;  // the record without the controls, which the cached package then gives
        const char* service;
    };
    // Both rounds run on one machine. The first ends with its product removed but its service
    // kept, which is why each round uses a service name of its own.
    for (const Case& c : {Case{"as recorded, with the cached package unreadable", false, "OtherSvc"},
                          Case{"an older record, from the cached package", true, "ThirdSvc"}}) {
        SCOPED_TRACE(c.what);
        const std::wstring service = wide(c.service);
        // A service the product did not install, stopped by its package's ServiceControl on removal.
        SC_HANDLE manager = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
        SC_HANDLE other = CreateServiceW(manager, service.c_str(), service.c_str(), SERVICE_ALL_ACCESS,
                                         SERVICE_WIN32_OWN_PROCESS, SERVICE_DEMAND_START, SERVICE_ERROR_NORMAL,
                                         L"C:\\other.exe", nullptr, nullptr, nullptr, nullptr, nullptr);
        ASSERT_NE(other, nullptr);
        // The service has to be running, or its state after the removal would prove nothing.
        ASSERT_TRUE(StartServiceW(other, 0, nullptr));
        CloseServiceHandle(other);
        CloseServiceHandle(manager);
        // The ServiceControl asks for a stop on uninstall and for no deletion, so the service must
        // keep running through the installation and exist, stopped, after the removal.
        wix::Product product{kV1Code, "1.0.0",
                             samples::mainComponent(R"(<File Id="one.txt" Source="one.txt" KeyPath="yes"/>
            <ServiceControl Id="StopOther" Name=")" + std::string(c.service) + R"(" Stop="uninstall"/>)"),
                             R"(<ComponentRef Id="MainFiles"/>)", ""};
        const fs::path msi = wix::build(root_ / "packages", std::string("stops-") + c.service,
                                        {wix::wxsOf(product), {{"one.txt", "one\n"}}});
        ASSERT_EQ(install(msi), ERROR_SUCCESS);
        EXPECT_EQ(serviceState(service.c_str()), "running") << "not stopped on installation";

        const fs::path record = machine::msi::installedProductFile(wide(kV1Code));
        const std::string recorded = readFile(record);
        // Makes sure that the record names the service before it is altered. If the line were
        // missing here, cutting it out below would change nothing and the round would not test an
        // older record.
        ASSERT_NE(recorded.find("removal_stop\t" + std::string(c.service) + "\n"), std::string::npos) << recorded;
        if (c.olderRecord) {
            std::string older;
            std::istringstream lines(recorded);
            for (std::string line; std::getline(lines, line);)
                if (line.rfind("removal_", 0) != 0) older += line + "\n";
            writeFile(record, older);
        } else {
            // With the package made unreadable, the name of the service can come from nowhere but
            // the record.
            writeFile(machine::msi::cachedPackageFile(wide(kV1Code)), "no package");
        }
        ASSERT_EQ(MsiConfigureProductExW(wide(kV1Code).c_str(), 0, INSTALLSTATE_ABSENT, L""), ERROR_SUCCESS);
        EXPECT_EQ(serviceState(service.c_str()), "stopped") << "stopped, and kept, on removal";
    }
}

// ---- messages ----------------------------------------------------------------------------------

TEST_F(InstallerTest, MessagesReachTheHandlerOnlyThroughTheFilter) {
    // Replaces the handler from the set-up. The filter has one bit for each kind of message, at
    // the position given by the top byte of the message type.
    MsiSetExternalUIW(recordMessage, INSTALLLOGMODE_ACTIONSTART, &messages_);
    ASSERT_EQ(install(Packages::get().v1), ERROR_SUCCESS);
    // The loop below would pass on an empty list, so there must be at least one message first.
    ASSERT_FALSE(messages_.empty());
    for (const Message& message : messages_) EXPECT_EQ(message.type & 0xFF000000, INSTALLMESSAGE_ACTIONSTART);
    EXPECT_TRUE(messageWith(INSTALLMESSAGE_ACTIONSTART, ": InstallFiles. Copying new files"));

    messages_.clear();
    // A removal sends start messages for its actions as well; with their bit left out of this
    // filter, none of them may arrive.
    MsiSetExternalUIW(
        recordMessage,
        INSTALLLOGMODE_INSTALLSTART | INSTALLLOGMODE_INSTALLEND | INSTALLLOGMODE_ACTIONDATA | INSTALLLOGMODE_INFO,
        &messages_);
    ASSERT_EQ(MsiConfigureProductExW(wide(kV1Code).c_str(), 0, INSTALLSTATE_ABSENT, L""), ERROR_SUCCESS);
    EXPECT_TRUE(messageWith(INSTALLMESSAGE_INSTALLSTART, "Sample Tool"));
    EXPECT_TRUE(messageWith(INSTALLMESSAGE_INSTALLEND, "Sample Tool 0"));
    EXPECT_TRUE(messageWith(INSTALLMESSAGE_ACTIONDATA, "Service: SampleSvc"));
    EXPECT_TRUE(messageWith(INSTALLMESSAGE_INFO, "Removal completed successfully."));
    EXPECT_FALSE(messageWith(INSTALLMESSAGE_ACTIONSTART, "")) << "not in the filter";
}

TEST_F(InstallerTest, VerboseLinesNeedTheVerboseBit) {
    MsiSetExternalUIW(recordMessage, INSTALLLOGMODE_INFO, &messages_);
    ASSERT_EQ(install(Packages::get().v1), ERROR_SUCCESS);
    EXPECT_FALSE(messageWith(INSTALLMESSAGE_INFO, "Action start"));
    // The product is removed while the plain filter is still set, so that the second run installs
    // from the same state as the first and differs from it in the verbose bit alone.
    ASSERT_EQ(MsiConfigureProductExW(wide(kV1Code).c_str(), 0, INSTALLSTATE_ABSENT, L""), ERROR_SUCCESS);
    MsiSetExternalUIW(recordMessage, INSTALLLOGMODE_INFO | INSTALLLOGMODE_VERBOSE, &messages_);
    ASSERT_EQ(install(Packages::get().v1), ERROR_SUCCESS);
    EXPECT_TRUE(messageWith(INSTALLMESSAGE_INFO, "Action start"));
}

// Records the message and cancels when the action WriteRegistryValues starts, which comes after
// the files are copied, so there is something to undo. The kind is tested first, and the text is
// looked at just for the start of an action.
INT WINAPI cancelOnFiles(LPVOID context, UINT type, LPCWSTR text) {
    recordMessage(context, type, text);
    return (type & 0xFF000000) == INSTALLMESSAGE_ACTIONSTART &&
                   std::wstring(text).find(L"WriteRegistryValues") != std::wstring::npos
               ? IDCANCEL
               : 0;
}

TEST_F(InstallerTest, CancelFromTheHandlerStopsWithUserExitAndUndoes) {
    const auto before = samples::machineSnapshot(root_);
    // Start messages are enough for the filter, since the handler makes its decision on that kind.
    MsiSetExternalUIW(cancelOnFiles, INSTALLLOGMODE_ACTIONSTART, &messages_);
    EXPECT_EQ(install(Packages::get().v1), static_cast<UINT>(ERROR_INSTALL_USEREXIT));
    EXPECT_EQ(samples::machineSnapshot(root_), before) << "the files copied before the cancel are gone";
}

TEST_F(InstallerTest, SettingAHandlerReturnsThePreviousOne) {
    // The order of these calls matters, as each answers what the one before it had set; the first
    // answers the handler from the set-up. The null context does no harm because nothing is
    // installed while this handler is in place.
    EXPECT_EQ(MsiSetExternalUIW(cancelOnFiles, INSTALLLOGMODE_ERROR, nullptr), recordMessage);
    EXPECT_EQ(MsiSetExternalUIW(nullptr, 0, nullptr), cancelOnFiles);
    EXPECT_EQ(MsiSetInternalUI(INSTALLUILEVEL_NONE, nullptr), INSTALLUILEVEL_DEFAULT);
    // INSTALLUILEVEL_NOCHANGE only asks, so the answer is the level set by the previous line.
    EXPECT_EQ(MsiSetInternalUI(INSTALLUILEVEL_NOCHANGE, nullptr), INSTALLUILEVEL_NONE);
}

TEST_F(InstallerTest, OutOfDiskSpaceIsAnOutOfDiskMessageAndAFailure) {
    // Five bytes are less than the first file needs: "version one" with its line break takes 12.
    // The configuration has been read before, so the change has no effect until it is loaded
    // again.
    std::ofstream(root_ / "machine.conf", std::ios::app) << "drive_c_free_bytes = 5\n";
    machine::reloadConfig();
    // Taken after machine.conf was changed, since that file lies below root_ too.
    const auto before = samples::machineSnapshot(root_);
    EXPECT_EQ(install(Packages::get().v1), static_cast<UINT>(ERROR_INSTALL_FAILURE));
    // Running out of space is reported twice: as a message of its own kind, and as an error with
    // text.
    EXPECT_TRUE(messageWith(INSTALLMESSAGE_OUTOFDISKSPACE, ""));
    EXPECT_TRUE(messageWith(INSTALLMESSAGE_ERROR, "Out of disk space"));
    EXPECT_EQ(samples::machineSnapshot(root_), before);
}

// ---- custom actions -------------------------------------------------------------------------------

class CustomActionTest : public InstallerTest {
protected:
    // Builds a product of one component with two files; extra goes into the product's source as it
    // is, and sql, if given, changes the finished package. It takes one statement, so a test that
    // needs a second calls wix::alter itself.
    fs::path package(const std::string& name, const std::string& extra, const std::string& sql = "") {
        wix::Product product{kV1Code, "1.0.0",
                             samples::mainComponent(R"(<File Id="one.txt" Source="one.txt" KeyPath="yes"/>
            <File Id="tool.exe" Source="tool.exe"/>)"),
                             R"(<ComponentRef Id="MainFiles"/>)", extra};
        // The program is a shell script under a Windows name. It leaves its arguments in tool-ran
        // below the machine root, which proves that it ran and with what. With "fail" as the first
        // argument it exits with 3, otherwise with 0.
        wix::PackageSource source{wix::wxsOf(product),
                                  {{"one.txt", "one\n"},
                                   {"tool.exe",
                                    "#!/bin/sh\necho \"$@\" > \"$ZOLVANE_MACHINE_ROOT/tool-ran\"\n"
                                    "[ \"$1\" = fail ] && exit 3\nexit 0\n"}}};
        const fs::path msi = wix::build(root_ / "packages", name, source);
        if (!sql.empty()) wix::alter(msi, sql);
        return msi;
    }
};

TEST_F(CustomActionTest, PropertyAssignmentIsPerformed) {
    // Sequence 990 lies before the registry values are written, so the assigned text replaces
    // "hello" in time. The value is formatted when the action runs, and so [ProductName] becomes
    // Sample Tool.
    const fs::path msi = package("set-property", R"(<Property Id="GREETING" Value="hello"/>
    <CustomAction Id="SetGreeting" Property="GREETING" Value="hi from [ProductName]"/>
    <InstallExecuteSequence><Custom Action="SetGreeting" Sequence="990"/></InstallExecuteSequence>)");
    ASSERT_EQ(install(msi), ERROR_SUCCESS);
    EXPECT_EQ(registryText(L"Greeting"), "hi from Sample Tool");
}

TEST_F(CustomActionTest, DirectoryAssignmentMovesTheFiles) {
    // Type 35 assigns a directory. The rows are put into the tables of the finished package, one
    // statement for the action and one for its place in the sequence.
    const fs::path msi = package("set-directory", "",
                                 "INSERT INTO `CustomAction` (`Action`, `Type`, `Source`, `Target`) VALUES "
                                 "('MoveIt', 35, 'INSTALLDIR', '[WindowsVolume]Moved')");
    // 1001 comes just after CostFinalize in the usual numbering, when the directories have been
    // resolved, and well before the files are copied. The assigned C:\Moved gets its closing
    // backslash, as the value of Path shows.
    wix::alter(msi, "INSERT INTO `InstallExecuteSequence` (`Action`, `Sequence`) VALUES ('MoveIt', 1001)");
    ASSERT_EQ(install(msi), ERROR_SUCCESS);
    EXPECT_EQ(fileText("C:\\Moved\\one.txt"), "one\n");
    EXPECT_EQ(registryText(L"Path"), "C:\\Moved\\");
}

TEST_F(CustomActionTest, ProgramOfAnInstalledFileRunsAndItsFailureUndoes) {
    // The action is deferred and placed at 5001, after the files are copied, because the program
    // it runs is one of them.
    const std::string rules =
        R"(<CustomAction Id="RunTool" FileKey="tool.exe" ExeCommand="[ToolArgument]" Execute="deferred" Return="check"/>
    <InstallExecuteSequence><Custom Action="RunTool" Sequence="5001"/></InstallExecuteSequence>)";
    const fs::path msi = package("run-program", rules);
    ASSERT_EQ(install(msi, L"ToolArgument=hello"), ERROR_SUCCESS);
    // An absolute host path passes through the same mapping as a Windows path, so fileText can
    // read it.
    EXPECT_EQ(fileText(root_.string() + "/tool-ran"), "hello\n");
    // The product must be gone again, so that the next run is a first installation whose undoing
    // leaves an empty place.
    ASSERT_EQ(MsiConfigureProductExW(wide(kV1Code).c_str(), 0, INSTALLSTATE_ABSENT, L""), ERROR_SUCCESS);

    const auto before = samples::machineSnapshot(root_);
    // The script exits with 3, and Return="check" turns that into error 1722 and a failed run.
    EXPECT_EQ(install(msi, L"ToolArgument=fail"), static_cast<UINT>(ERROR_INSTALL_FAILURE));
    EXPECT_TRUE(messageWith(INSTALLMESSAGE_ERROR, "Error 1722"));
    EXPECT_EQ(samples::machineSnapshot(root_), before);
}

TEST_F(CustomActionTest, IgnoredProgramFailureIsAWarning) {
    const std::string rules =
        R"(<CustomAction Id="RunTool" FileKey="tool.exe" ExeCommand="fail" Execute="deferred" Return="ignore"/>
    <InstallExecuteSequence><Custom Action="RunTool" Sequence="5001"/></InstallExecuteSequence>)";
    ASSERT_EQ(install(package("ignored-failure", rules)), ERROR_SUCCESS);
    EXPECT_TRUE(messageWith(INSTALLMESSAGE_WARNING, "Custom action RunTool returned 3"));
}

TEST_F(CustomActionTest, OtherKindsAreRefusedNamingTheAction) {
    // Type 1 calls a function in a DLL held in the Binary table. The stored file is plain text,
    // which is enough because the action must be refused and not tried.
    const fs::path msi = package("dll-call", R"(<Binary Id="helper" SourceFile="one.txt"/>)",
                                 "INSERT INTO `CustomAction` (`Action`, `Type`, `Source`, `Target`) VALUES "
                                 "('CallHelper', 1, 'helper', 'Entry')");
    // At 4500 the action stands after the copying of files, yet the machine must end as it was;
    // the test does not depend on whether the refusal comes at the start or at this action.
    wix::alter(msi, "INSERT INTO `InstallExecuteSequence` (`Action`, `Sequence`) VALUES ('CallHelper', 4500)");
    const auto before = samples::machineSnapshot(root_);
    EXPECT_EQ(install(msi), static_cast<UINT>(ERROR_INSTALL_FAILURE));
    EXPECT_TRUE(messageWith(INSTALLMESSAGE_ERROR, "Custom action CallHelper of type 1 (DLL) cannot be performed"));
    EXPECT_EQ(samples::machineSnapshot(root_), before);
}

// ---- a run that dies -------------------------------------------------------------------------------

TEST_F(CustomActionTest, KilledInstallationIsUndoneByTheNextInstallerCall) {
    // The program waits, with the files and values of the run in place, until its parent is gone.
    const std::string rules =
        R"(<CustomAction Id="Wait" FileKey="waiter.exe" ExeCommand="" Execute="deferred" Return="check"/>
    <InstallExecuteSequence><Custom Action="Wait" Sequence="5001"/></InstallExecuteSequence>)";
    wix::Product product{kV1Code, "1.0.0", samples::mainComponent(R"(<File Id="one.txt" Source="one.txt" KeyPath="yes"/>
            <File Id="waiter.exe" Source="waiter.exe"/>)"),
                         R"(<ComponentRef Id="MainFiles"/>)", rules};
    // The script writes a marker file and then polls its parent with kill -0, which sends no
    // signal and just tests whether the process exists. It ends by itself once the installer is
    // gone.
    wix::PackageSource source{wix::wxsOf(product),
                              {{"one.txt", "one\n"},
                               {"waiter.exe",
                                "#!/bin/sh\necho waiting > \"$ZOLVANE_MACHINE_ROOT/waiting\"\n"
                                "while kill -0 $PPID 2>/dev/null; do sleep 0.05; done\n"}}};
    const fs::path msi = wix::build(root_ / "packages", "killed", source);
    const auto before = samples::machineSnapshot(root_);

    // The installation runs in a process of its own, because it has to be killed in the middle
    // while the test goes on.
    ChildProcess installer(platform::fromUtf8("\"" + std::string(ZOLVANE_BIN_DIR) +
                                              "/zolvane-machine\" msi install \"" + msi.string() + "\""));
    // Waits for the marker for at most 600 times 50 ms, that is 30 seconds, and stops as soon as
    // it appears; the next line fails the test if it never did.
    for (int i = 0; i < 600 && !fs::exists(root_ / "waiting"); ++i) Sleep(50);
    ASSERT_TRUE(fs::exists(root_ / "waiting"));
    EXPECT_EQ(fileText(installDir + "one.txt"), "one\n") << "killed in the middle of the run";
    // The run of the other process is still alive here, so this call must be refused and must not
    // undo what that run has done so far.
    EXPECT_EQ(install(Packages::get().v2), static_cast<UINT>(ERROR_INSTALL_ALREADY_RUNNING)) << "one run at a time";
    EXPECT_TRUE(messageWith(INSTALLMESSAGE_ERROR, "Another installation is already in progress."));
    installer.stop();
    // The marker was written by the script and not by the Installer, so undoing the run does not
    // remove it, and it would spoil the comparison.
    fs::remove(root_ / "waiting");

    // This query is the next Installer call after the kill, and it undoes the dead run before it
    // answers. It must stay ahead of the snapshot, which is no Installer call and would still find
    // the copied files.
    EXPECT_TRUE(products().empty());
    EXPECT_EQ(samples::machineSnapshot(root_), before);
}

}  // namespace
