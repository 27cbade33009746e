// The channel between the page server and the command loop: requests and answers pair by order,
// the loop's wait ends after its slices or at a stop request, and a page request cannot outlive
// the loop that should answer it.
#include "installer/web/loop/web_ui_transport.h"

#include <gtest/gtest.h>

#include <tinyxml.h>

#include <chrono>
#include <future>
#include <string>
#include <thread>

#include "installer/run/progress.h"
#include "system/error.h"
#include "tests/installer/installer_fixture.h"

namespace {

using namespace std::chrono_literals;

// Three slices of 20 ms, so a wait that no request ends gives up after about 60 ms.
const TransportTiming kFast{3, std::chrono::milliseconds(20)};

// The document owns and deletes every node passed to LinkEndChild, so neither new needs a matching
// delete.
TiXmlDocument answerDocument(const std::string& status) {
    TiXmlDocument document;
    document.LinkEndChild(new TiXmlDeclaration("1.0", "UTF-8", "yes"));
    auto* root = new TiXmlElement("zolvane");
    root->SetAttribute("status", status);
    document.LinkEndChild(root);
    return document;
}

class WebUiTransportTest : public InstallerFixture {};

TEST_F(WebUiTransportTest, RequestsAndAnswersPairByOrderAcrossThreads) {
    WebUiTransport loop(kFast);
    // The page side makes its own handle on another thread; it reaches the loop through the shared
    // channel, with no reference passed in.
    std::future<std::string> first = std::async(std::launch::async, [] { return WebUiTransport().request("one"); });
    loop.wait();
    EXPECT_EQ(loop.get(), "one");
    loop.answer(answerDocument("ok"));
    EXPECT_EQ(first.get(), "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\" ?><zolvane status=\"ok\" />");

    // An answer nobody asked for goes to the next request.
    loop.answer(answerDocument("extra"));
    // The answer is already queued, so this request returns on the same thread that plays the
    // loop. Without it the call would have nobody to answer it. Its text stays queued for the
    // get() below.
    WebUiTransport page;
    EXPECT_NE(page.request("two").find("extra"), std::string::npos);
    EXPECT_EQ(loop.get(), "two");
}

TEST_F(WebUiTransportTest, WaitEndsWithTimeoutAfterItsSlicesButTakesARequestBeforeThem) {
    {
        // The inner scope ends this handle before one with longer slices is made.
        WebUiTransport loop(kFast);
        const auto started = std::chrono::steady_clock::now();
        EXPECT_THROW(loop.wait(), WebUiTransport::timeout);
        EXPECT_GE(std::chrono::steady_clock::now() - started, 3 * kFast.slice);
    }
    // Three slices of 300 ms give 900 ms, so a request sent after 50 ms falls well inside the
    // first one.
    WebUiTransport loop(TransportTiming{3, std::chrono::milliseconds(300)});
    std::future<std::string> late = std::async(std::launch::async, [] {
        std::this_thread::sleep_for(50ms);
        return WebUiTransport().request("late");
    });
    loop.wait();
    EXPECT_EQ(loop.get(), "late");
    loop.answer(answerDocument("ok"));
    EXPECT_NE(late.get().find("status=\"ok\""), std::string::npos);
}

TEST_F(WebUiTransportTest, StopRequestEndsTheWaitAsUserCanceled) {
    // 1800 slices of one second make 30 minutes, so ending within 500 ms shows that not even one
    // slice was waited out.
    WebUiTransport loop(TransportTiming{1800, std::chrono::milliseconds(1000)});
    requestTermination();
    const auto started = std::chrono::steady_clock::now();
    try {
        loop.wait();
        ADD_FAILURE() << "the wait returned";
    } catch (const error& failure) {
        EXPECT_NE(failure.text().find(translate("user_canceled")), std::string::npos);
    }
    EXPECT_LT(std::chrono::steady_clock::now() - started, 500ms);
}

TEST_F(WebUiTransportTest, PageRequestWaitingWhenTheLoopStopsServingFailsAtOnce) {
    WebUiTransport loop(TransportTiming{1800, std::chrono::milliseconds(1000)});
    std::future<void> waiting = std::async(std::launch::async, [] {
        WebUiTransport page;
        EXPECT_THROW(page.request("never answered"), error);
    });
    // Returning from the wait proves the request was sent. It is deliberately neither read nor
    // answered, so only setServing(false) can end it.
    loop.wait();
    const auto stopped = std::chrono::steady_clock::now();
    loop.setServing(false);
    waiting.get();
    EXPECT_LT(std::chrono::steady_clock::now() - stopped, 500ms);
    // The loop handle is still alive, so a new page handle joins the same stopped channel.
    EXPECT_THROW(WebUiTransport().request("after the end"), error);
}

TEST_F(WebUiTransportTest, ChannelGoesWithItsLastHandle) {
    {
        WebUiTransport loop(kFast);
        loop.answer(answerDocument("left over"));
    }
    WebUiTransport loop(kFast);
    // With serving off, a request that finds no answer throws instead of blocking the test.
    loop.setServing(false);
    EXPECT_THROW(WebUiTransport().request("fresh"), error);  // no answer left over to take
}

}  // namespace
