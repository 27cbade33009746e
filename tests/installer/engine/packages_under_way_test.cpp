// The list of packages under way outlives the run in a plain file of the installer home
// directory: what it keeps of a package's properties for the next run holds no secret.
#include "installer/engine/packages_under_way.h"

#include <gtest/gtest.h>
#include <tinyxml.h>

#include <string>

#include "packages/macro_expansion.h"
#include "installer/home/installer_home.h"
#include "tests/installer/engine/engine_fixture.h"
#include "tests/support/files.h"

namespace {

class PackagesUnderWayTest : public EngineFixture {
protected:
    std::string listed() const {
        return testsupport::readFile(host(getInstallerHomeDir() + "\\packages-under-way.txt"));
    }
};

// A property holds a secret when its name says so, when a password setting has its id, or when
// its description makes it of a password setting; the others are kept for the "remove" sequence.
TEST_F(PackagesUnderWayTest, PropertiesThatMayHoldASecretStayOutOfTheList) {
    macros_.answer({}, [](const std::string& name) { return name == "admin_key"; });
    TiXmlDocument description;
    description.Parse(
        "<package><properties><property name=\"connection\" expression=\"admin:[admin_key]\"/>"
        "<property name=\"site\" expression=\"[data_dir]\\site\"/></properties></package>");
    package_.setInfoElement(*description.RootElement());
    struct Property {
        const char* name;
        const char* value;
        bool kept;
    };
    const Property properties[] = {
        {"db_password", "first-s3cret", false},       // a secret name
        {"admin_key", "second-s3cret", false},        // a password setting's id
        {"connection", "admin:third-s3cret", false},  // made of a password setting
        {"site", "C:\\Hosted Sites\\site", true},     // made of a plain setting
        {"INSTALLDIR", "C:\\Program Files\\Quorl", true},
    };
    for (const Property& property : properties) package_.setProperty(property.name, property.value);

    PackageUnderWay underWay(package_, "install", macros_);
    const std::string list = listed();
    for (const Property& property : properties) {
        SCOPED_TRACE(property.name);
        EXPECT_EQ(property.kept, list.find(property.value) != std::string::npos) << list;
        EXPECT_EQ(property.kept, list.find("name=\"" + std::string(property.name) + "\"") != std::string::npos) << list;
    }
}

// A run that begins a package's sequence again lists it once, by its new word, after the other
// packages that are still under way.
TEST_F(PackagesUnderWayTest, APackageListedAgainReplacesItsEarlierEntryOnly) {
    const std::string other = "<package name=\"other\" version=\"1.0\" word=\"remove\"/>";
    const std::string earlier =
        "<package name=\"" + package_.getName() + "\" version=\"0.1\" word=\"install\"/>";
    testsupport::writeFile(host(getInstallerHomeDir() + "\\packages-under-way.txt"), earlier + "\n" + other + "\n");

    PackageUnderWay underWay(package_, "remove", macros_);
    const std::string list = listed();
    ASSERT_EQ(list.rfind(other + "\n", 0), 0u) << list;
    const std::string added = list.substr(other.size() + 1);
    EXPECT_EQ(added.find('\n'), added.size() - 1) << list;
    EXPECT_NE(added.find("name=\"" + package_.getName() + "\""), std::string::npos) << list;
    EXPECT_NE(added.find("word=\"remove\""), std::string::npos) << list;

    underWay.succeeded();
    EXPECT_EQ(listed(), other + "\n");
}

}  // namespace
