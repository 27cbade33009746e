/*
 * Describes the running Windows once per process and decides whether a build made for one system
 * runs on another. The default constructor goes through opsys_detect, which calls detect on first
 * use and keeps the result in a process-wide state guarded by a mutex. detect gathers version,
 * name and arch, then lays the non-empty overrides over them, so an override set later has no
 * effect until forgetDetection drops the kept result. matches works on the texts alone, whether
 * they were detected or given.
 */
#include "system/opsys.h"

#include <boost/format.hpp>

#include <mutex>
#include <string_view>

#include "platform/api/windows.h"
#include "system/error.h"
#include "system/log.h"
#include "system/process_state.h"
#include "system/translate.h"

using namespace std::string_view_literals;  // a view compares its length before its characters

namespace {

// The process-wide state: the detected description and the overrides, one per field.
struct DetectionState {
    // Guards both the kept description and the overrides; hold it for every access to either.
    std::mutex mutex;
    // Const once made, so Opsys objects can go on reading it without the lock.
    std::shared_ptr<const Opsys::opsys_rep> detected;
    Opsys::opsys_rep overrides;
};

DetectionState& detectionState() {
    // Built on the first call, so it is ready even for code that runs while other static objects
    // are being constructed.
    static DetectionState state;
    return state;
}

// The member pointer picks the field, so the five setters share one locked path. An empty text
// cancels an override, since applyOverrides skips empty ones.
void setOverride(std::string Opsys::opsys_rep::*field, const std::string& text) {
    auto& state = detectionState();
    std::lock_guard lock(state.mutex);
    state.overrides.*field = text;
}

error versionUndefined() {
    error failure(kErrorSystem, kAgainNoAdvice, kStateStable, kSupportMaybe);
    failure << translate("err_version_define");
    return failure;
}

template <class Function>
Function* kernelFunction(const char* name) {
    // Looking the function up at run time lets the program start on a Windows that lacks it;
    // callers take null as "do without". The module handle adds no reference, so there is nothing
    // to release.
    HMODULE kernel = GetModuleHandleW(L"Kernel32");
    if (kernel == nullptr) return nullptr;
    return reinterpret_cast<Function*>(GetProcAddress(kernel, name));
}

typedef BOOL(WINAPI GetProductInfoFunction)(DWORD, DWORD, DWORD, DWORD, PDWORD);
typedef void(WINAPI GetNativeSystemInfoFunction)(LPSYSTEM_INFO);
typedef BOOL(WINAPI IsWow64ProcessFunction)(HANDLE, PBOOL);

bool isServerCoreEdition(DWORD edition) {
    switch (edition) {
        case 12:
        case 13:
        case 14:
        case 29:
        case 39:
        case 40:
        case 41: return true;
        default: return false;
    }
}

std::string nameOf(DWORD edition, BYTE productType) {
    // The edition outranks the product type. Edition 0, left when GetProductInfo is absent, is not
    // in the list, so the product type decides.
    if (isServerCoreEdition(edition)) return "Windows-server-core";
    switch (productType) {
        case VER_NT_WORKSTATION: return "Windows-workstation";
        case VER_NT_DOMAIN_CONTROLLER:
        case VER_NT_SERVER: return "Windows-server";
        default: return "Windows-unknown";
    }
}

std::string archOf(WORD processorArchitecture) {
    switch (processorArchitecture) {
        case PROCESSOR_ARCHITECTURE_INTEL: return "i386";
        case PROCESSOR_ARCHITECTURE_IA64: return "ia64";
        case PROCESSOR_ARCHITECTURE_AMD64: return "x86_64";
        default: return "";
    }
}

std::string detectedArch() {
    SYSTEM_INFO info{};
    // For a 32-bit process on 64-bit Windows, GetSystemInfo describes the emulated x86 processor;
    // the native call describes the real one.
    if (auto* getNativeSystemInfo = kernelFunction<GetNativeSystemInfoFunction>("GetNativeSystemInfo"))
        getNativeSystemInfo(&info);
    else
        GetSystemInfo(&info);
    std::string arch = archOf(info.wProcessorArchitecture);
    if (!arch.empty()) return arch;

    // Asked only when archOf does not know the processor. Running under WOW64 shows that Windows
    // itself is 64-bit; otherwise, or when the call fails, arch stays empty, which only a lenient
    // match accepts against a named one.
    if (auto* isWow64Process = kernelFunction<IsWow64ProcessFunction>("IsWow64Process")) {
        BOOL wow64 = FALSE;
        if (!isWow64Process(GetCurrentProcess(), &wow64))
            LogLine(3) << "Unable to determine windows architecture";
        else if (wow64)
            arch = "x64";
    }
    return arch;
}

void applyOverrides(Opsys::opsys_rep& rep, const Opsys::opsys_rep& overrides) {
    for (auto field : {&Opsys::opsys_rep::name, &Opsys::opsys_rep::vendor, &Opsys::opsys_rep::version,
                       &Opsys::opsys_rep::arch, &Opsys::opsys_rep::environment}) {
        if (!(overrides.*field).empty()) rep.*field = overrides.*field;
    }
}

// Runs with the state's mutex held by opsys_detect. That mutex is not recursive, so nothing called
// from here may default-construct an Opsys or set an override: it would deadlock.
Opsys::opsys_rep detect(const Opsys::opsys_rep& overrides) {
    Opsys::opsys_rep rep;
    rep.vendor = "Microsoft";

    OSVERSIONINFOEXA version{};
    // Windows tells the extended structure from the short one by this size, so it must be set
    // before the call.
    version.dwOSVersionInfoSize = sizeof version;
    if (!GetVersionExA(reinterpret_cast<LPOSVERSIONINFOA>(&version))) throw versionUndefined();
    // Major 6, minor 1 and service pack 1 give "6.1" and then "6.1-sp1"; without a service pack it
    // stays "6.1". matches relies on the '-' to cut the suffix off.
    rep.version = (boost::format("%d.%d") % version.dwMajorVersion % version.dwMinorVersion).str();
    if (version.wServicePackMajor != 0) rep.version += (boost::format("-sp%d") % version.wServicePackMajor).str();

    DWORD edition = 0;
    if (auto* getProductInfo = kernelFunction<GetProductInfoFunction>("GetProductInfo")) {
        if (!getProductInfo(version.dwMajorVersion, version.dwMinorVersion, version.wServicePackMajor,
                            version.wServicePackMinor, &edition))
            throw versionUndefined();
    }
    rep.name = nameOf(edition, version.wProductType);
    rep.arch = detectedArch();

    // Comes after all detection so that the overrides win and the log shows the description really
    // used.
    applyOverrides(rep, overrides);
    LogLine(2) << "Got OS name " + rep.name + ", vendor " + rep.vendor + ", version " + rep.version + ", arch " +
                      rep.arch + ", environment " + rep.environment;
    return rep;
}

// The text before the first `separator`, the whole text when there is none. A view: a catalogue
// compares every build's system with this one, and a copy per comparison would cost more than it.
std::string_view partBefore(std::string_view text, char separator) { return text.substr(0, text.find(separator)); }

// Equal texts agree; with `lenient` an empty one agrees with anything.
bool agree(const std::string& wanted, const std::string& offered, bool lenient) {
    return wanted == offered || (lenient && (wanted.empty() || offered.empty()));
}

// A build for an older x86 generation runs on a newer one.
bool archRunsOn(const std::string& wanted, const std::string& offered) {
    // Works one way only: an "i386" build runs on an "i686" system, not the reverse. Equal texts
    // are left to agree, and an "i386" build does not match an "x86_64" system.
    if (offered == "i686") return wanted == "i586" || wanted == "i486" || wanted == "i386";
    if (offered == "i586") return wanted == "i486" || wanted == "i386";
    return false;
}

}  // namespace

