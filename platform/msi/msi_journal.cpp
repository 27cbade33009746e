#include "platform/msi/msi_journal.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <sstream>
#include <utility>

#include "platform/api/win_file.h"
#include "platform/machine/machine.h"
#include "platform/machine/utf8.h"
#include "platform/machine/wide_text.h"

namespace machine::msi {

namespace fs = std::filesystem;

namespace {

// The Installer's directory, made by the installation lock on a machine without it.
fs::path msiDirectory() { return machine::root() / "msi"; }
fs::path journalFile() { return msiDirectory() / "journal.txt"; }
fs::path backupDirectory() { return msiDirectory() / "backup"; }

// ---- fields ------------------------------------------------------------------------------------

// Appends the field in UTF-8 with backslash, tab, CR, LF and NUL escaped, coding it as it goes:
// fields are mostly short ASCII, for which a UTF-8 copy first costs more than the escaping.
void appendEscaped(std::string& line, const std::wstring& field) {
    for (const wchar_t c : field) {
        switch (c) {
            case L'\\': line += "\\\\"; break;
            case L'\t': line += "\\t"; break;
            case L'\n': line += "\\n"; break;
            case L'\r': line += "\\r"; break;
            case L'\0': line += "\\0"; break;
            default:
                if (c >= 0 && c < 0x80) {
                    line += static_cast<char>(c);
                } else {
                    const char32_t coded = platform::isEncodable(c) ? static_cast<char32_t>(c) : platform::kReplacement;
                    platform::appendUtf8(line, coded);
                }
        }
    }
}

std::wstring unescapeField(const std::string& field) {
    std::string out;
    for (size_t i = 0; i < field.size(); ++i) {
        if (field[i] != '\\' || i + 1 == field.size()) {
            out += field[i];
            continue;
        }
        const char next = field[++i];
        out += next == 't' ? '\t' : next == 'n' ? '\n' : next == 'r' ? '\r' : next == '0' ? '\0' : next;
    }
    return platform::fromUtf8(out);
}

}  // namespace

std::string fieldLine(const std::vector<std::wstring>& fields) {
    std::string line;
    for (const std::wstring& field : fields) {
        if (&field != &fields.front()) line += '\t';
        appendEscaped(line, field);
    }
    return line;
}

std::vector<std::wstring> lineFields(const std::string& line) {
    std::vector<std::wstring> fields;
    size_t start = 0;
    for (size_t tab; (tab = line.find('\t', start)) != std::string::npos; start = tab + 1)
        fields.push_back(unescapeField(line.substr(start, tab - start)));
    fields.push_back(unescapeField(line.substr(start)));
    return fields;
}

namespace {

// A number as the journal writes it; std::to_wstring formats through the C library's wide
// printf, which costs more than the rest of a line.
std::wstring decimal(unsigned long number) {
    const std::string digits = std::to_string(number);
    return std::wstring(digits.begin(), digits.end());
}

std::wstring hexOf(const std::vector<BYTE>& data) {
    static const wchar_t digits[] = L"0123456789abcdef";
    std::wstring text(data.size() * 2, L'0');
    for (size_t i = 0; i < data.size(); ++i) {
        text[2 * i] = digits[data[i] >> 4];
        text[2 * i + 1] = digits[data[i] & 15];
    }
    return text;
}

std::vector<BYTE> bytesOf(const std::wstring& hex) {
    std::vector<BYTE> data;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        data.push_back(static_cast<BYTE>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return data;
}

std::wstring joined(const std::vector<std::wstring>& items) {
    std::wstring text;
    for (const std::wstring& item : items) text += (text.empty() ? L"" : L"/") + item;
    return text;
}

std::vector<std::wstring> splitAtSlash(const std::wstring& text) {
    std::vector<std::wstring> items;
    std::wstringstream in(text);
    for (std::wstring item; std::getline(in, item, L'/');)
        if (!item.empty()) items.push_back(item);
    return items;
}

// ---- taking changes back -------------------------------------------------------------------------

void restoreBackup(const fs::path& file, const fs::path& backup) {
    std::error_code ignored;
    if (!fs::exists(backup, ignored)) return;
    fs::create_directories(file.parent_path(), ignored);
    fs::rename(backup, file);
}

void undo(const std::vector<std::wstring>& f) {
    const std::wstring& kind = f[0];
    std::error_code ignored;
    if (kind == L"file-new") {
        fs::remove(fs::path(platform::toUtf8(f.at(1))), ignored);
    } else if (kind == L"file-kept" || kind == L"file-removed") {
        restoreBackup(fs::path(platform::toUtf8(f.at(1))), fs::path(platform::toUtf8(f.at(2))));
    } else if (kind == L"dir-new") {
        fs::remove(fs::path(platform::toUtf8(f.at(1))), ignored);  // only when empty
    } else if (kind == L"dir-gone") {
        fs::create_directories(fs::path(platform::toUtf8(f.at(1))));
    } else if (kind == L"reg-key-gone") {
        RegistryKeyPlace place{static_cast<DWORD>(std::stoul(f.at(1))), static_cast<REGSAM>(std::stoul(f.at(2))),
                               f.at(3)};
        if (!registryKeyExists(place)) createRegistryKey(place);
    } else if (kind == L"reg-value") {
        RegistryKeyPlace place{static_cast<DWORD>(std::stoul(f.at(1))), static_cast<REGSAM>(std::stoul(f.at(2))),
                               f.at(3)};
        RegistryValueData old{f.at(5) == L"1", static_cast<DWORD>(std::stoul(f.at(6))), bytesOf(f.at(7))};
        putRegistryValue(place, f.at(4), old);
    } else if (kind == L"reg-key") {
        msi::removeRegistryKeyIfEmpty(
            {static_cast<DWORD>(std::stoul(f.at(1))), static_cast<REGSAM>(std::stoul(f.at(2))), f.at(3)});
    } else if (kind == L"service") {
        if (f.at(2) != L"1") {
            deleteService(f.at(1));
            return;
        }
        ServiceState old;
        old.name = f.at(1);
        old.displayName = f.at(3);
        old.binaryPath = f.at(4);
        old.loadOrderGroup = f.at(5);
        old.account = f.at(6);
        old.dependencies = splitAtSlash(f.at(7));
        old.serviceType = std::stoul(f.at(8));
        old.startType = std::stoul(f.at(9));
        old.errorControl = std::stoul(f.at(10));
        configureService(old);
        if (f.at(11) != L"1") {
            stopService(old.name);
            return;
        }
        try {
            startService(old.name);
        } catch (const InstallFailure&) {  // a service that will not start must not hold the journal for ever
        }
    } else if (kind == L"product") {
        if (f.at(2) != L"1") {
            removeProduct(f.at(1));
            return;
        }
        ProductRecord old;
        old.productCode = f.at(1);
        old.upgradeCode = f.at(3);
        old.advertised = f.at(4) == L"1";
        old.broken = f.at(5) == L"1";
        for (size_t i = 6; i + 1 < f.size(); i += 2) old.properties[f[i]] = f[i + 1];
        registerProduct(old);
    }
}

// The whole lines of the journal. A last line without its line break was cut short by a write
// that failed or a kill: the change it announces was never made.
std::vector<std::string> journalLines() {
    std::vector<std::string> lines;
    std::ifstream in(journalFile());
    for (std::string line; std::getline(in, line);)
        if (!line.empty() && !in.eof()) lines.push_back(line);
    return lines;
}

// The copy of a package on its way into the cache ("{code}.msi.new") exists only while a run
// registers its product: one found when no run goes on was left by a run that was killed.
void dropPackageCopies() {
    std::error_code failure;
    for (fs::directory_iterator entry(msiDirectory() / "packages", failure), end; !failure && entry != end;
         entry.increment(failure)) {
        std::error_code ignored;
        if (entry->path().extension() == ".new") fs::remove(entry->path(), ignored);
    }
}

// A product record is written to a temporary file renamed into place: one still there was left
// by a run killed in between.
void dropRecordCopies() {
    std::error_code failure;
    for (fs::directory_iterator entry(msiDirectory() / "products", failure), end; !failure && entry != end;
         entry.increment(failure)) {
        std::error_code ignored;
        if (entry->path().filename().string().find(".tmp.") != std::string::npos) fs::remove(entry->path(), ignored);
    }
}

// The backup and staging directories stay, emptied, for the next run: removing a directory can
// cost half a millisecond where the file system discards freed blocks at once. Anything else in
// their place (a link, say) goes, without its target being looked into.
void emptyDirectory(const fs::path& directory) {
    std::error_code failure;
    if (!fs::is_directory(fs::symlink_status(directory, failure))) {
        fs::remove_all(directory, failure);
        return;
    }
    for (fs::directory_iterator entry(directory, failure), end; !failure && entry != end; entry.increment(failure)) {
        std::error_code ignored;
        fs::remove_all(entry->path(), ignored);
    }
}

void dropJournalFiles() {
    std::error_code ignored;
    emptyDirectory(backupDirectory());
    emptyDirectory(msiDirectory() / "staging");
    dropPackageCopies();
    dropRecordCopies();
    fs::remove(journalFile(), ignored);
}

// Undoes (or, after the commit mark, only finishes) the journal on disk. Each step is tried on
// its own: one that cannot be taken back must not keep the others in place. False when a step
// failed (a full disk, say): the journal and its backups then stay, and the next Installer call
// takes every step again, each of which is done or left alone when its state already holds.
bool settleJournal() {
    std::error_code missing;
    if (!fs::exists(journalFile(), missing)) {
        dropJournalFiles();
        return true;
    }
    std::vector<std::string> lines = journalLines();
    const bool committed = !lines.empty() && lines.back() == "commit";
    bool undone = true;
    if (!committed) {
        for (auto line = lines.rbegin(); line != lines.rend(); ++line) {
            try {
                undo(lineFields(*line));
            } catch (...) {  // tried again with the whole journal by the next call
                undone = false;
            }
        }
    }
    if (undone) dropJournalFiles();
    return undone;
}

int takeLock(bool wait) {
    const fs::path lockFile = msiDirectory() / "install.lock";
    int descriptor = ::open(lockFile.c_str(), O_CREAT | O_RDWR | O_CLOEXEC, 0666);
    if (descriptor < 0 && errno == ENOENT) {
        fs::create_directories(msiDirectory());
        descriptor = ::open(lockFile.c_str(), O_CREAT | O_RDWR | O_CLOEXEC, 0666);
    }
    if (descriptor < 0) throw InstallFailure(ERROR_INSTALL_FAILURE, L"Cannot open the installation lock");
    if (::flock(descriptor, LOCK_EX | (wait ? 0 : LOCK_NB)) != 0) {
        ::close(descriptor);
        return -1;
    }
    return descriptor;
}

}  // namespace

Journal::Journal() {
    lockDescriptor_ = takeLock(false);
    if (lockDescriptor_ < 0)
        throw InstallFailure(ERROR_INSTALL_ALREADY_RUNNING,
                             L"Another installation is already in progress. Complete that installation before "
                             L"proceeding with this install.");
    if (!settleJournal()) {
        ::close(lockDescriptor_);
        throw InstallFailure(ERROR_INSTALL_FAILURE,
                             L"An earlier installation could not be rolled back completely. Free disk space and try "
                             L"again.");
    }
    file_ = std::fopen(journalFile().c_str(), "we");  // not inherited by the programs a run starts
    if (!file_) {
        ::close(lockDescriptor_);
        throw InstallFailure(ERROR_INSTALL_FAILURE, L"Cannot write the installation journal");
    }
    open_ = true;
    fs::create_directories(backupDirectory());
    append({L"begin"});
}

Journal::~Journal() {
    if (open_) {
        try {
            rollback();
        } catch (...) {  // the next Installer call settles what is left
        }
    }
    if (file_) std::fclose(file_);
    if (lockDescriptor_ >= 0) ::close(lockDescriptor_);
}

void Journal::write(const std::string& lines) {
    // Flushed to the kernel at once: a process killed after these lines still leaves them behind.
    if (std::fwrite(lines.data(), 1, lines.size(), file_) != lines.size() || std::fflush(file_) != 0)
        throw InstallFailure(ERROR_INSTALL_FAILURE, L"Cannot write the installation journal");
}

void Journal::append(const std::vector<std::wstring>& fields) {
    write(std::exchange(heldLines_, {}) + fieldLine(fields) + "\n");  // kept registry changes first
}

void Journal::appendRegistryLine(const std::vector<std::wstring>& fields) {
    if (!holding_) return append(fields);
    heldLines_ += fieldLine(fields) + "\n";
}

void Journal::holdRegistryLines() { holding_ = true; }

void Journal::writeHeldLines() {
    holding_ = false;
    if (!heldLines_.empty()) write(std::exchange(heldLines_, {}));
}

fs::path Journal::nextBackup() { return backupDirectory() / std::to_string(++backups_); }

void Journal::fileCreated(const fs::path& file) { append({L"file-new", file.wstring()}); }

void Journal::fileReplaced(const fs::path& file) {
    const fs::path backup = nextBackup();
    append({L"file-kept", file.wstring(), backup.wstring()});
    fs::create_hard_link(file, backup);
}

void Journal::removeFile(const fs::path& file, const std::wstring& windowsPath) {
    const fs::path backup = nextBackup();
    append({L"file-removed", file.wstring(), backup.wstring()});
    if (!MoveFileExW(windowsPath.c_str(), backup.wstring().c_str(), 0)) {
        const DWORD code = GetLastError();
        throw InstallFailure(ERROR_INSTALL_FAILURE,
                             L"Error 1306. Another application has exclusive access to the file '" + windowsPath +
                                 L"'. (system error " + std::to_wstring(code) + L")");
    }
}

void Journal::directoryCreated(const fs::path& directory) { append({L"dir-new", directory.wstring()}); }

void Journal::removeDirectoryIfEmpty(const fs::path& directory) {
    std::error_code failure;
    if (!fs::is_directory(directory, failure) || !fs::is_empty(directory, failure)) return;
    append({L"dir-gone", directory.wstring()});
    fs::remove(directory, failure);
}

void Journal::removeRegistryKeyIfEmpty(const RegistryKeyPlace& place) {
    OpenedRegistryKey key(place);
    if (!key.exists()) return;
    appendRegistryLine({L"reg-key-gone", decimal(place.root), decimal(place.view), place.key});
    key.removeIfEmpty();
}

void Journal::registryValueChanged(const RegistryKeyPlace& place, const std::wstring& name) {
    registryValueChanged(place, name, readRegistryValue(place, name));
}

void Journal::registryValueChanged(const RegistryKeyPlace& place, const std::wstring& name,
                                   const RegistryValueData& old) {
    appendRegistryLine({L"reg-value", decimal(place.root), decimal(place.view), place.key, name,
            old.exists ? L"1" : L"0", decimal(old.type), hexOf(old.data)});
}

void Journal::registryKeyCreated(const RegistryKeyPlace& place) {
    appendRegistryLine({L"reg-key", decimal(place.root), decimal(place.view), place.key});
}

void Journal::serviceChanged(const std::wstring& name) {
    const std::optional<ServiceState> old = queryService(name);
    if (!old) {
        append({L"service", name, L"0"});
        return;
    }
    append({L"service", name, L"1", old->displayName, old->binaryPath, old->loadOrderGroup, old->account,
            joined(old->dependencies), std::to_wstring(old->serviceType), std::to_wstring(old->startType),
            std::to_wstring(old->errorControl), old->running ? L"1" : L"0"});
}

void Journal::productChanged(const std::wstring& productCode) {
    const std::optional<ProductRecord> old = product(productCode);
    if (!old) {
        append({L"product", productCode, L"0"});
        return;
    }
    std::vector<std::wstring> fields = {
        L"product", old->productCode, L"1", old->upgradeCode, old->advertised ? L"1" : L"0", old->broken ? L"1" : L"0"};
    for (const auto& [name, value] : old->properties) fields.insert(fields.end(), {name, value});
    append(fields);
}

void Journal::commit() {
    append({L"commit"});
    open_ = false;
    std::fclose(file_);
    file_ = nullptr;
    dropJournalFiles();
}

void Journal::rollback() {
    try {
        writeHeldLines();  // so that their changes are taken back too
    } catch (const InstallFailure&) {  // a journal that cannot be written is settled as it is
    }
    open_ = false;
    std::fclose(file_);
    file_ = nullptr;
    settleJournal();  // what is left is settled by the next Installer call
}

void recoverInterruptedInstallation() noexcept {
    try {
        const auto root = machine::currentRoot();
        if (!root) return;
        std::error_code missing;
        if (!fs::exists(*root / "msi" / "journal.txt", missing)) return;
        const int descriptor = takeLock(false);
        if (descriptor < 0) return;  // a run is going on
        settleJournal();
        ::close(descriptor);
    } catch (...) {  // tried again by the next call
    }
}

}  // namespace machine::msi
