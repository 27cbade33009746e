#include "packages/resolver_reason.h"

#include <gtest/gtest.h>

#include <stdexcept>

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

TEST_F(ResolverReasonTest, TracerTellsAReturnFromAnException) {
    logged();
    { FunctionTracer trace("quiet ", 1); }
    try {
        FunctionTracer trace("loud ", 2);
        throw std::runtime_error("x");
    } catch (const std::runtime_error&) {}
    std::string log = logged();
    EXPECT_NE(log.find("DEBUG: function entry [quiet 1]"), std::string::npos);
    EXPECT_NE(log.find("DEBUG: function return [quiet 1]"), std::string::npos);
    EXPECT_NE(log.find("DEBUG: function exception [loud 2]"), std::string::npos);
}

}  // namespace
