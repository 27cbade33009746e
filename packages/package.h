// The package record: one installable or installed unit (an MSI or EXE package of a build, a
// package of the extension catalogue, an installed product, or a dummy that only carries
// dependencies), with its dependency lists, properties and printed form.
#pragma once

#include <boost/container/flat_map.hpp>
#include <boost/container/small_vector.hpp>

#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "packages/creation_number.h"
#include "packages/dependency.h"
#include "packages/md5_digest.h"
#include "packages/string_pool.h"
#include "system/version.h"

class LogLine;

class Action;
class Build;
class MacroExpander;
class Release;
class Source;
class TiXmlElement;

namespace tinybind {
class Element;
}

// Makes a package's info element when it is first asked for, so that a description's many
// packages need not each hold a parsed element that few of them are ever asked for.
class PackageInfoSource {
public:
    virtual ~PackageInfoSource() = default;
    // A new element equal to the one the description holds; raises when it cannot be made.
    virtual std::shared_ptr<TiXmlElement> makeInfoElement() const = 0;
};

class Package {
public:
    // Orders property names by their text, as strings order, and finds a name given as any text
    // without interning it.
    struct ByNameText {
        using is_transparent = void;
        template <class Left, class Right>
        bool operator()(const Left& left, const Right& right) const {
            return textOf(left) < textOf(right);
        }
        static std::string_view textOf(const PooledString& name) { return name.view(); }
        static std::string_view textOf(std::string_view name) { return name; }
        static std::string_view textOf(const std::string& name) { return name; }
        static std::string_view textOf(const char* name) { return name; }
    };
    // By name, in name order. A sorted array: a package has a handful at most, and the
    // thousands a run detects each keep one or two, where a tree takes a node apiece; the first
    // stands in the array itself, which then needs no block of its own. The names are interned:
    // a few names ("installed.version") stand in thousands of packages, each of which held its
    // own copy.
    using Properties = boost::container::flat_map<PooledString, std::string, ByNameText,
                                                  boost::container::small_vector<std::pair<PooledString, std::string>, 1>>;
    using ActionList = std::vector<Action*>;

    // Type letters.
    static constexpr char kTypeUnclassified = 'n';
    static constexpr char kTypeBuild = 'b';
    static constexpr char kTypeUpdate = 'u';
    static constexpr char kTypeThirdParty = 't';
    static constexpr char kTypeExtCatalog = 'e';
    static constexpr char kTypeSystem = 's';
    static constexpr char kTypeDummy = 'd';
    static constexpr char kTypeRemoved = 'z';

    // Interns `name` and parses `version`; type 'n', empty arch, numbers zero, lists empty.
    // Raises the Version error for an empty version text.
    Package(const std::string& name, const std::string& version);
    // Takes ownership of `version` (null allowed while a record is being built).
    Package(const std::string& name, std::unique_ptr<Version> version);
    // Releases the version, info element, dependency lists, properties and self provide.
    virtual ~Package();

    Package(const Package&) = delete;
    Package& operator=(const Package&) = delete;

    // The version; raises the null-pointer internal error when there is none.
    virtual const Version& getVersion() const;
    // True when an entry of the provides list satisfies `dependency`, tried in list order (the
    // self provide counts only once it is in the provides list).
    virtual bool satisfies(const Dependency& dependency) const;
    // Refreshes the package from its information file. The base raises error (0,1,1,3)
    // "err_basepkg_noread".
    virtual void readInfo();
    // A new dependency owned by this package: a text starting with "/" gives a DependencyFile
    // (mode 0, no MD5), any other a DependencyLogical parsed from the text.
    virtual DependencyPtr makeDependency(std::string_view text);

    // --- Readers (defined with the package descriptions and the package cache file) ---

    // A new package from a `package` element of a build description: an ExtCatalogPackage for
    // type 'e', else a WinPackage. Raises "err_bad_pkgtag" for a missing attribute.
    static std::unique_ptr<Package> createFromXml(const tinybind::Element& element, char type);
    // Reads the dependency children of the info element; the internal error without one.
    void parseRequires();
    // The next package of an open package cache file; `lineNumber` counts the lines read over
    // the whole file. Raises the "err_cache_*" errors.
    static std::unique_ptr<Package> createFromCache(std::FILE* file, int& lineNumber);

