// Transfers of one file from the update source to a local file (`Downloader`, done by libcurl in
// `CurlDownloader`), the settings every download shares (proxy, trusted certificates, pause
// between attempts), and `downloadUrl`, which reads a short document into memory.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "installer/net/download_proxy.h"
#include "system/error.h"

class Downloader {
public:
    // Proxy host, port, user and password of every download; an empty host means none.
    using Proxy = ProxySettings;
    // Called during a transfer with the total size (0 while unknown) and the bytes received.
    using ProgressCallback = std::function<void(std::int64_t total, std::int64_t received)>;

    // Stores both paths and creates the destination's parent directory with its ancestors.
    // Raises the directory's `error` with the context "err_download_mkdir" (kErrorSystem, kAgainNoAdvice, kStateStable,
    // kSupportMaybe).
    Downloader(const std::string& destination, const std::string& relativePath);
    virtual ~Downloader();

    Downloader(const Downloader&) = delete;
    Downloader& operator=(const Downloader&) = delete;

    // Appends `base` ended with "/" to the sources; only the first source is used.
    void addSource(const std::string& base);
    // Stores the server credentials used when `user` is not empty.
    void setAuth(const std::string& user, const std::string& password);
    // Installs the percentage output (`progressCallback`) and restarts it from 0%.
    void enableProgress();
    // Installs `callback` in place of any earlier one; an empty function removes it.
    void setProgressCallback(ProgressCallback callback);
    // Makes `run` compute the MD5 of the bytes it writes, as they arrive (off by default).
    void enableMd5() { md5Wanted_ = true; }
    // Makes `run` stop and fail as soon as the file proves longer than `bytes`, the size its
    // description declares (no bound by default).
    void limitSize(std::uint64_t bytes) { sizeLimit_ = bytes; }
    // The MD5 (32 lower-case hexadecimal digits) of the destination's content as the last
    // successful `run` wrote it; empty before that or without `enableMd5`.
    const std::string& md5() const { return md5_; }

    // Performs the transfer into the destination. Raises `error` or `http_error`.
    virtual void run() = 0;

    // The percentage output: on the level-0 line, each further tens of percent as "N%..", and
    // "100% " + "download_done" ending the line. Nothing while either value is 0.
    static void progressCallback(std::int64_t total, std::int64_t received);

    const std::string& destination() const { return destination_; }
    const std::string& relativePath() const { return relativePath_; }
    const std::list<std::string>& sources() const { return sources_; }

protected:
    std::string destination_;
    std::string relativePath_;
    std::list<std::string> sources_;
    ProgressCallback progress_;
    std::string user_;
    std::string password_;
    bool md5Wanted_ = false;
    std::string md5_;
    std::optional<std::uint64_t> sizeLimit_;
};

// The libcurl transfer: one handle per downloader, run once, with retries.
class CurlDownloader : public Downloader {
public:
    enum State : int { kNotInitialised = 0, kReady = 1, kSucceeded = 2, kFailed = 3 };

    // As Downloader, then makes the libcurl handle. Raises "err_curl_init" (kErrorSystem, kAgainNoAdvice, kStateStable,
    // kSupportMaybe).
    CurlDownloader(const std::string& destination, const std::string& relativePath);
    ~CurlDownloader() override;

    // In state kReady: downloads the first source + the relative path into the destination
    // (emptied first, and again before every retry, the MD5 restarted with it), with up to
    // downloadRetryCount() retries. An attempt that receives nothing for downloadStallTimeout()
    // fails (logged) like any other. Raises "err_srcs_empty", "err_curl_setup", "err_no_space2",
    // `http_error`, plain `error` "err_pkg_dwnld", or "user_canceled" on a stop request; a file
    // longer than its size limit raises `error` (kErrorRepository, kAgainNoAdvice, kStateStable,
    // kSupportMaybe) at once, without retries, its destination removed. Other states: nothing.
    void run() override;

    int state() const { return state_; }

    // The open destination of one attempt and the running MD5 of what reached it.
    struct Output;
    // When an attempt last received something, for the stall time-out.
    struct Watch;

private:
    void setUpTransfer(const std::string& url);
    void transfer(const std::string& url);
    void openOutput();
    int perform();
    // The pause before the next attempt after `result`: the configured one, but a connection
    // this machine refused itself is retried after a second.
    std::chrono::milliseconds retryPauseAfter(int result) const;
    void waitBeforeRetry(std::chrono::milliseconds pause);
    [[noreturn]] void failTooLarge(const std::string& url);

    int state_ = kNotInitialised;
    void* handle_ = nullptr;
    char errorText_[256] = {};
    std::unique_ptr<Output> output_;
    std::unique_ptr<Watch> watch_;
};

// A download that got no acceptable answer: `url` is the full URL, `code` the last HTTP response
// code (0 when none arrived or the URL is not HTTP). Codes (kErrorRepository, kAgainLater, kStateStable,
// kSupportMaybe).
class http_error : public error {
public:
    http_error(const std::string& url, int code);

    std::string url;
    int code;
};

// True for an `http_error` 404 under the maker's own update server (kDefaultUpdateSource): a
// file missing there is the server's fault, which needs support whatever the download said.
bool isMissingOnDefaultServer(const error& failure);

// A new CurlDownloader for the two paths; raises as its constructor does.
std::unique_ptr<Downloader> createDownloader(const std::string& destination, const std::string& relativePath);

// How long a document read into memory may be: a product icon, not a package.
inline constexpr std::size_t kDocumentLimit = 1048576;

// What a reply with an HTTP error code gives: its page, as any body, or the failure.
enum class ErrorPage { kAsBody, kFails };

// The body of the HTTP or HTTPS document at `url` (by default an error page included), at most
// about kDocumentLimit bytes. Raises the internal error for an empty URL, "err_no_space2" for a
// longer body, "err_pkg_dwnld" for any other failure (another scheme among them, and an HTTP error
// code with ErrorPage::kFails).
std::vector<unsigned char> downloadUrl(const std::string& url, ErrorPage errorPage = ErrorPage::kAsBody);

// The file (a Windows or host path) of trusted certificate authorities for TLS peers; empty (the
// default) means the system's store. Every later download uses it.
void setDownloadCaFile(const std::string& path);
std::string downloadCaFile();

// How long an attempt may receive nothing before it fails: 60 seconds unless set.
void setDownloadStallTimeout(std::chrono::milliseconds timeout);
std::chrono::milliseconds downloadStallTimeout();

// The pause before each retry of a failed transfer: 15 seconds unless set.
void setDownloadRetryPause(std::chrono::milliseconds pause);
std::chrono::milliseconds downloadRetryPause();

// How often a failed transfer is tried again ("--download-retry-count"): 3 unless set.
void setDownloadRetryCount(int count);
int downloadRetryCount();

// How many pauses before a retry the downloads of this process have begun so far: one who waits
// for a download learns from a change that it is being retried.
long long downloadRetryPausesBegun();
