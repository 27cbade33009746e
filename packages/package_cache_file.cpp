#include "packages/package_cache_file.h"

#include <algorithm>
#include <array>
#include <memory>
#include <string_view>

#include "packages/dependency.h"
#include "packages/package.h"
#include "system/error.h"
#include "system/log.h"
#include "system/text_parsing.h"
#include "system/translate.h"
#include "system/version.h"

namespace package_cache {

bool readLine(std::FILE* file, std::string& line) {
    line.clear();
    // Gathered in a small buffer and appended in runs: a cache holds a hundred thousand lines.
    char run[256];
    std::size_t filled = 0;
    int c;
    while ((c = std::getc(file)) != EOF) {
        if (c == '\n') {
            line.append(run, filled);
            return true;
        }
        run[filled++] = static_cast<char>(c);
        if (filled == sizeof run) {
            line.append(run, filled);
            filled = 0;
        }
    }
    line.append(run, filled);
    return !line.empty();
}

CharacterSource CharacterSource::restOf(std::FILE* file) {
    std::string text;
    char block[65536];
    for (std::size_t read; (read = std::fread(block, 1, sizeof block, file)) > 0;) text.append(block, read);
    return CharacterSource(std::move(text));
}

int CharacterSource::get() {
    if (file_) return std::getc(file_);
    return at_ < text_.size() ? static_cast<unsigned char>(text_[at_++]) : EOF;
}

void CharacterSource::unget(int c) {
    if (file_)
        std::ungetc(c, file_);
    else
        --at_;
}

bool CharacterSource::readLine(std::string& line) {
    if (file_) return package_cache::readLine(file_, line);
    if (at_ == text_.size()) {
        line.clear();
        return false;
    }
    const std::size_t end = std::min(text_.find('\n', at_), text_.size());
    line.assign(text_, at_, end - at_);
    at_ = std::min(end + 1, text_.size());
    return true;
}

std::string removeNone(const std::string& line) {
    static constexpr std::string_view kNone = "(none)";
    if (line.find('(') == std::string::npos) return line;
    std::string result;
    result.reserve(line.size());
    for (char c : line) {
        result.push_back(c);
        if (c == ')' && std::string_view(result).ends_with(kNone)) result.resize(result.size() - kNone.size());
    }
    return result;
}

namespace {

void writeLine(std::ostream& out, char tag, const std::string& value) { out << tag << ':' << value << '\n'; }

void writeDependencies(std::ostream& out, char tag, DependencyRange list) {
    for (const DependencyPtr& dependency : list) {
        out << tag << ':' << *dependency << '\n';
        const DependencyFile* file = asFile(*dependency);
        if (tag != 'P' || !file) continue;
        // A mode line makes the reader rebuild a file dependency even without an MD5.
        writeLine(out, 'm', std::to_string(file->getMode()));
        if (!file->getMd5().empty()) writeLine(out, '5', file->getMd5());
    }
}

}  // namespace

void writePackage(std::ostream& out, const Package& package) {
    writeLine(out, 'N', package.getName());
    if (package.hasVersion()) {
        const Version& version = package.getVersion();
        if (version.hasEpoch()) writeLine(out, 'E', std::to_string(version.epoch()));
        writeLine(out, 'V', version.version());
        if (!version.release().empty()) writeLine(out, 'L', version.release());
    }
    if (!package.getArch().empty()) writeLine(out, 'A', package.getArch());
    writeLine(out, 'F', package.getFileName());
    writeLine(out, 'B', std::to_string(package.getBuildTime()));
    writeLine(out, 'f', std::to_string(package.getFileTime()));
    writeLine(out, 's', std::to_string(package.getSize()));
    if (!package.getMd5().isZero()) writeLine(out, 'M', package.getMd5().toString());
    writeDependencies(out, 'R', package.getRequires());
    writeDependencies(out, 'P', package.getProvides());
    writeDependencies(out, 'C', package.getConflicts());
    writeDependencies(out, 'O', package.getObsoletes());
    out << "X:\n";
}

}  // namespace package_cache

