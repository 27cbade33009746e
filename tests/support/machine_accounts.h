// Accounts of the test's emulated machine, made as an administrator makes them: with the
// machine's own tool ("zolvane-machine account"), which works on ZOLVANE_MACHINE_ROOT.
#pragma once

#include <gtest/gtest.h>

#include <boost/process.hpp>

#include <string>
#include <vector>

namespace testsupport {

// Runs "zolvane-machine account" with `words`, `input` on its standard input; fails the test when
// the tool fails.
inline void machineAccount(const std::vector<std::string>& words, const std::string& input = "") {
    namespace bp = boost::process;
    bp::opstream in;
    bp::child tool(std::string(ZOLVANE_BIN_DIR) + "/zolvane-machine", "account", bp::args(words), bp::std_in < in,
                   bp::std_out > bp::null);
    in << input;
    in.flush();
    in.pipe().close();
    tool.wait();
    EXPECT_EQ(tool.exit_code(), 0) << "zolvane-machine account " << words.front();
}

// A local user with `password` (none when empty), in Administrators when `admin`.
inline void addAccount(const std::string& name, const std::string& password, bool admin) {
    std::vector<std::string> words{"add", name};
    if (admin) words.push_back("--admin");
    machineAccount(words);
    if (!password.empty()) machineAccount({"passwd", name}, password + "\n");
}

}  // namespace testsupport
