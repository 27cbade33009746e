/*
 * Builds, fills and prints the record of one package, kept small by pooling strings and parsed
 * versions and by allocating rarely used parts late. Setters reach those parts through extras()
 * and fileAndActions(), which allocate on demand, while getters fall back to shared defaults.
 * Dependency texts pass through the virtual makeDependency before they enter one of the four
 * lists. The file name, info element and self provide are made on first request by const methods
 * and then kept, so even a const call may write to the record.
 */
#include "packages/package.h"

#include <tinyxml.h>

#include <limits>
#include <sstream>

#include "packages/macro_expansion.h"
#include "packages/version_pool.h"
#include "system/checked_pointer.h"
#include "system/error.h"
#include "system/file_ops.h"
#include "system/log.h"
#include "system/text_parsing.h"
#include "system/translate.h"
#include "system/version.h"

// --- Construction ---

// Held by the ten thousand: a package of a description fits a 128-byte heap block.
static_assert(sizeof(Package) <= 104);

// The version belongs to the pool, so ownsVersion_ stays false and the destructor leaves it alone.
Package::Package(const std::string& name, const std::string& version)
    : name_(name),
      version_(VersionPool::instance().intern(version)),
      creationNumber_(nextCreationNumber()),
      type_(static_cast<unsigned char>(kTypeUnclassified)),
      ownsVersion_(false),
      infoIsSource_(false) {}

Package::Package(const std::string& name, std::unique_ptr<Version> version)
    : name_(name),
      creationNumber_(nextCreationNumber()),
      type_(static_cast<unsigned char>(kTypeUnclassified)),
      ownsVersion_(false),
      infoIsSource_(false) {
    // setVersion reads ownsVersion_ to decide whether to delete an old version, so the flag must
    // be initialised before this call.
    setVersion(std::move(version));
}

Package::~Package() {
    if (ownsVersion_) delete version_;
}

// --- Virtual operations ---

const Version& Package::getVersion() const {
    return *checked_pointer<const Version>(version_);
}

bool Package::satisfies(const Dependency& dependency) const {
    for (const DependencyPtr& provided : getProvides())
        if (dependency.isSatisfiedBy(provided)) return true;
    return false;
}

// A subclass with an information file overrides this, as WinPackage does; ExtCatalogPackage does
// not and so raises here.
void Package::readInfo() {
    throw error(kErrorClassUnset, kAgainNoAdvice, kStateStable, kSupportNeeded) << translate("err_basepkg_noread");
}

// The new dependency gets this package as its owner, which dependsOn later compares by address.
DependencyPtr Package::makeDependency(std::string_view text) {
    if (!text.empty() && text[0] == '/')
        return DependencyPtr(new DependencyFile(std::string(text), 0, std::string(), this));
    return DependencyLogical::create(text, this);
}

// --- Identity and printing ---

std::string Package::getFileName() const {
    // The derived name is stored, so a later setName or setVersion does not change it; while it is
    // stored, only setFileName replaces it.
    if (fileName_.empty())
        fileName_.assign(getName() + "-" + (version_ ? version_->toString() : std::string("(no version)")));
    return fileName_.str();
}

bool Package::isDummyRemover() const { return getType() == kTypeDummy && !getObsoletes().empty(); }

void Package::print(std::ostream& out) const {
    out << name_;
    if (version_) out << "-" << version_->toFullString();
    if (!arch_.empty()) out << "." << arch_;
}

// Must give the same text as print, which writes to a stream instead. Name "a", full version "1-2"
// and arch "noarch" give "a-1-2.noarch".
void Package::appendPrinted(std::string& text) const {
    text += name_.view();
    if (version_) {
        text += '-';
        text += version_->toFullString();
    }
    if (!arch_.empty()) {
        text += '.';
        text += arch_.view();
    }
}

std::string Package::toString() const {
    std::string text;
    appendPrinted(text);
    return text;
}

std::ostream& operator<<(std::ostream& out, const Package& package) {
    package.print(out);
    return out;
}

LogLine& operator<<(LogLine& line, const Package& package) {
    // Skips building the text for a line that nobody will see.
    if (!line.reachesOutput()) return line;
    std::string text;
    package.appendPrinted(text);
    return line << text;
}

// Takes a temporary such as LogLine(3). Inside, `line` is an lvalue, so this calls the overload
// above and does not recurse.
LogLine& operator<<(LogLine&& line, const Package& package) { return line << package; }

// --- Setters ---

void Package::setName(const std::string& name) { name_.assign(name); }

void Package::setVersion(std::unique_ptr<Version> version) {
    // Remembers the old version only when the record owns it; a pooled one is shared with other
    // records and must not be deleted. The flag has to be read before it is overwritten below.
    const Version* dropped = ownsVersion_ ? version_ : nullptr;
    version_ = version.release();
    ownsVersion_ = version_ != nullptr;
    delete dropped;
}

void Package::setArch(const std::string& arch) {
    arch_.assign(arch.empty() ? std::string_view("noarch") : std::string_view(arch));
}

