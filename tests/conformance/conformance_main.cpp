// The test program's entry: a child helper when a test started it as one, else the suite, which
// closes with the list of skipped tests and why they were skipped.
#include <cstdio>
#include <string>
#include <vector>

#include "tests/conformance/conformance.h"

namespace {

class SkipSummary : public ::testing::EmptyTestEventListener {
public:
    void OnTestPartResult(const ::testing::TestPartResult& result) override {
        if (!result.skipped()) return;
        const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
        const std::string name = test ? std::string(test->test_suite_name()) + "." + test->name() : "?";
        skipped_.push_back(name + ": " + result.message());
    }

    void OnTestProgramEnd(const ::testing::UnitTest&) override {
        std::printf("Skipped%s: %zu\n", conformance::runningUnderWine() ? " under Wine" : "", skipped_.size());
        for (const auto& line : skipped_) std::printf("  %s\n", line.c_str());
        std::fflush(stdout);
    }

private:
    std::vector<std::string> skipped_;
};

}  // namespace

int main(int argc, char** argv) {
    const int helperCode = conformance::runChildHelper(argc, argv);
    if (helperCode >= 0) return helperCode;
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::UnitTest::GetInstance()->listeners().Append(new SkipSummary);
    return RUN_ALL_TESTS();
}
