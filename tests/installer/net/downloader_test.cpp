#include "installer/net/downloader.h"

#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "installer/net/download_proxy.h"
#include "installer/run/progress.h"
#include "system/error.h"
#include "system/log.h"
#include "system/md5.h"
#include "tests/installer/net/download_test_support.h"
#include "tests/support/eventually.h"

namespace fs = std::filesystem;

namespace {

class DownloaderTest : public DownloadFixture {
protected:
    // Downloads `relative` from `base` into C:\dl\file; returns the bytes that arrived.
    std::string download(const std::string& base, const std::string& relative) {
        auto downloader = createDownloader("C:\\dl\\file", relative);
        downloader->addSource(base);
        downloader->run();
        return readFile(host("C:\\dl\\file"));
    }

    // The http_error of a download that must fail.
    http_error failedDownload(const std::string& base, const std::string& relative) {
        try {
            download(base, relative);
        } catch (const http_error& failure) {
            return failure;
        }
        ADD_FAILURE() << relative << " did not fail with http_error";
        return http_error("", -1);
    }

    // Raises the stop request from another thread once the server has seen a request for
    // `path`, while the test downloads: the stop then always finds the transfer under way,
    // however slowly a loaded machine starts it.
    void requestStopOnceServerSaw(const std::string& path) {
        testservers::HttpTestServer& server = http();  // started here, never from the stopper
        stopper_ = std::thread([&server, path] {
            testsupport::eventually([&] { return server.requestCount(path) > 0; }, std::chrono::seconds(60));
            requestTermination();
        });
    }

    void TearDown() override {
        if (stopper_.joinable()) stopper_.join();
        DownloadFixture::TearDown();
    }

