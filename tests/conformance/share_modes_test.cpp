// Files opened with CreateFileW: share modes against later opens, and deleting or moving a file
// that is open.
#include <string>
#include <vector>

#include "tests/conformance/conformance.h"

#ifdef ZOLVANE_CONFORMANCE_CREATE_FILE

namespace {

// Opens scratch files with chosen access, sharing and disposition, and checks which later
// operations on the same path are refused and with which error. Every open goes through open(),
// which records the handle in open_; close() takes it out again, and TearDown closes what remains,
// even after a failed assertion. Tests read the last error straight after a helper returns, so
// open() and secondOpen() have to hand it on intact.
class ShareModeConformance : public conformance::ConformanceTest {
protected:
    void TearDown() override {
        // Handles are closed before the base class tears down, because a file held open without
        // delete sharing cannot be removed.
        for (HANDLE handle : open_) CloseHandle(handle);
        ConformanceTest::TearDown();
    }

    // A handle closed when the test ends, or INVALID_HANDLE_VALUE with the last error set.
    HANDLE open(const std::wstring& path, DWORD access, DWORD share, DWORD disposition = OPEN_EXISTING) {
        HANDLE handle = CreateFileW(path.c_str(), access, share, nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
        // Growing the vector may allocate and disturb the last error, so it is saved and put back.
        // This matters on success too: CREATE_ALWAYS reports a replaced file that way.
        const DWORD error = GetLastError();
        if (handle != INVALID_HANDLE_VALUE) open_.push_back(handle);
        SetLastError(error);
        return handle;
    }

    void close(HANDLE handle) {
        for (auto it = open_.begin(); it != open_.end(); ++it)
            if (*it == handle) {
                // The handle leaves the list before it is closed, or TearDown would close it a
                // second time, when its value may already belong to another object. The loop must
                // stop here because erase invalidates the iterator.
                open_.erase(it);
                break;
            }
        CloseHandle(handle);
    }

    // The last error of a second open, 0 when it was allowed.
    DWORD secondOpen(const std::wstring& path, DWORD access, DWORD share) {
        HANDLE handle = open(path, access, share);
        if (handle == INVALID_HANDLE_VALUE) return GetLastError();
        // An allowed second open is closed at once, so it cannot influence the next case.
        close(handle);
        return 0;
    }

    std::vector<HANDLE> open_;
};

TEST_F(ShareModeConformance, LaterOpensMustFitTheShareModesOfEarlierOnes) {
    struct Case {
        const char* label;
        DWORD firstAccess, firstShare, secondAccess, secondShare;
        DWORD error;
    };
    const DWORD R = GENERIC_READ, W = GENERIC_WRITE;
    const DWORD SR = FILE_SHARE_READ, SW = FILE_SHARE_WRITE, SD = FILE_SHARE_DELETE;
    // The check runs both ways: the second access must be shared by the first open, and the first
    // access by the second. In the third row the first open shares reading, but it holds write
    // access and the second shares only reading, so the second is refused.
    const Case cases[] = {
        {"readers that share reading", R, SR, R, SR, 0},
        {"a writer where only reading is shared", R, SR, W, SR | SW, ERROR_SHARING_VIOLATION},
        {"a reader that will not share the earlier writing", W, SR | SW, R, SR, ERROR_SHARING_VIOLATION},
        {"a reader where nothing is shared", R, 0, R, SR | SW, ERROR_SHARING_VIOLATION},
        {"a writer where writing is shared", W, SR | SW | SD, W, SR | SW | SD, 0},
        {"a delete opener where deleting is not shared", R, SR | SW, DELETE, SR | SW | SD, ERROR_SHARING_VIOLATION},
    };
    const std::wstring path = scratch(L"shared.txt");
    conformance::writeFile(path, "content");
    for (const auto& c : cases) {
        HANDLE first = open(path, c.firstAccess, c.firstShare);
        ASSERT_NE(first, INVALID_HANDLE_VALUE) << c.label << ": " << GetLastError();
        EXPECT_EQ(secondOpen(path, c.secondAccess, c.secondShare), c.error) << c.label;
        close(first);
    }
}

TEST_F(ShareModeConformance, OpenFileIsNotDeletedUnlessDeletingIsShared) {
    const std::wstring path = scratch(L"open.txt");
    conformance::writeFile(path, "content");
    // Deleting and moving both need delete access to the file, which this open does not share.
    HANDLE handle = open(path, GENERIC_READ, FILE_SHARE_READ);
    ASSERT_NE(handle, INVALID_HANDLE_VALUE);
    SetLastError(0);
    EXPECT_FALSE(DeleteFileW(path.c_str()));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
    EXPECT_FALSE(MoveFileExW(path.c_str(), scratch(L"moved.txt").c_str(), 0));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
    close(handle);
    // The same delete now succeeds, which shows that the open handle was the obstacle and that the
    // refused move left the file in place.
    EXPECT_TRUE(DeleteFileW(path.c_str()));
}

TEST_F(ShareModeConformance, CreationDispositionsAndTheirCodes) {
    const std::wstring path = scratch(L"made.txt");
    EXPECT_EQ(open(path, GENERIC_READ, 0, OPEN_EXISTING), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
    // CREATE_ALWAYS makes files, not directories, so a missing parent gives the path error instead
    // of the file error above.
    EXPECT_EQ(open(scratch(L"absent\\made.txt"), GENERIC_WRITE, 0, CREATE_ALWAYS), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PATH_NOT_FOUND));
    HANDLE created = open(path, GENERIC_WRITE, 0, CREATE_NEW);
    ASSERT_NE(created, INVALID_HANDLE_VALUE);
    // This handle shares nothing, so it must be closed first; the next open is then judged by the
    // file's existence and not by sharing.
    close(created);
    EXPECT_EQ(open(path, GENERIC_WRITE, 0, CREATE_NEW), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_EXISTS));
    HANDLE again = open(path, GENERIC_WRITE, 0, CREATE_ALWAYS);
    ASSERT_NE(again, INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS)) << "CREATE_ALWAYS tells that it replaced";
}

TEST_F(ShareModeConformance, WrittenBytesAreReadBack) {
    const std::wstring path = scratch(L"data.bin");
    HANDLE writer = open(path, GENERIC_WRITE, 0, CREATE_ALWAYS);
    ASSERT_NE(writer, INVALID_HANDLE_VALUE);
    const char bytes[] = "first line\r\nsecond\0line";
    // The explicit length keeps the embedded zero and drops only the literal's terminator: 24
    // bytes in the array, 23 in the content.
    const std::string content(bytes, sizeof bytes - 1);
    DWORD written = 0;
    ASSERT_TRUE(WriteFile(writer, content.data(), static_cast<DWORD>(content.size()), &written, nullptr));
    EXPECT_EQ(written, content.size());
    // The writer shares nothing, so the reader could not open the file before this.
    close(writer);
    HANDLE reader = open(path, GENERIC_READ, FILE_SHARE_READ);
    ASSERT_NE(reader, INVALID_HANDLE_VALUE);
    char buffer[64];
    DWORD read = 0;
    ASSERT_TRUE(ReadFile(reader, buffer, sizeof buffer, &read, nullptr));
    EXPECT_EQ(std::string(buffer, read), content);
    // The first read took all 23 bytes, as the buffer holds 64, so this one starts at the end of
    // the file.
    ASSERT_TRUE(ReadFile(reader, buffer, sizeof buffer, &read, nullptr));
    EXPECT_EQ(read, 0u) << "the end of a file reads as success with no bytes";
}

}  // namespace

#endif  // ZOLVANE_CONFORMANCE_CREATE_FILE
