/*
 * Tests a pool that keeps one copy of each distinct text and hands out a pointer to it, so that
 * equal texts can be compared by handle. PooledString wraps such a handle, and a place is a 32-bit
 * number that leads back to the same pointer. The pool is a single instance shared by the tests,
 * so they compare handles with each other and do not assume that it starts empty.
 */
#include "packages/string_pool.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <unordered_set>
#include <vector>

namespace {

TEST(StringPool, InterningTheSameTextTwiceGivesTheSameHandle) {
    std::string first = "perl";
    std::string second = "per";
    second += "l";  // a separate buffer with equal content
    PooledString a(first);
    PooledString b(second);
    EXPECT_EQ(a.handle(), b.handle());
    EXPECT_TRUE(a == b);
    EXPECT_EQ(StringPool::instance().intern("perl"), a.handle());
    // A handle rebuilt from another's address is that text's handle.
    EXPECT_TRUE(PooledString::ofHandle(a.handle()) == b);
    EXPECT_EQ(PooledString::ofHandle(a.handle()).view(), "perl");
}

TEST(StringPool, TextsThatHashAlikeStillGetDifferentHandles) {
    // Pairs of different words with the same 32-bit hash, so a lookup that trusted the hash alone
    // would merge them.
    const std::pair<const char*, const char*> collisions[] = {
        {"costarring", "liquid"}, {"declinate", "macallums"}, {"altarage", "zinke"}};
    for (const auto& [left, right] : collisions) {
        // Checks the premise first: with a changed hash function the pairs would no longer collide
        // and the test would show nothing.
        ASSERT_EQ(StringPool::hashText(left), StringPool::hashText(right)) << left;
        PooledString a(left);
        PooledString b(right);
        EXPECT_NE(a.handle(), b.handle()) << left;
        EXPECT_EQ(a.str(), left);
        EXPECT_EQ(b.str(), right);
    }
}

TEST(StringPool, EmptyTextIsAStoredTextNotANullHandle) {
    PooledString defaulted;
    PooledString fromEmpty("");
    // The cast selects the const char* constructor. A null pointer counts as the empty text and
    // shares its handle.
    PooledString fromNull(static_cast<const char*>(nullptr));
    ASSERT_NE(defaulted.handle(), nullptr);
    EXPECT_EQ(defaulted.handle(), fromEmpty.handle());
    EXPECT_EQ(defaulted.handle(), fromNull.handle());
    EXPECT_TRUE(defaulted.empty());
    EXPECT_EQ(defaulted.str(), "");
}

TEST(StringPool, AssignReplacesTheHandle) {
    PooledString text("i386");
    text.assign("x86_64");
    EXPECT_EQ(text.handle(), PooledString("x86_64").handle());
    EXPECT_EQ(text.str(), "x86_64");
}

TEST(StringPool, StoredTextsStayIntactAcrossManyBlocks) {
    // About 40 bytes each: well over one 64 KiB block.
    std::vector<std::pair<std::string, const char*>> stored;
    // Texts of 30 to 33 characters come to about 164,000 bytes, so they need at least three
    // blocks.
    for (int i = 0; i < 5000; ++i) {
        std::string text = "pool-block-test-package-name-" + std::to_string(i);
        stored.emplace_back(text, StringPool::instance().intern(text));
    }
    // Checked only once all are stored, so that an early text moved or overwritten by later growth
    // would show.
    for (const auto& [text, handle] : stored) {
        EXPECT_EQ(std::string(handle), text);
        EXPECT_EQ(StringPool::instance().intern(text), handle);
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(handle) % 4, 0u) << "copies are 4-byte aligned";
    }
}

TEST(StringPool, TextLongerThanABlockIsStoredWhole) {
    std::string longText(StringPool::kBlockSize + 100, 'x');
    // A last character unlike the rest makes a copy that lost its end fail the comparison.
    longText.back() = 'y';
    PooledString a(longText);
    PooledString b(longText);
    EXPECT_EQ(a.handle(), b.handle());
    EXPECT_EQ(a.str(), longText);
    // The pool goes on working for short texts after the oversized one.
    EXPECT_EQ(PooledString("after-long").str(), "after-long");
}