    // --- Identity and printing ---

    std::string getName() const { return name_.str(); }
    PooledString getPooledName() const { return name_; }
    std::string getArch() const { return arch_.str(); }
    PooledString getPooledArch() const { return arch_; }
    char getType() const { return static_cast<char>(type_); }
    std::int64_t getBuildTime() const { return findFileAndActions() ? findFileAndActions()->buildTime : 0; }
    std::int64_t getFileTime() const { return findFileAndActions() ? findFileAndActions()->fileTime : 0; }
    std::int32_t getSize() const { return findFileAndActions() ? findFileAndActions()->size : 0; }
    const Md5Digest& getMd5() const;
    // The registering source; null for dummies.
    Source* getSource() const { return source_; }
    // True while the package has a version.
    bool hasVersion() const { return version_ != nullptr; }
    // The file name; when none is set, stores and returns name + "-" + version without release
    // (name + "-(no version)" without a version).
    std::string getFileName() const;
    // True for a dummy (type 'd') whose obsoletes list is not empty.
    bool isDummyRemover() const;

    // Name, "-" + full version when there is a version, "." + arch when the arch is not empty.
    void print(std::ostream& out) const;
    // Appends the printed form to `text`, without a text stream: the resolver's log lines and
    // messages name packages by the thousand, and each stream made costs more than the text.
    void appendPrinted(std::string& text) const;
    // The printed form as a text.
    std::string toString() const;

    // The process-wide creation number (see creation_number.h); orders packages "by identity".
    std::uint64_t creationNumber() const { return creationNumber_; }

    // --- Setters: each replaces the old value ---

    void setName(const std::string& name);
    // Replaces the version (null allowed while a record is being built).
    void setVersion(std::unique_ptr<Version> version);
    void setType(char type) { type_ = static_cast<unsigned char>(type); }
    void setFileName(const std::string& fileName) { fileName_.assign(fileName); }
    // An empty text stores "noarch".
    void setArch(const std::string& arch);
    // Stores `arch` exactly as given, the empty text included (information files).
    void setArchExactly(const std::string& arch) { arch_.assign(arch); }
    // An empty text stores sixteen zero bytes; any other is parsed (raises the MD5 text error).
    void setMd5(const std::string& md5);
    void setMd5(const Md5Digest& md5);
    // From a decimal text (the integer reader's 32-bit value, sign-extended); raises its error.
    void setBuildTime(const std::string& buildTime);
    void setBuildTime(std::int64_t buildTime);
    // From a decimal text through the integer reader; raises its error.
    void setSize(const std::string& size);
    void setSize(std::int32_t size);
    void setFileTime(std::int64_t fileTime);
    void setSource(Source* source) { source_ = source; }

    // Interns `name`.
    void setProperty(PooledString name, const std::string& value);
    // The value; the empty text when there is none.
    std::string getProperty(std::string_view name) const;
    const Properties& getProperties() const;

    // Keeps a copy of `element`.
    void setInfoElement(const TiXmlElement& element);
    // Keeps `element` itself (see tinybind::Element::shared); null drops the info element.
    void setInfoElement(std::shared_ptr<TiXmlElement> element) {
        info_ = std::move(element);
        infoIsSource_ = false;
    }
    // The info element is made by `source` on first request (getInfoElement), then kept instead.
    void setInfoSource(std::shared_ptr<const PackageInfoSource> source) {
        infoIsSource_ = source != nullptr;
        info_ = std::const_pointer_cast<PackageInfoSource>(std::move(source));
    }
    // The source set by setInfoSource while its element is not made yet; null otherwise.
    const PackageInfoSource* getInfoSource() const {
        return infoIsSource_ ? static_cast<const PackageInfoSource*>(info_.get()) : nullptr;
    }
    // The info element (made now by its source when there is one); raises the null-pointer
    // internal error when there is none. Not safe against a concurrent first call.
    TiXmlElement& getInfoElement() const;
    // The info element for one reading: the kept one, or one its source makes now that the
    // package does not keep (it keeps the source), so that a walk over thousands of packages
    // leaves no parsed element behind. Null when there is none; raises as getInfoElement.
    std::shared_ptr<TiXmlElement> readInfoElement() const;
    bool hasInfoElement() const { return info_ != nullptr; }
    // The info of `other`, replacing this package's: its source while its element is not made
    // (the same source, which makes each package an element of its own), else a copy of its
    // element; none when it has none.
    void copyInfoFrom(const Package& other);

