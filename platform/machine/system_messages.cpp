// The system's message table (English) and FormatMessageW over it. Every system text ends in
// "\r\n", as the Windows texts do.
#include <algorithm>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <cwctype>
#include <map>
#include <string>

#include "platform/api/win_base.h"
#include "platform/machine/host_errors.h"
#include "platform/machine/store_file.h"
#include "platform/machine/wide_text.h"

namespace {

// The table is built on the first call and shared by later ones, which get a reference to the same
// map. Its texts carry no line ending: FormatMessageW adds that itself. An id without an entry
// counts as unknown there.
const std::map<DWORD, const wchar_t*>& systemMessages() {
    // A code entered twice compiles, but the map keeps only one of its texts, so check for the
    // number before adding a line. Texts go through expandMessage unless the caller ignores
    // inserts, so a percent sign in one is read as an escape: 193 and 317 take their %1 and %2
    // from the caller's arguments.
    static const std::map<DWORD, const wchar_t*> table = {
        {0, L"The operation completed successfully."},
        {1, L"Incorrect function."},
        {2, L"The system cannot find the file specified."},
        {3, L"The system cannot find the path specified."},
        {4, L"The system cannot open the file."},
        {5, L"Access is denied."},
        {6, L"The handle is invalid."},
        {8, L"Not enough memory resources are available to process this command."},
        {13, L"The data is invalid."},
        {14, L"Not enough memory resources are available to complete this operation."},
        {15, L"The system cannot find the drive specified."},
        {16, L"The directory cannot be removed."},
        {17, L"The system cannot move the file to a different disk drive."},
        {18, L"There are no more files."},
        {19, L"The media is write protected."},
        {21, L"The device is not ready."},
        {25, L"The drive cannot locate a specific area or track on the disk."},
        {26, L"The specified disk or diskette cannot be accessed."},
        {31, L"A device attached to the system is not functioning."},
        {32, L"The process cannot access the file because it is being used by another process."},
        {33, L"The process cannot access the file because another process has locked a portion of the file."},
        {36, L"Too many files opened for sharing."},
        {38, L"Reached the end of the file."},
        {50, L"The request is not supported."},
        {53, L"The network path was not found."},
        {64, L"The specified network name is no longer available."},
        {80, L"The file exists."},
        {82, L"The directory or file cannot be created."},
        {87, L"The parameter is incorrect."},
        {109, L"The pipe has been ended."},
        {111, L"The file name is too long."},
        {112, L"There is not enough space on the disk."},
        {120, L"This function is not supported on this system."},
        {122, L"The data area passed to a system call is too small."},
        {123, L"The filename, directory name, or volume label syntax is incorrect."},
        {126, L"The specified module could not be found."},
        {145, L"The directory is not empty."},
        {161, L"The specified path is invalid."},
        {170, L"The requested resource is in use."},
        {183, L"Cannot create a file when that file already exists."},
        {193, L"%1 is not a valid Win32 application."},
        {203, L"The system could not find the environment option that was entered."},
        {206, L"The filename or extension is too long."},
        {232, L"The pipe is being closed."},
        {234, L"More data is available."},
        {258, L"The wait operation timed out."},
        {259, L"No more data is available."},
        {267, L"The directory name is invalid."},
        {288, L"Attempt to release mutex not owned by caller."},
        {317, L"The system cannot find message text for message number 0x%1 in the message file for %2."},
        {336, L"The directory is not supported for this operation."},
        {995, L"The I/O operation has been aborted because of either a thread exit or an application request."},
        {997, L"Overlapped I/O operation is in progress."},
        {1004, L"Invalid flags."},
        {1009, L"The configuration registry database is corrupt."},
        {1010, L"The configuration registry key is invalid."},
        {1011, L"The configuration registry key could not be opened."},
        {1016,
         L"An I/O operation initiated by the registry failed unrecoverably. The registry could not read in, or "
         L"write out, or flush, one of the files that contain the system's image of the registry."},
        {1018, L"Illegal operation attempted on a registry key that has been marked for deletion."},
        {1053, L"The service did not respond to the start or control request in a timely fashion."},
        {1056, L"An instance of the service is already running."},
        {1057,
         L"The account name is invalid or does not exist, or the password is invalid for the account name "
         L"specified."},
        {1058,
         L"The service cannot be started, either because it is disabled or because it has no enabled devices "
         L"associated with it."},
        {1060, L"The specified service does not exist as an installed service."},
        {1061, L"The service cannot accept control messages at this time."},
        {1062, L"The service has not been started."},
        {1067, L"The process terminated unexpectedly."},
        {1069, L"The service did not start due to a logon failure."},
        {1072, L"The specified service has been marked for deletion."},
        {1073, L"The specified service already exists."},
        {1113, L"No mapping for the Unicode character exists in the target multi-byte code page."},
        {1168, L"Element not found."},
        {1223, L"The operation was canceled by the user."},
        {1300, L"Not all privileges or groups referenced are assigned to the caller."},
        {1314, L"A required privilege is not held by the client."},
        {1317, L"The specified account does not exist."},
        {1326, L"The user name or password is incorrect."},
        {1332, L"No mapping between account names and security IDs was done."},
        {1376, L"The specified local group does not exist."},
        {1377, L"The specified account name is not a member of the group."},
        {1378, L"The specified account name is already a member of the group."},
        {1379, L"The specified local group already exists."},
        {1387,
         L"A new member could not be added to or removed from the local group because the member does not "
         L"exist."},
        {1392, L"The file or directory is corrupted and unreadable."},
        {1460, L"This operation returned because the timeout period expired."},
        {1602, L"User cancelled installation."},
        {1603, L"Fatal error during installation."},
        {1605, L"This action is only valid for products that are currently installed."},
        {1608, L"Unknown property."},
        {1610, L"The configuration data for this product is corrupt.  Contact your support personnel."},
        {1612,
         L"The installation source for this product is not available.  Verify that the source exists and that "
         L"you can access it."},
        {1618,
         L"Another installation is already in progress.  Complete that installation before proceeding with "
         L"this install."},
        {1619,
         L"This installation package could not be opened.  Verify that the package exists and that you can "
         L"access it, or contact the application vendor to verify that this is a valid Windows Installer "
         L"package."},
        {1620,
         L"This installation package could not be opened.  Contact the application vendor to verify that this is "
         L"a valid Windows Installer package."},
        {1638,
         L"Another version of this product is already installed.  Installation of this version cannot continue.  "
         L"To configure or remove the existing version of this product, use Add/Remove Programs on the Control "
         L"Panel."},
        {1639, L"Invalid command line argument.  Consult the Windows Installer SDK for detailed command line help."},
        {1641,
         L"The requested operation completed successfully.  The system will be restarted so the changes can "
         L"take effect."},
        {1909, L"The referenced account is currently locked out and may not be logged on to."},
        {1921, L"The name of the file cannot be resolved by the system."},
        {2220, L"The group name could not be found."},
        {2221, L"The user name could not be found."},
        {2224, L"The account already exists."},
        {2245,
         L"The password does not meet the password policy requirements. Check the minimum password length, "
         L"password complexity and password history requirements."},
        {3010,
         L"The requested operation is successful.  Changes will not be effective until the system is "
         L"rebooted."},
        {0x80092004, L"Cannot find object or property."},
        {0x80092005, L"The object or property already exists."},
        {0x8009310B, L"ASN1 bad tag value met."},
    };
    return table;
}

// The arguments of the inserts: a va_list, or an array of DWORD_PTR with ARGUMENT_ARRAY.
class InsertArguments {
public:
    // Only the caller's pointer is kept, not a copy of the arguments, so the object must not
    // outlive the call that passed them. One flag decides how `at` reads that pointer.
    InsertArguments(DWORD flags, va_list* arguments)
        : arguments_(arguments), isArray_(flags & FORMAT_MESSAGE_ARGUMENT_ARRAY) {}

