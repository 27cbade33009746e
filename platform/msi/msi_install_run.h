// The execute sequence of one installation: the standard actions the emulated Installer knows
// (launch conditions, related products, costing, files, registry values, services,
// registration, reboot) and the custom actions it can perform, in the order of the package's
// InstallExecuteSequence, each change recorded in the run's journal.
//
// Custom actions performed: property (51) and directory (35) assignments, error messages (19),
// and programs from an installed file (18), a directory (34) or a property (50), run through the
// machine's process calls. Every other kind (DLL, script, nested installation, programs from the
// Binary table) fails the run with 1603 and an error message naming the action and its type.
#pragma once

#include <string>
#include <vector>

#include "platform/msi/msi_journal.h"
#include "platform/msi/msi_product_state.h"
#include "platform/msi/msi_session.h"

namespace machine::msi {

class InstallRun {
public:
    InstallRun(Session& session, Journal& journal) : session_(session), journal_(journal) {}

    // Runs the sequence and registers the product. Raises InstallFailure, InstallationCancelled,
    // PackageError; the caller rolls the journal back.
    void run();

    bool rebootRequested() const { return reboot_; }

private:
    void perform(const std::wstring& action);
    bool performCustomAction(const std::wstring& action);
    void checkLaunchConditions();
    void findRelatedProducts();
    void cost();
    void checkDiskSpace();
    void installFiles();
    void placeFile(const std::filesystem::path& staged, const std::wstring& target);
    void ensureDirectory(const std::wstring& directory);
    void writeRegistryValues();
    void installServices();
    void controlServices(int installEvent, bool start, bool remove);
    void runProgram(const std::wstring& action, int type, const std::wstring& command, const std::wstring& directory);
    void finish();
    void adoptLeftovers(const InstalledProduct& replaced);
    void registerProduct();

    Session& session_;
    Journal& journal_;
    InstalledProduct installed_;
    std::vector<std::wstring> relatedToRemove_;
    bool costed_ = false;
    bool removeRelated_ = false;
    bool finished_ = false;
    bool reboot_ = false;
};

}  // namespace machine::msi
