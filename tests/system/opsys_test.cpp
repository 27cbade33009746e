/*
 * Checks how Opsys describes the running system and how it decides whether a build fits one. A
 * default-constructed Opsys detects the system from the machine settings, applies the overrides
 * and keeps the result for the whole process, so a test must set everything up before the first
 * detection or call forgetDetection. The five-argument constructor takes its fields as given, and
 * the tests of matches, vendor families and printing use it to stay independent of the machine.
 */
#include "system/opsys.h"

#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>

#include "platform/machine/machine.h"
#include "system/error.h"
#include "system/log.h"
#include "system/translate.h"
#include "tests/support/machine_root_fixture.h"

namespace {

class OpsysTest : public MachineRootFixture {
protected:
    // An empty override means none, so setting "" gives the field back to detection. The loop can
    // hold all five setters because they share one signature.
    static void clearOverrides() {
        for (auto setter : {&Opsys::setNameOverride, &Opsys::setVendorOverride, &Opsys::setVersionOverride,
                            &Opsys::setArchOverride, &Opsys::setEnvironmentOverride})
            setter("");
    }

    // A fresh detection on a machine with these settings over the current ones.
    Opsys detectOn(const std::map<std::string, std::string>& settings) {
        // The order matters: the settings must be in place and reloaded before the kept detection
        // is dropped, because the Opsys built at the end detects anew from whatever is current
        // then.
        machine::init(root_, settings);
        machine::reloadConfig();
        Opsys::forgetDetection();
        return Opsys();
    }

