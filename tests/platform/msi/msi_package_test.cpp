// Reading packages: the tables and the cabinet files the engine reads agree with what msitools
// (msiinfo export, msiextract) read from the same wixl-built package.
#include "platform/msi/msi_package.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <filesystem>
#include <fstream>
#include <set>

#include "platform/machine/wide_text.h"
#include "tests/support/sample_msi_packages.h"

// The heap in use, as the sanitizer the tests are built with counts it; absent in a plain build.
extern "C" __attribute__((weak)) std::size_t __sanitizer_get_current_allocated_bytes();

namespace {

namespace fs = std::filesystem;
using machine::msi::PackageError;
using machine::msi::PackageTables;
using machine::msi::readPackage;

// Every test reads one package built once for the suite, so none may change package_. What a test
// extracts or builds goes into its own subdirectory or file name under directory_, which keeps the
// tests independent of their order and lets one remove_all clean up after them.
class PackageReading : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // The process id keeps apart test processes that run at the same time, so that one's
        // teardown does not delete another's package.
        directory_ = fs::temp_directory_path() / ("zolvane-msi-reading-" + std::to_string(::getpid()));
        wix::PackageSource source = samples::version1();
        // Many files, so that the cabinet holds more than one block.
        std::string big;
        // The text comes to 208,890 bytes: 6 for the fixed characters of each line, plus 88,890
        // digits. A cabinet block holds at most 32,768 uncompressed bytes, so this file alone
        // spans seven.
        for (int i = 0; i < 20000; ++i) big += "line " + std::to_string(i) + "\n";
        source.files["big.txt"] = big;
        const size_t at = source.wxs.find("<File Id=\"one.txt\"");
        // Placed right before one.txt's element, big.txt gets the same parent. If the sample no
        // longer holds that text, find gives npos and insert throws, so the suite's setup fails
        // instead of testing a package without the big file.
        source.wxs.insert(at, "<File Id=\"big.txt\" Source=\"big.txt\"/>\n            ");
        package_ = wix::build(directory_, "sample", source);
    }
    static void TearDownTestSuite() { fs::remove_all(directory_); }

    static std::string text(const std::wstring& wide) { return platform::toUtf8(wide); }

    static fs::path directory_;
    static fs::path package_;
};

fs::path PackageReading::directory_;
fs::path PackageReading::package_;