    // `at` reads through the pointer without a check of its own, so expandMessage asks this before
    // it formats an insert.
    bool present() const { return arguments_ != nullptr; }

    // The value of insert `number` (1-based) as a pointer-sized word.
    DWORD_PTR at(int number) const {
        // With the array flag the pointer does not lead to a va_list at all but to the first
        // DWORD_PTR of an array, so insert 1 is element 0. `number` is at least 1 here, because
        // expandMessage takes "%0" as the end of the text.
        if (isArray_) return reinterpret_cast<const DWORD_PTR*>(arguments_)[number - 1];
        va_list copy;
        // Each look-up walks a fresh copy from the first argument. Inserts can therefore come in
        // any order or repeat, as in "%2 %1 %2", and the caller's list is not moved on.
        va_copy(copy, *arguments_);
        DWORD_PTR value = 0;
        // A va_list cannot be indexed, so the arguments before the wanted one are read and
        // dropped: insert 3 takes three steps and keeps the third value. Each step assumes a
        // pointer-sized argument.
        for (int i = 0; i < number; ++i) value = va_arg(copy, DWORD_PTR);
        va_end(copy);
        return value;
    }

private:
    va_list* arguments_;
    bool isArray_;
};

// One insert "%n" or "%n!format!" with its printf-style format (default "s").
std::wstring formatInsert(const InsertArguments& arguments, int number, const std::wstring& format) {
    // The word has no type of its own; `format` alone decides whether it is read as a pointer to
    // text or as a number. A format that does not fit the argument passed would misread it.
    DWORD_PTR value = arguments.at(number);
    // The text formats use the word as the address of null-terminated wide text. A zero word gives
    // "(null)" instead of being followed.
    if (format == L"s" || format == L"ws" || format == L"ls" || format == L"S")
        return value ? reinterpret_cast<const wchar_t*>(value) : L"(null)";
    wchar_t text[64];
    // The format between the exclamation marks lacks its percent sign, so it is put back: "08X"
    // becomes "%08X", and a value of 5 prints as 00000005.
    std::wstring printfFormat = L"%" + format;
    // Only the last character, the conversion letter, is tested; flags and width before it go to
    // swprintf unchanged.
    bool isInteger = !format.empty() && std::wcschr(L"diuxXoc", format.back());
    // Any other conversion, and an empty format from "%1!!", gives back the bare insert without
    // its format: "%2!p!" comes out as "%2".
    if (!isInteger) return L"%" + std::to_wstring(number);
    if (format.back() == L'c')
        std::swprintf(text, 64, printfFormat.c_str(), static_cast<wint_t>(value));
    else
        std::swprintf(text, 64, printfFormat.c_str(), static_cast<unsigned int>(value));
    return text;
}

// Applies the escapes and inserts of a message: "%1".."%99" (with "!format!"), "%0" (end, no
// newline), "%n" newline, "%r", "%t", "%%" and "%" + any other character for that character.
// Without arguments the inserts stay as they are written.
std::wstring expandMessage(const std::wstring& message, const InsertArguments& arguments) {
    // The result is built in one pass and inserted text goes straight to `out`, so percent signs
    // inside an argument are not expanded again.
    std::wstring out;
    for (size_t i = 0; i < message.size(); ++i) {
        // A percent sign that is the very last character has nothing to escape and is copied as it
        // is.
        if (message[i] != L'%' || i + 1 >= message.size()) {
            out += message[i];
            continue;
        }
        wchar_t next = message[++i];
        // Everything after "%0" is dropped, including the "\r\n" at the end of a system text:
        // "Name: %0 rest" gives "Name: ".
        if (next == L'0') return out;
        if (next >= L'1' && next <= L'9') {
            // `start` stays on the percent sign while `i` moves to the last character of the
            // insert, so that the whole insert can be copied back when there are no arguments.
            size_t start = i - 1;
            int number = next - L'0';
            // At most two digits belong to the number: "%12" is insert 12, while "%123" is insert
            // 12 followed by an ordinary "3".
            if (i + 1 < message.size() && std::iswdigit(message[i + 1])) number = number * 10 + (message[++i] - L'0');
            std::wstring format = L"s";
            if (i + 1 < message.size() && message[i + 1] == L'!') {
                size_t close = message.find(L'!', i + 2);
                // Without a closing mark the exclamation mark is not part of the insert: the
                // format stays "s" and the rest is copied as ordinary text. With "%1!u!" the
                // format is "u" and `i` ends on the second mark.
                if (close != std::wstring::npos) {
                    format = message.substr(i + 2, close - i - 2);
                    i = close;
                }
            }
            // For "%1!u!" starting at position 5, `i` is 9, so the length 9 - 5 + 1 takes all five
            // characters.
            out += arguments.present() ? formatInsert(arguments, number, format) : message.substr(start, i - start + 1);
        } else if (next == L'n') {
            out += L"\r\n";
        } else if (next == L'r') {
            out += L'\r';
        } else if (next == L't') {
            out += L'\t';
        } else {
            // This also covers "%%", which gives one percent sign, and "%!", which puts a plain
            // exclamation mark after an insert without opening a format.
            out += next;
        }
    }
    return out;
}

// The codes of a damaged or unreadable store: their text names the file the store noted.
bool namesDamagedStore(DWORD code) { return code == 1009 || code == 1016; }

// `text` as a message that shows its percent signs instead of reading inserts from them.
std::wstring escapedPercents(const std::wstring& text) {
    // "100%" becomes "100%%", which expandMessage turns back into "100%".
    std::wstring out;
    for (wchar_t c : text) {
        if (c == L'%') out += L'%';
        out += c;
    }
    return out;
}

// MAX_WIDTH_MASK: the line breaks of the text go (inner ones become spaces); no other wrapping.
std::wstring withoutLineBreaks(std::wstring text) {
    while (text.size() >= 2 && text.compare(text.size() - 2, 2, L"\r\n") == 0) text.resize(text.size() - 2);
    // Line breaks at the end are already gone, so none of them leaves a space behind: "a\r\nb\r\n"
    // gives "a b". The search starts over after each replacement and ends because a space cannot
    // form a new pair. A lone "\r" or "\n" stays.
    for (size_t at; (at = text.find(L"\r\n")) != std::wstring::npos;) text.replace(at, 2, L" ");
    return text;
}

}  // namespace