TEST(StringPool, TextsStoredAroundLongOnesAreFoundAgain) {
    // Texts before and after a long text's own block, and a prefix of one: each is found again
    // under its own handle, the long text's block between them in the pool's blocks.
    std::vector<std::string> texts = {"around-long-before", std::string(StringPool::kBlockSize * 2, 'z'),
                                      "around-long-after", "around-long", std::string(StringPool::kBlockSize + 3, 'z')};
    std::vector<const char*> handles;
    // All are interned before any is looked up again. The shorter run of z is a prefix of the
    // longer one, so the two must be told apart by length.
    for (const std::string& text : texts) handles.push_back(StringPool::instance().intern(text));
    for (std::size_t i = 0; i < texts.size(); ++i) {
        EXPECT_EQ(StringPool::instance().intern(texts[i]), handles[i]) << i;
        EXPECT_EQ(std::string(handles[i]), texts[i]) << i;
        EXPECT_EQ(PooledString(texts[i]).hash(), StringPool::hashText(texts[i])) << i;
    }
}

TEST(StringPool, PlacesGiveTheStoredTextInEveryTableOfBlocks) {
    // Texts of a block each, more than a table of blocks holds, between short ones: places
    // name blocks in every table the pool makes, and offsets inside shared blocks.
    std::vector<std::string> texts;
    // Each long text exceeds a block by itself, so the loop needs at least 300 blocks. The number
    // at the end keeps the long texts distinct.
    for (int i = 0; i < 300; ++i) {
        texts.push_back("place-" + std::to_string(i));
        texts.push_back(std::string(StringPool::kBlockSize + 1, 'p') + std::to_string(i));
    }
    std::vector<std::uint32_t> places;
    for (const std::string& text : texts) places.push_back(StringPool::instance().internPlace(text));
    for (std::size_t i = 0; i < texts.size(); ++i) {
        EXPECT_EQ(StringPool::instance().internPlace(texts[i]), places[i]) << i;
        // Compares pointers, not contents: a place must lead to the very copy that intern returns.
        ASSERT_EQ(StringPool::instance().textAt(places[i]), StringPool::instance().intern(texts[i])) << i;
        EXPECT_EQ(PooledString::atPlace(places[i]), PooledString(texts[i])) << i;
    }
}

TEST(StringPool, HashIsTheFnv1aOfTheTextAndTheSameForEqualTexts) {
    // With no bytes to mix in, the result is the FNV-1a offset basis itself. For "a" the basis is
    // xored with 0x61 and multiplied by the prime 16777619, modulo 2^32.
    EXPECT_EQ(StringPool::hashText(""), 2166136261u);
    EXPECT_EQ(StringPool::hashText("a"), 0xe40c292cu);
    EXPECT_EQ(PooledString("a").hash(), 0xe40c292cu);
    EXPECT_EQ(std::hash<PooledString>()(PooledString("libfoo")), StringPool::hashText("libfoo"));
}

TEST(StringPool, ThreadsInterningTheSameTextsAtOnceGetOneHandlePerText) {
    constexpr int kThreads = 8;
    constexpr int kTexts = 2000;
    // Sized before the threads start: each thread writes only its own row, so the results need no
    // lock and the pool is all they contend for.
    std::vector<std::vector<const char*>> handles(kThreads, std::vector<const char*>(kTexts));
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([t, &handles] {
            // Every thread goes through the texts in the same order, which makes them likely to
            // meet on a text not yet stored.
            for (int i = 0; i < kTexts; ++i)
                handles[t][i] = StringPool::instance().intern("threaded-name-" + std::to_string(i));
        });
    // The rows may be read only after the joins, which order the threads' writes before the
    // checks.
    for (std::thread& thread : threads) thread.join();
    for (int i = 0; i < kTexts; ++i) {
        for (int t = 1; t < kThreads; ++t) ASSERT_EQ(handles[t][i], handles[0][i]) << "text " << i;
        ASSERT_EQ(std::string(handles[0][i]), "threaded-name-" + std::to_string(i));
    }
}

}  // namespace
