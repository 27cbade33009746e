/*
 * Checks that the texts which reasons, packages and requirements build for themselves equal what
 * their stream output writes, and that a function tracer logs a normal return differently from an
 * unwinding. Packages come from the fixture's one-line descriptions. The log is read through
 * logged(), which hands back the lines written since its last call, so each comparison covers just
 * the lines before it.
 */
#include "packages/resolver_reason.h"

#include <gtest/gtest.h>

#include <sstream>
#include <stdexcept>
#include <string>

#include "system/log.h"
#include "tests/packages/resolver_fixture.h"

namespace {

class ResolverReasonTest : public ResolverFixture {};

TEST_F(ResolverReasonTest, ReasonTextsNameTheDependencyOrBothPackages) {
    Package* a = add("u a 1.0; R:b >= 2");
    Package* b = add("u b 1.0");
    EXPECT_EQ(ReasonUnresolved(a->getRequire(0)).text(), "dependency 'b >= 2' is unresolved");
    EXPECT_EQ(ReasonClash(*a, *b).text(), "a-1.0.i686 is conflicting with newly installed b-1.0.i686");
}

// Log lines, messages and reasons print packages and requirements without a text stream; the
// texts are the streams' for every kind of each.
TEST_F(ResolverReasonTest, PrintedTextsAreWhatTheStreamsWrite) {
    // One requirement of each form: five comparisons, a bare name and a path. This package also
    // has an epoch and a release, which the other one lacks.
    Package* a = add("u a 1:2.0-3 x86_64; R:b >= 2; R:c < 1.5; R:d = 1; R:e <= 4; R:f > 0; R:g; R:/usr/bin/tool");
    Package* b = add("u b 1.0 noarch");
    const auto streamed = [](const auto& printed) {
        std::ostringstream out;
        out << printed;
        return out.str();
    };
    captureEveryLevel();
    for (const Package* package : {a, b}) {
        EXPECT_EQ(package->toString(), streamed(*package));
        LogLine(2) << *package;
        // Logged once at the start of a line and once after other text, as both must print alike.
        LogLine(2) << "package " << *package;
        EXPECT_EQ(logged(), streamed(*package) + "\npackage " + streamed(*package) + "\n");
    }
    // Without this count, a requirement lost in reading would just shorten the loop unnoticed.
    ASSERT_EQ(a->getRequires().size(), 7u);
    for (const DependencyPtr& requirement : a->getRequires()) {
        std::string printed;
        requirement->appendPrinted(printed);
        EXPECT_EQ(printed, streamed(*requirement));
        LogLine(2) << *requirement;
        LogLine(2) << "requires " << *requirement;
        EXPECT_EQ(logged(), printed + "\nrequires " + printed + "\n");
        const ReasonUnresolved unresolved(requirement);
        std::ostringstream reason;
        unresolved.print(reason);
        EXPECT_EQ(unresolved.text(), reason.str());
    }
    const ReasonClash clash(*a, *b);
    std::ostringstream reason;
    clash.print(reason);
    EXPECT_EQ(clash.text(), reason.str());
}

TEST_F(ResolverReasonTest, TracerTellsAReturnFromAnException) {
    // Drops what was logged earlier, so that the searches below see this test's lines alone.
    logged();
    { FunctionTracer trace("quiet ", 1); }
    try {
        // The tracer is destroyed while the exception unwinds the block, so its line is logged
        // before the handler runs.
        FunctionTracer trace("loud ", 2);
        throw std::runtime_error("x");
    } catch (const std::runtime_error&) {}
    std::string log = logged();
    EXPECT_NE(log.find("DEBUG: function entry [quiet 1]"), std::string::npos);
    EXPECT_NE(log.find("DEBUG: function return [quiet 1]"), std::string::npos);
    EXPECT_NE(log.find("DEBUG: function exception [loud 2]"), std::string::npos);
}

}  // namespace
