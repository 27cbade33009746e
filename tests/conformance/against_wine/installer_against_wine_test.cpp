// The same packages installed and removed by Wine's Windows Installer (msiexec /qn in a Wine
// prefix) and by ours (in a machine root) leave the same machine: the files, the products' own
// registry values in both views, the services, the registration as the Installer's calls answer
// it, and the Add/Remove Programs entry. What still differs is listed below as a departure, with
// the reason. Skipped, with the reason, when Wine is not installed.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <regex>
#include <set>
#include <sstream>

#include "platform/api/windows.h"
#include "platform/machine/wide_text.h"
#include "tests/conformance/against_wine/installer_state.h"
#include "tests/support/machine_root_fixture.h"
#include "tests/support/sample_source.h"
#include "tests/support/wix_packages.h"

namespace {

namespace fs = std::filesystem;
using Lines = std::vector<std::string>;

// ---- what differs, and why ----------------------------------------------------------------------------

struct Departure {
    // Matched against a whole line of the state. Every pattern is anchored at both ends, so a
    // match rewrites the entire line and a partial likeness changes nothing.
    std::regex line;
    // What the line becomes on both sides. The captured groups keep the part that must still
    // agree: "product {X} feature Tools = 2" becomes "product {X} feature Tools = (absent)", so a
    // wrong product or feature name still shows.
    const char* replacement;
    // Printed by TearDownTestSuite after a run with Wine; it takes no part in the comparison.
    const char* reason;
};

// The rules run from top to bottom, each on the result of the one before. The entry32 rule has to
// come ahead of the other entry rules: they match "entry " with a space, so a line of the 32-bit
// view reaches them only once it has been renamed.
const std::vector<Departure>& departures() {
    // Static, so the regular expressions are compiled at the first call and shared afterwards. The
    // LocalPackage rule asks for at least one character (".+"), so a package that is cached on one
    // side and has an empty value on the other still counts as a difference.
    static const std::vector<Departure> list = {
        {std::regex(R"(^entry32 (.*)$)"), "entry $1",
         "Wine writes the entry of a 32-bit package in the 32-bit view; Windows writes every package's entry in "
         "the native view, as ours does"},
        {std::regex(R"(^(product \S+ LocalPackage = ).+$)"), "$1(cached package)",
         "each implementation names the cached copy of a package its own way"},
        {std::regex(R"(^(product \S+ InstallLocation = ).*$)"), "$1(location)",
         "where the package sets no ARPINSTALLLOCATION, ours registers INSTALLDIR; Windows and Wine leave it empty"},
        {std::regex(R"(^(entry .* : installlocation = sz ).*$)"), "$1(location)", "the same, in the entry"},
        {std::regex(R"(^(entry .* : estimatedsize = dword ).*$)"), "$1(size)",
         "Wine writes 0; Windows and ours the size of the installed files in kilobytes"},
        {std::regex(R"re(^(service \S+ image )"([^"]*)"(.*)$)re"), "$1$2$3",
         "Wine writes the program's path without quotes; Windows quotes it, as ours does"},
        // The conformance sample's Core, and the access log of the sample's web server.
        {std::regex(
             R"(^(product \{(?:C0F0A222-\S+ feature Core|5A1E0C2D-7B1F-4C43-9E61-17050000BEB0\} feature AccessLog) = )(3|4)$)"),
         "$1(local)",
         "Wine says a feature is run from the source (4) when a component of it has a registry value for its key "
         "path; Windows and ours say local (3)"},
        {std::regex(R"(^(product \S+ feature \S+ = )(-1|2)$)"), "$1(absent)",
         "Wine does not publish a feature left out, so its state is unknown; Windows and ours say absent"},
    };
    return list;
}

// Used on our lines and on Wine's alike. A departure replaces text within a line and never drops
// one, so a line that only one side has still makes the two lists unequal.
Lines withDepartures(Lines lines) {
    for (std::string& line : lines)
        for (const Departure& departure : departures()) line = std::regex_replace(line, departure.line, departure.replacement);
    // Sorting has to follow the rewriting, which can change the order: "entry32 b" sorts after
    // "entry c", but as "entry b" it belongs before it. The callers compare the lists with ==,
    // which depends on position.
    std::sort(lines.begin(), lines.end());
    return lines;
}

// The lines only one side has, for the failure message.
std::string difference(const Lines& ours, const Lines& wine) {
    std::ostringstream out;
    // Sets make the look-up independent of the order of the lines and fold repeated lines into
    // one.
    std::set<std::string> a(ours.begin(), ours.end()), b(wine.begin(), wine.end());
    for (const auto& line : a)
        if (!b.count(line)) out << "  ours only: " << line << "\n";
    for (const auto& line : b)
        if (!a.count(line)) out << "  Wine only: " << line << "\n";
    return out.str();
}

// ---- Wine ----------------------------------------------------------------------------------------------

std::string shellQuoted(const std::string& text) {
    // Inside single quotes the shell expands nothing, so only the quote itself needs care: it
    // closes the quoting, adds an escaped quote and opens it again. "it's" becomes 'it'\''s'.
    // Backslashes of Windows paths and the braces of product codes pass through unchanged.
    std::string quoted = "'";
    for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

// The host path as Windows programs name it (the host's files are drive Z:).
std::string windowsPath(const fs::path& host) {
    // For example "/tmp/a/b.msi" becomes "Z:\tmp\a\b.msi". The host path has to be absolute, since
    // the drive is simply put in front of it.
    std::string path = "Z:" + host.string();
    std::replace(path.begin(), path.end(), '/', '\\');
    return path;
}

std::string wineLoader() {
    // The name is tried on the PATH first, then the full path, where the loader may be installed
    // without being on the PATH.
    for (const std::string& candidate : {std::string("wine64"), std::string("/usr/lib/wine/wine64")}) {
        // "|| true" lets the command end with success when nothing is found, so a missing loader
        // shows as empty output and not as a failed command. The result keeps the first line
        // without its line break.
        const std::string found = wix::run("command -v " + candidate + " || true");
        if (!found.empty()) return found.substr(0, found.find('\n'));
    }
    return {};
}

// A Wine prefix of its own for the whole test program, made once: its first start takes long.
class WinePrefix {
public:
    // The members are set before the body, which already needs both: run() builds its command from
    // loader_ and puts directory_ into the environment. The prefix takes over the directory and
    // deletes it in the end.
    WinePrefix(std::string loader, fs::path directory) : loader_(std::move(loader)), directory_(std::move(directory)) {
        const auto start = std::chrono::steady_clock::now();
        run("wineboot -i");
        seconds_ = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        // One server for all the calls that follow, instead of one started (slowly) by each.
        std::system((environment() + shellQuoted(server()) + " -p >/dev/null 2>&1 &").c_str());
    }
    // The server is stopped before the directory goes, since it works on the files of the prefix.
    // The removal takes an error code because an exception must not leave a destructor.
    ~WinePrefix() {
        std::system((environment() + shellQuoted(server()) + " -k >/dev/null 2>&1").c_str());
        std::error_code ignored;
        fs::remove_all(directory_, ignored);
    }

    double secondsToMake() const { return seconds_; }

    // Runs a Windows program of the prefix; its standard output, and its exit status in `status`.
    std::string run(const std::string& arguments, int* status = nullptr) const {
        // The arguments go through a shell as they are, so callers quote each one that comes from
        // data with shellQuoted. Standard error is discarded and does not mix with the lines that
        // wineState reads.
        std::string output;
        FILE* pipe = ::popen((environment() + shellQuoted(loader_) + " " + arguments + " 2>/dev/null").c_str(), "r");
        char buffer[4096];
        for (size_t got; pipe && (got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) output.append(buffer, got);
        // A pipe that could not be opened counts as -1, like a program ended by a signal: neither
        // is a normal exit, so the caller sees -1, which no exit status (0 to 255) can be mistaken
        // for.
        const int code = pipe ? ::pclose(pipe) : -1;
        if (status) *status = WIFEXITED(code) ? WEXITSTATUS(code) : -1;
        return output;
    }

    // Runs Wine's msiexec quietly with `arguments`; its exit status. Under load Wine's Windows
    // Installer now and then gives up with an internal error (1359, which the exit status cuts to
    // 79) and rolls back: such a run is the reference failing, not the package, and is made again.
    int msiexec(const std::string& arguments) const {
        constexpr int kInternalError = 1359 & 0xff;
        int status = -1;
        // Three runs at most. Any other status, success included, ends the loop at once; if the
        // third run also ends with the internal error, that status is returned and the caller's
        // expectation of 0 fails.
        for (int attempt = 0; attempt < 3; ++attempt) {
            run("msiexec " + arguments + " /qn", &status);
            if (status != kInternalError) break;
            std::cerr << "Wine's msiexec " << arguments << " ended with an internal error; made again\n";
        }
        return status;
    }

private:
    // Put in front of every command, hence the space at its end. The loader and the server must
    // get the same WINEPREFIX, or they would not work on the same prefix. The empty overrides for
    // mscoree and mshtml disable these libraries, which keeps Wine from offering to install Mono
    // and Gecko, and the empty DISPLAY keeps it off any X display.
    std::string environment() const {
        return "env WINEPREFIX=" + shellQuoted(directory_.string()) +
               " WINEARCH=win64 WINEDEBUG=-all WINEDLLOVERRIDES='mscoree,mshtml=' DISPLAY= ";
    }
    // The server beside the loader is preferred, as the two have to be of the same Wine: for
    // "/usr/lib/wine/wine64" that is "/usr/lib/wine/wineserver". Otherwise the shell looks the
    // name up on the PATH.
    std::string server() const {
        const fs::path beside = fs::path(loader_).parent_path() / "wineserver";
        return fs::exists(beside) ? beside.string() : "wineserver";
    }

    std::string loader_;
    fs::path directory_;
    double seconds_ = 0;
};

// ---- the packages --------------------------------------------------------------------------------------

// A product with features (one left out), several components, values in both registry views and
// a service; the second version replaces the first through its Upgrade table.
wix::PackageSource suitePackage(int version) {
    // Each version has a product code of its own but both share the upgrade code below, which is
    // what makes version 2 a major upgrade: it finds version 1 through that code and removes it.
    // Any version other than 1 gets the second product code.
    const std::string productCode = version == 1 ? "{C0F0A222-0000-4000-8000-000000000001}"
                                                 : "{C0F0A222-0000-4000-8000-000000000002}";
    // The version number goes in twice, as the product version ("2.0.0" for 2) and as the integer
    // value "Legacy", so an upgrade that leaves old data behind shows in the registry. "Legacy"
    // alone lacks Win64 and so writes to the 32-bit view. The feature "Extras" has level 1000,
    // above the default install level of 1, and is therefore left out.
    const std::string wxs = R"(<?xml version="1.0" encoding="utf-8"?>
<Wix xmlns="http://schemas.microsoft.com/wix/2006/wi">
  <Product Id=")" + productCode + R"(" Name="Zolvane Suite" Language="1033" Version=")" +
                            std::to_string(version) + R"(.0.0" Manufacturer="Vondrelis Conformance" UpgradeCode="{C0F0A222-0000-4000-8000-0000000000FF}">
    <Package InstallerVersion="200" Compressed="yes" InstallScope="perMachine"/>
    <Media Id="1" Cabinet="suite.cab" EmbedCab="yes"/>
    <MajorUpgrade DowngradeErrorMessage="A newer version is installed."/>
    <Directory Id="TARGETDIR" Name="SourceDir">
      <Directory Id="ProgramFiles64Folder">
        <Directory Id="INSTALLDIR" Name="Zolvane Suite">
          <Component Id="Core" Guid="{C0F0A222-0000-4000-8000-0000000000C1}" Win64="yes">
            <File Id="core.txt" Source="core.txt" KeyPath="yes"/>
            <RegistryValue Root="HKLM" Key="Software\ZolvaneConformance\Suite" Name="Version" Type="string" Value="[ProductVersion]"/>
            <RegistryValue Root="HKLM" Key="Software\ZolvaneConformance\Suite" Name="Path" Type="string" Value="[INSTALLDIR]"/>
          </Component>
          <Component Id="Legacy" Guid="{C0F0A222-0000-4000-8000-0000000000C2}">
            <RegistryValue Root="HKLM" Key="Software\ZolvaneConformance\Suite" Name="Legacy" Type="integer" Value=")" +
                            std::to_string(version) + R"(" KeyPath="yes"/>
          </Component>
          <Component Id="Service" Guid="{C0F0A222-0000-4000-8000-0000000000C3}" Win64="yes">
            <File Id="suite_svc.exe" Name="suite-svc.exe" Source="suite-svc.exe" KeyPath="yes"/>
            <ServiceInstall Id="SuiteService" Name="ZolvaneSuite" DisplayName="Zolvane suite service"
                            Type="ownProcess" Start="demand" ErrorControl="normal"/>
            <ServiceControl Id="SuiteServiceControl" Name="ZolvaneSuite" Stop="both" Remove="uninstall" Wait="yes"/>
          </Component>
          <Directory Id="TOOLS" Name="tools">
            <Component Id="Tools" Guid="{C0F0A222-0000-4000-8000-0000000000C4}" Win64="yes">
              <File Id="tool.txt" Source="tool.txt" KeyPath="yes"/>
            </Component>
            <Component Id="Extras" Guid="{C0F0A222-0000-4000-8000-0000000000C5}" Win64="yes">
              <File Id="extra.txt" Source="extra.txt" KeyPath="yes"/>
            </Component>
          </Directory>
        </Directory>
      </Directory>
    </Directory>
    <Feature Id="Core" Level="1"><ComponentRef Id="Core"/><ComponentRef Id="Legacy"/><ComponentRef Id="Service"/>
      <Feature Id="Tools" Level="1"><ComponentRef Id="Tools"/></Feature>
    </Feature>
    <Feature Id="Extras" Level="1000"><ComponentRef Id="Extras"/></Feature>
  </Product>
</Wix>
)";
    // The names must match the Source attributes above. The text of core.txt differs between the
    // versions, so the upgrade has a changed file to replace.
    return {wxs,
            {{"core.txt", "suite core, version " + std::to_string(version) + "\n"},
             {"suite-svc.exe", "#!/bin/sh\nexit 0\n"},
             {"tool.txt", "tool\n"},
             {"extra.txt", "extra\n"}},
            true};
}

// What the tests need to know of a built package: the file to install, and the codes and features
// to ask about afterwards.
struct Package {
    fs::path msi;
    std::wstring productCode, upgradeCode;
    std::vector<std::wstring> features;
};

// Reads the codes out of the package itself, so the prebuilt samples and the suites built here are
// described the same way and no code is repeated in the table of cases.
Package describedPackage(const fs::path& msi) {
    Package package{msi, {}, {}, {}};
    for (const auto& row : wix::exportedRows(msi, "Property")) {
        // A row without a value cannot hold a code, and row[1] would be read past its end.
        if (row.size() < 2) continue;
        if (row[0] == "ProductCode") package.productCode = platform::fromUtf8(row[1]);
        if (row[0] == "UpgradeCode") package.upgradeCode = platform::fromUtf8(row[1]);
    }
    for (const auto& row : wix::exportedRows(msi, "Feature")) package.features.push_back(platform::fromUtf8(row[0]));
    return package;
}

// One row of the table: packages installed one after the other, then the last one removed.
struct PackageCase {
    // Also the name of the test, so it may hold only letters, digits and underscores and must
    // differ from those of the other cases.
    const char* name;
    // Keys of packages_, in the order of installation. A name that SetUpTestSuite does not
    // register makes the look-up with at() throw.
    std::vector<const char*> packages;
    // The places to inspect on both machines. Something a package leaves outside them goes
    // unnoticed, so a new case has to list all that its package touches.
    std::vector<std::wstring> directories, keys, services;
};

// GoogleTest prints the parameter of a failed test through this operator; without it the message
// would show the raw bytes of the structure.
std::ostream& operator<<(std::ostream& out, const PackageCase& c) { return out << c.name; }

// The last case installs two versions in a row. The second install removes the first product, so
// removing only the last package is enough there too to bring the machine back to its start.
const std::vector<PackageCase> kCases = {
    {"QuorlPanel", {"quorl-core"}, {L"C:\\Program Files\\Quorl"}, {L"Software\\Vondrelis"}, {L"QuorlPanel"}},
    {"QuorlWeb", {"quorl-web"}, {L"C:\\Program Files\\Quorl Web"}, {L"Software\\Vondrelis"}, {}},
    {"Lumenforge", {"lumenforge"}, {L"C:\\Program Files\\Lumenforge"}, {L"Software\\Vondrelis"}, {}},
    {"ConformanceSample",
     {"conformance-sample"},
     {L"C:\\Program Files (x86)\\Zolvane Conformance Sample"},
     {L"Software\\ZolvaneConformance"},
     {}},
    {"FeaturesAndMajorUpgrade",
     {"suite-1", "suite-2"},
     {L"C:\\Program Files\\Zolvane Suite"},
     {L"Software\\ZolvaneConformance"},
     {L"ZolvaneSuite"}},
};

// ---- the comparison --------------------------------------------------------------------------------------

class InstallerAgainstWine : public MachineRootFixture, public ::testing::WithParamInterface<PackageCase> {
protected:
    // Runs once before the first case and prepares what all cases share. If something is missing
    // it records the reason and returns, leaving the remaining pointers null; SetUp then skips
    // every case, so no test body reaches them.
    static void SetUpTestSuite() {
        const std::string loader = wineLoader();
        if (loader.empty()) {
            skipReason_ = new std::string("Wine is missing (Debian's wine64): run scripts/install-deps.sh");
            return;
        }
        // The probe answers for Wine's side from inside the prefix, while our side is described
        // within this process. Both answers are compared as text, so the two have to print the
        // same lines for the same state.
        probe_ = new fs::path(fs::path(ZOLVANE_CONFORMANCE_WINDOWS_DIR) / "installer_state_probe.exe");
        if (!fs::exists(*probe_)) {
            skipReason_ = new std::string("the Windows build of the conformance suite is missing: " + probe_->string());
            return;
        }
        // The process id keeps test programs that run at the same time out of each other's
        // directories.
        directory_ = new fs::path(fs::temp_directory_path() / ("zolvane-against-wine-" + std::to_string(::getpid())));
        packages_ = new std::map<std::string, Package>();
        const fs::path samples = kSampleSource;
        (*packages_)["quorl-core"] = describedPackage(samples / "quorl/17.5/dist/quorl-core.msi");
        (*packages_)["quorl-web"] = describedPackage(samples / "quorl/17.5/dist/quorl-web.msi");
        (*packages_)["lumenforge"] = describedPackage(samples / "lumenforge/2.1/dist/lumenforge.msi");
        (*packages_)["conformance-sample"] =
            describedPackage(fs::path(ZOLVANE_BIN_DIR) / "conformance_sample.msi");
        for (int version : {1, 2})
            (*packages_)["suite-" + std::to_string(version)] = describedPackage(
                wix::build(*directory_, "suite-" + std::to_string(version), suitePackage(version)));
        // Made last, because it is the slow step, and inside directory_, which settles the order
        // of the clean-up in TearDownTestSuite.
        wine_ = new WinePrefix(loader, *directory_ / "prefix");
        std::printf("Wine's prefix was made in %.1f s\n", wine_->secondsToMake());
    }

    static void TearDownTestSuite() {
        // The departures are listed only when Wine took part, as a skipped run has compared
        // nothing.
        if (wine_) {
            std::printf("Departures from Wine: %zu\n", departures().size());
            for (const Departure& departure : departures()) std::printf("  %s\n", departure.reason);
        }
        // The prefix goes first: its destructor stops the server, which would otherwise still be
        // using files under directory_ while that is being removed. Deleting a null pointer does
        // nothing, so this also holds after an early return of SetUpTestSuite.
        delete wine_;
        if (directory_) fs::remove_all(*directory_);
        delete directory_, delete packages_, delete probe_, delete skipReason_;
        // Back to null, so that a repeated run in the same process starts afresh and does not find
        // a stale skip reason or a deleted prefix.
        wine_ = nullptr, directory_ = nullptr, packages_ = nullptr, probe_ = nullptr, skipReason_ = nullptr;
    }

    void SetUp() override {
        MachineRootFixture::SetUp();
        // The macro returns from SetUp, and GoogleTest then leaves out the test body, which would
        // use wine_ and packages_ without a check.
        if (skipReason_) GTEST_SKIP() << *skipReason_;
        // The counterpart of the /qn given to Wine's msiexec: our calls in this process show no
        // dialogs either.
        MsiSetInternalUI(INSTALLUILEVEL_NONE, nullptr);
    }

    // One request serves both sides and every stage of a case. It names all packages of the case
    // from the start, so a product not yet installed, or already replaced, is asked about too and
    // its absence is compared like any other state.
    conformance::InstallerStateRequest request(const PackageCase& c) const {
        conformance::InstallerStateRequest asked{c.directories, c.keys, c.services, {}, {}, {}};
        for (const char* name : c.packages) {
            const Package& package = packages_->at(name);
            asked.products.push_back(package.productCode);
            asked.upgradeCodes.push_back(package.upgradeCode);
            // Names are appended without merging, so a feature that two versions share is asked
            // for once per version.
            asked.features.insert(asked.features.end(), package.features.begin(), package.features.end());
        }
        return asked;
    }

    static Lines wineState(const conformance::InstallerStateRequest& asked) {
        std::string arguments = shellQuoted(probe_->string());
        // Each argument is quoted on its own, which keeps a directory such as "C:\Program
        // Files\Quorl" in one piece when the shell splits the command.
        for (const std::wstring& argument : conformance::requestArguments(asked))
            arguments += " " + shellQuoted(platform::toUtf8(argument));
        Lines lines;
        std::istringstream out(wine_->run(arguments));
        for (std::string line; std::getline(out, line);) lines.push_back(line);
        return lines;
    }

    static std::string windowsPackagePath(const Package& package) { return windowsPath(package.msi); }

    static std::vector<Package> packagesOf(const PackageCase& c) {
        std::vector<Package> list;
        for (const char* name : c.packages) list.push_back(packages_->at(name));
        return list;
    }

    // Null means that the tests can run; otherwise the text given for each skipped case.
    static std::string* skipReason_;
    static fs::path* probe_;
    static fs::path* directory_;
    static std::map<std::string, Package>* packages_;
    static WinePrefix* wine_;
};

// The shared objects are plain pointers, made in SetUpTestSuite and freed in TearDownTestSuite.
// This ties their lifetime to the suite, so the prefix is shut down before the program's static
// objects are destroyed.
std::string* InstallerAgainstWine::skipReason_ = nullptr;
fs::path* InstallerAgainstWine::probe_ = nullptr;
fs::path* InstallerAgainstWine::directory_ = nullptr;
std::map<std::string, Package>* InstallerAgainstWine::packages_ = nullptr;
WinePrefix* InstallerAgainstWine::wine_ = nullptr;

// Takes both machines through the same steps and compares them before, after each install and
// after the removal. The checks are EXPECT and not ASSERT, so a failure does not leave the body
// early and the clean-up at the end still runs.
TEST_P(InstallerAgainstWine, LeavesTheSameMachine) {
    const PackageCase& c = GetParam();
    const conformance::InstallerStateRequest asked = request(c);
    const std::vector<Package> packages = packagesOf(c);
    // Kept as they were read, without departures, because the last two checks hold each side
    // against its own start. Comparing here already shows whether a difference was there before
    // any package was installed.
    const Lines oursBefore = conformance::describeInstallerState(asked), wineBefore = wineState(asked);
    EXPECT_TRUE(withDepartures(oursBefore) == withDepartures(wineBefore)) << difference(oursBefore, wineBefore);

    for (const Package& package : packages) {
        const std::string path = windowsPackagePath(package);
        EXPECT_EQ(wine_->msiexec("/i " + shellQuoted(path)), 0) << "Wine's msiexec installing " << path;
        EXPECT_EQ(MsiInstallProductW(platform::fromUtf8(path).c_str(), L""), static_cast<UINT>(ERROR_SUCCESS)) << path;
        // Compared after every install and not only after the last: in the upgrade case the first
        // version alone has to agree before the second replaces it.
        const Lines ours = withDepartures(conformance::describeInstallerState(asked));
        const Lines wine = withDepartures(wineState(asked));
        EXPECT_TRUE(ours == wine) << "after installing " << package.msi.filename() << "\n" << difference(ours, wine);
    }

    // The removal names the product code and not the file, so both sides have to find the product
    // through their own registration.
    const std::wstring last = packages.back().productCode;
    EXPECT_EQ(wine_->msiexec("/x " + shellQuoted(platform::toUtf8(last))), 0)
        << "Wine's msiexec removing " << platform::toUtf8(last);
    // Asking for the state "absent" is how the Installer's API expresses msiexec's /x.
    EXPECT_EQ(MsiConfigureProductExW(last.c_str(), INSTALLLEVEL_DEFAULT, INSTALLSTATE_ABSENT, L""),
              static_cast<UINT>(ERROR_SUCCESS));
    const Lines ours = conformance::describeInstallerState(asked), wine = wineState(asked);
    EXPECT_TRUE(withDepartures(ours) == withDepartures(wine)) << "after the removal\n" << difference(ours, wine);
    // Each side against itself, with no departure applied and the order of the lines included.
    // This catches what the comparison above cannot: a file or value that both sides leave behind
    // in the same way.
    EXPECT_TRUE(ours == oursBefore) << "ours, the machine as before\n" << difference(ours, oursBefore);
    EXPECT_TRUE(wine == wineBefore) << "Wine, the machine as before\n" << difference(wine, wineBefore);

    // Whatever failed above, the next package finds Wine's prefix without these products.
    for (const Package& package : packages)
        wine_->run("msiexec /x " + shellQuoted(platform::toUtf8(package.productCode)) + " /qn");
}

// Makes one test of each case, named after it, so that a single package can be picked with a test
// filter.
INSTANTIATE_TEST_SUITE_P(Packages, InstallerAgainstWine, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<PackageCase>& info) { return info.param.name; });

}  // namespace