    std::thread stopper_;
};

TEST_F(DownloaderTest, FileArrivesWhole) {
    serve("dir/f.bin", "file content");
    EXPECT_EQ(download(http().url(), "dir/f.bin"), "file content");
}

TEST_F(DownloaderTest, MissingParentDirectoriesOfTheDestinationAreCreated) {
    createDownloader("C:\\deep\\er\\file", "f");
    EXPECT_TRUE(fs::is_directory(host("C:\\deep\\er")));
}

TEST_F(DownloaderTest, DownloaderWithoutSourceRefusesToRun) {
    auto downloader = createDownloader("C:\\dl\\file", "f");
    try {
        downloader->run();
        FAIL() << "ran without a source";
    } catch (const error& failure) {
        EXPECT_EQ(failure.text(),
                  "Unable to retrieve packages because you did not specify from where to "
                  "download packages.\n");
        EXPECT_EQ(failure.getClass(), kErrorInternal);
    }
}

TEST_F(DownloaderTest, HttpErrorsEndAfterOneAttemptOnlyForFinalCodes) {
    setRetryCount(2);
    const std::vector<std::pair<int, int>> codeAndAttempts = {{401, 1}, {402, 1}, {403, 1}, {404, 1},
                                                              {418, 1}, {500, 3}, {503, 3}, {410, 3}};
    for (const auto& [code, attempts] : codeAndAttempts) {
        std::string relative = "_/status/" + std::to_string(code);
        http_error failure = failedDownload(http().url(), relative);
        EXPECT_EQ(failure.code, code);
        EXPECT_EQ(failure.url, http().url() + relative);
        EXPECT_EQ(http().requestCount("/" + relative), attempts) << code;
        EXPECT_EQ(failure.getClass(), kErrorRepository);
        EXPECT_EQ(failure.getAgain(), 2);
        EXPECT_NE(failure.text().find("Failed to download the package " + failure.url + ":\n"), std::string::npos)
            << failure.text();
    }
}

TEST_F(DownloaderTest, EachRetryIsAnnouncedWithTheTransferError) {
    setRetryCount(2);
    setLogThreshold(LogOutput::capture, 0);
    LogCapture capture;
    failedDownload(http().url(), "_/status/500");
    std::string lines = capture.readNewLines();
    EXPECT_EQ(std::count(lines.begin(), lines.end(), '\n'), 3) << lines;
    EXPECT_NE(lines.find("Error: The requested URL returned error: 500, retry...\n"), std::string::npos) << lines;
    // Before the first pause, once: what is tried and how long the waiting may last.
    EXPECT_NE(lines.find("Error: The requested URL returned error: 500, retry...\nTrying " + http().url() +
                         "_/status/500 again 2 more time(s), 0.01 s apart: at most 0.02 s of waiting before the "
                         "download is given up.\n"),
              std::string::npos)
        << lines;
}

// A connection this machine refuses has no server to wait for: its attempts are kept, a second
// apart rather than the configured pause.
TEST_F(DownloaderTest, ARefusedLoopbackConnectionIsRetriedAfterASecond) {
    setRetryCount(1);
    setDownloadRetryPause(std::chrono::seconds(15));
    // A port the system gave and took back: nothing listens there.
    int port = 0;
    {
        boost::asio::io_context io;
        boost::asio::ip::tcp::acceptor acceptor(io, {boost::asio::ip::address_v4::loopback(), 0});
        port = acceptor.local_endpoint().port();
    }
    setLogThreshold(LogOutput::capture, 0);
    LogCapture capture;
    const std::string url = "http://127.0.0.1:" + std::to_string(port) + "/";
    EXPECT_THROW(download(url, "f"), error);
    const std::string lines = capture.readNewLines();
    EXPECT_NE(lines.find("Trying " + url + "f again 1 more time(s), 1 s apart: at most 1 s of waiting"),
              std::string::npos)
        << lines;
}

TEST_F(DownloaderTest, RetryStartsFromAnEmptyFile) {
    serve("f.bin", std::string(3000, 'a'));
    EXPECT_EQ(download(http().url(), "_/first-truncated/f.bin"), std::string(3000, 'a'));
    EXPECT_EQ(http().requestCount("/_/first-truncated/f.bin"), 2);
}

TEST_F(DownloaderTest, Md5IsOfTheBytesWrittenAndOnlyWhenAsked) {
    const std::string content(2600000, 'm');  // over two blocks of the background digest
    serve("f.bin", content);
    struct Case {
        std::string relative;
        bool wanted;
        std::string md5;
    };
    // The first attempt at "first-truncated" writes bytes that the retry must not leave in the MD5.
    const std::vector<Case> cases = {
        {"f.bin", true, md5Hex(content)}, {"_/first-truncated/f.bin", true, md5Hex(content)}, {"f.bin", false, ""}};
    for (const auto& c : cases) {
        auto downloader = createDownloader("C:\\dl\\file", c.relative);
        downloader->addSource(http().url());
        if (c.wanted) downloader->enableMd5();
        downloader->run();
        EXPECT_EQ(readFile(host("C:\\dl\\file")), content) << c.relative;
        EXPECT_EQ(downloader->md5(), c.md5) << c.relative;
    }
    EXPECT_EQ(http().requestCount("/_/first-truncated/f.bin"), 2);
}

TEST_F(DownloaderTest, FailedDownloadHasNoMd5) {
    serve("f.bin", "short");
    auto downloader = createDownloader("C:\\dl\\file", "_/truncated/f.bin");
    downloader->addSource(http().url());
    downloader->enableMd5();
    EXPECT_THROW(downloader->run(), http_error);
    EXPECT_EQ(downloader->md5(), "");
}

TEST_F(DownloaderTest, TruncatedBodyFailsAfterTheRetriesWithTheLastResponseCode) {
    serve("f.bin", "short");
    EXPECT_EQ(failedDownload(http().url(), "_/truncated/f.bin").code, 200);
    EXPECT_EQ(http().requestCount("/_/truncated/f.bin"), 2);
}

// A server that stops sending, after half a body or before any answer, would hold the run (and
// the installer lock) for ever: an attempt that receives nothing for the stall time-out fails,
// says so, and is retried like any other failed attempt.
TEST_F(DownloaderTest, AnAttemptThatReceivesNothingForTheStallTimeOutFailsAndIsRetried) {
    serve("f.bin", std::string(64 * 1024, 'h'));
    setDownloadStallTimeout(std::chrono::milliseconds(1500));
    setLogThreshold(LogOutput::capture, 1);
    for (const std::string relative : {"_/stalled/f.bin", "_/silent/f.bin"}) {
        LogCapture capture;
        const auto started = std::chrono::steady_clock::now();
        const http_error failure = failedDownload(http().url(), relative);
        const auto took = std::chrono::steady_clock::now() - started;
        EXPECT_GE(took, std::chrono::milliseconds(3000)) << relative;  // two attempts of 1.5 s
        EXPECT_LT(took, std::chrono::seconds(15)) << relative;
        EXPECT_EQ(http().requestCount("/" + relative), 2) << relative;
        EXPECT_NE(failure.text().find("No data arrived for 1.5 seconds"), std::string::npos) << failure.text();
        const std::string lines = capture.readNewLines();
        EXPECT_NE(lines.find("No data arrived for 1.5 seconds: the attempt is given up."), std::string::npos)
            << lines;
    }
}

// A package declared 10 KiB that the server makes 2 MiB is stopped as soon as it proves longer,
// whether the server announces its length or not, and leaves no file; at its size it arrives.
TEST_F(DownloaderTest, AFileLongerThanItsSizeLimitIsStoppedAtOnceAndRemoved) {
    const std::string content(2 * 1024 * 1024, 'x');
    serve("big.bin", content);
    for (const std::string relative : {"big.bin", "_/nolength/big.bin"}) {
        auto downloader = createDownloader("C:\\dl\\file", relative);
        downloader->addSource(http().url());
        downloader->limitSize(10 * 1024);
        try {
            downloader->run();
            ADD_FAILURE() << relative << " was not stopped";
        } catch (const error& failure) {
            EXPECT_EQ(failure.getClass(), kErrorRepository) << relative;
            EXPECT_NE(failure.text().find("is longer than the 10240 bytes its description declares."),
                      std::string::npos)
                << failure.text();
        }
        EXPECT_FALSE(fs::exists(host("C:\\dl\\file"))) << relative;
        EXPECT_EQ(http().requestCount("/" + relative), 1) << relative;  // no retry
    }
    auto exact = createDownloader("C:\\dl\\file", "big.bin");
    exact->addSource(http().url());
    exact->limitSize(content.size());
    exact->run();
    EXPECT_EQ(readFile(host("C:\\dl\\file")).size(), content.size());
}

TEST_F(DownloaderTest, OneRedirectIsFollowedButNotTwoNorToAnotherScheme) {
    serve("f.bin", "target");
    std::string once = "_/redirect?to=/f.bin";
    EXPECT_EQ(download(http().url(), once), "target");

    std::string twice = "_/redirect?to=/_/redirect%3Fto%3D/f.bin";
    EXPECT_THROW(download(http().url(), twice), http_error);
    EXPECT_THROW(download(http().url(), "_/redirect?to=file:///etc/hostname"), http_error);
    EXPECT_NE(readFile(host("C:\\dl\\file")), readFile("/etc/hostname"));
}

TEST_F(DownloaderTest, OnlyHttpHttpsAndFtpAreAllowed) {
    writeFile(root_ / "local.txt", "local");
    EXPECT_THROW(download("file://" + root_.string() + "/", "local.txt"), http_error);
    EXPECT_EQ(failedDownload("file://" + root_.string() + "/", "local.txt").code, 0);
}

TEST_F(DownloaderTest, ServerCredentialsAreSent) {
    serve("f.bin", "secret content");
    auto downloader = createDownloader("C:\\dl\\file", "_/auth/user/pa:ss/f.bin");
    downloader->addSource(http().url());
    downloader->setAuth("user", "pa:ss");
    downloader->run();
    EXPECT_EQ(readFile(host("C:\\dl\\file")), "secret content");

    EXPECT_EQ(failedDownload(http().url(), "_/auth/user/pa:ss/f.bin").code, 401);
}

TEST_F(DownloaderTest, NoPasswordReachesTheLog) {
    setLogThreshold(LogOutput::capture, 3);
    LogCapture capture;
    std::string base = "http://someone:pw-in-url@127.0.0.1:" + std::to_string(http().port()) + "/";
    http_error failure = failedDownload(base, "_/status/404");
    std::string logged = capture.readFromStart();
    EXPECT_NE(logged.find("CurlDownloader: save url 'http://someone:*@127.0.0.1"), std::string::npos) << logged;
    EXPECT_EQ(logged.find("pw-in-url"), std::string::npos) << logged;
    EXPECT_EQ(failure.text().find("pw-in-url"), std::string::npos) << failure.text();
}

TEST_F(DownloaderTest, FtpDownloadsAndMissingFtpFileIsRetriedWithCodeZero) {
    serve("pub/f.bin", "over ftp");
    testservers::FtpTestServer ftp(served_, root_ / "ftp");
    EXPECT_EQ(download(ftp.url(), "pub/f.bin"), "over ftp");

    setRetryCount(2);
    setLogThreshold(LogOutput::capture, 0);
    LogCapture capture;
    EXPECT_EQ(failedDownload(ftp.url(), "pub/none.bin").code, 0);
    std::string lines = capture.readNewLines();
    EXPECT_EQ(std::count(lines.begin(), lines.end(), '\n'), 3) << lines;  // two retries and what they may take
}

TEST_F(DownloaderTest, CredentialsWithColonsReachTheServerIntact) {
    serve("f.bin", "for the account");
    testservers::FtpTestServer ftp(served_, root_ / "ftp", "svc:main", "p@ss:word");
    auto downloader = createDownloader("C:\\dl\\file", "f.bin");
    downloader->addSource(ftp.url());
    downloader->setAuth("svc:main", "p@ss:word");
    downloader->run();
    EXPECT_EQ(readFile(host("C:\\dl\\file")), "for the account");
}

class TlsDownloadTest : public DownloaderTest {
protected:
    void SetUp() override {
        DownloaderTest::SetUp();
        serve("f.bin", "over tls");
    }
};

TEST_F(TlsDownloadTest, TrustedCertificateIsAccepted) {
    auto tls = testservers::makeCertificates(root_ / "tls");
    testservers::HttpTestServer server(served_, root_ / "https", &tls);
    setDownloadCaFile(tls.caCertificate.string());
    EXPECT_EQ(download(server.url(), "f.bin"), "over tls");
}

TEST_F(TlsDownloadTest, UntrustedCertificateIsRefused) {
    auto tls = testservers::makeCertificates(root_ / "tls");
    auto other = testservers::makeCertificates(root_ / "other");
    testservers::HttpTestServer server(served_, root_ / "https", &tls);
    setDownloadCaFile(other.caCertificate.string());
    EXPECT_EQ(failedDownload(server.url(), "f.bin").code, 0);
    EXPECT_EQ(server.requestCount("/f.bin"), 0);
}

TEST_F(TlsDownloadTest, CertificateForAnotherHostIsRefused) {
    auto tls = testservers::makeCertificates(root_ / "tls", "DNS:elsewhere.invalid");
    testservers::HttpTestServer server(served_, root_ / "https", &tls);
    setDownloadCaFile(tls.caCertificate.string());
    EXPECT_THROW(download(server.url(), "f.bin"), http_error);
    EXPECT_EQ(server.requestCount("/f.bin"), 0);
}

class ProxyDownloadTest : public DownloaderTest {
protected:
    void SetUp() override {
        DownloaderTest::SetUp();
        proxy_ = std::make_unique<testservers::ProxyTestServer>(root_ / "proxy", "proxyuser", "proxy-pw",
                                                                "zolvane-test-proxy");
        serve("f.bin", "through the proxy");
        setDownloadProxy("127.0.0.1", proxy_->port());
    }
    void TearDown() override {
        proxy_.reset();
        DownloaderTest::TearDown();
    }
    std::unique_ptr<testservers::ProxyTestServer> proxy_;
};

TEST_F(ProxyDownloadTest, DownloadGoesThroughTheProxy) {
    setDownloadProxyAuth("proxyuser", "proxy-pw");
    EXPECT_EQ(download(http().url(), "f.bin"), "through the proxy");
    auto requests = http().requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_NE(requests[0].headers["via"].find("zolvane-test-proxy"), std::string::npos);
}

TEST_F(ProxyDownloadTest, WrongProxyPasswordFailsAndReachesNoServer) {
    setDownloadProxyAuth("proxyuser", "wrong");
    EXPECT_THROW(download(http().url(), "f.bin"), http_error);
    EXPECT_TRUE(http().requests().empty());
}

TEST_F(DownloaderTest, StopRequestAbortsARunningTransfer) {
    serve("slow.bin", std::string(100 * 1024, 's'));  // 100 pieces, 0.5 s apart: 50 s unless stopped
    requestStopOnceServerSaw("/_/slow/slow.bin?delay=500");
    auto started = std::chrono::steady_clock::now();
    try {
        download(http().url(), "_/slow/slow.bin?delay=500");
        FAIL() << "the transfer was not stopped";
    } catch (const error& failure) {
        EXPECT_EQ(failure.text(), "Interrupted by user\n");
        EXPECT_EQ(failure.getClass(), kErrorUser);
    }
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(20));
    EXPECT_TRUE(isTerminated());
}

