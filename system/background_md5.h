// An MD5 digest computed on a thread of its own, so that a download can go on receiving and
// writing while its bytes are digested. The bytes are copied into a few blocks of fixed size;
// when all of them wait to be digested the caller waits too, so memory stays flat whatever the
// amount of data.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "system/md5_stream.h"

class BackgroundMd5 {
public:
    static constexpr std::size_t kDefaultBlockBytes = 1024 * 1024;
    static constexpr std::size_t kDefaultBlockCount = 4;

    // An empty digest over at most `blockCount` (at least 2) blocks of `blockBytes` (at least
    // 1). The thread starts only once a block is full: a short text is digested in place.
    // Raises std::runtime_error when the MD5 digest is not available.
    explicit BackgroundMd5(std::size_t blockBytes = kDefaultBlockBytes, std::size_t blockCount = kDefaultBlockCount);
    // Stops the thread; bytes not yet digested are dropped.
    ~BackgroundMd5();

    BackgroundMd5(const BackgroundMd5&) = delete;
    BackgroundMd5& operator=(const BackgroundMd5&) = delete;

    // Copies `size` bytes at `data` for the digest, waiting for a free block when none is.
    // Raises what the digest or the thread's start raised (also for an earlier piece).
    void update(const void* data, std::size_t size);
    // Waits until every byte added is digested and answers their MD5 as 32 lower-case
    // hexadecimal digits; more bytes may follow. Raises as `update`.
    std::string hex();

private:
    struct Block {
        std::unique_ptr<char[]> bytes;
        std::size_t size = 0;
    };

    void takeFreeBlock(std::unique_lock<std::mutex>& lock);
    void handOver();
    void digestBlocks();
    void raiseFailure();

    const std::size_t blockBytes_;
    const std::size_t blockCount_;
    Md5Stream digest_;  // the worker's alone while it runs; the caller's once all is digested

    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<Block> full_;
    std::vector<Block> free_;
    std::size_t blocksMade_ = 0;
    bool busy_ = false;
    bool stopping_ = false;
    std::exception_ptr failure_;
    std::thread worker_;

    Block current_;  // the caller's: the block being filled, empty `bytes` when none
};
