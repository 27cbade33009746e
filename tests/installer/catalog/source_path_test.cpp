#include "installer/catalog/source_path.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Windows opens a device for a part whose name before its first "." (blanks after it aside) is a
// device's, whatever follows: such a part leaves the update source, one of a longer name does not.
TEST(SourcePathTest, APartNamingADeviceLeavesTheSourceWhereverItStands) {
    const struct {
        std::string path;
        bool inside;
    } cases[] = {
        {"NUL", false},
        {"dir/con.inf3", false},
        {"dir\\Prn", false},
        {"aux.", false},
        {"a/nul.a.b/c.inf3", false},
        {"con .inf3", false},
        {"COM1", false},
        {"lpt9.txt/x", false},
        {"COM10", true},
        {"COM0.inf3", true},
        {"console.inf3", true},
        {"co.inf3", true},
        {"dir/ nul.inf3", true},
        {"product7/3/build-6.3.inf3", true},
        {"..../x", false},
        {"a/. /b", true},
        {"a/ ../b", false},
        {". ./x", false},
        {"a/..b/c", true},
        {"a/b../c", true},
    };
    for (const auto& c : cases) EXPECT_EQ(source_path::staysInside(c.path), c.inside) << c.path;
}

}  // namespace
