#include "tests/conformance/conformance.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif
#ifndef ZOLVANE_CONFORMANCE_CREATE_FILE
#include <fstream>

#include "platform/machine/machine.h"
#endif

namespace conformance {

bool runningUnderWine() {
#ifdef _WIN32
    HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
#else
    return false;
#endif
}

std::string narrow(const std::wstring& text) {
    if (text.empty()) return {};
    const int wideLength = static_cast<int>(text.size());
    const int size = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), wideLength, nullptr, 0, nullptr, nullptr);
    std::string result(static_cast<std::size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.c_str(), wideLength, &result[0], size, nullptr, nullptr);
    return result;
}

static std::wstring widen(const std::string& text) {
    if (text.empty()) return {};
    const int narrowLength = static_cast<int>(text.size());
    const int size = MultiByteToWideChar(CP_UTF8, 0, text.c_str(), narrowLength, nullptr, 0);
    std::wstring result(static_cast<std::size_t>(size), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.c_str(), narrowLength, &result[0], size);
    return result;
}

std::wstring currentTestName() {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string(info->test_suite_name()) + "_" + info->name();
    for (char& c : name)
        if (c == '/') c = '_';
    return widen(name);
}

void ConformanceTest::SetUp() {
    FixtureBase::SetUp();
    WCHAR temp[MAX_PATH + 1] = {};
    const DWORD length = GetTempPathW(MAX_PATH + 1, temp);
    ASSERT_GT(length, 0u) << "GetTempPathW failed: " << GetLastError();
    std::wstring base(temp, length);
    if (!base.empty() && base.back() == L'\\') base.pop_back();
    CreateDirectoryW(base.c_str(), nullptr);  // a fresh machine may not have it yet
    const std::wstring parent = base + L"\\zo-conformance";
    CreateDirectoryW(parent.c_str(), nullptr);
    // Under a real Windows the directory of a former run may still be there: take a new one.
    for (int attempt = 0; attempt < 1000; ++attempt) {
        std::wstring candidate = parent + L"\\" + currentTestName();
        if (attempt > 0) candidate += L"_" + std::to_wstring(attempt);
        if (CreateDirectoryW(candidate.c_str(), nullptr)) {
            scratchDir_ = candidate;
            return;
        }
    }
    FAIL() << "no scratch directory under " << narrow(parent) << ": " << GetLastError();
}

std::wstring ConformanceTest::scratch(const std::wstring& name) const { return scratchDir_ + L"\\" + name; }

void writeFile(const std::wstring& path, const std::string& content) {
#if defined(_WIN32) || defined(ZOLVANE_CONFORMANCE_CREATE_FILE)
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE) << narrow(path) << ": " << GetLastError();
    DWORD written = 0;
    const BOOL ok = WriteFile(file, content.data(), static_cast<DWORD>(content.size()), &written, nullptr);
    CloseHandle(file);
    ASSERT_TRUE(ok) << narrow(path) << ": " << GetLastError();
#else
    std::ofstream out(machine::hostPath(path), std::ios::binary | std::ios::trunc);
    out << content;
    ASSERT_TRUE(out.good()) << narrow(path);
#endif
}

std::wstring testProgramPath() {
    WCHAR path[1024] = {};
    const DWORD length = GetModuleFileNameW(nullptr, path, 1024);
    return std::wstring(path, length);
}

// --- the child helper ---------------------------------------------------------------------------
// A test that needs a child process starts this program again with one of these first arguments:
//   --conformance-args A B ...   prints each argument on a line of its own, exits 0
//   --conformance-exit N         exits with N
//   --conformance-cwd            prints the current directory
//   --conformance-env NAME       prints the variable's value, exits 1 when it is not set
//   --conformance-echo           copies standard input to standard output
//   --conformance-abandon NAME   takes the named mutex and exits without releasing it

static int printArguments(int argc, char** argv) {
    for (int i = 2; i < argc; ++i) std::printf("%s\n", argv[i]);
    return 0;
}

static int printCurrentDirectory() {
    WCHAR directory[1024] = {};
    const DWORD length = GetCurrentDirectoryW(1024, directory);
    std::printf("%s\n", narrow(std::wstring(directory, length)).c_str());
    return 0;
}

static int printVariable(const char* name) {
    WCHAR value[1024] = {};
    const DWORD length = GetEnvironmentVariableW(widen(name).c_str(), value, 1024);
    if (length == 0) return 1;
    std::printf("%s\n", narrow(std::wstring(value, length)).c_str());
    return 0;
}

static int echoInput() {
    char buffer[4096];
    std::size_t count;
    while ((count = std::fread(buffer, 1, sizeof buffer, stdin)) > 0) std::fwrite(buffer, 1, count, stdout);
    return 0;
}

static int abandonMutex(const char* name) {
    HANDLE mutex = CreateMutexW(nullptr, FALSE, widen(name).c_str());
    return mutex != nullptr && WaitForSingleObject(mutex, INFINITE) == WAIT_OBJECT_0 ? 0 : 1;
}

int runChildHelper(int argc, char** argv) {
    if (argc < 2 || std::strncmp(argv[1], "--conformance-", 14) != 0) return -1;
#ifdef _WIN32
    _setmode(_fileno(stdout), _O_BINARY);  // the parent compares the bytes, "\n" and all
    _setmode(_fileno(stdin), _O_BINARY);
#endif
    const std::string mode = argv[1];
    int code = 2;
    if (mode == "--conformance-args") code = printArguments(argc, argv);
    if (mode == "--conformance-exit" && argc > 2) code = std::atoi(argv[2]);
    if (mode == "--conformance-cwd") code = printCurrentDirectory();
    if (mode == "--conformance-env" && argc > 2) code = printVariable(argv[2]);
    if (mode == "--conformance-echo") code = echoInput();
    if (mode == "--conformance-abandon" && argc > 2) code = abandonMutex(argv[2]);
    std::fflush(stdout);
    return code;
}

}  // namespace conformance
