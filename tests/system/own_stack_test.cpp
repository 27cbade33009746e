// Work run on a stack of its own: it gets the room reserved, and what it raises reaches the caller.
#include "system/own_stack.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <stdexcept>
#include <string>

#include "system/error.h"

namespace {

// Uses about `depth` times 64 KB of stack; the volatile writes keep each frame's block.
int deepSum(int depth) {
    volatile char block[64 * 1024];
    block[0] = static_cast<char>(depth);
    block[sizeof(block) - 1] = 1;
    if (depth == 0) return block[0] + block[sizeof(block) - 1];
    return deepSum(depth - 1) + block[sizeof(block) - 1];
}

}  // namespace

// 32 MB of frames: four times what a thread gets by default here.
TEST(OwnStackTest, TheWorkGetsTheStackReserved) {
    int sum = 0;
    runOnOwnStack(std::size_t{128} << 20, [&] { sum = deepSum(512); });
    EXPECT_EQ(sum, 513);
}

TEST(OwnStackTest, WhatTheWorkRaisesReachesTheCaller) {
    EXPECT_THROW(runOnOwnStack(std::size_t{1} << 20, [] { throw std::runtime_error("raised"); }), std::runtime_error);
    try {
        runOnOwnStack(std::size_t{1} << 20, [] { throw error(5, 1, 1, 3) << "dependencies"; });
        FAIL() << "nothing raised";
    } catch (const error& failure) {
        EXPECT_NE(failure.text().find("dependencies"), std::string::npos);
    }
}