TEST_F(DownloaderTest, StopRequestInterruptsThePauseBeforeARetry) {
    setDownloadRetryPause(std::chrono::seconds(60));
    requestStopOnceServerSaw("/_/status/500");
    auto started = std::chrono::steady_clock::now();
    try {
        download(http().url(), "_/status/500");
        FAIL() << "the pause was not interrupted";
    } catch (const error& failure) {
        EXPECT_EQ(failure.text(), "Interrupted by user\n");
    }
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(20));
    EXPECT_EQ(http().requestCount("/_/status/500"), 1);
}

TEST_F(DownloaderTest, ProgressCallbackSeesTotalAndReceivedBytes) {
    serve("f.bin", std::string(50000, 'p'));
    std::vector<std::pair<std::int64_t, std::int64_t>> calls;
    auto downloader = createDownloader("C:\\dl\\file", "f.bin");
    downloader->addSource(http().url());
    downloader->setProgressCallback(
        [&](std::int64_t total, std::int64_t received) { calls.emplace_back(total, received); });
    downloader->run();
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls.back(), std::make_pair(std::int64_t{50000}, std::int64_t{50000}));
}

TEST_F(DownloaderTest, PercentagesAreShownAtEachFurtherTensOnce) {
    struct Case {
        std::vector<std::pair<std::int64_t, std::int64_t>> calls;
        std::string shown;
    };
    const std::int64_t gib = 1024LL * 1024 * 1024;
    const std::vector<Case> cases = {
        {{{1000, 0}, {1000, 100}, {1000, 150}, {1000, 250}, {1000, 1000}, {1000, 1000}},
         "10%..25%..100% was finished.\n"},
        {{{3, 1}, {3, 2}, {3, 3}}, "33%..66%..100% was finished.\n"},
        {{{1000, 999}}, "99%.."},
        {{{0, 0}, {0, 500}, {0, 5000}}, ""},
        {{{5 * gib, 0}, {5 * gib, 2 * gib}, {5 * gib, 5 * gib}}, "40%..100% was finished.\n"},
    };
    for (const auto& c : cases) {
        resetLogState();
        setLogThreshold(LogOutput::console, -1);
        LogCapture capture;
        auto downloader = createDownloader("C:\\dl\\file", "f");
        downloader->enableProgress();
        for (const auto& [total, received] : c.calls) Downloader::progressCallback(total, received);
        EXPECT_EQ(capture.readFromStart(), c.shown);
    }
}

