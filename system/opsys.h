// The operating system a build is made for or the program runs on, described by five texts:
// name, vendor, version, arch and environment. The default Opsys is the running system, detected
// once per process and corrected by the override options.
#pragma once

#include <memory>
#include <ostream>
#include <string>

class Opsys {
public:
    // The shared description (UTF-8 texts).
    struct opsys_rep {
        std::string name;         // "Windows-server", "Windows-workstation", ...
        std::string vendor;       // "Microsoft"
        std::string version;      // "6.1", "6.1-sp1"
        std::string arch;         // "i386", "ia64", "x86_64", "x64" or empty
        std::string environment;  // empty for a detected system
    };

    // The running system. The first call in the process detects it (from the Windows version
    // functions, then the overrides) and logs it; later calls share that description. Raises the
    // "err_version_define" error (kErrorSystem, kAgainNoAdvice, kStateStable, kSupportMaybe) when the version cannot be
    // read.
    Opsys();
    // A description of its own with these texts; nothing is detected.
    Opsys(const std::string& name, const std::string& vendor, const std::string& version, const std::string& arch,
          const std::string& environment);

    const std::string& name() const { return rep_->name; }
    const std::string& vendor() const { return rep_->vendor; }
    const std::string& version() const { return rep_->version; }
    const std::string& arch() const { return rep_->arch; }
    const std::string& environment() const { return rep_->environment; }

    // Whether `system` satisfies this description (a build for this runs on `system`): vendor,
    // name, version, then arch must agree; `lenient` lets an empty text on either side agree.
    bool matches(const Opsys& system, bool lenient = false) const;

    // The vendor is exactly "Debian" or "Ubuntu".
    bool isDebianLike() const;
    // The vendor is exactly "CentOS", "RedHat" or "CloudLinux".
    bool isRedHatLike() const;

    // "'vendor' 'name' 'version' 'arch'", then " under " + environment when there is one.
    void print(std::ostream& out) const;

    // The override texts, one per field, empty by default: a non-empty one replaces the detected
    // field. They take effect only when set before the first default construction (the options
    // are read at start, before any detection).
    static void setNameOverride(const std::string& text);
    static void setVendorOverride(const std::string& text);
    static void setVersionOverride(const std::string& text);
    static void setArchOverride(const std::string& text);
    static void setEnvironmentOverride(const std::string& text);

    // Forgets the detected description, so the next default construction detects again (the
    // overrides are kept). resetProcessState also clears the overrides.
    static void forgetDetection();

private:
    // The detected description, made on first use.
    static std::shared_ptr<const opsys_rep> opsys_detect();

    std::shared_ptr<const opsys_rep> rep_;
};

// Opsys::print.
std::ostream& operator<<(std::ostream& out, const Opsys& system);