    // Appends to the action list; the package does not own the action.
    void addAction(Action* action);
    const ActionList& getActions() const;

    // --- Dependencies ---

    // Ignores an empty text and one starting with "rpmlib("; else appends makeDependency(text).
    void addRequires(std::string_view text);
    // Each ignores an empty text; else appends makeDependency(text).
    void addProvides(std::string_view text);
    void addConflicts(std::string_view text);
    void addObsoletes(std::string_view text);
    // Makes room for that many more entries in each list, so that appending them does not
    // reallocate.
    void reserveDependencies(std::size_t requiresCount, std::size_t providesCount, std::size_t conflictsCount,
                             std::size_t obsoletesCount);
    // Appends an existing dependency (ignores an empty pointer).
    void addProvides(const DependencyPtr& dependency);
    // Gives back the room of the lists that no entry holds: for a record whose lists were filled
    // entry by entry and are complete.
    void shrinkDependencies() { dependencies_.shrinkToFit(); }

    // The entry at `index`; an empty pointer when the index is past the end.
    DependencyPtr getRequire(std::size_t index) const { return entryAt(getRequires(), index); }
    DependencyPtr getProvide(std::size_t index) const { return entryAt(getProvides(), index); }
    DependencyPtr getConflict(std::size_t index) const { return entryAt(getConflicts(), index); }
    DependencyPtr getObsolete(std::size_t index) const { return entryAt(getObsoletes(), index); }
    // Each list, valid until the next change of any of the package's lists.
    DependencyRange getRequires() const { return dependencies_.of(DependencyLists::kRequires); }
    DependencyRange getProvides() const { return dependencies_.of(DependencyLists::kProvides); }
    DependencyRange getConflicts() const { return dependencies_.of(DependencyLists::kConflicts); }
    DependencyRange getObsoletes() const { return dependencies_.of(DependencyLists::kObsoletes); }

    // Removes the requires entry at `index` when it is in range, keeping the order of the rest.
    void eraseRequire(std::size_t index);

    // name + " = " + full version, made on first use and kept (a later change of name or
    // version does not refresh it). Raises the null-pointer internal error without a version.
    DependencyPtr getSelfProvide() const;
    // True when `dependency` is the self provide, made already (asking makes none).
    bool isSelfProvide(const Dependency& dependency) const {
        return extras_ && extras_->selfProvide.get() == &dependency;
    }

    // True when some requires entry has, among its resolvers, a dependency owned by `other`.
    bool dependsOn(const Package& other) const;

    // --- Expressions and files ---

    // `expression` with the run's macros (`macros`) expanded first, then every "[name]" naming a
    // property replaced by its value; an inserted value is not searched again. An undefined
    // property is logged at level 3 with its name and the unexpanded expression, and left as
    // written.
    std::string evaluateString(const std::string& expression, const MacroExpander& macros) const;

    // Reads the file time, MD5 and size of the file named by getFileName. Raises error (3,1,1,3)
    // "Unable to get MD5 checksum of %s file." when the MD5 cannot be computed; a zero size is
    // logged at level 0 and stored.
    void readFileInfo();

private:
    // What only packages with a file or actions have.
    struct FileAndActions {
        Md5Digest md5;
        std::int64_t buildTime = 0;
        std::int64_t fileTime = 0;
        std::int32_t size = 0;
        ActionList actions;
    };
    // What only packages with properties, a file, actions or a self provide have: most packages
    // of a description or a package cache have none of it (the self provide is made for the
    // installed packages, which hold a detected property as well). Those a run detects hold one
    // property and the self provide at most: the rest stands apart.
    struct Extras {
        Properties properties;
        std::unique_ptr<FileAndActions> fileAndActions;
        DependencyPtr selfProvide;
    };

