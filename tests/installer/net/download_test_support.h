// Shared set-up of the download tests: a fresh machine root, English texts, one retry with a
// short pause, no proxy (neither ours nor the environment's), no pending stop, and a directory
// of served files with an HTTP server on it started on first use.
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
#include "installer/run/installer_run_progress.h"
#include "installer/run/progress.h"
#include "messages/messages.h"
#include "system/log.h"
#include "system/md5.h"
#include "tests/support/machine_root_fixture.h"
#include "tests/support/test_servers.h"

class DownloadFixture : public MachineRootFixture {
protected:
    void SetUp() override {
        MachineRootFixture::SetUp();
        Messages::install();
        resetLogState();
        setLogThreshold(LogOutput::console, -1);  // the progress lines would clutter the output
        Options::resetForTests();
        saveCommandLine(std::vector<std::string>());
        setRetryCount(1);
        resetDownloadSettingsForTests();
        setDownloadRetryPause(std::chrono::milliseconds(10));
        resetDownloadProxyForTests();
        resetTermination();
        installRunProgress();  // downloads see the stop state through the run-progress hook
        testservers::clearProxyEnvironment();
        served_ = root_ / "served";
        std::filesystem::create_directories(served_);
    }

    void TearDown() override {
        http_.reset();
        resetTermination();
        resetDownloadProxyForTests();
        resetDownloadSettingsForTests();
        Options::resetForTests();
        resetLogState();
        MachineRootFixture::TearDown();
    }

    static void setRetryCount(int count) { Options::instance().downloadRetryCount = count; }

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
