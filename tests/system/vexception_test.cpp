/*
 * Checks how Windows error codes become exceptions in two families. throwOsError raises
 * vosexception classes with a code, wide text and a list of frames, while throwWin32ErrorByCode
 * and throwWin32Error raise std::runtime_error or classes derived from it, with UTF-8 text. The
 * guard tests follow an exception through nested ZO_WIN_TRY and ZO_WIN_CATCH pairs, where each
 * layer adds a frame and foreign exceptions turn into vexception. Other tests cover the system
 * message lookup, wformat and the cutting of a function name out of a signature.
 */
#include "system/vexception.h"
#include "system/string_functions.h"
#include "system/text.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <typeinfo>
#include <vector>

#include "platform/api/windows.h"
#include "system/error.h"
#include "system/log.h"
#include "tests/support/machine_root_fixture.h"

namespace {

// Its own context stays out of text(): the first test expects "at C:\locked.txt", which is the
// argument of throwOsError, and no "Opening the file".
const VExceptionFrame kFrame{L"Opening the file", "VFile::open", 12};

class VExceptionTest : public MachineRootFixture {};

bool endsWithWide(const std::wstring& text, const std::wstring& suffix) {
    // The size check must come first. For a text shorter than the suffix the unsigned subtraction
    // would wrap, and compare would throw std::out_of_range.
    return text.size() >= suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// --- vosexception ------------------------------------------------------------------------------

TEST_F(VExceptionTest, AccessDeniedIsCaughtAsEveryBaseWithSystemTextCodeAndContext) {
    try {
        throwOsError(L"C:\\locked.txt", 5, kFrame);
        FAIL() << "nothing thrown";
    } catch (const VAccessDeniedException& e) {
        EXPECT_EQ(e.code(), 5u);
        // Looked up at run time because the wording of a system message depends on the system, so
        // only its place in the text is fixed here.
        std::wstring systemText = win32MessageText(5);
        EXPECT_FALSE(systemText.empty());
        EXPECT_EQ(e.text(), systemText + L" (Error code 5) at C:\\locked.txt");
        ASSERT_EQ(e.frames().size(), 1u);
        EXPECT_EQ(e.frames().front().function, "VFile::open");
    }
    // The handler above catches the derived class, so two fresh throws are needed to show that
    // both base classes catch it too.
    EXPECT_THROW(throwOsError(L"x", 5, kFrame), vosexception);
    EXPECT_THROW(throwOsError(L"x", 5, kFrame), vexception);
}

// Whether throwOsError with `code` throws exactly class T (the family has no virtual
// operations, so the class shows only in which handler catches it).
template <typename T>
bool throwsExactly(DWORD code) {
    // T has to be caught before its base vosexception, which takes the other classes and leads to
    // false. With T as VFileNotFoundException, code 3 skips the first handler, lands in the second
    // and gives false.
    try {
        throwOsError(L"context", code, kFrame);
    } catch (const T& e) {
        return e.code() == code;
    } catch (const vosexception&) {}
    return false;
}

// A plain vosexception escapes every per-code handler.
bool throwsPlainOsException(DWORD code) {
    // The empty handlers lead to the final false, and vosexception must stay last because as the
    // base it would catch the per-code classes as well. Code 5 stops at VAccessDeniedException;
    // 1168 reaches the last handler. A new per-code class needs a handler here too, or it would
    // count as plain.
    try {
        throwOsError(L"context", code, kFrame);
    } catch (const VFileNotFoundException&) {
    } catch (const VPathNotFoundException&) {
    } catch (const VAccessDeniedException&) {
    } catch (const VOutOfMemoryException&) {
    } catch (const VSharingViolationException&) {
    } catch (const VEOFException&) {
    } catch (const VFileExistsException&) {
    } catch (const VInsufficientBufferException&) {
    } catch (const VAlreadyExistsException&) {
    } catch (const VServiceDoesNotExistException&) {
    } catch (const VPasswordTooShortException&) {
    } catch (const vosexception& e) {
        return e.code() == code;
    }
    return false;
}

TEST_F(VExceptionTest, OsErrorClassFollowsTheCode) {
    // The expected class is the template argument, so rows for different classes share one
    // function pointer type.
    const std::vector<std::pair<DWORD, bool (*)(DWORD)>> cases = {
        {2, &throwsExactly<VFileNotFoundException>},
        {3, &throwsExactly<VPathNotFoundException>},
        {5, &throwsExactly<VAccessDeniedException>},
        {14, &throwsExactly<VOutOfMemoryException>},
        {32, &throwsExactly<VSharingViolationException>},
        {38, &throwsExactly<VEOFException>},
        {80, &throwsExactly<VFileExistsException>},
        {122, &throwsExactly<VInsufficientBufferException>},
        {183, &throwsExactly<VAlreadyExistsException>},
        {1060, &throwsExactly<VServiceDoesNotExistException>},
        {2245, &throwsExactly<VPasswordTooShortException>},
        {1168, &throwsPlainOsException},
        {0, &throwsPlainOsException},
    };
    for (const auto& [code, check] : cases) EXPECT_TRUE(check(code)) << code;
    // These two show that the helpers can also answer false, without which the table above would
    // prove little.
    EXPECT_FALSE(throwsExactly<VFileNotFoundException>(3));
    EXPECT_FALSE(throwsPlainOsException(5));
}

TEST_F(VExceptionTest, SystemErrorTextWithoutMessageOrContext) {
    EXPECT_EQ(systemErrorText(59999), L"Unknown error (Error code 59999)");
    EXPECT_EQ(systemErrorText(59999, L"here"), L"Unknown error (Error code 59999) at here");
    std::wstring known = systemErrorText(2);
    EXPECT_TRUE(endsWithWide(known, L" (Error code 2)"));
    // Windows messages usually end in a line break. It has to go, since the error code follows on
    // the same line.
    EXPECT_EQ(known.find(L"\r"), std::wstring::npos);
    EXPECT_EQ(known.find(L"\n"), std::wstring::npos);
}

TEST_F(VExceptionTest, OutOfMemoryIsAPlainVexceptionWithoutFrames) {
    // Returned by value, not thrown. Its text is that of code 14, but no frame records a place.
    vexception e = vexception::outOfMemory();
    EXPECT_EQ(e.text(), systemErrorText(14));
    EXPECT_TRUE(e.frames().empty());
}

TEST_F(VExceptionTest, Win32MessageTextHasNoLineBreakAndNamesUnknownCodes) {
    std::wstring text = win32MessageText(2);
    EXPECT_FALSE(text.empty());
    EXPECT_FALSE(endsWithWide(text, L"\n"));
    // Here an unknown code is printed in hexadecimal (59999 is 0xEA5F), while systemErrorText
    // prints the same code in decimal.
    EXPECT_EQ(win32MessageText(59999), L"Unknown error 0xEA5F");
    // The 5 is the distance from 0x80040200, where the COM range for IDispatch errors begins.
    EXPECT_EQ(win32MessageText(0x80040205u), L"IDispatch error #5");
}

TEST_F(VExceptionTest, NarrowTextIsUtf8AndRaisesForAMessageUtf8CannotHold) {
    EXPECT_EQ(vexception(L"caf\u00e9").narrowText(), "caf\xc3\xa9");
    try {
        vexception(std::wstring(L"half ") + static_cast<wchar_t>(0xDC00)).narrowText();
        FAIL() << "an unpaired surrogate became UTF-8";
    } catch (const vexception& e) {
        EXPECT_EQ(e.text(), L"Maps a wide-character (Unicode) string to a character stringz");
    }
}

// --- RunTime family ----------------------------------------------------------------------------

TEST_F(VExceptionTest, RunTimeClassFollowsTheCode) {
    // Codes are grouped because this family is coarser in places: 2 and 3 share one class here but
    // have separate ones under vosexception. Codes without a class of their own give a plain
    // std::runtime_error.
    const std::vector<std::pair<std::vector<DWORD>, const std::type_info*>> cases = {
        {{2, 3}, &typeid(RunTime::PathNotFoundException)},
        {{5}, &typeid(RunTime::AccessDeniedException)},
        {{6}, &typeid(RunTime::InvalidHandleException)},
        {{15, 26, 34, 123, 161, 267}, &typeid(RunTime::InvalidPathException)},
        {{17}, &typeid(RunTime::NotSameDeviceException)},
        {{32, 33, 36}, &typeid(RunTime::SharingViolationException)},
        {{80, 183}, &typeid(RunTime::AlreadyExistsException)},
        {{145}, &typeid(RunTime::DirectoryNotEmptyException)},
        {{1332}, &typeid(RunTime::NoneMappedException)},
        {{0, 1168, 59999}, &typeid(std::runtime_error)},
    };
    for (const auto& [codes, type] : cases) {
        for (DWORD code : codes) {
            try {
                throwWin32ErrorByCode(L"context", code);
            } catch (const std::runtime_error& e) {
                // std::runtime_error is polymorphic, so typeid on the reference yields the class
                // actually thrown. A derived class would therefore fail the row that expects the
                // plain base.
                EXPECT_EQ(typeid(e), *type) << code;
            }
        }
    }
}

TEST_F(VExceptionTest, RunTimeTextNamesContextCodeAndSystemMessage) {
    try {
        throwWin32ErrorByCode(L"Unable to open C:\\x", 267);
        FAIL() << "nothing thrown";
    } catch (const RunTime::InvalidPathException& e) {
        EXPECT_EQ(std::string(e.what()), "Unable to open C:\\x: (267) " + cstr(win32MessageText(267)));
    }
    try {
        // With code 0 there is no system error to describe, so neither the number nor a message
        // follows the context.
        throwWin32ErrorByCode(L"context alone", 0);
        FAIL() << "nothing thrown";
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()), "context alone");
    }
}