namespace {

// The codes of every syntax error of the cache file.
error cacheError(const char* key) {
    return error(kErrorRepository, kAgainNoAdvice, kStateStable, kSupportNeeded) << translate(key);
}

bool isCacheBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v'; }

// One line of the package being read, as it stands after trimming and "(none)" removal.
struct CacheLine {
    std::string text;
    char tag() const { return text[0]; }
    // The text after "T:", white space after the colon skipped.
    std::string_view value() const {
        std::size_t start = 2;
        while (start < text.size() && isCacheBlank(text[start])) ++start;
        return std::string_view(text).substr(start);
    }
};

// Reads lines of one package and keeps the line number running over the whole file.
class CacheLineReader {
public:
    CacheLineReader(package_cache::CharacterSource& source, int& lineNumber) : source_(source), lineNumber_(lineNumber) {}

    // The next line that is not a comment, checked for the "T:" form. False at the end of the file.
    // The reader's buffers are reused from line to line: a cache holds a hundred thousand lines.
    bool next(CacheLine& line) {
        for (;;) {
            if (!source_.readLine(raw_)) return false;
            ++lineNumber_;
            assignTrimmed(raw_, current_);
            if (current_.empty() || current_[0] != '#') break;
        }
        if (current_.find('(') != std::string::npos) current_ = package_cache::removeNone(current_);
        if (current_.size() < 2) throw cacheError("err_cache_shortline");
        if (current_[1] != ':') throw cacheError("err_cache_semicolon");
        line.text = current_;
        return true;
    }

    // The next character of the file without taking it; EOF at the end. Comment lines met
    // first are read and counted, so comments may stand between a P line and its m and 5 lines.
    int peekPastComments() {
        for (;;) {
            int c = source_.get();
            if (c == EOF) return EOF;
            source_.unget(c);
            if (c != '#') return c;
            std::string comment;
            source_.readLine(comment);
            ++lineNumber_;
        }
    }

    int lineNumber() const { return lineNumber_; }
    // The line being handled, for error context.
    const std::string& current() const { return current_; }

private:
    // `text` without the blanks at its ends, into `trimmed`.
    static void assignTrimmed(const std::string& text, std::string& trimmed) {
        std::size_t first = 0;
        std::size_t last = text.size();
        while (first < last && isCacheBlank(text[first])) ++first;
        while (last > first && isCacheBlank(text[last - 1])) --last;
        trimmed.assign(text, first, last - first);
    }

    package_cache::CharacterSource& source_;
    int& lineNumber_;
    std::string raw_;
    std::string current_;
};

// The single-value tags, in the order their values are listed when V is missing.
constexpr std::string_view kSingleTags = "NEVLAFBfsMS";

class SingleTags {
public:
    static bool isSingle(char tag) { return kSingleTags.find(tag) != std::string_view::npos; }

    // Stores `value`; raises "err_cache_multitag" when the tag already holds a non-empty value.
    void store(char tag, std::string_view value, const std::string& line) {
        std::string& slot = values_[kSingleTags.find(tag)];
        if (!slot.empty()) {
            LogLine(1) << "Invalid cache format: tag '" << tag << "' occured twice, second in '" << line << "'";
            throw cacheError("err_cache_multitag");
        }
        slot = value;
    }

    // The value of `tag`; empty when absent.
    const std::string& get(char tag) const { return values_[kSingleTags.find(tag)]; }