// Each table is flattened on both sides to strings of fields joined by a separator and compared as
// sets, so row order does not matter. The indexes into an exported row are the table's column
// positions; columns that are not compared are skipped. Both sets are cleared before the next
// table.
TEST_F(PackageReading, TablesAgreeWithMsiinfoExport) {
    const PackageTables tables = readPackage(package_);

    std::set<std::string> exported, read;
    for (const auto& row : wix::exportedRows(package_, "Property")) exported.insert(row[0] + "=" + row[1]);
    for (const auto& [name, value] : tables.properties) read.insert(text(name) + "=" + text(value));
    EXPECT_EQ(read, exported);

    exported.clear(), read.clear();
    // Index 7 is the Sequence column; Version, Language and Attributes, at 4 to 6, are left out.
    for (const auto& row : wix::exportedRows(package_, "File"))
        exported.insert(row[0] + "|" + row[1] + "|" + row[2] + "|" + row[3] + "|" + row[7]);
    for (const auto& row : tables.files)
        read.insert(text(row.file) + "|" + text(row.component) + "|" + text(row.fileName) + "|" +
                    std::to_string(row.fileSize) + "|" + std::to_string(row.sequence));
    EXPECT_EQ(read, exported);

    exported.clear(), read.clear();
    // Column 0, the row's own key, is left out here and for the two service tables below.
    for (const auto& row : wix::exportedRows(package_, "Registry"))
        exported.insert(row[1] + "|" + row[2] + "|" + row[3] + "|" + row[4] + "|" + row[5]);
    for (const auto& row : tables.registry)
        read.insert(std::to_string(row.root) + "|" + text(row.key) + "|" + text(row.name) + "|" + text(row.value) +
                    "|" + text(row.component));
    EXPECT_EQ(read, exported);

    exported.clear(), read.clear();
    for (const auto& row : wix::exportedRows(package_, "Directory"))
        exported.insert(row[0] + "|" + row[1] + "|" + row[2]);
    for (const auto& row : tables.directories)
        read.insert(text(row.directory) + "|" + text(row.parent) + "|" + text(row.defaultDir));
    EXPECT_EQ(read, exported);

    exported.clear(), read.clear();
    // Language (3) and Remove (5) are not compared.
    for (const auto& row : wix::exportedRows(package_, "Upgrade"))
        exported.insert(row[0] + "|" + row[1] + "|" + row[2] + "|" + row[4] + "|" + row[6]);
    for (const auto& row : tables.upgrades)
        read.insert(text(row.upgradeCode) + "|" + text(row.versionMin) + "|" + text(row.versionMax) + "|" +
                    std::to_string(row.attributes) + "|" + text(row.actionProperty));
    EXPECT_EQ(read, exported);

    exported.clear(), read.clear();
    for (const auto& row : wix::exportedRows(package_, "ServiceInstall"))
        exported.insert(row[1] + "|" + row[3] + "|" + row[4] + "|" + row[11]);
    for (const auto& row : tables.serviceInstalls)
        read.insert(text(row.name) + "|" + std::to_string(row.serviceType) + "|" + std::to_string(row.startType) + "|" +
                    text(row.component));
    EXPECT_EQ(read, exported);

    exported.clear(), read.clear();
    for (const auto& row : wix::exportedRows(package_, "ServiceControl"))
        exported.insert(row[1] + "|" + row[2] + "|" + row[5]);
    for (const auto& row : tables.serviceControls)
        read.insert(text(row.name) + "|" + std::to_string(row.event) + "|" + text(row.component));
    EXPECT_EQ(read, exported);

    exported.clear(), read.clear();
    for (const auto& row : wix::exportedRows(package_, "LaunchCondition")) exported.insert(row[0] + "|" + row[1]);
    for (const auto& row : tables.launchConditions) read.insert(text(row.condition) + "|" + text(row.description));
    EXPECT_EQ(read, exported);

    // For these three tables only the number of rows is compared.
    EXPECT_EQ(tables.components.size(), wix::exportedRows(package_, "Component").size());
    EXPECT_EQ(tables.features.size(), wix::exportedRows(package_, "Feature").size());
    EXPECT_EQ(tables.executeSequence.size(), wix::exportedRows(package_, "InstallExecuteSequence").size());
    // This has to be checked apart from the next line, where searching for an empty string would
    // succeed at position 0.
    EXPECT_FALSE(tables.packageCode.empty());
    EXPECT_NE(wix::run("msiinfo suminfo " + wix::quoted(package_)).find(text(tables.packageCode)), std::string::npos);
}

// The two sides name files differently: msiextract writes them under their installed names, while
// the cabinet knows them by their File table key. The reference is keyed by bare file name, so the
// sample's names must be unique across directories.
TEST_F(PackageReading, CabinetFilesAgreeWithMsiextract) {
    const PackageTables tables = readPackage(package_);
    const fs::path extracted = directory_ / "msiextract";
    wix::run("msiextract -C " + wix::quoted(extracted) + " " + wix::quoted(package_));
    std::map<std::string, std::string> reference;
    for (const auto& entry : fs::recursive_directory_iterator(extracted))
        if (entry.is_regular_file()) {
            std::ifstream in(entry.path(), std::ios::binary);
            reference[entry.path().filename().string()] = std::string(std::istreambuf_iterator<char>(in), {});
        }

    const fs::path ours = directory_ / "ours";
    std::map<std::string, std::string> files;
    ASSERT_EQ(tables.media.size(), 1u);
    // The callback picks the destination of each cabinet file. Nothing here creates the directory
    // "ours", so the extraction has to.
    machine::msi::extractCabinet(package_, tables.media[0], [&](const std::wstring& name) -> std::optional<fs::path> {
        return ours / platform::toUtf8(name);
    });
    // The File table maps the key back to the installed name. A file that was not extracted reads
    // as an empty string and so differs from any reference with content.
    for (const auto& row : tables.files) {
        std::ifstream in(ours / text(row.file), std::ios::binary);
        files[text(row.fileName)] = std::string(std::istreambuf_iterator<char>(in), {});
    }
    EXPECT_EQ(files, reference);
}