TEST_F(VExceptionTest, RunTimeTextIsUtf8ForTheProgram) {
    try {
        throwWin32ErrorByCode(L"C:\\M\u00fcller \u20ac", 0);
        FAIL() << "nothing thrown";
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()), "C:\\M\xc3\xbcller \xe2\x82\xac");
    }
}

TEST_F(VExceptionTest, ThrowWin32ErrorFormatsWideAndNarrowContexts) {
    try {
        // The error code stands between the format and its arguments. The width of the format
        // decides how %s is read: as wide text here, as char text in the second call.
        throwWin32Error(L"Unable to get %s number %d", 5, L"M\u00fcller", 3);
        FAIL() << "nothing thrown";
    } catch (const RunTime::AccessDeniedException& e) {
        EXPECT_EQ(std::string(e.what()), "Unable to get M\xc3\xbcller number 3: (5) " + cstr(win32MessageText(5)));
    }
    try {
        throwWin32Error("Unable to set environment variable %s=%s", 0, "A", "M\xc3\xbcller");
        FAIL() << "nothing thrown";
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()), "Unable to set environment variable A=M\xc3\xbcller");
    }
}

// --- Formatting --------------------------------------------------------------------------------

TEST(WFormat, GivesPercentSTheWindowsMeaning) {
    // In a wide format, Windows reads %s as wide text and %S as narrow, the reverse of what
    // standard C gives. %I64d is the Windows form for 64 bits: 1LL << 40 prints as 1099511627776.
    EXPECT_EQ(wformat(L"%s|%hs|%S|%c|%5d|%%|%I64d|%-3s|", L"wide", "narrow", "upper", L'x', 42, 1LL << 40, L"ab"),
              L"wide|narrow|upper|x|   42|%|1099511627776|ab |");
    EXPECT_EQ(wformat(L"%08X %0lX", 0x80040205u, 0xEA5Ful), L"80040205 EA5F");
}

