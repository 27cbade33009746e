// The sample product of the Windows Installer tests in its versions, built once per test program
// with wixl, and a snapshot of everything an installation may change on a machine.
#pragma once

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "platform/registry/registry_store.h"
#include "tests/support/wix_packages.h"

namespace samples {

// Windows Installer tells products apart by product code, and version1() and version2() take one
// each, so installing the second over the first is an upgrade to a different product, not a
// repair.
inline const char* const kV1Code = "{11111111-2222-3333-4444-555555555501}";
inline const char* const kV2Code = "{11111111-2222-3333-4444-555555555502}";
inline const char* const kUpgradeCode = "{AAAAAAAA-2222-3333-4444-555555555555}";

// `files` is pasted in as WiX source ahead of the registry values. It has to declare a file with
// the Id one.txt, because the "File" value refers to it as [#one.txt]. The component's Guid is the
// same for both versions, so the Installer sees one shared component. The bracketed values are
// filled in during installation.
inline std::string mainComponent(const std::string& files) {
    return R"(<Component Id="MainFiles" Guid="{11111111-0000-0000-0000-000000000001}">
            )" +
           files + R"(
            <RegistryValue Root="HKLM" Key="Software\Vondrelis\Sample" Name="Path" Type="string" Value="[INSTALLDIR]"/>
            <RegistryValue Root="HKLM" Key="Software\Vondrelis\Sample" Name="File" Type="string" Value="[#one.txt]"/>
            <RegistryValue Root="HKLM" Key="Software\Vondrelis\Sample" Name="Greeting" Type="string" Value="[GREETING]"/>
            <RegistryValue Root="HKLM" Key="Software\Vondrelis\Sample" Name="Count" Type="integer" Value="7"/>
          </Component>)";
}

// The service program has to be the key path, since ServiceInstall registers the key file of its
// component. The service is stopped on install and uninstall alike, but deleted only on uninstall.
inline const char* const kServiceComponent = R"(<Component Id="Service" Guid="{11111111-0000-0000-0000-000000000002}">
            <File Id="svc.exe" Source="svc.exe" KeyPath="yes"/>
            <ServiceInstall Id="Svc" Name="SampleSvc" DisplayName="Sample Service" Type="ownProcess" Start="auto" ErrorControl="normal"/>
            <ServiceControl Id="SvcCtl" Name="SampleSvc" Start="install" Stop="both" Remove="uninstall" Wait="yes"/>
          </Component>)";

// Only version1() includes this component, so going from 1.0.0 to 2.0.0 has a file to take away.
inline const char* const kOldComponent = R"(<Component Id="Old" Guid="{11111111-0000-0000-0000-000000000003}">
            <File Id="old.txt" Source="old.txt" KeyPath="yes"/>
          </Component>)";

// The condition holds while BLOCKME is unset; an installation given BLOCKME=1 stops with the
// message. GREETING is "hello" unless the installation passes another value, and mainComponent()
// writes it to the registry.
inline const char* const kUpgradeRules =
    R"(<MajorUpgrade DowngradeErrorMessage="A newer version of [ProductName] is already installed."/>
    <Condition Message="Needs the switch.">NOT BLOCKME</Condition>
    <Property Id="GREETING" Value="hello"/>)";

// A further component needs three matching edits here: its text, a ComponentRef with its Id, and
// contents for each file its Source attributes name.
inline wix::PackageSource version1() {
    wix::Product product{
        kV1Code, "1.0.0",
        mainComponent(R"(<File Id="one.txt" Source="one.txt" KeyPath="yes"/>)") + kServiceComponent + kOldComponent,
        R"(<ComponentRef Id="MainFiles"/><ComponentRef Id="Service"/><ComponentRef Id="Old"/>)", kUpgradeRules};
    return {wix::wxsOf(product),
            {{"one.txt", "version one\n"}, {"svc.exe", "#!/bin/sh\nexit 0\n"}, {"old.txt", "old\n"}}};
}

// Against version1(), one.txt has new contents, new.txt joins MainFiles, the Old component is gone
// and svc.exe stays the same.
inline wix::PackageSource version2() {
    wix::Product product{kV2Code, "2.0.0",
                         mainComponent(R"(<File Id="one.txt" Source="one.txt" KeyPath="yes"/>
            <File Id="new.txt" Source="new.txt"/>)") +
                             kServiceComponent,
                         R"(<ComponentRef Id="MainFiles"/><ComponentRef Id="Service"/>)", kUpgradeRules};
    return {wix::wxsOf(product),
            {{"one.txt", "version two\n"}, {"svc.exe", "#!/bin/sh\nexit 0\n"}, {"new.txt", "new\n"}}};
}

// A hive file's keys and values, without the changes appended to it in the order they came:
// a change taken back leaves lines in the file, not in the registry.
inline std::string hiveContent(const std::string& name, const std::string& text) {
    // `name` is a path relative to the machine's root, with forward slashes. Only a name of the
    // form "registry/" + hive name + ".reg" is parsed and written anew; other text comes back
    // unchanged.
    for (regstore::Hive hive : {regstore::Hive::LocalMachine, regstore::Hive::CurrentUser, regstore::Hive::Users,
                                regstore::Hive::CurrentConfig})
        if (name == std::string("registry/") + regstore::hiveName(hive) + ".reg")
            return regstore::formatHive(*regstore::parseHive(text), hive);
    return text;
}

// Everything of the machine an installation may change: the drives (names, contents, modes),
// the registry hives, the services and the Installer's products, records and cached packages.
inline std::map<std::string, std::string> machineSnapshot(const std::filesystem::path& root) {
    namespace fs = std::filesystem;
    std::map<std::string, std::string> snapshot;
    for (const char* area : {"drives", "registry", "services", "msi/products", "msi/packages"}) {
        // The directory iterator throws on a missing directory, so an area not created yet simply
        // adds no entries.
        if (!fs::exists(root / area)) continue;
        for (const auto& entry : fs::recursive_directory_iterator(root / area)) {
            const std::string name = fs::relative(entry.path(), root).string();
            // ".lock" counts anywhere in the relative path, so what lies below such a directory is
            // left out too; ".out" counts only at the end.
            if (name.find(".lock") != std::string::npos || (name.size() > 4 && name.substr(name.size() - 4) == ".out"))
                continue;
            // lstat gives a symbolic link's own mode instead of its target's.
            struct stat status = {};
            ::lstat(entry.path().c_str(), &status);
            // The mode is written in decimal: permissions 0644 appear as "mode 420". Directories
            // get this line alone, so an empty one still shows up in a comparison.
            std::string value = "mode " + std::to_string(status.st_mode & 07777) + "\n";
            if (entry.is_regular_file()) {
                std::ifstream in(entry.path(), std::ios::binary);
                value += hiveContent(name, std::string(std::istreambuf_iterator<char>(in), {}));
            }
            snapshot[name] = value;
        }
    }
    std::ifstream products(root / "msi" / "products.txt");
    std::string list(std::istreambuf_iterator<char>(products), {});
    if (list.find('[') == std::string::npos) list.clear();  // no product, with or without the file
    // Set in every case, so two snapshots never differ merely by lacking this key.
    snapshot["msi/products.txt"] = list;
    return snapshot;
}

}  // namespace samples