TEST_F(DownloaderTest, DownloadWithoutALengthShowsNoPercentage) {
    serve("f.bin", std::string(100000, 'n'));
    setLogThreshold(LogOutput::capture, 0);
    LogCapture capture;
    auto downloader = createDownloader("C:\\dl\\file", "_/nolength/f.bin");
    downloader->addSource(http().url());
    downloader->enableProgress();
    downloader->run();
    EXPECT_EQ(readFile(host("C:\\dl\\file")).size(), 100000u);
    EXPECT_EQ(capture.readFromStart(), "");
}

// --- downloadUrl ---

TEST_F(DownloaderTest, DocumentIsReadIntoMemoryErrorPagesIncluded) {
    serve("icon.png", "icon bytes");
    EXPECT_EQ(documentText(downloadUrl(http().url() + "icon.png")), "icon bytes");
    EXPECT_EQ(documentText(downloadUrl(http().url() + "_/status/500")), "status page\n");
}

TEST_F(DownloaderTest, DocumentWhoseReplyIsAnErrorPageFailsWhenAsked) {
    serve("icon.png", "icon bytes");
    EXPECT_EQ(documentText(downloadUrl(http().url() + "icon.png", ErrorPage::kFails)), "icon bytes");
    for (const std::string& url : {http().url() + "_/status/500", http().url() + "missing.png"}) {
        try {
            downloadUrl(url, ErrorPage::kFails);
            ADD_FAILURE() << "read " << url;
        } catch (const error& failure) {
            EXPECT_EQ(failure.text().rfind("Failed to download the package " + url, 0), 0u) << failure.text();
        }
    }
}

TEST_F(DownloaderTest, DocumentLongerThanOneMebibyteIsRefused) {
    serve("big", std::string(3 * 1000 * 1000, 'b'));
    try {
        downloadUrl(http().url() + "big");
        FAIL() << "a 3 MB document was accepted";
    } catch (const error& failure) {
        EXPECT_EQ(failure.text().rfind("File could not be downloaded", 0), 0u) << failure.text();
    }
}

TEST_F(DownloaderTest, DocumentOnlyOverHttpOrHttps) {
    writeFile(root_ / "local.txt", "local");
    testservers::FtpTestServer ftp(served_, root_ / "ftp");
    serve("f.txt", "ftp text");
    for (const std::string& url : {"file://" + root_.string() + "/local.txt", ftp.url() + "f.txt"}) {
        try {
            downloadUrl(url);
            ADD_FAILURE() << "read " << url;
        } catch (const error& failure) {
            EXPECT_EQ(failure.text().rfind("Failed to download the package " + url, 0), 0u) << failure.text();
        }
    }
    EXPECT_THROW(downloadUrl(""), error);
}

}  // namespace