    void logAll() const {
        LogLine line(1);
        for (std::size_t i = 0; i < kSingleTags.size(); ++i)
            if (!values_[i].empty()) line << " '" << kSingleTags[i] << "=" << values_[i] << "'";
    }

private:
    std::array<std::string, kSingleTags.size()> values_;
};

std::unique_ptr<Package> makeCachedPackage(const SingleTags& tags) {
    if (tags.get('V').empty()) {
        tags.logAll();
        throw cacheError("err_cache_pkgvers");
    }
    std::string name = tags.get('N').empty() ? "nameless" : tags.get('N');
    std::string version = tags.get('V');
    if (!tags.get('E').empty()) version = tags.get('E') + ":" + version;
    if (!tags.get('L').empty()) version += "-" + tags.get('L');
    std::string fileName = tags.get('F').empty() ? "dummy_filename_" + name + "-" + version + ".rpm" : tags.get('F');

    auto package = std::make_unique<WinPackage>(name, version);
    package->setFileName(fileName);
    package->setArch(tags.get('A').empty() ? "all" : tags.get('A'));
    if (!tags.get('f').empty()) package->setFileTime(toInt(tags.get('f')));
    if (!tags.get('B').empty()) package->setBuildTime(tags.get('B'));
    if (!tags.get('s').empty()) package->setSize(tags.get('s'));
    if (!tags.get('M').empty()) package->setMd5(tags.get('M'));
    return package;
}

// A P entry with the m (mode) and 5 (MD5) lines that follow it.
void addCachedProvide(Package& package, const std::string& path, CacheLineReader& reader) {
    std::string mode;
    std::string md5;
    for (;;) {
        int next = reader.peekPastComments();
        if (next == EOF) throw cacheError("err_cache_descend");
        if (next != 'm' && next != '5') break;
        CacheLine line;
        reader.next(line);
        (line.tag() == 'm' ? mode : md5) += line.value();
    }
    if (mode.empty() && md5.empty()) {
        // Through makeDependency, so that a provided path is a file dependency, as the file
        // requirements of other packages are; a named one would never satisfy them.
        package.addProvides(path);
        return;
    }
    std::int32_t modeValue = mode.empty() ? 0 : static_cast<std::int32_t>(toInt(mode));
    package.addProvides(DependencyPtr(new DependencyFile(path, modeValue, md5, &package)));
}

void addMultiValue(Package& package, const CacheLine& line, CacheLineReader& reader, std::string& value) {
    value.assign(line.value());
    switch (line.tag()) {
        case 'R': package.addRequires(value); break;
        case 'P': addCachedProvide(package, value, reader); break;
        case 'C': package.addConflicts(value); break;
        case 'O': package.addObsoletes(value); break;
        default: break;
    }
}

bool isMultiValue(char tag) { return tag == 'R' || tag == 'P' || tag == 'C' || tag == 'O' || tag == 'X'; }

}  // namespace

std::unique_ptr<Package> Package::createFromCache(std::FILE* file, int& lineNumber) {
    package_cache::CharacterSource source(file);
    return package_cache::readPackage(source, lineNumber);
}

std::unique_ptr<Package> package_cache::readPackage(CharacterSource& source, int& lineNumber) {
    CacheLineReader reader(source, lineNumber);
    SingleTags tags;
    std::unique_ptr<Package> package;
    CacheLine line;
    // The value of a dependency line, its room reused from line to line.
    std::string value;
    for (;;) {
        bool read = false;
        try {
            read = reader.next(line);
            if (read) {
                char tag = line.tag();
                if (SingleTags::isSingle(tag)) {
                    if (package) {
                        LogLine(1) << "Invalid cache format: multi-occured fields mixed with single-occured fields";
                        LogLine(2) << "Error in Package::createFromCache: input line  " << reader.lineNumber() << ":"
                                   << line.text;
                        throw cacheError("err_cache_semicolon");
                    }
                    tags.store(tag, line.value(), line.text);
                } else if (isMultiValue(tag)) {
                    if (!package) package = makeCachedPackage(tags);
                    if (tag == 'X') {
                        // The lists grew line by line; an installed system holds thousands of
                        // packages for the whole run.
                        package->shrinkDependencies();
                        return package;
                    }
                    addMultiValue(*package, line, reader, value);
                } else {
                    LogLine(0) << "Warning: unknow tag in cache, whole line is: " << line.text << "'";
                }
            }
        } catch (error& failure) {
            failure.pushMessage() << "Error in Package::createFromCache: input line  " << reader.lineNumber() << ": "
                                  << reader.current();
            throw;
        }
        if (!read) {
            LogLine(1) << "createFromCache(): package must terminated with 'X'";
            throw cacheError("err_cache_unexpend");
        }
    }
}
