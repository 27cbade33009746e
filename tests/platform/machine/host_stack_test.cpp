// Deep work on the main thread runs in stack marked for huge pages; shallow work, and work on any
// other thread, runs where it was asked.
#include "platform/machine/host_stack.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <functional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>

#include "platform/api/windows.h"
#include "platform/machine/host_memory.h"

namespace {

constexpr std::size_t kNeeded = std::size_t{1} << 20;

[[gnu::noinline]] std::uintptr_t frameAddress() { return reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0)); }

// Runs `work` through runInHugeStackPages with the calling thread's limits, once `depth` more
// bytes of its stack are taken.
[[gnu::noinline]] void runAtDepth(std::size_t depth, const std::function<void()>& work) {
    auto* taken = static_cast<volatile char*>(__builtin_alloca(depth));
    taken[0] = 1;
    taken[depth - 1] = 1;
    ULONG_PTR low = 0;
    ULONG_PTR high = 0;
    GetCurrentThreadStackLimits(&low, &high);
    machine::runInHugeStackPages(low, high, kNeeded, work);
    taken[0] = 2;
}

struct Mapping {
    bool found = false;
    std::uintptr_t start = 0;
    std::uintptr_t end = 0;
    bool hugePagesEligible = false;
};

// The mapping holding `address`, as /proc/self/smaps tells it.
Mapping mappingOf(std::uintptr_t address) {
    std::ifstream smaps("/proc/self/smaps");
    Mapping mapping;
    for (std::string line; std::getline(smaps, line);) {
        std::uintptr_t start = 0;
        std::uintptr_t end = 0;
        char dash = 0;
        std::istringstream range(line);
        if (range >> std::hex >> start >> dash >> end && dash == '-') {
            if (mapping.found) break;
            mapping.found = address >= start && address < end;
            mapping.start = start;
            mapping.end = end;
        } else if (mapping.found && line.rfind("THPeligible:", 0) == 0) {
            mapping.hugePagesEligible = line.find('1') != std::string::npos;
        }
    }
    return mapping;
}

// The work's frame lies in a 2 MB stretch wholly inside the stack's mapping, which asks for huge
// pages: its first fault there takes a huge page.
TEST(HostStackTest, DeepWorkOnTheMainThreadRunsInStackMarkedForHugePages) {
    if (!machine::hostGivesHugePages()) GTEST_SKIP() << "this kernel gives no huge pages on request";
    std::uintptr_t frame = 0;
    Mapping mapping;
    runAtDepth(machine::kDeepStack + (64 << 10), [&] {
        frame = frameAddress();
        mapping = mappingOf(frame);
    });
    ASSERT_TRUE(mapping.found);
    EXPECT_TRUE(mapping.hugePagesEligible);
    const std::uintptr_t stretch = frame & ~(machine::kHugePage - 1);
    EXPECT_GE(stretch, mapping.start);
    EXPECT_LE(stretch + machine::kHugePage, mapping.end);
}

TEST(HostStackTest, ShallowWorkAndWorkOnOtherThreadsRunWhereAsked) {
    const auto ranNear = [](std::size_t depth) {
        const std::uintptr_t caller = frameAddress();
        std::uintptr_t frame = 0;
        runAtDepth(depth, [&] { frame = frameAddress(); });
        return frame < caller && caller - frame < depth + (64 << 10);
    };
    EXPECT_TRUE(ranNear(4 << 10));
    bool ranNearOnThread = false;
    std::thread([&] { ranNearOnThread = ranNear(machine::kDeepStack + (64 << 10)); }).join();
    EXPECT_TRUE(ranNearOnThread);
}

TEST(HostStackTest, WhatTheWorkRaisesReachesTheCaller) {
    for (std::size_t depth : {std::size_t{4} << 10, machine::kDeepStack + (64 << 10)})
        EXPECT_THROW(runAtDepth(depth, [] { throw std::runtime_error("raised"); }), std::runtime_error) << depth;
}

}  // namespace