HLOCAL WINAPI LocalAlloc(UINT flags, SIZE_T bytes) {
    // A request for zero bytes is raised to one, because malloc and calloc may answer zero with
    // null, which callers would take for a failure. Of the flags only LMEM_ZEROINIT has an effect.
    void* memory = (flags & LMEM_ZEROINIT) ? std::calloc(1, bytes ? bytes : 1) : std::malloc(bytes ? bytes : 1);
    if (memory == nullptr) SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return memory;
}

// The handle is the plain pointer from LocalAlloc, so free can take it; null is accepted and does
// nothing. The null result is the success answer of this call.
HLOCAL WINAPI LocalFree(HLOCAL memory) {
    std::free(memory);
    return nullptr;
}

// The message is chosen first, then expanded, then stripped of line breaks if asked, and last
// handed over in the caller's buffer or a new one. The result is the length without the
// terminator, and 0 means failure. When both source flags are set, the string wins over the system
// table.
DWORD WINAPI FormatMessageW(DWORD flags, LPCVOID source, DWORD messageId, DWORD languageId, LPWSTR buffer, DWORD size,
                            va_list* arguments) {
    // This holds for FORMAT_MESSAGE_ALLOCATE_BUFFER too: `buffer` is then the address of the
    // pointer variable that receives the new memory.
    if (buffer == nullptr) return platform::fail<DWORD>(0, ERROR_INVALID_PARAMETER);
    std::wstring message;
    if (flags & FORMAT_MESSAGE_FROM_STRING) {
        if (source == nullptr) return platform::fail<DWORD>(0, ERROR_INVALID_PARAMETER);
        message = static_cast<const wchar_t*>(source);
    } else if (flags & FORMAT_MESSAGE_FROM_SYSTEM) {
        // English is the only language of this machine; every language id reads it.
        auto found = systemMessages().find(messageId);
        if (found == systemMessages().end()) return platform::fail<DWORD>(0, ERROR_MR_MID_NOT_FOUND);
        message = found->second;
        const std::string note = namesDamagedStore(messageId) ? machine::damagedStoreNote() : std::string();
        // The message still goes through expandMessage, where a "%1" in the noted name would be
        // read as an insert, hence the doubled signs.
        if (!note.empty()) message += L" " + escapedPercents(platform::fromUtf8(note));
        // The line ending is added after the note, so that the table text and the note form one
        // line.
        message += L"\r\n";
    } else {
        return platform::fail<DWORD>(0, ERROR_INVALID_PARAMETER);
    }
    return platform::guarded<DWORD>(0, [&]() -> DWORD {
        std::wstring text = message;
        // Ignoring inserts leaves the other escapes alone as well: "%n" and "%%" stay as written,
        // and the arguments are not looked at.
        if (!(flags & FORMAT_MESSAGE_IGNORE_INSERTS)) text = expandMessage(message, InsertArguments(flags, arguments));
        // The mask spans several bits, so all of them must be set; a smaller width such as 80
        // changes nothing. Running after the expansion, this also removes the breaks that came
        // from "%n".
        if ((flags & FORMAT_MESSAGE_MAX_WIDTH_MASK) == FORMAT_MESSAGE_MAX_WIDTH_MASK) text = withoutLineBreaks(text);
        DWORD length = static_cast<DWORD>(text.size());
        if (flags & FORMAT_MESSAGE_ALLOCATE_BUFFER) {
            // When allocating, `size` is a minimum in characters, not a limit: a text of 5
            // characters takes 6 with size 0, and 64 with size 64.
            SIZE_T characters = std::max<SIZE_T>(length + 1, size);
            auto* allocated = static_cast<wchar_t*>(LocalAlloc(LMEM_FIXED, characters * sizeof(wchar_t)));
            // LocalAlloc has already set the last error.
            if (allocated == nullptr) return 0;
            // The extra character is the terminator. The memory then belongs to the caller, who
            // releases it with LocalFree.
            std::wmemcpy(allocated, text.c_str(), length + 1);
            *reinterpret_cast<LPWSTR*>(buffer) = allocated;
            return length;
        }
        // The terminator must fit too: 5 characters fail with size 5 and pass with size 6. Nothing
        // is written to the buffer on failure.
        if (length + 1 > size) return platform::fail<DWORD>(0, ERROR_INSUFFICIENT_BUFFER);
        std::wmemcpy(buffer, text.c_str(), length + 1);
        return length;
    });
}
