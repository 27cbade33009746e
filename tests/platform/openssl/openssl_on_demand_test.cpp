// OpenSSL loaded on its first call: a program linked with the entry points starts without
// libssl and libcrypto, its calls reach the real functions with their arguments intact, and the
// digest functions linked in from the archive take digests without loading either.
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
    ASSERT_EQ(answers.size(), 10u) << "the probe did not answer";
    EXPECT_EQ(answers["crypto_at_start"], "0");
    // The digest functions are linked in: they neither load libcrypto nor shadow its own.
    EXPECT_EQ(answers["linked_md5"], "900150983cd24fb0d6963f7d28e17f72");
    EXPECT_EQ(answers["linked_sha256"], "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    EXPECT_EQ(answers["crypto_after_digests"], "0");
    EXPECT_EQ(answers["crypto_keeps_its_md5"], "1");
    EXPECT_EQ(answers["md5"], "900150983cd24fb0d6963f7d28e17f72");
    EXPECT_EQ(answers["random"], "1");
    EXPECT_EQ(answers["tls_context"], "1");
    EXPECT_EQ(answers["ssl_after"], "1");
    EXPECT_EQ(answers["crypto_after"], "1");
}

}  // namespace
