// OpenSSL loaded on its first call: a program linked with the entry points starts without
// libssl and libcrypto, and its calls reach the real functions with their arguments intact.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <sstream>
#include <string>

namespace {

std::map<std::string, std::string> probeOpenSsl() {
    std::string output;
    if (FILE* pipe = ::popen(ZOLVANE_BIN_DIR "/zolvane-openssl-probe", "r")) {
        char buffer[256];
        for (std::size_t read; (read = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) output.append(buffer, read);
        ::pclose(pipe);
    }
    std::map<std::string, std::string> answers;
    std::istringstream lines(output);
    for (std::string name; lines >> name;) lines >> answers[name];
    return answers;
}

TEST(OpenSslOnDemandTest, TheLibrariesLoadOnTheFirstCallAndTheCallsReachThem) {
    std::map<std::string, std::string> answers = probeOpenSsl();
    ASSERT_EQ(answers.size(), 6u) << "the probe did not answer";
    EXPECT_EQ(answers["crypto_at_start"], "0");
    EXPECT_EQ(answers["md5"], "900150983cd24fb0d6963f7d28e17f72");
    EXPECT_EQ(answers["random"], "1");
    EXPECT_EQ(answers["tls_context"], "1");
    EXPECT_EQ(answers["ssl_after"], "1");
    EXPECT_EQ(answers["crypto_after"], "1");
}

}  // namespace