TEST_F(PackageReading, SkippedFilesAreNotWritten) {
    const PackageTables tables = readPackage(package_);
    const fs::path target = directory_ / "only-one";
    machine::msi::extractCabinet(package_, tables.media[0], [&](const std::wstring& name) -> std::optional<fs::path> {
        // An empty optional tells the extraction to skip that file. The chosen one is stored as
        // "one", which shows that the callback's path decides the name on disk.
        if (name != L"one.txt") return std::nullopt;
        return target / "one";
    });
    EXPECT_EQ(std::distance(fs::directory_iterator(target), fs::directory_iterator()), 1);
}

// The cabinet's name comes from the package: a quote in it must not change the stream lookup.
TEST_F(PackageReading, CabinetNamedWithAQuoteIsExtracted) {
    wix::PackageSource source = samples::version1();
    const std::string cabinet = "Cabinet=\"sample.cab\"";
    // The attribute is delimited by double quotes, so the single quote needs no escaping in the
    // XML.
    source.wxs.replace(source.wxs.find(cabinet), cabinet.size(), "Cabinet=\"it's.cab\"");
    const fs::path quoted = wix::build(directory_, "quoted", source);
    const PackageTables tables = readPackage(quoted);
    ASSERT_EQ(tables.media.size(), 1u);
    // The leading # marks a cabinet stored as a stream inside the package; the stream's name is
    // the rest.
    ASSERT_EQ(tables.media[0].cabinet, L"#it's.cab");
    const fs::path target = directory_ / "from-quoted";
    machine::msi::extractCabinet(quoted, tables.media[0], [&](const std::wstring& name) -> std::optional<fs::path> {
        return target / platform::toUtf8(name);
    });
    EXPECT_TRUE(fs::exists(target / "one.txt"));
}

TEST_F(PackageReading, ReaderLoadedAheadPieceByPieceReadsPackages) {
    // Counts calls, including the last one that returns false: answers of true, true, false give
    // 3. More than 1 therefore means that the work was really split.
    int pieces = 1;
    while (machine::msi::loadReaderAhead()) {
        ASSERT_LT(++pieces, 100) << "loading ahead never ends";
    }
    EXPECT_GT(pieces, 1);
    EXPECT_FALSE(machine::msi::loadReaderAhead());  // once done, it stays done
    EXPECT_FALSE(readPackage(package_).files.empty());
}

// A long-lived web mode reads a package at every installation: each read gives back all the
// memory it took, its cabinet's extraction included.
TEST_F(PackageReading, ReadingAPackageAgainAndAgainKeepsNoMemory) {
    // The weak symbol's address is null when no sanitizer defines it, so it is tested before any
    // call.
    if (!__sanitizer_get_current_allocated_bytes) GTEST_SKIP() << "no sanitizer counts the heap";
    const auto readAndExtract = [&] {
        const PackageTables tables = readPackage(package_);
        machine::msi::extractCabinet(package_, tables.media[0],
                                     [&](const std::wstring&) -> std::optional<fs::path> { return std::nullopt; });
    };
    readAndExtract();  // the readers' libraries and their lasting state come with the first
    const std::size_t before = __sanitizer_get_current_allocated_bytes();
    constexpr int kReads = 20;
    for (int read = 0; read < kReads; ++read) readAndExtract();
    // The limit allows about 204 bytes per read: 20 reads keeping 205 each make 4,100 and fail.
    // The difference in the message is unsigned, but it is printed only when after exceeds before.
    const std::size_t after = __sanitizer_get_current_allocated_bytes();
    // A few hundred bytes of the heap's own bookkeeping may come and go; a package read is kilobytes.
    EXPECT_LT(after, before + 4096) << (after - before) / kReads << " bytes kept per read";
}

TEST_F(PackageReading, MissingFileAndNoPackageHaveTheirCodes) {
    try {
        readPackage(directory_ / "missing.msi");
        ADD_FAILURE() << "a missing file was read";
    } catch (const PackageError& failure) {
        EXPECT_EQ(failure.code(), 1619u);
    }
    // The temporary stream is closed at the end of this statement, so the text is on disk before
    // the package is opened.
    std::ofstream(directory_ / "text.msi") << "no compound file";
    try {
        readPackage(directory_ / "text.msi");
        ADD_FAILURE() << "a text file was read";
    } catch (const PackageError& failure) {
        EXPECT_EQ(failure.code(), 1620u);
    }
}

}  // namespace
