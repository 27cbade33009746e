// The frame of the web command loop, run on a thread of its own with short waits while the test
// plays the page server: the answers to the frame's commands and to malformed requests, the
// order of answers, the page list, the ways out, and what reaches the debug log.
#include "installer/web/loop/web_command_loop.h"

#include <gtest/gtest.h>

#include <tinyxml.h>

#include <chrono>
#include <exception>
#include <memory>
#include <string>
#include <thread>

#include "messages/messages.h"
#include "system/error.h"
#include "system/log.h"
#include "tests/installer/installer_fixture.h"

namespace {

using namespace std::chrono_literals;

std::string loopRequest(const std::string& commandAttributes, const std::string& rest = "") {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<request><command " + commandAttributes +
           "/>" + rest + "</request>";
}

// The parsed answer: its status and attributes, and its first child.
struct LoopAnswer {
    explicit LoopAnswer(const std::string& text) : text(text) {
        document.Parse(text.c_str());
        root = document.RootElement();
    }
    std::string attribute(const char* name) const {
        return root && root->Attribute(name) ? root->Attribute(name) : "";
    }
    std::string text;
    TiXmlDocument document;
    const TiXmlElement* root = nullptr;
};

class WebCommandLoopTest : public InstallerRunFixture {
protected:
    void TearDown() override {
        stop();
        InstallerRunFixture::TearDown();
    }

    // Starts the loop of `options` on its thread; `setUp` may add commands and steps first.
    void start(const Options& options = Options(), const TransportTiming& timing = TransportTiming{50, 20ms},
               const std::function<void(WebCommandLoop&)>& setUp = {}) {
        loop_ = std::make_unique<WebCommandLoop>(options, timing);
        page_ = std::make_unique<WebUiTransport>();
        if (setUp) setUp(*loop_);
        thread_ = std::thread([this] {
            try {
                loop_->run();
            } catch (...) {
                ended_ = std::current_exception();
            }
        });
    }

    LoopAnswer send(const std::string& request) { return LoopAnswer(page_->request(request)); }

    // Ends the loop with "exit" unless it has ended.
    void stop() {
        if (!thread_.joinable()) return;
        if (!ended_) page_->request(loopRequest("value=\"exit\""));
        thread_.join();
    }

