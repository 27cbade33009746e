#include "system/background_md5.h"

#include <algorithm>
#include <cstring>
#include <utility>

BackgroundMd5::BackgroundMd5(std::size_t blockBytes, std::size_t blockCount)
    : blockBytes_(std::max<std::size_t>(blockBytes, 1)), blockCount_(std::max<std::size_t>(blockCount, 2)) {}

BackgroundMd5::~BackgroundMd5() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    changed_.notify_all();
    if (worker_.joinable()) worker_.join();
}

void BackgroundMd5::update(const void* data, std::size_t size) {
    const char* next = static_cast<const char*>(data);
    std::unique_lock lock(mutex_, std::defer_lock);
    while (size > 0) {
        if (!current_.bytes) {
            lock.lock();
            takeFreeBlock(lock);
            lock.unlock();
        }
        // The copy is made without the lock: the block being filled is the caller's alone.
        std::size_t piece = std::min(size, blockBytes_ - current_.size);
        std::memcpy(current_.bytes.get() + current_.size, next, piece);
        current_.size += piece;
        next += piece;
        size -= piece;
        if (current_.size == blockBytes_) {
            lock.lock();
            handOver();
            lock.unlock();
        }
    }
}

std::string BackgroundMd5::hex() {
    std::unique_lock lock(mutex_);
    raiseFailure();
    if (!worker_.joinable()) {
        // Nothing was handed over: a short text costs no thread.
        if (current_.bytes) digest_.update(current_.bytes.get(), current_.size);
        current_.size = 0;
        return digest_.hex();
    }
    if (current_.size > 0) handOver();
    changed_.wait(lock, [this] { return (full_.empty() && !busy_) || failure_; });
    raiseFailure();
    return digest_.hex();
}

// Makes `current_` an empty block: a free one, a new one while fewer than blockCount_ exist, or
// else the next one the worker frees.
void BackgroundMd5::takeFreeBlock(std::unique_lock<std::mutex>& lock) {
    if (free_.empty() && blocksMade_ < blockCount_) {
        ++blocksMade_;
        current_.bytes = std::make_unique<char[]>(blockBytes_);
        current_.size = 0;
        return;
    }
    changed_.wait(lock, [this] { return !free_.empty() || failure_; });
    raiseFailure();
    current_ = std::move(free_.back());
    free_.pop_back();
    current_.size = 0;
}

// Queues the filled `current_` for the worker, starting it on first use. Called locked.
void BackgroundMd5::handOver() {
    raiseFailure();
    if (!worker_.joinable()) worker_ = std::thread([this] { digestBlocks(); });
    full_.push_back(std::move(current_));
    current_ = Block();
    changed_.notify_all();
}

void BackgroundMd5::digestBlocks() {
    std::unique_lock lock(mutex_);
    for (;;) {
        changed_.wait(lock, [this] { return stopping_ || !full_.empty(); });
        if (stopping_) return;
        Block block = std::move(full_.front());
        full_.pop_front();
        busy_ = true;
        lock.unlock();
        std::exception_ptr failure;
        try {
            digest_.update(block.bytes.get(), block.size);
        } catch (...) {
            failure = std::current_exception();
        }
        lock.lock();
        busy_ = false;
        if (failure && !failure_) failure_ = failure;
        free_.push_back(std::move(block));
        changed_.notify_all();
    }
}

void BackgroundMd5::raiseFailure() {
    if (failure_) std::rethrow_exception(failure_);
}
