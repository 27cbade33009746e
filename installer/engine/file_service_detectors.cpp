/*
 * Answers detection rules by turning an element's attributes into a lookup on this machine that
 * yields a string and a found flag. The constructors expand the attributes once, so readValue
 * works on finished names. Each read runs as a lambda inside guardedRead, which also receives the
 * message and method name for errors. A service rule goes from the service name to an executable
 * path and then judges that file's version against the bounds just as a file rule does.
 */
#include "installer/engine/file_service_detectors.h"

#include "system/file_name.h"
#include "system/service_control.h"
#include "system/text.h"
#include "system/tinybind.h"
#include "system/wow64_fs_redirection_guard.h"

namespace Detecting {

namespace {

// The executable a service's configured command line names; "" when it names no file.
std::wstring executableOf(const std::wstring& service) {
    const service::ServiceConfigPtr config = service::queryServiceConfig(service);
    // A null path becomes an empty string, because building a std::wstring from a null pointer is
    // undefined.
    const std::wstring commandLine = config->lpBinaryPathName ? config->lpBinaryPathName : L"";
    std::wstring first;
    if (!commandLine.empty() && commandLine[0] == L'"') {
        // The search starts at 1 to pass the opening quote. For "C:\A B\s.exe" -k the closing
        // quote is at 13, so 12 characters are taken from index 1. Without a closing quote the
        // rest of the line is taken.
        const size_t close = commandLine.find(L'"', 1);
        first = commandLine.substr(1, close == std::wstring::npos ? std::wstring::npos : close - 1);
    } else {
        first = commandLine.substr(0, commandLine.find(L' '));
    }
    // The first token is tried before the whole line. An unquoted C:\My App\s.exe is cut to C:\My;
    // when no such file exists, the full line gets its turn.
    if (!first.empty() && fileExist(first)) return first;
    if (!commandLine.empty() && fileExist(commandLine)) return commandLine;
    return std::wstring();
}

}  // namespace

FileInfoDetector::FileInfoDetector(const tinybind::Element& element, const MacroExpander& macros)
    : file_(expandedAttribute(element, "file", true, macros)),
      target_(expandedAttribute(element, "target", true, macros)),
      range_(versionRangeOf(element)) {}

std::string FileInfoDetector::readValue(bool& found) {
    return guardedRead(found, L"Error occurs while getting service information",
                       "Detecting::FileInfoDetector::readValue", [&](bool& found) {
                           if (target_ != L"Version" || !fileExist(file_)) return std::string();
                           const std::string version = fileVersionString(file_);
                           // A version outside the bounds gives the same answer as a missing file:
                           // an empty string, not found.
                           found = range_.contains(version);
                           return found ? version : std::string();
                       });
}

ServiceInfoDetector::ServiceInfoDetector(const tinybind::Element& element, const MacroExpander& macros)
    : name_(expandedAttribute(element, "name", true, macros)),
      target_(expandedAttribute(element, "target", true, macros)),
      range_(versionRangeOf(element)) {}

std::string ServiceInfoDetector::readValue(bool& found) {
    return guardedRead(found, L"Error occurs while getting service information",
                       "Detecting::ServiceInfoDetector::readValue", [&](bool& found) {
                           if (name_.empty() || !service::exist(name_)) return std::string();
                           if (target_ == L"DisplayName") {
                               found = true;
                               return cstr(service::serviceDisplayName(name_));
                           }
                           if (target_ != L"BinaryPath" && target_ != L"Version") return std::string();
                           // A 64-bit service's program lives in the real system directory.
                           Wow64FsRedirectionGuard redirectionOff;
                           // The guard above must already exist here, since executableOf tests
                           // files on the disk, and it must last through the version read below.
                           const std::wstring file = executableOf(name_);
                           std::string value = cstr(file);
                           // The bounds apply to "Version" alone; "BinaryPath" ignores them. With
                           // no file the value is still empty and no version is read.
                           if (target_ == L"Version" && !file.empty()) {
                               value = fileVersionString(file);
                               if (!range_.contains(value)) value.clear();
                           }
                           // One test covers each way to fail: no executable, no version text, or
                           // a version that was cleared for being out of bounds.
                           found = !value.empty();
                           return value;
                       });
}

}  // namespace Detecting