TEST(WFormat, TakesNarrowArgumentsAsUtf8AndPlacesTexts) {
    // %*d takes its width from the arguments, so 4 and 7 give three spaces and a 7. %6.3hs first
    // cuts "abcdef" to "abc" and then pads it to six characters.
    EXPECT_EQ(wformat(L"%hs|%-6s|%.2s|%*d|%6.3hs|", "M\xc3\xbcller", L"ab", L"xyz", 4, 7, "abcdef"),
              L"M\u00fcller|ab    |xy|   7|   abc|");
    // The casts give the null pointers the type that each conversion reads from the variable
    // arguments; null prints as "(null)".
    EXPECT_EQ(wformat(L"%s %hs", static_cast<const wchar_t*>(nullptr), static_cast<const char*>(nullptr)),
              L"(null) (null)");
    EXPECT_EQ(wformat(L"%.3f %e %llu %zu", 2.5, 1000.0, 18446744073709551615ull, std::size_t{9}),
              L"2.500 1.000000e+03 18446744073709551615 9");
}

TEST(WFormat, TextBeyondTheLimitBecomesTheFormattingFailure) {
    // The two sizes differ by one character and so pin the limit exactly: 6553600 characters give
    // the failure text, not an exception or a cut result, while 6553599 come back whole.
    std::wstring huge(6553600, L'h');
    EXPECT_EQ(wformat(L"%s", huge.c_str()), L"Error on try call vaformat");
    std::wstring fits(6553599, L'f');
    EXPECT_EQ(wformat(L"%s", fits.c_str()).size(), fits.size());
}

TEST(WFormat, GrowsPastTheFirstBuffer) {
    std::wstring longText(5000, L'w');
    EXPECT_EQ(wformat(L"<%s>", longText.c_str()), L"<" + longText + L">");
}

// --- The Windows layer's guard -----------------------------------------------------------------

void innerOperation(const std::function<void()>& failure) {
    ZO_WIN_TRY
    failure();
    ZO_WIN_CATCH(L"inner step")
}

