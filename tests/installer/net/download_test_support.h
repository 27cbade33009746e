// Shared set-up of the download tests: a fresh machine and process with the program's hooks (no
// proxy of ours, no pending stop), one retry with a short pause, none of the environment's
// proxies, and a directory of served files with an HTTP server on it started on first use.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "installer/net/download_proxy.h"
#include "installer/net/downloader.h"
#include "installer/options/command_line_options.h"
#include "installer/options/options.h"
#include "installer/run/progress.h"
#include "system/log.h"
#include "system/md5.h"
#include "tests/installer/installer_fixture.h"
#include "tests/support/test_servers.h"

// The bytes of a document read into memory, as text to compare and print.
inline std::string documentText(const std::vector<unsigned char>& bytes) {
    return std::string(bytes.begin(), bytes.end());
}

class DownloadFixture : public InstallerFixture {
protected:
    void SetUp() override {
        InstallerFixture::SetUp();  // downloads see the stop state through the run-progress hook
        setRetryCount(1);
        setDownloadRetryPause(std::chrono::milliseconds(10));
        testservers::clearProxyEnvironment();
        served_ = root_ / "served";
        std::filesystem::create_directories(served_);
    }

    void TearDown() override {
        http_.reset();
        InstallerFixture::TearDown();
    }

    static void setRetryCount(int count) { setDownloadRetryCount(count); }

    // Writes `content` as the served file `relative` ("/" separators).
    void serve(const std::string& relative, const std::string& content) { writeFile(served_ / relative, content); }

    static void writeFile(const std::filesystem::path& path, const std::string& content) {
        std::filesystem::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary | std::ios::trunc) << content;
    }

    static std::string readFile(const std::filesystem::path& path) {
        std::ifstream in(path, std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }

    testservers::HttpTestServer& http() {
        if (!http_) http_ = std::make_unique<testservers::HttpTestServer>(served_, root_ / "http");
        return *http_;
    }

    std::filesystem::path served_;
    std::unique_ptr<testservers::HttpTestServer> http_;
};