Opsys::Opsys() : rep_(opsys_detect()) {}

Opsys::Opsys(const std::string& name, const std::string& vendor, const std::string& version, const std::string& arch,
             const std::string& environment)
    : rep_(std::make_shared<const opsys_rep>(opsys_rep{name, vendor, version, arch, environment})) {}

std::shared_ptr<const Opsys::opsys_rep> Opsys::opsys_detect() {
    auto& state = detectionState();
    // Held during the whole detection, so threads arriving together wait and share one result. If
    // detect throws, nothing is kept and the next call tries again.
    std::lock_guard lock(state.mutex);
    if (!state.detected) state.detected = std::make_shared<const opsys_rep>(detect(state.overrides));
    return state.detected;
}

bool Opsys::matches(const Opsys& system, bool lenient) const {
    if (!agree(vendor(), system.vendor(), lenient)) return false;
    if (!agree(name(), system.name(), lenient)) return false;

    if (!agree(version(), system.version(), lenient)) {
        // This description's vendor, not the system's, picks the rule for unequal versions. Ubuntu
        // has no rule of its own, so its versions must be equal.
        if (vendor() == "Debian"sv || isRedHatLike()) {
            // Only the major number counts here: "7.3" against "7.8" compares "7" with "7" and
            // passes, while "7.3" against "8.0" fails.
            if (partBefore(version(), '.') != partBefore(system.version(), '.')) return false;
        } else if (vendor() == "Microsoft"sv) {
            // A service-pack suffix on either side does not change the Windows version.
            if (partBefore(version(), '-') != partBefore(system.version(), '-')) return false;
        } else {
            return false;
        }
    }

    // The environment is not compared, so a difference in it never prevents a match.
    return agree(arch(), system.arch(), lenient) || archRunsOn(arch(), system.arch());
}

bool Opsys::isDebianLike() const { return vendor() == "Debian"sv || vendor() == "Ubuntu"sv; }

bool Opsys::isRedHatLike() const {
    return vendor() == "CentOS"sv || vendor() == "RedHat"sv || vendor() == "CloudLinux"sv;
}

void Opsys::print(std::ostream& out) const {
    out << "'" << vendor() << "' '" << name() << "' '" << version() << "' '" << arch() << "'";
    if (!environment().empty()) out << " under " << environment();
}

void Opsys::setNameOverride(const std::string& text) { setOverride(&opsys_rep::name, text); }
void Opsys::setVendorOverride(const std::string& text) { setOverride(&opsys_rep::vendor, text); }
void Opsys::setVersionOverride(const std::string& text) { setOverride(&opsys_rep::version, text); }
void Opsys::setArchOverride(const std::string& text) { setOverride(&opsys_rep::arch, text); }
void Opsys::setEnvironmentOverride(const std::string& text) { setOverride(&opsys_rep::environment, text); }

void Opsys::forgetDetection() {
    auto& state = detectionState();
    std::lock_guard lock(state.mutex);
    // Existing Opsys objects hold their own reference and keep the old description.
    state.detected.reset();
}

namespace {

void resetDetectionState() {
    // Must stay ahead of the lock below: forgetDetection takes the same mutex itself and would
    // deadlock if called while it is held.
    Opsys::forgetDetection();
    auto& state = detectionState();
    std::lock_guard lock(state.mutex);
    state.overrides = Opsys::opsys_rep();
}

const ProcessStateReset detectionReset(ResetLayer::system, "operating system", &resetDetectionState);

}  // namespace

std::ostream& operator<<(std::ostream& out, const Opsys& system) {
    system.print(out);
    return out;
}