    static std::string printed(const Opsys& system) {
        std::ostringstream out;
        out << system;
        return out.str();
    }
};

using Settings = std::map<std::string, std::string>;

TEST_F(OpsysTest, DetectionNamesTheConfiguredWindows) {
    struct Case {
        Settings settings;
        std::string name, version, arch;
    };
    // A case lists only the settings that differ from the baseline set in the loop below. With
    // service pack 1, version 6.1 becomes "6.1-sp1"; with service pack 0 no suffix is added.
    const Case cases[] = {
        {{{"os_version", "6.1"}, {"service_pack", "1"}, {"product_type", "server"}},
         "Windows-server",
         "6.1-sp1",
         "x86_64"},
        {{{"os_version", "6.1"}, {"service_pack", "0"}, {"product_type", "server"}}, "Windows-server", "6.1", "x86_64"},
        {{{"os_version", "6.2"}, {"product_type", "dc"}}, "Windows-server", "6.2", "x86_64"},
        {{{"os_version", "6.1"}, {"product_type", "workstation"}}, "Windows-workstation", "6.1", "x86_64"},
        // a server-core edition decides whatever the product type says
        {{{"product_type", "workstation"}, {"product_edition", "13"}}, "Windows-server-core", "6.3", "x86_64"},
        {{{"product_edition", "41"}}, "Windows-server-core", "6.3", "x86_64"},
        // before Windows 6.0 there is no edition to ask for
        {{{"os_version", "5.2"}, {"service_pack", "2"}, {"product_edition", "13"}},
         "Windows-server",
         "5.2-sp2",
         "x86_64"},
        {{{"native_architecture", "x86"}, {"process_bitness", "32"}}, "Windows-server", "6.3", "i386"},
        {{{"native_architecture", "ia64"}}, "Windows-server", "6.3", "ia64"},
        // the native processor counts, not the process's view of it
        {{{"native_architecture", "x64"}, {"process_bitness", "32"}}, "Windows-server", "6.3", "x86_64"},
        // an unnamed processor: "x64" only under 64-bit emulation
        {{{"native_architecture", "arm64"}, {"process_bitness", "32"}}, "Windows-server", "6.3", "x64"},
        {{{"native_architecture", "arm64"}, {"process_bitness", "64"}}, "Windows-server", "6.3", ""},
    };
    for (const auto& c : cases) {
        // detectOn lays its settings over the current ones, so every baseline value is put back
        // first. Without this, the edition or architecture of one case would leak into the next.
        machine::init(root_, {{"os_version", "6.3"},
                              {"service_pack", "0"},
                              {"product_type", "3"},
                              {"product_edition", ""},
                              {"native_architecture", "x64"},
                              {"process_bitness", "64"}});
        Opsys system = detectOn(c.settings);
        // Shows the detected system with any failure below, since the cases carry no label of
        // their own.
        SCOPED_TRACE(printed(system));
        EXPECT_EQ(system.name(), c.name);
        EXPECT_EQ(system.version(), c.version);
        EXPECT_EQ(system.arch(), c.arch);
        EXPECT_EQ(system.vendor(), "Microsoft");
        EXPECT_EQ(system.environment(), "");
    }
}

TEST_F(OpsysTest, DetectionHappensOncePerProcess) {
    Opsys first = detectOn({{"os_version", "6.1"}});
    machine::init(root_, {{"os_version", "6.2"}});
    machine::reloadConfig();
    // The settings now say 6.2, but a new object still gets the kept result. Only forgetDetection
    // makes the next construction look again.
    EXPECT_EQ(Opsys().version(), "6.1");
    EXPECT_EQ(first.version(), "6.1");
    Opsys::forgetDetection();
    EXPECT_EQ(Opsys().version(), "6.2");
}

TEST_F(OpsysTest, EachOverrideReplacesItsField) {
    struct Case {
        // The setters are static and fit a plain function pointer; the getters need an object and
        // are called through a pointer to member.
        void (*set)(const std::string&);
        const std::string& (Opsys::*field)() const;
    };
    const Case cases[] = {{&Opsys::setNameOverride, &Opsys::name},
                          {&Opsys::setVendorOverride, &Opsys::vendor},
                          {&Opsys::setVersionOverride, &Opsys::version},
                          {&Opsys::setArchOverride, &Opsys::arch},
                          {&Opsys::setEnvironmentOverride, &Opsys::environment}};
    for (const auto& c : cases) {
        // Clears the override of the previous case, which would otherwise still apply and make the
        // count below 2.
        clearOverrides();
        c.set("chosen");
        // The override must be set before this call, because it is taken in during detection.
        Opsys system = detectOn({});
        EXPECT_EQ((system.*c.field)(), "chosen");
        int replaced = (system.name() == "chosen") + (system.vendor() == "chosen") + (system.version() == "chosen") +
                       (system.arch() == "chosen") + (system.environment() == "chosen");
        // Exactly one field may change: a setter that wrote to a second field as well would give
        // 2.
        EXPECT_EQ(replaced, 1);
    }
}

TEST_F(OpsysTest, VersionOverrideWinsAndTheStartLineShowsIt) {
    Opsys::setVersionOverride("6.3");
    Opsys system = detectOn({{"os_version", "6.1"},
                             {"service_pack", "1"},
                             {"product_type", "3"},
                             {"native_architecture", "x64"},
                             {"process_bitness", "64"}});
    // The override replaces the whole version text, so the detected "-sp1" is gone too.
    EXPECT_EQ(system.version(), "6.3");
    // The log line must show the values after overriding, 6.3 and not 6.1, with the environment
    // left blank at its end.
    EXPECT_NE(getLogMemoryBufferText().find("Got OS name Windows-server, vendor Microsoft, version 6.3, arch x86_64, "
                                            "environment \n"),
              std::string::npos)
        << getLogMemoryBufferText();
}

TEST_F(OpsysTest, OverridesSetAfterDetectionChangeNothing) {
    // The result is dropped on purpose; the call is there to fill the kept detection before the
    // override arrives.
    detectOn({{"os_version", "6.1"}});
    Opsys::setVersionOverride("10.0");
    EXPECT_EQ(Opsys().version(), "6.1");
}

TEST_F(OpsysTest, UnreadableVersionRaisesTheSystemError) {
    machine::init(root_, {{"os_version", "unknown"}});
    machine::reloadConfig();
    try {
        // Detection happens in the constructor, so the exception comes from this declaration and
        // FAIL is reached only if none was raised.
        Opsys system;
        FAIL() << "detected " << printed(system);
    } catch (const error& failure) {
        EXPECT_EQ(failure.getClass(), 4);
        EXPECT_EQ(failure.getAgain(), 1);
        EXPECT_EQ(failure.getState(), 1);
        EXPECT_EQ(failure.getSupport(), 2);
        EXPECT_NE(failure.text().find(translate("err_version_define")), std::string::npos);
    }
}

TEST_F(OpsysTest, ExplicitDescriptionIsNotDetected) {
    // With this version a detecting constructor raises, as the test above shows, so a quiet
    // construction proves that the explicit one does not look at the machine.
    machine::init(root_, {{"os_version", "unknown"}});
    machine::reloadConfig();
    Opsys build("Windows-server", "Microsoft", "6.1", "x86_64", "");
    EXPECT_EQ(build.version(), "6.1");
}

TEST_F(OpsysTest, MatchesTellsWhetherABuildRunsOnASystem) {
    struct Case {
        // The build is the side that asks and the system the side that must satisfy it; the
        // relation is not symmetric.
        Opsys build;
        Opsys system;
        bool lenient;
        bool matches;
    };
    const Opsys server("Windows-server", "Microsoft", "6.1-sp1", "x86_64", "");
    // Name and vendor must be equal, and Windows versions are compared without their service pack,
    // so 6.1-sp2 fits 6.1. An empty build field fails a strict match and passes a lenient one. An
    // x86 build runs on the same or a later processor: i386 fits i686, but i686 does not fit i386.
    // Debian and CloudLinux compare only the major version, so 8.0 fits 8.2 and 8, while Ubuntu
    // needs the whole version: 14.04 does not fit 14.10.
    const Case cases[] = {
        {Opsys("Windows-server", "Microsoft", "6.1", "x86_64", ""), server, false, true},
        {Opsys("Windows-server", "Microsoft", "6.1-sp2", "x86_64", ""),
         Opsys("Windows-server", "Microsoft", "6.1", "x86_64", ""), false, true},
        {Opsys("Windows-server", "Microsoft", "6.2", "x86_64", ""), server, false, false},
        {Opsys("Windows-workstation", "Microsoft", "6.1", "x86_64", ""), server, false, false},
        {Opsys("Windows-server", "Vondrelis", "6.1", "x86_64", ""), server, false, false},
        {Opsys("", "Microsoft", "6.1", "x86_64", ""), server, false, false},
        {Opsys("", "Microsoft", "6.1", "x86_64", ""), server, true, true},
        {Opsys("Windows-server", "", "", "", ""), server, true, true},
        {Opsys("Windows-server", "Microsoft", "6.1", "", ""), server, false, false},
        {Opsys("Windows-server", "Microsoft", "6.1", "", ""), server, true, true},
        {Opsys("Windows-server", "Microsoft", "6.1", "i386", ""), server, false, false},
        {Opsys("l", "Debian", "8.0", "i386", ""), Opsys("l", "Debian", "8.2", "i686", ""), false, true},
        {Opsys("l", "Debian", "8.0", "i586", ""), Opsys("l", "Debian", "8", "i586", ""), false, true},
        {Opsys("l", "Debian", "8.0", "i686", ""), Opsys("l", "Debian", "8.0", "i386", ""), false, false},
        {Opsys("l", "Debian", "8.0", "i486", ""), Opsys("l", "Debian", "8.0", "i586", ""), false, true},
        {Opsys("l", "Debian", "8.0", "i586", ""), Opsys("l", "Debian", "8.0", "i686", ""), false, true},
        {Opsys("l", "Debian", "7.0", "i386", ""), Opsys("l", "Debian", "8.0", "i386", ""), false, false},
        {Opsys("l", "CloudLinux", "6.5", "x86_64", ""), Opsys("l", "CloudLinux", "6.7", "x86_64", ""), false, true},
        {Opsys("l", "Ubuntu", "14.04", "x86_64", ""), Opsys("l", "Ubuntu", "14.10", "x86_64", ""), false, false},
        {Opsys("l", "Ubuntu", "14.04", "x86_64", ""), Opsys("l", "Ubuntu", "14.04", "x86_64", ""), false, true},
        {Opsys("l", "Ubuntu", "", "x86_64", ""), Opsys("l", "Ubuntu", "14.04", "x86_64", ""), true, true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.build.matches(c.system, c.lenient), c.matches)
            << printed(c.build) << " on " << printed(c.system) << (c.lenient ? " (lenient)" : "");
    }
}

TEST_F(OpsysTest, VendorFamiliesAreExactNames) {
    // Each row gives the vendor, then the expected isDebianLike and isRedHatLike. Lower-case
    // "debian" belongs to neither family, because case counts.
    const std::vector<std::tuple<std::string, bool, bool>> cases = {
        {"Debian", true, false},     {"Ubuntu", true, false},  {"CentOS", false, true},     {"RedHat", false, true},
        {"CloudLinux", false, true}, {"debian", false, false}, {"Microsoft", false, false}, {"", false, false},
    };
    for (const auto& [vendor, debian, redHat] : cases) {
        Opsys system("n", vendor, "1", "x86_64", "");
        EXPECT_EQ(system.isDebianLike(), debian) << vendor;
        EXPECT_EQ(system.isRedHatLike(), redHat) << vendor;
    }
}

TEST_F(OpsysTest, PrintShowsEnvironmentOnlyWhenThereIsOne) {
    EXPECT_EQ(printed(Opsys("Windows-server", "Microsoft", "6.1-sp1", "x86_64", "")),
              "'Microsoft' 'Windows-server' '6.1-sp1' 'x86_64'");
    // Vendor is printed before name, unlike the constructor's order. An empty architecture keeps
    // its quotes, whereas an empty environment leaves out the whole "under" part.
    EXPECT_EQ(printed(Opsys("n", "v", "1", "", "container")), "'v' 'n' '1' '' under container");
}

}  // namespace
