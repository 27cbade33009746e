// Shared set-up of the package reading and repository tests: a fresh machine root, English
// texts, a log captured at every level, and cache-file text served as an open C file.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <string>

#include "system/error.h"
#include "system/log.h"
#include "tests/support/logged_machine_fixture.h"

class PackageReadingFixture : public LoggedMachineFixture {
protected:
    void SetUp() override {
        LoggedMachineFixture::SetUp();
        captureEveryLevel();
    }

    // An open file holding `text`, read from its start; closed with the fixture's files.
    std::FILE* fileWith(const std::string& text) {
        std::FILE* file = std::tmpfile();
        EXPECT_NE(file, nullptr);
        std::fwrite(text.data(), 1, text.size(), file);
        std::rewind(file);
        files_.emplace_back(file, &std::fclose);
        return file;
    }

    // The text of the error `action` raises; "no error" when it raises none.
    static std::string errorText(const std::function<void()>& action) {
        try {
            action();
        } catch (const error& failure) {
            return failure.text();
        }
        return "no error";
    }

private:
    std::vector<std::unique_ptr<std::FILE, int (*)(std::FILE*)>> files_;
};