Package::Extras& Package::extras() {
    if (!extras_) extras_ = std::make_unique<Extras>();
    return *extras_;
}

Package::FileAndActions& Package::fileAndActions() {
    Extras& held = extras();
    if (!held.fileAndActions) held.fileAndActions = std::make_unique<FileAndActions>();
    return *held.fileAndActions;
}

const Md5Digest& Package::getMd5() const {
    static const Md5Digest none;
    // Reading allocates nothing: without a FileAndActions part the shared default digest is
    // returned, so the reference may outlive no change that creates the part.
    return findFileAndActions() ? findFileAndActions()->md5 : none;
}

void Package::setMd5(const std::string& md5) {
    Md5Digest parsed;
    parsed.parse(md5);
    // Parsing goes into a local first, so a text that raises leaves the stored digest as it was.
    setMd5(parsed);
}

void Package::setMd5(const Md5Digest& md5) {
    // A default value is written only if the part exists already, since the getter returns that
    // default anyway. The setters for build time, size and file time work alike: setSize(0) on a
    // new package allocates nothing, but after setSize(5) it must store the 0.
    if (findFileAndActions() || md5 != Md5Digest()) fileAndActions().md5 = md5;
}

void Package::setBuildTime(const std::string& buildTime) {
    // Kept in 64 bits: build times after 2038 stay positive.
    setBuildTime(static_cast<std::int64_t>(toInt(buildTime)));
}

void Package::setBuildTime(std::int64_t buildTime) {
    if (findFileAndActions() || buildTime != 0) fileAndActions().buildTime = buildTime;
}

void Package::setSize(std::int32_t size) {
    if (findFileAndActions() || size != 0) fileAndActions().size = size;
}

void Package::setFileTime(std::int64_t fileTime) {
    if (findFileAndActions() || fileTime != 0) fileAndActions().fileTime = fileTime;
}

void Package::setSize(const std::string& size) {
    long value = toInt(size);
    // Out of range of the 32-bit size is the integer reader's range error, not a wrapped number.
    if (value < std::numeric_limits<std::int32_t>::min() || value > std::numeric_limits<std::int32_t>::max())
        throw error() << translate("err_non_digit");
    setSize(static_cast<std::int32_t>(value));
}

void Package::setProperty(PooledString name, const std::string& value) { extras().properties[name] = value; }

std::string Package::getProperty(std::string_view name) const {
    const Properties& properties = getProperties();
    auto found = properties.find(name);
    return found == properties.end() ? std::string() : found->second;
}

const Package::Properties& Package::getProperties() const {
    static const Properties none;
    return extras_ ? extras_->properties : none;
}

void Package::addAction(Action* action) { fileAndActions().actions.push_back(action); }

const Package::ActionList& Package::getActions() const {
    static const ActionList none;
    return findFileAndActions() ? findFileAndActions()->actions : none;
}

// Copies the element, then hands the copy to the pointer overload, which also clears
// infoIsSource_.
void Package::setInfoElement(const TiXmlElement& element) { setInfoElement(std::make_shared<TiXmlElement>(element)); }

TiXmlElement& Package::getInfoElement() const {
    if (infoIsSource_) {
        // Without an element the source stays for the next request.
        info_ = readInfoElement();
        // info_ is a void pointer and this flag alone tells which type it holds, so the two must
        // change together. readInfoElement above still needs the flag set to find the source.
        infoIsSource_ = false;
    }
    return *checked_pointer<TiXmlElement>(static_cast<TiXmlElement*>(info_.get()));
}

std::shared_ptr<TiXmlElement> Package::readInfoElement() const {
    // Returns the kept element itself, so changes made through it show in the package; an element
    // made from the source below is the caller's alone.
    if (!infoIsSource_) return std::static_pointer_cast<TiXmlElement>(info_);
    std::shared_ptr<TiXmlElement> made = getInfoSource()->makeInfoElement();
    // A source that makes nothing fails as a missing element does.
    if (!made) static_cast<void>(*checked_pointer<TiXmlElement>(nullptr));
    return made;
}

void Package::copyInfoFrom(const Package& other) {
    // Also covers a package with no info at all: both fields are then copied as null and false.
    if (other.infoIsSource_ || !other.info_) {
        info_ = other.info_;
        infoIsSource_ = other.infoIsSource_;
    } else {
        // The element is copied rather than shared, so editing one package's info leaves the
        // other's unchanged.
        setInfoElement(other.getInfoElement());
    }
}

// --- Dependencies ---

void Package::appendDependency(DependencyLists::Kind kind, std::string_view text) {
    if (text.empty()) return;
    dependencies_.append(kind, makeDependency(text));
}

void Package::addRequires(std::string_view text) {
    // Only requires are filtered this way; the same text given to the other three lists is
    // appended.
    if (isRpmlibDependency(text)) return;
    appendDependency(DependencyLists::kRequires, text);
}

