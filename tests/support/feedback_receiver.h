// The stand-in for the feedback service that error reports are posted to, on 127.0.0.1.
#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>

#include "tests/support/eventually.h"
#include "tests/support/files.h"
#include "tests/support/test_servers.h"

namespace testsupport {

// The value of `name` in a form-encoded body, decoded; "(absent)" when the body has none.
inline std::string formField(const std::string& body, const std::string& name) {
    std::istringstream fields(body);
    std::string field;
    while (std::getline(fields, field, '&')) {
        if (field.rfind(name + "=", 0) != 0) continue;
        std::string decoded;
        for (size_t i = name.size() + 1; i < field.size(); ++i) {
            if (field[i] == '%' && i + 2 < field.size()) {
                decoded += static_cast<char>(std::stoi(field.substr(i + 1, 2), nullptr, 16));
                i += 2;
            } else {
                decoded += field[i];
            }
        }
        return decoded;
    }
    return "(absent)";
}

// Answers 200 and keeps every posted body.
class FeedbackReceiver : public testservers::ServerProcess {
public:
    FeedbackReceiver(const std::filesystem::path& work, const testservers::TlsFiles& tls) : records_(work / "records") {
        std::filesystem::create_directories(records_);
        startAndReadPort("/usr/bin/python3",
                         {(testservers::scriptDirectory() / "feedback_receiver.py").string(), "--cert",
                          tls.serverCertificate.string(), "--key", tls.serverKey.string(), "--port-file",
                          (work / "receiver.port").string(), "--record-dir", records_.string()},
                         work / "receiver.out", work / "receiver.port");
    }

    std::string url() const { return "https://127.0.0.1:" + std::to_string(port()) + "/"; }

    // The `number`-th body posted (from 1), waiting for the sender, which runs on its own;
    // nothing when none arrives within `deadline`.
    std::optional<std::string> waitForBody(int number,
                                           std::chrono::milliseconds deadline = std::chrono::minutes(1)) const {
        std::filesystem::path file = records_ / ("body-" + std::to_string(number) + ".txt");
        if (!eventually([&] { return std::filesystem::exists(file); }, deadline)) return std::nullopt;
        return readFile(file);
    }

private:
    std::filesystem::path records_;
};

}  // namespace testsupport