    std::unique_ptr<WebCommandLoop> loop_;
    std::unique_ptr<WebUiTransport> page_;  // the page server's side
    std::thread thread_;
    std::exception_ptr ended_;
};

TEST_F(WebCommandLoopTest, PingAnswersTheBareOkDocumentOnOneLine) {
    start();
    EXPECT_EQ(send(loopRequest("value=\"ping\"")).text,
              "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\" ?><zolvane status=\"ok\" />");
}

TEST_F(WebCommandLoopTest, MalformedAndUnknownRequestsAreAnsweredWithTheirError) {
    start();
    const struct {
        std::string request;
        std::string message;
        std::string errorClass;
    } cases[] = {
        {loopRequest("value=\"PING\""), "Unknown command 'PING'\n", "internal"},
        {loopRequest("value=\"foo\""), "Unknown command 'foo'\n", "internal"},
        {loopRequest(""), "Unknown command ''\n", "internal"},
        {loopRequest("value=\"another_command\""), "not implemented yet\n", "internal"},
        {"<req><command value=\"ping\"/></req>", "XML root node in request must have named 'request'.\n", "internal"},
        {"no XML at all", "no XML root node in request package\n", "internal"},
        {"<request><other/></request>", "", "user"},
        {loopRequest("value=\"set_locale\""), "", "internal"},
    };
    for (const auto& c : cases) {
        const LoopAnswer answer = send(c.request);
        EXPECT_EQ(answer.attribute("status"), "error") << c.request;
        if (!c.message.empty()) {
            EXPECT_EQ(answer.attribute("error_message"), c.message) << c.request;
        }
        EXPECT_EQ(answer.attribute("error_class"), c.errorClass) << c.request;
    }
    EXPECT_EQ(send(loopRequest("value=\"ping\"")).attribute("status"), "ok");  // the loop goes on
}

TEST_F(WebCommandLoopTest, WarningQueuedBehindAnErrorArrivesWithTheNextOk) {
    start(Options(), TransportTiming{50, 20ms}, [](WebCommandLoop& loop) {
        loop.addCommand("fail_with_warning", [](WebCommandContext& context) {
            context.protocol.addWarning("mind this");
            throw error(kErrorUser, kAgainNoAdvice, kStateStable, kSupportNone) << "failed";
        });
    });
    const LoopAnswer failed = send(loopRequest("value=\"fail_with_warning\""));
    EXPECT_EQ(failed.attribute("status"), "error");
    EXPECT_EQ(failed.text.find("mind this"), std::string::npos);
    EXPECT_EQ(send(loopRequest("value=\"get_current_page\"")).text.find("mind this"), std::string::npos);
    const LoopAnswer delivered = send(loopRequest("value=\"ping\""));
    EXPECT_EQ(delivered.attribute("status"), "warning");
    EXPECT_NE(delivered.text.find("<warning>mind this</warning>"), std::string::npos) << delivered.text;
}

TEST_F(WebCommandLoopTest, CurrentPageIsReleasesOrTheOverrideOnce) {
    Options options;
    options.webUiDefaultPage = "update_components";
    start(options);
    const LoopAnswer answer = send(loopRequest("value=\"get_current_page\""));
    ASSERT_TRUE(answer.root && answer.root->FirstChildElement("page")) << answer.text;
    EXPECT_STREQ(answer.root->FirstChildElement("page")->Attribute("id"), "update_components");
    EXPECT_EQ(loop_->state().pages.pages(), (std::vector<std::string>{"releases", "update_components"}));
}

TEST_F(WebCommandLoopTest, SetLocaleSwitchesTheCatalogueWithTheNameFromTheRequest) {
    start();
    EXPECT_EQ(send(loopRequest("value=\"set_locale\"", "<locale name=\"de_DE\"/>")).attribute("status"), "ok");
    EXPECT_EQ(Messages::getLocale(), "de_DE.UTF-8");
    const LoopAnswer missing = send(loopRequest("value=\"set_locale\""));
    EXPECT_EQ(missing.attribute("error_message").rfind("Invalid 'set_locale' request: ", 0), 0u) << missing.text;
}

TEST_F(WebCommandLoopTest, ExitIsAnsweredOkAndEndsTheRun) {
    start();
    EXPECT_EQ(send(loopRequest("value=\"exit\"")).attribute("status"), "ok");
    thread_.join();
    EXPECT_FALSE(ended_);
}

TEST_F(WebCommandLoopTest, NoRequestForTheWholeWaitEndsTheRunWithTimeout) {
    start(Options(), TransportTiming{3, 10ms});
    thread_.join();
    ASSERT_TRUE(ended_);
    EXPECT_THROW(std::rethrow_exception(ended_), WebUiTransport::timeout);
}

TEST_F(WebCommandLoopTest, WorkStepThatEndsTheCycleHoldsTheAnswerForTheNextOne) {
    int calls = 0;
    start(Options(), TransportTiming{50, 20ms}, [&calls](WebCommandLoop& loop) {
        loop.addWorkStep([&calls](WebModeState&, BackendProtocol& protocol) {
            // The first cycle runs before any request; the second one adds a warning, then starts over.
            if (++calls != 2) return true;
            protocol.addWarning("from the step");
            return false;
        });
    });
    const LoopAnswer answer = send(loopRequest("value=\"ping\""));
    EXPECT_EQ(answer.attribute("status"), "warning") << answer.text;
    EXPECT_EQ(calls, 3);
}

TEST_F(WebCommandLoopTest, DebugLogShowsRequestsAndAnswersWithoutSecrets) {
    setLogThreshold(LogOutput::capture, 3);
    LogCapture capture;
    start();
    send(loopRequest("value=\"get_releases_list\" session_id=\"abcdefghijklmnopqrstuvwx\""));
    send(loopRequest("value=\"set_preferences\"",
                    "<preferences><proxy use=\"true\"><auth use=\"true\" user=\"u\" password=\"proxy-secret-1\"/></proxy>"
                    "</preferences>"));
    send(loopRequest("value=\"set_component_params\"",
                    "<products><product id=\"quorl\"><settings><setting id=\"admin_pwd\" value=\"setting-secret-2\"/>"
                    "</settings></product></products>"));
    const std::string log = capture.readFromStart();
    EXPECT_NE(log.find("DEBUG: web_ui: command arrives:"), std::string::npos);
    EXPECT_NE(log.find("answer sent: "), std::string::npos);
    for (const char* secret : {"abcdefghijklmnopqrstuvwx", "proxy-secret-1", "setting-secret-2"})
        EXPECT_EQ(log.find(secret), std::string::npos) << secret << " in:\n" << log;
}

}  // namespace