void Package::addProvides(std::string_view text) { appendDependency(DependencyLists::kProvides, text); }

void Package::addConflicts(std::string_view text) { appendDependency(DependencyLists::kConflicts, text); }

void Package::addObsoletes(std::string_view text) { appendDependency(DependencyLists::kObsoletes, text); }

void Package::reserveDependencies(std::size_t requiresCount, std::size_t providesCount, std::size_t conflictsCount,
                                  std::size_t obsoletesCount) {
    // The four lists share one container, so it takes the sum: 3 requires, 2 provides, 1 conflict
    // and 0 obsoletes reserve room for 6.
    dependencies_.reserveMore(requiresCount + providesCount + conflictsCount + obsoletesCount);
}

// Stores the given pointer as it is, without calling makeDependency, so the dependency keeps the
// owner it was made with.
void Package::addProvides(const DependencyPtr& dependency) {
    if (dependency) dependencies_.append(DependencyLists::kProvides, dependency);
}

DependencyPtr Package::entryAt(DependencyRange list, std::size_t index) {
    return index < list.size() ? list[index] : DependencyPtr();
}

void Package::eraseRequire(std::size_t index) {
    // An index past the end is ignored. Erasing moves later entries down by one, so a loop that
    // erases must not advance its index afterwards.
    if (index < getRequires().size()) dependencies_.erase(DependencyLists::kRequires, index);
}

DependencyPtr Package::getSelfProvide() const {
    // One object is kept because isSelfProvide compares addresses. It is not added to the provides
    // list here, so satisfies does not see it until addProvides is given it.
    if (!extras_ || !extras_->selfProvide) {
        std::string text = getName() + " = " + getVersion().toFullString();
        // Made on first request and kept: a lazily filled part of an otherwise unchanged record.
        Package& self = const_cast<Package&>(*this);
        // Made before extras() is called, so a failure here allocates and stores nothing.
        DependencyPtr made = self.makeDependency(text);
        self.extras().selfProvide = std::move(made);
    }
    return extras_->selfProvide;
}

// Looks only at resolvers already recorded on the requires entries, and compares owners by
// address: another package with the same name does not count.
bool Package::dependsOn(const Package& other) const {
    for (const DependencyPtr& required : getRequires())
        for (const DependencyPtr& resolver : required->getResolvers())
            if (&resolver->getOwner() == &other) return true;
    return false;
}

// --- Expressions and files ---

std::string Package::evaluateString(const std::string& expression, const MacroExpander& macros) const {
    // Macros go first, so a "[name]" that comes out of a macro is replaced too. With dir set to
    // "/opt", "[dir]/bin" has open 0 and close 4; five characters are replaced, the search resumes
    // at 4, and the result is "/opt/bin".
    std::string text = macros.expand(expression);
    std::size_t position = 0;
    for (;;) {
        std::size_t open = text.find('[', position);
        if (open == std::string::npos) break;
        std::size_t close = text.find(']', open);
        // An opening bracket without a closing one ends the search, and the rest of the text stays
        // as written.
        if (close == std::string::npos) break;
        // The name runs from the first "[" to the next "]", so "[a[b]" asks for a property named
        // "a[b".
        std::string name = text.substr(open + 1, close - open - 1);
        auto found = getProperties().find(name);
        if (found == getProperties().end()) {
            // The expression as written: expanded text may hold setting values such as passwords.
            LogLine(3) << "debug: Package::evaluateString: undefined property " << name << " in expression "
                       << expression;
            // Moves past the undefined reference, or the loop would find the same bracket forever.
            // In "[x][dir]" the search resumes at 2 and finds the next "[" at 3.
            position = close;
            continue;
        }
        text.replace(open, close - open + 1, found->second);
        // Go on right after the inserted value: it is not searched again, and an empty value
        // leaves the search where the reference stood.
        position = open + found->second.size();
    }
    return text;
}

void Package::readFileInfo() {
    // When no file name was set, this derives one from name and version and keeps it, even if the
    // reading then fails.
    std::string fileName = getFileName();
    // The digest first: a missing file is reported as the checksum failure it is.
    std::optional<std::string> md5 = getFileMd5(fileName);
    if (!md5)
        throw error(kErrorInternal, kAgainNoAdvice, kStateStable, kSupportNeeded)
            << "Unable to get MD5 checksum of " << fileName << " file.";
    setFileTime(fileops::last_write_time(fileName));
    setMd5(*md5);
    setSize(static_cast<std::int32_t>(fileops::file_size(fileName)));
    // A zero size is only logged; the time, digest and size set above remain.
    if (getSize() == 0) LogLine(0) << "ERROR: Can't get size for " << fileName;
}

// --- Subclasses ---

ExtCatalogPackage::ExtCatalogPackage(const std::string& name, const std::string& version) : Package(name, version) {}

// The class's only virtual function of its own, defined outside the header, so under the Itanium
// C++ ABI its virtual table is emitted with this definition.
ExtCatalogPackage::~ExtCatalogPackage() = default;
