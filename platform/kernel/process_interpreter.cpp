#include "platform/kernel/process_interpreter.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <fstream>
#include <iterator>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "platform/api/win_system.h"
#include "platform/machine/machine.h"
#include "platform/machine/start_variables.h"
#include "platform/machine/wide_text.h"
#include "platform/machine/windows_path.h"

namespace fs = std::filesystem;

namespace machine {

namespace {

bool isFile(const fs::path& path) {
    std::error_code ignored;
    return !path.empty() && fs::is_regular_file(path, ignored);
}

bool isBlank(wchar_t c) { return c == L' ' || c == L'\t'; }

size_t skipBlanks(const std::wstring& text, size_t at) {
    while (at < text.size() && isBlank(text[at])) ++at;
    return at;
}

// The end of the program name at the start of `text` (the Windows rule: up to the closing quote
// when it starts with one, else up to the first blank); the name itself in `name`.
size_t programNameEnd(const std::wstring& text, std::wstring& name) {
    if (!text.empty() && text[0] == L'"') {
        size_t close = text.find(L'"', 1);
        if (close == std::wstring::npos) {
            name = text.substr(1);
            return text.size();
        }
        name = text.substr(1, close - 1);
        return close + 1;
    }
    size_t end = 0;
    while (end < text.size() && !isBlank(text[end])) ++end;
    name = text.substr(0, end);
    return end;
}

std::wstring withoutOuterQuotes(std::wstring command) {
    if (command.empty() || command[0] != L'"') return command;
    command.erase(0, 1);
    size_t last = command.rfind(L'"');
    if (last != std::wstring::npos) command.erase(last, 1);
    return command;
}

bool isDrivePath(const std::wstring& name) {
    return name.size() >= 3 && ((name[0] >= L'A' && name[0] <= L'Z') || (name[0] >= L'a' && name[0] <= L'z')) &&
           name[1] == L':' && platform::isSeparator(name[2]);
}

std::string singleQuoted(const std::string& text) {
    std::string quoted = "'";
    for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

// An argument as the interpreter reads it back: in double quotes when it is empty or holds
// blanks, inner quotes kept as they are (the interpreter drops only the outer pair).
std::wstring interpreterArgument(const std::wstring& argument) {
    if (!argument.empty() && argument.find_first_of(L" \t") == std::wstring::npos) return argument;
    return L"\"" + argument + L"\"";
}

std::vector<std::wstring> splitArguments(const std::wstring& line) {
    int count = 0;
    LPWSTR* split = CommandLineToArgvW(line.c_str(), &count);
    if (split == nullptr) return {};
    std::vector<std::wstring> arguments(split, split + count);
    LocalFree(split);
    return arguments;
}

}  // namespace

fs::path interpreterHostPath() {
    fs::path configured = config("command_interpreter");
    if (isFile(configured)) return configured;
    std::error_code ignored;
    fs::path beside = fs::read_symlink("/proc/self/exe", ignored).parent_path() / "cmd.exe";
    if (isFile(beside)) return beside;
    auto inherited = startVariable("ZOLVANE_COMMAND_INTERPRETER");
    if (inherited && isFile(*inherited)) return *inherited;
    return {};
}

bool isSystemInterpreterPath(const std::wstring& windowsPath) {
    try {
        return platform::equalsNoCase(platform::fullPath(windowsPath).text(), L"C:\\Windows\\System32\\cmd.exe");
    } catch (const std::exception&) {
        return false;
    }
}

std::optional<std::wstring> interpreterCommand(const std::wstring& commandLine) {
    std::wstring program;
    size_t at = programNameEnd(commandLine, program);
    for (;;) {
        at = skipBlanks(commandLine, at);
        if (at + 1 >= commandLine.size() || commandLine[at] != L'/') return std::nullopt;
        wchar_t letter = commandLine[at + 1];
        if (letter == L'c' || letter == L'C' || letter == L'k' || letter == L'K')
            return withoutOuterQuotes(commandLine.substr(skipBlanks(commandLine, at + 2)));
        while (at < commandLine.size() && !isBlank(commandLine[at])) ++at;  // another switch: /d, /s, /q...
    }
}

namespace {

// The code of "exit N" or "exit /b N" alone (N up to 32 bits); nothing for another command.
std::optional<unsigned long> exitCode(const std::wstring& command) {
    size_t at = skipBlanks(command, 0);
    if (command.size() < at + 4 || !platform::equalsNoCase(command.substr(at, 4), L"exit")) return std::nullopt;
    at = skipBlanks(command, at + 4);
    if (command.size() >= at + 2 && command[at] == L'/' && (command[at + 1] == L'b' || command[at + 1] == L'B'))
        at = skipBlanks(command, at + 2);
    size_t end = at;
    while (end < command.size() && command[end] >= L'0' && command[end] <= L'9') ++end;
    if (end == at || end - at > 10 || skipBlanks(command, end) != command.size()) return std::nullopt;
    return static_cast<unsigned long>(std::stoull(platform::toUtf8(command.substr(at, end - at))) & 0xFFFFFFFFu);
}

// The exit status keeps only the low byte of a code, so a larger code also goes to the exit code
// file the parent reads (when it named one). A code the status holds whole is written there only
// over a file an earlier step left, which could otherwise win with the same low byte: a file less
// to write, read and remove for every small code.
bool exitCodeFileWanted(unsigned long code, bool fileExists) { return code > 255 || fileExists; }

// "exit [/b] N" for the host shell, as the interpreter's own exit does it.
std::optional<std::string> exitCommand(const std::wstring& command) {
    const std::optional<unsigned long> value = exitCode(command);
    if (!value) return std::nullopt;
    const std::string code = std::to_string(*value);
    const std::string writeWhen = exitCodeFileWanted(*value, false) ? "-n" : "-e";  // named, or there already
    return "[ " + writeWhen + " \"$ZOLVANE_EXIT_CODE_FILE\" ] && echo " + code +
           " > \"$ZOLVANE_EXIT_CODE_FILE\"; exit " + code;
}

bool startsDrivePath(const std::wstring& text, size_t at) {
    return at + 2 < text.size() && isDrivePath(text.substr(at, 3));
}

// Where a word of the command may start, so that a drive path there is an argument of its own
// or the target of a redirection.
bool isWordBoundary(const std::wstring& text, size_t at) {
    return at == 0 || isBlank(text[at - 1]) || std::wcschr(L"<>|&(=,;", text[at - 1]) != nullptr;
}

// Characters no Windows name holds, in any component after the drive.
bool isInvalidNameCharacter(wchar_t c) { return c < 0x20 || std::wcschr(L"<>:\"|", c) != nullptr; }

// The host path of the drive path `path` for the shell: in single quotes, but for the
// wildcards "*" and "?", which the shell then expands as Windows would.
std::string quotedHostPath(const std::wstring& path) {
    for (size_t at = 2; at < path.size(); ++at)
        if (isInvalidNameCharacter(path[at]))
            throw UnmappablePath("The filename, directory name, or volume label syntax is incorrect: " +
                                 platform::toUtf8(path));
    const std::string host = hostPath(path).string();
    std::string quoted;
    size_t start = 0;
    for (size_t at = host.find_first_of("*?"); at != std::string::npos; at = host.find_first_of("*?", start)) {
        if (at > start) quoted += singleQuoted(host.substr(start, at - start));
        quoted += host[at];
        start = at + 1;
    }
    if (start < host.size()) quoted += singleQuoted(host.substr(start));
    return quoted;
}

}  // namespace

std::string withMachinePaths(const std::wstring& text) {
    if (!currentRoot()) return platform::toUtf8(text);
    std::wstring kept;  // the text since the last path replaced, still to be converted
    std::string mapped;
    size_t at = 0;
    while (at < text.size()) {
        const bool quoted = text[at] == L'"' && startsDrivePath(text, at + 1) && isWordBoundary(text, at);
        if (!quoted && text[at] == L'"') {
            // Another quoted text is one argument as written: a path inside it is not its start.
            const size_t close = text.find(L'"', at + 1);
            const size_t end = close == std::wstring::npos ? text.size() : close + 1;
            kept += text.substr(at, end - at);
            at = end;
            continue;
        }
        if (!quoted && !(startsDrivePath(text, at) && isWordBoundary(text, at))) {
            kept += text[at++];
            continue;
        }
        size_t end = quoted ? text.find(L'"', at + 1) : at;
        if (quoted) {
            if (end == std::wstring::npos) end = text.size();
        } else {
            while (end < text.size() && !isBlank(text[end]) && !std::wcschr(L"<>|&;(),\"", text[end])) ++end;
        }
        const std::wstring path = quoted ? text.substr(at + 1, end - at - 1) : text.substr(at, end - at);
        mapped += platform::toUtf8(kept) + quotedHostPath(path);
        kept.clear();
        at = quoted ? std::min(end + 1, text.size()) : end;
    }
    return mapped + platform::toUtf8(kept);
}

namespace {

// By the name's own text: a path of any bytes must not go through the locale's conversions.
bool isBatchFile(const std::wstring& name) {
    if (name.size() < 4) return false;
    const std::wstring extension = name.substr(name.size() - 4);
    return platform::equalsNoCase(extension, L".cmd") || platform::equalsNoCase(extension, L".bat");
}

bool startsWithWord(const std::wstring& line, const std::wstring& word) {
    return line.size() >= word.size() && platform::equalsNoCase(line.substr(0, word.size()), word) &&
           (line.size() == word.size() || isBlank(line[word.size()]));
}

// A line of a batch file as the interpreter reads it: without its line end, its leading blanks and
// the "@" that silences it.
std::wstring batchLineText(std::wstring line) {
    if (!line.empty() && line.back() == L'\r') line.pop_back();
    line = line.substr(skipBlanks(line, 0));
    if (!line.empty() && line[0] == L'@') line.erase(0, 1);
    return line;
}

// Empty lines, comments and "echo off" do nothing.
bool doesNothing(const std::wstring& line) {
    return line.empty() || line.rfind(L"::", 0) == 0 || startsWithWord(line, L"rem") ||
           startsWithWord(line, L"echo off");
}

// One line of a batch file for the host shell: lines that do nothing dropped, "exit [/b] N" as
// for the interpreter's own command, %1..%9 the script's arguments. Other lines run as the host
// shell reads them.
std::string batchLine(const std::wstring& raw) {
    const std::wstring line = batchLineText(raw);
    if (doesNothing(line)) return {};
    if (auto exit = exitCommand(line)) return *exit;
    std::string text = withMachinePaths(line);
    for (size_t at = text.find('%'); at != std::string::npos && at + 1 < text.size(); at = text.find('%', at + 1))
        if (text[at + 1] >= '1' && text[at + 1] <= '9') text[at] = '$';
    return text;
}

// Calls `visit` with the name of each entry of `directory` but "." and "..", in the directory's
// order; none when it cannot be read. The entries are read into a buffer on the stack: each start
// of the interpreter looks up a program in two directories, and the directory stream's own buffer
// of 32 KB cost it pages of heap first written.
template <class Visit>
void forEachEntryName(const fs::path& directory, Visit visit) {
    const int descriptor = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (descriptor < 0) return;
    alignas(dirent64) char buffer[2048];
    for (ssize_t got; (got = ::getdents64(descriptor, buffer, sizeof buffer)) > 0;) {
        for (ssize_t at = 0; at < got;) {
            const auto* entry = reinterpret_cast<const dirent64*>(buffer + at);
            at += entry->d_reclen;
            const std::string_view name = entry->d_name;
            if (name != "." && name != "..") visit(name);
        }
    }
    ::close(descriptor);
}

// The file of `directory` named like one of `names` in any case, the earliest of `names` first;
// empty when there is none. One pass over the directory, whatever the number of names.
fs::path fileWithoutCase(const fs::path& directory, const std::vector<std::wstring>& names) {
    std::vector<fs::path> found(names.size());
    forEachEntryName(directory, [&](std::string_view entryName) {
        const std::wstring name = platform::fromUtf8(std::string(entryName));
        for (size_t i = 0; i < names.size(); ++i)
            if (found[i].empty() && platform::equalsNoCase(name, names[i]) && isFile(directory / entryName))
                found[i] = directory / entryName;
    });
    for (const fs::path& path : found)
        if (!path.empty()) return path;
    return {};
}

// A bare program name the system provides, as Windows finds "net" in System32: our own programs
// beside this one (net.exe beside cmd.exe), then the machine's System32; the name as written
// when it has an extension, else with ".exe", ".cmd" or ".bat". Empty when neither holds it:
// the host shell then looks the name up itself.
fs::path systemProgram(const std::wstring& name) {
    if (name.empty() || name.find_first_of(L"\\/:") != std::wstring::npos) return {};
    std::vector<std::wstring> variants{name};
    if (name.find(L'.') == std::wstring::npos) variants = {name + L".exe", name + L".cmd", name + L".bat"};
    std::error_code ignored;
    const fs::path beside = fs::read_symlink("/proc/self/exe", ignored).parent_path();
    if (fs::path host = fileWithoutCase(beside, variants); !host.empty()) return host;
    return fileWithoutCase(hostPath(L"C:\\Windows\\System32"), variants);
}

// A batch file run as "cmd /c file.cmd arguments": its lines for the host shell, after the
// arguments as written.
std::string batchCommand(const fs::path& host, const std::wstring& arguments) {
    std::string script = "set --" + withMachinePaths(arguments) + "\n";
    std::ifstream bytes(host, std::ios::binary);
    for (std::string raw; std::getline(bytes, raw);) {
        std::string line = batchLine(platform::fromUtf8(raw));
        if (!line.empty()) script += line + "\n";
    }
    return script;
}

}  // namespace

namespace {

// The program a command names as the interpreter finds it: a batch file by its host path (a file
// fetched into a host directory), a drive path, or a bare name among the system's programs.
struct CommandProgram {
    std::wstring written;    // the command up to its arguments, as written
    fs::path host;           // empty: left to the host shell to look up
    std::wstring arguments;  // the rest of the command
};

CommandProgram programOfCommand(const std::wstring& command) {
    const size_t start = skipBlanks(command, 0);
    const std::wstring rest = command.substr(start);
    std::wstring program;
    const size_t end = programNameEnd(rest, program);
    CommandProgram found{command.substr(0, start) + rest.substr(0, end), {}, rest.substr(end)};
    if (!program.empty() && program[0] == L'/' && isBatchFile(program)) {
        const fs::path host(platform::toUtf8(program));
        if (isFile(host)) {
            found.host = host;
            return found;
        }
    }
    if (!currentRoot()) return found;
    if (isDrivePath(program)) {
        found.host = hostPath(program);
        if (!isFile(found.host) && !found.host.has_extension() && isFile(fs::path(found.host.string() + ".exe")))
            found.host = fs::path(found.host.string() + ".exe");
    } else {
        found.host = systemProgram(program);
    }
    return found;
}

bool runsBatchFile(const CommandProgram& program) {
    return !program.host.empty() && isBatchFile(platform::fromUtf8(program.host.filename().string())) &&
           isFile(program.host);
}

// The code of a batch file that does nothing but "exit [/b] N": the interpreter answers it as it
// answers the command itself, with no shell to start. Nothing for any other program.
std::optional<unsigned long> batchExitCode(const CommandProgram& program) {
    if (!runsBatchFile(program)) return std::nullopt;
    std::optional<unsigned long> code;
    std::ifstream bytes(program.host, std::ios::binary);
    for (std::string raw; std::getline(bytes, raw);) {
        const std::wstring line = batchLineText(platform::fromUtf8(raw));
        if (doesNothing(line)) continue;
        if (code) return std::nullopt;  // a line after the exit
        code = exitCode(line);
        if (!code) return std::nullopt;
    }
    return code;
}

std::string shellCommandOf(const CommandProgram& program) {
    if (program.host.empty()) return platform::toUtf8(program.written) + withMachinePaths(program.arguments);
    if (runsBatchFile(program)) return batchCommand(program.host, program.arguments);
    return singleQuoted(program.host.string()) + withMachinePaths(program.arguments);
}

}  // namespace

std::string shellCommand(const std::wstring& command) {
    if (auto exit = exitCommand(command)) return *exit;
    return shellCommandOf(programOfCommand(command));
}

std::wstring commandLineOfArguments(int argc, char** argv, const std::optional<std::string>& inherited) {
    std::vector<std::wstring> given;
    for (int i = 1; i < argc; ++i) given.push_back(platform::fromUtf8(argv[i]));
    if (inherited) {
        std::wstring line = platform::fromUtf8(*inherited);
        std::vector<std::wstring> split = line.empty() ? std::vector<std::wstring>{} : splitArguments(line);
        if (!split.empty() && std::equal(given.begin(), given.end(), split.begin() + 1, split.end())) return line;
    }
    std::wstring line = interpreterArgument(platform::fromUtf8(argc > 0 ? argv[0] : ""));
    for (const auto& argument : given) line += L" " + interpreterArgument(argument);
    return line;
}

namespace {

// Ends with `code`: written to the exit code file the parent named where the status cannot tell
// it; answers the status.
int endWith(unsigned long code) {
    if (const auto file = startVariable("ZOLVANE_EXIT_CODE_FILE"); file && !file->empty()) {
        std::error_code ignored;
        if (exitCodeFileWanted(code, fs::exists(*file, ignored))) std::ofstream(*file) << code << "\n";
    }
    return static_cast<int>(code & 0xFFu);
}

// What the interpreter makes of a command before acting on it: the code it ends with itself, or
// the host shell's script. The program is looked up once, for both questions. Raises
// UnmappablePath as shellCommand does.
std::variant<unsigned long, std::string> commandOutcome(const std::wstring& command) {
    if (const std::optional<unsigned long> code = exitCode(command)) return *code;
    const CommandProgram program = programOfCommand(command);
    if (const std::optional<unsigned long> code = batchExitCode(program)) return *code;
    return shellCommandOf(program);
}

}  // namespace

CommandAnswer answerCommand(const std::wstring& command) {
    std::variant<unsigned long, std::string> outcome = commandOutcome(command);
    if (const unsigned long* code = std::get_if<unsigned long>(&outcome)) return {endWith(*code), {}, {}};
    std::string& script = std::get<std::string>(outcome);
    std::optional<std::vector<std::string>> call = programCallWords(command, script);
    return {std::nullopt, std::move(script), std::move(call)};
}

namespace {

// The interpreter's own commands, and the host shell's commands that act on the shell itself or
// are its syntax: neither is a program to look up. (The shell's commands that are programs as
// well, such as printf, are found as programs, as the interpreter finds them.)
constexpr std::string_view kOwnCommands[] = {
    // the interpreter's
    "assoc", "break", "call", "cd", "chdir", "cls", "color", "copy", "date", "del", "dir", "dpath", "echo", "endlocal",
    "erase", "exit", "for", "ftype", "goto", "if", "keys", "md", "mkdir", "mklink", "move", "path", "pause", "popd",
    "prompt", "pushd", "rd", "rem", "ren", "rename", "rmdir", "set", "setlocal", "shift", "start", "time", "title",
    "type", "ver", "verify", "vol",
    // the shell's
    "alias", "bg", "case", "command", "continue", "do", "done", "elif", "else", "esac", "eval", "exec", "export", "fc",
    "fg", "fi", "getopts", "hash", "in", "jobs", "local", "read", "readonly", "return", "then", "times", "trap",
    "ulimit", "umask", "unalias", "until", "unset", "wait", "while"};

// A bare name the shell looks up in PATH as it is: letters, digits and "_.+-", not starting
// with a sign.
bool isBareProgramName(const std::string& name) {
    const auto nameCharacter = [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
               std::strchr("_.+-", c) != nullptr;
    };
    return !name.empty() && name[0] != '.' && name[0] != '+' && name[0] != '-' &&
           std::all_of(name.begin(), name.end(), nameCharacter);
}

// In any case; and followed by a sign, as the interpreter reads "echo." or "cd..".
bool isOwnCommand(const std::string& name) {
    std::string lower = name;
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return std::any_of(std::begin(kOwnCommands), std::end(kOwnCommands), [&](std::string_view command) {
        return lower.starts_with(command) &&
               (lower.size() == command.size() || std::strchr(".+-", lower[command.size()]) != nullptr);
    });
}

}  // namespace

std::optional<std::vector<std::string>> programCallWords(const std::wstring& command, const std::string& script) {
    // Variables, delayed ones and escapes are the interpreter's to read.
    if (command.find_first_of(L"%!^") != std::wstring::npos) return std::nullopt;
    std::optional<std::vector<std::string>> words = plainCommandWords(script);
    if (!words || words->empty()) return std::nullopt;
    const std::string& program = words->front();
    if (program[0] == '/') return words;  // a host path: the shell runs it as it is
    // A bare name only as written: quoted, the shell would still find it, but the interpreter's
    // reading of a quoted name is its own.
    const size_t start = script.find_first_not_of(" \t");
    const size_t end = start + program.size();
    const bool unquoted = script.compare(start, program.size(), program) == 0 &&
                          (end == script.size() || script[end] == ' ' || script[end] == '\t');
    if (!unquoted || !isBareProgramName(program) || isOwnCommand(program)) return std::nullopt;
    return words;
}

std::vector<std::string> programPlaces(const std::string& program, const char* path) {
    if (program[0] == '/') return {program};
    if (path == nullptr) return {};
    std::vector<std::string> places;
    const std::string_view list = path;
    for (size_t at = 0; at <= list.size();) {
        size_t colon = list.find(':', at);
        if (colon == std::string::npos) colon = list.size();
        const std::string_view directory = list.substr(at, colon - at);
        if (directory.empty() || directory[0] != '/' || directory.find('%') != std::string::npos) return {};
        std::string place = std::string(directory) + "/" + program;
        // A directory named again holds nothing the first look missed.
        if (std::find(places.begin(), places.end(), place) == places.end()) places.push_back(std::move(place));
        at = colon + 1;
    }
    return places;
}

namespace {

std::vector<char*> pointersOf(std::vector<std::string>& texts) {
    std::vector<char*> pointers;
    for (std::string& text : texts) pointers.push_back(text.data());
    pointers.push_back(nullptr);
    return pointers;
}

}  // namespace

void runProgramInPlace(const std::vector<std::string>& words) {
    std::error_code unknown;  // a current directory gone: the shell tells how it copes
    const fs::path directory = fs::current_path(unknown);
    if (unknown) return;
    std::vector<std::string> given;
    for (char** entry = environ; *entry != nullptr; ++entry) given.emplace_back(*entry);
    // In the shell's place, this process's parent would be the shell's.
    std::optional<std::vector<std::string>> environment = environmentThroughShell(given, directory, ::getppid());
    if (!environment) return;
    std::vector<std::string> arguments = words;
    std::vector<char*> argv = pointersOf(arguments);
    std::vector<char*> envp = pointersOf(*environment);
    for (const std::string& place : programPlaces(words.front(), ::getenv("PATH"))) {
        // A place that is not there fails the start as the shell's own look-up skips it, at the
        // cost of a look-up instead of a start: PATH's first directories rarely hold the program.
        if (::access(place.c_str(), F_OK) != 0 && (errno == ENOENT || errno == ENOTDIR)) continue;
        ::execve(place.c_str(), argv.data(), envp.data());
        // The shell goes on to the next place after any failure but one: a file the system does
        // not run, which it runs as a script of its own.
        if (errno == ENOEXEC) return;
    }
}

namespace {

bool isShellName(const std::string& name) {
    if (name.empty() || (name[0] >= '0' && name[0] <= '9')) return false;
    return std::all_of(name.begin(), name.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
    });
}

std::string workingDirectoryName(const std::optional<std::string>& given, const fs::path& directory) {
    const bool absolute = given && !given->empty() && (*given)[0] == '/';
    // The directory's own name names it: nothing to compare.
    if (absolute && *given == directory.native()) return *given;
    struct stat named {};
    struct stat actual {};
    if (absolute && ::stat(given->c_str(), &named) == 0 &&
        ::stat(directory.c_str(), &actual) == 0 && named.st_dev == actual.st_dev && named.st_ino == actual.st_ino)
        return *given;
    std::error_code failure;
    const fs::path real = fs::canonical(directory, failure);
    return failure ? directory.string() : real.string();
}

}  // namespace

std::optional<std::vector<std::string>> environmentThroughShell(const std::vector<std::string>& entries,
                                                                const fs::path& directory, long shellParent) {
    std::vector<std::string> kept;
    std::optional<std::string> givenPwd;
    for (const std::string& entry : entries) {
        const size_t equals = entry.find('=');
        const std::string name = entry.substr(0, equals);
        if (equals == std::string::npos || !isShellName(name)) continue;
        const std::string value = entry.substr(equals + 1);
        if (name == "PWD") {
            givenPwd = value;
            continue;
        }
        const std::string assignment = name + "=";
        std::erase_if(kept, [&](const std::string& other) { return other.starts_with(assignment); });
        if (name == "OPTIND" &&
            (value.empty() || value.size() > 9 || value.find_first_not_of("0123456789") != std::string::npos))
            return std::nullopt;
        if (name == "IFS")
            kept.push_back("IFS= \t\n");
        else if (name == "OPTIND")
            kept.push_back("OPTIND=1");
        else if (name == "PPID")
            kept.push_back("PPID=" + std::to_string(shellParent));
        else
            kept.push_back(entry);
    }
    kept.push_back("PWD=" + workingDirectoryName(givenPwd, directory));
    return kept;
}

std::optional<std::variant<unsigned long, std::string>> interpreterOutcome(const std::wstring& commandLine) {
    const std::optional<std::wstring> command = interpreterCommand(commandLine);
    if (!command) return std::nullopt;
    try {
        return commandOutcome(*command);
    } catch (const UnmappablePath&) {
        return std::nullopt;
    }
}

std::optional<std::vector<std::string>> plainCommandWords(const std::string& script) {
    const auto plain = [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
               std::strchr("_@%+=:,./-", c) != nullptr;
    };
    // Inside double quotes the shell still expands "$" and "`" and reads "\" as an escape.
    const auto literalInDoubleQuotes = [](char c) {
        return static_cast<unsigned char>(c) >= 0x20 && c != 0x7f && std::strchr("$`\\", c) == nullptr;
    };
    std::vector<std::string> words;
    bool inWord = false;
    for (size_t at = 0; at < script.size(); ++at) {
        const char c = script[at];
        if (c == ' ' || c == '\t') {
            inWord = false;
            continue;
        }
        if (!inWord) words.emplace_back();
        inWord = true;
        if (c == '\'' || c == '"') {
            const size_t close = script.find(c, at + 1);
            if (close == std::string::npos) return std::nullopt;
            const std::string quoted = script.substr(at + 1, close - at - 1);
            if (c == '"' && !std::all_of(quoted.begin(), quoted.end(), literalInDoubleQuotes)) return std::nullopt;
            words.back() += quoted;
            at = close;
        } else if (plain(c) && c != '\0') {
            words.back() += c;
        } else {
            return std::nullopt;
        }
    }
    return words;
}

namespace {

// Where the first ">" of `script` outside quotes is; npos without one.
size_t firstRedirection(const std::string& script) {
    char quote = 0;
    for (size_t at = 0; at < script.size(); ++at) {
        const char c = script[at];
        if (quote) {
            if (c == quote) quote = 0;
        } else if (c == '\'' || c == '"') {
            quote = c;
        } else if (c == '>') {
            return at;
        }
    }
    return std::string::npos;
}

// Whether the word the shell reads just before the ">" at `at` is all digits: it then names the
// descriptor redirected, not standard output.
bool namesDescriptor(const std::string& script, size_t at) {
    size_t start = at;
    while (start > 0 && script[start - 1] >= '0' && script[start - 1] <= '9') --start;
    return start < at && (start == 0 || script[start - 1] == ' ' || script[start - 1] == '\t');
}

std::optional<ShellBuiltin> echoOf(const std::vector<std::string>& words) {
    // The shell's echo reads escapes in every word and "-n" first.
    if (words.size() > 1 && words[1] == "-n") return std::nullopt;
    ShellBuiltin echo{ShellBuiltin::Kind::echo, {}, {}, false, 0, false};
    for (size_t i = 1; i < words.size(); ++i) {
        if (words[i].find('\\') != std::string::npos) return std::nullopt;
        echo.text += (i > 1 ? " " : "") + words[i];
    }
    echo.text += "\n";
    return echo;
}

std::optional<ShellBuiltin> testOf(const std::vector<std::string>& words) {
    ShellBuiltin test{ShellBuiltin::Kind::test, {}, {}, false, 0, false};
    size_t at = 1;
    if (words.size() == 4 && words[1] == "!") {
        test.negated = true;
        at = 2;
    }
    if (words.size() != at + 2) return std::nullopt;
    const std::string& operation = words[at];
    if (operation != "-e" && operation != "-f" && operation != "-d") return std::nullopt;
    test.test = operation[1];
    test.file = words[at + 1];
    return test;
}

// `path` taken in `directory` as the shell in that directory takes it.
fs::path inDirectory(const std::string& path, const fs::path& directory) {
    return directory.empty() || (!path.empty() && path[0] == '/') ? fs::path(path) : directory / path;
}

bool writeWhole(int descriptor, const std::string& text) {
    return ::write(descriptor, text.data(), text.size()) == static_cast<ssize_t>(text.size());
}

// The words of "test ! ...", whose "!" plainCommandWords leaves to the shell (where it starts a
// command, it negates it); "!" stands in them as test reads it.
std::optional<std::vector<std::string>> negatedTestWords(const std::string& script) {
    const size_t start = script.find_first_not_of(" \t");
    if (start == std::string::npos || script.compare(start, 4, "test") != 0) return std::nullopt;
    const size_t bang = script.find_first_not_of(" \t", start + 4);
    if (bang == start + 4 || bang == std::string::npos || script[bang] != '!' || bang + 1 == script.size() ||
        (script[bang + 1] != ' ' && script[bang + 1] != '\t'))
        return std::nullopt;
    std::optional<std::vector<std::string>> rest = plainCommandWords(script.substr(bang + 1));
    if (!rest) return std::nullopt;
    rest->insert(rest->begin(), {"test", "!"});
    return rest;
}

}  // namespace

std::optional<ShellBuiltin> shellBuiltin(const std::string& script) {
    const size_t redirection = firstRedirection(script);
    std::optional<std::vector<std::string>> words = plainCommandWords(script.substr(0, redirection));
    if (!words && redirection == std::string::npos) words = negatedTestWords(script);
    if (!words || words->empty()) return std::nullopt;
    const std::string& command = words->front();
    if (redirection == std::string::npos) {
        if (command == "echo") return echoOf(*words);
        if (command == "test") return testOf(*words);
        return std::nullopt;
    }
    if (command != "echo" || namesDescriptor(script, redirection)) return std::nullopt;
    const bool append = script.compare(redirection, 2, ">>") == 0;
    const std::optional<std::vector<std::string>> target =
        plainCommandWords(script.substr(redirection + (append ? 2 : 1)));
    if (!target || target->size() != 1 || target->front().empty()) return std::nullopt;
    std::optional<ShellBuiltin> echo = echoOf(*words);
    if (!echo) return std::nullopt;
    echo->file = target->front();
    echo->append = append;
    return echo;
}

std::optional<int> runShellBuiltin(const ShellBuiltin& builtin, const fs::path& directory, int output) {
    if (builtin.kind == ShellBuiltin::Kind::test) {
        struct stat status {};
        const bool there =
            !builtin.file.empty() && ::stat(inDirectory(builtin.file, directory).c_str(), &status) == 0;
        const bool holds = there && (builtin.test == 'e' || (builtin.test == 'f' && S_ISREG(status.st_mode)) ||
                                     (builtin.test == 'd' && S_ISDIR(status.st_mode)));
        return holds != builtin.negated ? 0 : 1;
    }
    if (!builtin.file.empty()) {
        // Only a plain file: a named pipe or a device may make the writer wait (the shell's child
        // waits then, not its caller). Opened without waiting for a pipe's reader, and left to the
        // shell untouched (truncation takes plain files alone).
        const int flags = O_WRONLY | O_CREAT | O_CLOEXEC | O_NONBLOCK | (builtin.append ? O_APPEND : O_TRUNC);
        const int file = ::open(inDirectory(builtin.file, directory).c_str(), flags, 0666);
        if (file < 0) return std::nullopt;
        struct stat status {};
        const bool written = ::fstat(file, &status) == 0 && S_ISREG(status.st_mode) && writeWhole(file, builtin.text);
        ::close(file);
        return written ? std::optional<int>(0) : std::nullopt;
    }
    if (output < 0) return 0;
    // Only a line the output takes whole at once: a pipe takes that much when it polls writable.
    pollfd writable{output, POLLOUT, 0};
    if (builtin.text.size() > PIPE_BUF || ::poll(&writable, 1, 0) != 1 || (writable.revents & ~POLLOUT) != 0)
        return std::nullopt;
    return writeWhole(output, builtin.text) ? std::optional<int>(0) : std::nullopt;
}

int runShellCommand(const std::string& command) {
    ::execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
    return 127;
}

}  // namespace machine