    static DependencyPtr entryAt(DependencyRange list, std::size_t index);
    void appendDependency(DependencyLists::Kind kind, std::string_view text);
    // The extras, made now when there are none.
    Extras& extras();
    // The file and actions, made now when there are none.
    FileAndActions& fileAndActions();
    // The file and actions; null while none were made.
    const FileAndActions* findFileAndActions() const { return extras_ ? extras_->fileAndActions.get() : nullptr; }

    // Tens of thousands of packages are held at once: the record stays small. Versions parsed
    // from a text are shared with every record of the same text (see version_pool.h); a version
    // given whole is the record's own (`ownsVersion_`, a flag instead of an owning pointer).
    PooledString name_;
    const Version* version_ = nullptr;
    PooledString arch_;
    // Interned: most records have none, or a name many others share the pool with.
    mutable PooledString fileName_;
    // Made by the first value set that differs from the default.
    std::unique_ptr<Extras> extras_;
    // The info element, or the source that makes it on first request (then replaced by the
    // element): one pointer where two were, as a package holds one or the other.
    mutable std::shared_ptr<void> info_;
    DependencyLists dependencies_;
    Source* source_ = nullptr;
    // The creation number shares its word with the type and the flags (48 bits outlast any run:
    // one number per object made).
    std::uint64_t creationNumber_ : 48;
    std::uint64_t type_ : 8;
    std::uint64_t ownsVersion_ : 1;
    mutable std::uint64_t infoIsSource_ : 1;
};

// Writes `Package::print`.
std::ostream& operator<<(std::ostream& out, const Package& package);
// A log line takes the printed form (appendPrinted) when it reaches an output.
LogLine& operator<<(LogLine& line, const Package& package);
LogLine& operator<<(LogLine&& line, const Package& package);

// A Windows package (MSI or EXE) of a build or of the installed system.
class WinPackage : public Package {
public:
    // Parses `version`; raises the Version error for an empty text.
    WinPackage(const std::string& name, const std::string& version) : Package(name, version) {}
    ~WinPackage() override = default;

    // Refreshes the package from the information file getFileName() + ".xmlinfo"; defined with
    // the package descriptions, whose object file therefore holds this class's virtual table.
    void readInfo() override;

    // The release or addon whose build description listed the package; null until the build
    // loader sets it.
    Release* getRelease() const { return release_; }
    void setRelease(Release* release) { release_ = release; }
    // The build whose description listed the package, which tells the installer the package
    // directory to download it from; null until the build loader sets it.
    Build* getBuild() const { return build_; }
    void setBuild(Build* build) { build_ = build; }

private:
    Release* release_ = nullptr;
    Build* build_ = nullptr;
};

// A package of the extension catalogue; its catalogue data are properties.
class ExtCatalogPackage : public Package {
public:
    // Parses `version`; raises the Version error for an empty text.
    ExtCatalogPackage(const std::string& name, const std::string& version);
    ~ExtCatalogPackage() override;

    // Properties "EXT_CODE", "EXT_DISPLAY_NAME" and "EXT_DOWNLOAD_URL".
    void setCode(const std::string& code) { setProperty(kCodeProperty, code); }
    void setDisplayName(const std::string& name) { setProperty(kDisplayNameProperty, name); }
    void setDownloadUrl(const std::string& url) { setProperty(kDownloadUrlProperty, url); }
    std::string getCode() const { return getProperty(kCodeProperty); }
    std::string getDisplayName() const { return getProperty(kDisplayNameProperty); }
    std::string getDownloadUrl() const { return getProperty(kDownloadUrlProperty); }

    static constexpr const char* kCodeProperty = "EXT_CODE";
    static constexpr const char* kDisplayNameProperty = "EXT_DISPLAY_NAME";
    static constexpr const char* kDownloadUrlProperty = "EXT_DOWNLOAD_URL";
};

// Orders packages by creation number, not by address, so that runs are reproducible.
using PackageLess = ByIdentity;
using PackageSet = std::set<Package*, PackageLess>;
using ConstPackageSet = std::set<const Package*, PackageLess>;
template <typename Value>
using PackageMap = std::map<Package*, Value, PackageLess>;
using PackageMultimap = std::multimap<Package*, Package*, PackageLess>;
using PackageList = std::vector<Package*>;
