// The heap of a fresh process built without the sanitizers: big blocks come from the heap; its
// reserve asks for huge pages where the kernel gives them on request, and elsewhere its growth is
// filled at once.
#include <gtest/gtest.h>
#include <sys/prctl.h>

#include <cstdio>
#include <map>
#include <sstream>
#include <string>

namespace {

// The probe's "name value" lines.
std::map<std::string, int> probeHeap() {
    std::string output;
    if (FILE* pipe = ::popen(ZOLVANE_BIN_DIR "/zolvane-heap-probe", "r")) {
        char buffer[256];
        for (std::size_t read; (read = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) output.append(buffer, read);
        ::pclose(pipe);
    }
    std::map<std::string, int> answers;
    std::istringstream lines(output);
    for (std::string name; lines >> name;) lines >> answers[name];
    return answers;
}

TEST(HostMemoryTest, BigBlocksComeFromTheHeapAndItsReserveAsksForHugePages) {
    std::map<std::string, int> heap = probeHeap();
    ASSERT_EQ(heap.size(), 10u) << "the probe did not answer";
    if (!heap["host_gives_huge_pages"]) GTEST_SKIP() << "this kernel gives no huge pages on request";
    // madvise marks what it can of a range beyond the heap's end and still fails.
    EXPECT_EQ(heap["request_taken"], 1);
    EXPECT_EQ(heap["block_from_heap"], 1);
    EXPECT_EQ(heap["asks_for_huge_pages"], 1);
    // Filling the growth of a heap whose reserve is 128 MB would fill all of it.
    EXPECT_EQ(heap["growth_filled"], 0);
}

// The heap's first allocations after the request go to huge pages at once: a 4 KB page touched
// before them inside a 2 MB range (glibc's header of the heap's top) would keep the range small.
// The request is made before the program's static objects are made, so their blocks lie there too.
TEST(HostMemoryTest, TheFirstBlocksAfterTheRequestLieInHugePages) {
    std::map<std::string, int> heap = probeHeap();
    ASSERT_EQ(heap.size(), 10u) << "the probe did not answer";
    if (!heap["host_gives_huge_pages"]) GTEST_SKIP() << "this kernel gives no huge pages on request";
    EXPECT_EQ(heap["first_block_in_huge_pages"], 1);
    EXPECT_EQ(heap["static_block_arranged"], 1);
}

// Turned off for the process (and so for the processes it starts), huge pages are not asked for;
// big blocks still come from the heap, and a block made through new comes into memory without the
// program writing it: the heap's growth is filled in one call (once the heap is large, written
// first by another thread), not left to a fault for each page as the program reaches it. Freed,
// the block's memory stays with the heap, not to be written again; the other thread loses nothing
// the program writes to fresh blocks meanwhile; and the blocks of the static objects, made before
// main, lie in the filled growth too.
TEST(HostMemoryTest, AProcessWithHugePagesTurnedOffFillsItsHeapsGrowthAtOnce) {
    ASSERT_EQ(prctl(PR_SET_THP_DISABLE, 1, 0, 0, 0), 0);
    std::map<std::string, int> heap = probeHeap();
    prctl(PR_SET_THP_DISABLE, 0, 0, 0, 0);
    ASSERT_EQ(heap.size(), 10u) << "the probe did not answer";
    EXPECT_EQ(heap["host_gives_huge_pages"], 0);
    EXPECT_EQ(heap["request_taken"], 0);
    EXPECT_EQ(heap["asks_for_huge_pages"], 0);
    EXPECT_EQ(heap["first_block_in_huge_pages"], 0);
    EXPECT_EQ(heap["growth_filled"], 1);
    EXPECT_EQ(heap["block_from_heap"], 1);
    EXPECT_EQ(heap["new_block_resident"], 1);
    EXPECT_EQ(heap["freed_top_kept"], 1);
    EXPECT_EQ(heap["writes_kept"], 1);
    EXPECT_EQ(heap["static_block_arranged"], 1);
}

}  // namespace