void outerOperation(const std::function<void()>& failure) {
    // The call below has a guard of its own, so an exception passes two catches on its way out,
    // the inner one first.
    ZO_WIN_TRY
    innerOperation(failure);
    ZO_WIN_CATCH(L"outer step")
}

TEST_F(VExceptionTest, GuardAddsOneFramePerLayerAndKeepsTheClass) {
    try {
        outerOperation([] { throwOsError(L"C:\\f", 5, kFrame); });
        FAIL() << "nothing thrown";
    } catch (const VAccessDeniedException& e) {
        // One frame comes from kFrame and one from each of the two guards.
        ASSERT_EQ(e.frames().size(), 3u);
        std::wstring full = e.fullText();
        std::wstring inner = L"\n   at inner step(";
        std::wstring outer = L"\n   at outer step(";
        ASSERT_NE(full.find(inner), std::wstring::npos);
        ASSERT_NE(full.find(outer), std::wstring::npos);
        EXPECT_LT(full.find(inner), full.find(outer));
        EXPECT_EQ(full.find(e.text()), 0u);
        // Only the end is compared, since the unnamed namespace may put a qualifier in front that
        // differs between compilers.
        EXPECT_TRUE(endsWith(e.frames().back().function, "outerOperation"));
        EXPECT_EQ(e.text().find(L"\n"), std::wstring::npos);
    }
}

TEST_F(VExceptionTest, FullTextListsEveryFrameInOrder) {
    vexception e(L"failed", VExceptionFrame{L"first", "A::f", 1});
    e.addFrame(VExceptionFrame{L"", "B::g", 22});
    EXPECT_EQ(e.text(), L"failed");
    // The message line comes first, then one line per frame, oldest first. A frame with an empty
    // context goes straight to the bracket.
    EXPECT_EQ(e.fullText(), L"failed\n   at first(A::f line 1)\n   at (B::g line 22)");
}

struct GuardCase {
    std::string name;
    std::function<void()> failure;
    std::wstring message;
};

TEST_F(VExceptionTest, GuardTurnsForeignFailuresIntoVexceptions) {
    // An int carries no text, so a fixed message stands in for it. The COM row is the only one
    // whose message also holds the guard's context. In the error row, throw binds weaker than <<,
    // so the text is added before the throw.
    const std::vector<GuardCase> cases = {
        {"standard", [] { throw std::runtime_error("boom M\xc3\xbcller"); }, L"boom M\u00fcller"},
        {"error", [] { throw error(4, 1, 1, 2) << "disk full"; }, L"disk full"},
        {"anything", [] { throw 42; }, L"Unexpected error"},
        {"com", [] { throw ComError(static_cast<int32_t>(0x80040205u), L"bad call"); },
         L"IDispatch error #5 (COM Error 80040205, Description: bad call) at inner step"},
    };
    for (const GuardCase& c : cases) {
        try {
            innerOperation(c.failure);
            ADD_FAILURE() << c.name << ": nothing thrown";
        } catch (const vexception& e) {
            EXPECT_EQ(e.text(), c.message) << c.name;
            ASSERT_EQ(e.frames().size(), 1u) << c.name;
            EXPECT_TRUE(endsWith(e.frames().front().function, "innerOperation")) << c.name;
        }
    }
}

TEST_F(VExceptionTest, ComErrorWithoutSystemTextOrDescription) {
    vexception e = vexception::fromComError(ComError(static_cast<int32_t>(0x80AB1234u)), L"calling", "Com::call", 7);
    // Without a description that part of the bracket drops out, leaving just the code in
    // hexadecimal.
    EXPECT_EQ(e.text(), L"Unknown error 0x80AB1234 (COM Error 80AB1234) at calling");
    ASSERT_EQ(e.frames().size(), 1u);
    // "calling" already stands in the text, so the frame keeps no context; fullText would
    // otherwise show it twice.
    EXPECT_EQ(e.frames().front().context, L"");
    EXPECT_EQ(e.frames().front().line, 7);
}

TEST(FunctionName, TakesTheQualifiedNameOutOfASignature) {
    // The name is the last word before the parameter list. Spaces and commas inside template
    // arguments must not split it, a trailing const is ignored, and a text without brackets comes
    // back whole.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"std::wstring VFileName::combine(const std::wstring&) const", "VFileName::combine"},
        {"void run()", "run"},
        {"std::map<int, std::pair<int, int> > ns::Store::load(int)", "ns::Store::load"},
        {"no parameters", "no parameters"},
    };
    for (const auto& [signature, name] : cases) EXPECT_EQ(functionNameFromSignature(signature.c_str()), name);
}

}  // namespace
