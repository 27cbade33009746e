#include "installer/net/downloader.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <exception>
#include <mutex>
#include <sstream>

#include "packages/run_progress.h"
#include "installer/net/curl_library.h"
#include "installer/net/net_error_places.h"
#include "installer/net/tls_trust.h"
#include "installer/options/option_masking.h"
#include "installer/options/options.h"
#include "system/background_md5.h"
#include "system/file_ops.h"
#include "system/log.h"
#include "system/message_format.h"
#include "system/process_state.h"
#include "system/sleep.h"
#include "system/stdio_file.h"
#include "system/string_functions.h"
#include "system/translate.h"

namespace {

// Update sources are HTTP, HTTPS or FTP; nothing a server redirects to may lead elsewhere
// (a local file, say).
constexpr const char* kDownloadProtocols = "http,https,ftp";
constexpr const char* kDocumentProtocols = "http,https";
constexpr long kConnectTimeoutSeconds = 120;
// Bigger pieces than libcurl's 16 KiB default: fewer writes to disk for large packages.
constexpr long kTransferBufferBytes = 512 * 1024;
constexpr std::chrono::milliseconds kDefaultRetryPause{15000};
// A server that accepts and then sends nothing (or stops half way) must not hold the run, and the
// installer lock with it, for ever.
constexpr std::chrono::milliseconds kDefaultStallTimeout{60000};
constexpr int kDefaultRetryCount = 3;
// A refused connection to this machine itself is answered at once: no server listens there, and
// waiting longer for it to start helps no more than a second does.
constexpr std::chrono::milliseconds kLoopbackRefusedPause{1000};
constexpr std::chrono::milliseconds kPauseSlice{100};

// What every download shares: set once per run (or per test) and read by each transfer.
struct DownloadSettings {
    std::mutex mutex;
    std::string caFile;
    std::atomic<long long> retryPauseMs{kDefaultRetryPause.count()};
    std::atomic<long long> stallTimeoutMs{kDefaultStallTimeout.count()};
    std::atomic<int> retryCount{kDefaultRetryCount};
    std::atomic<int> lastPercent{0};
    std::atomic<long long> retryPausesBegun{0};
};

DownloadSettings& settings() {
    static DownloadSettings instance;
    return instance;
}

CURL* curl(void* handle) { return static_cast<CURL*>(handle); }

// The stall time-out in whole seconds, at least one, for libcurl's own speed check.
long stallSeconds() {
    return std::max(1L, static_cast<long>((downloadStallTimeout().count() + 999) / 1000));
}

// Every transfer shares one connection cache, so that the many small files of an update source
// come over one kept-alive connection instead of one connection (and TLS handshake) each. The
// cache only hands a connection to a transfer with the same host, port, proxy and TLS settings.
std::mutex shareLocks[CURL_LOCK_DATA_LAST];

void lockShare(CURL*, curl_lock_data data, curl_lock_access, void*) { shareLocks[data].lock(); }
void unlockShare(CURL*, curl_lock_data data, void*) { shareLocks[data].unlock(); }

CURLSH* connectionShare() {
    static CURLSH* share = [] {
        CURLSH* made = curlCalls().curl_share_init();
        if (made && (curlCalls().curl_share_setopt(made, CURLSHOPT_LOCKFUNC, &lockShare) != CURLSHE_OK ||
                     curlCalls().curl_share_setopt(made, CURLSHOPT_UNLOCKFUNC, &unlockShare) != CURLSHE_OK ||
                     curlCalls().curl_share_setopt(made, CURLSHOPT_SHARE, CURL_LOCK_DATA_CONNECT) != CURLSHE_OK)) {
            curlCalls().curl_share_cleanup(made);
            made = nullptr;
        }
        return made;
    }();
    return share;
}

// Without a share every transfer opens its own connection, which is slower but as correct.
bool useConnectionShare(CURL* handle) {
    CURLSH* share = connectionShare();
    return !share || curlCalls().curl_easy_setopt(handle, CURLOPT_SHARE, share) == CURLE_OK;
}

// libcurl leaves its error buffer empty for some failures; its own text for the code is better
// than nothing in the message.
std::string failureText(const char* errorBuffer, CURLcode result) {
    return errorBuffer[0] ? std::string(errorBuffer) : std::string(curlCalls().curl_easy_strerror(result));
}

// Answers that another attempt cannot change.
bool isFinalHttpCode(long code) { return code == 401 || code == 402 || code == 403 || code == 404 || code == 418; }

error downloadFailure(int cls, int again, int state, int support, const std::string& url, const std::string& text) {
    error failure(cls, again, state, support);
    failure << (messageFormat("err_pkg_dwnld") % maskLocationPassword(url) % text);
    return failure;
}


extern "C" size_t writeToOutput(char* data, size_t size, size_t count, void* target);

extern "C" size_t appendToDocument(char* data, size_t size, size_t count, void* target) {
    auto* body = static_cast<std::vector<unsigned char>*>(target);
    if (body->size() > kDocumentLimit) return 0;
    body->insert(body->end(), data, data + size * count);
    return size * count;
}

}  // namespace

// --- CurlDownloader::Output ---

struct CurlDownloader::Output {
    // Opens (and empties) `path` for writing. Raises as StdioFile does.
    explicit Output(const std::string& path) : file(path, "wb") {
        // Unbuffered: libcurl hands over pieces of up to kTransferBufferBytes, and each goes to
        // the file as it is, without a copy into a stdio buffer.
        std::setvbuf(file.handle(), nullptr, _IONBF, 0);
    }

    // Writes the piece and adds it to the digest; false on failure (the reason kept for a
    // digest failure, which is no fault of the disk) and for a piece past the size limit.
    bool write(const char* data, std::size_t size) {
        if (sizeLimit && written + size > *sizeLimit) {
            tooLarge = true;
            return false;
        }
        written += size;
        if (std::fwrite(data, 1, size, file.handle()) != size) return false;
        if (!digest) return true;
        try {
            digest->update(data, size);
            return true;
        } catch (...) {
            digestFailure = std::current_exception();
            return false;
        }
    }

    StdioFile file;
    std::unique_ptr<BackgroundMd5> digest;
    std::exception_ptr digestFailure;
    std::optional<std::uint64_t> sizeLimit;
    std::uint64_t written = 0;
    bool tooLarge = false;
};

// --- CurlDownloader::Watch ---

struct CurlDownloader::Watch {
    // Starts the clock of an attempt.
    void restart(std::chrono::milliseconds stallLimit) {
        limit = stallLimit;
        lastArrival = std::chrono::steady_clock::now();
        received = 0;
        stalled = false;
    }

    // False, with `stalled` set, once nothing has arrived for the limit.
    bool arrived(curl_off_t receivedNow) {
        const auto now = std::chrono::steady_clock::now();
        if (receivedNow != received) {
            received = receivedNow;
            lastArrival = now;
            return true;
        }
        stalled = now - lastArrival >= limit;
        return !stalled;
    }

    Downloader::ProgressCallback* progress = nullptr;
    std::chrono::milliseconds limit{0};
    std::chrono::steady_clock::time_point lastArrival;
    curl_off_t received = 0;
    bool stalled = false;
};

namespace {

// libcurl calls it about once a second even while nothing arrives.
extern "C" int transferProgressHook(void* data, curl_off_t total, curl_off_t received, curl_off_t, curl_off_t) {
    auto* watch = static_cast<CurlDownloader::Watch*>(data);
    if (*watch->progress) {
        try {
            (*watch->progress)(static_cast<std::int64_t>(total), static_cast<std::int64_t>(received));
        } catch (const std::exception& failure) {
            // An exception must not cross libcurl; a failed progress line is no reason to stop.
            LogLine(2) << "CurlDownloader: progress output failed: " << failure.what();
        }
    }
    if (!watch->arrived(received)) return 1;
    return takeStopRequest() ? 1 : 0;
}

extern "C" size_t writeToOutput(char* data, size_t size, size_t count, void* target) {
    const std::size_t bytes = size * count;
    return static_cast<CurlDownloader::Output*>(target)->write(data, bytes) ? bytes : 0;
}

}  // namespace

// --- Downloader ---

Downloader::Downloader(const std::string& destination, const std::string& relativePath)
    : destination_(destination), relativePath_(relativePath) {
    std::string directory = fileops::dirname(destination);
    if (directory.empty()) return;
    try {
        fileops::create_directory(directory);
    } catch (error& failure) {
        failure.addContext(kErrorSystem, kAgainNoAdvice, kStateStable, kSupportMaybe)
            << (messageFormat("err_download_mkdir") % directory);
        throw;
    }
}

Downloader::~Downloader() = default;

void Downloader::addSource(const std::string& base) { sources_.push_back(endsWith(base, "/") ? base : base + "/"); }

void Downloader::setAuth(const std::string& user, const std::string& password) {
    user_ = user;
    password_ = password;
}

void Downloader::enableProgress() {
    settings().lastPercent = 0;
    progress_ = &Downloader::progressCallback;
}

void Downloader::setProgressCallback(ProgressCallback callback) { progress_ = std::move(callback); }

void Downloader::progressCallback(std::int64_t total, std::int64_t received) {
    int percent = 0;
    if (total > 0 && received > 0)
        percent = static_cast<int>(static_cast<double>(received) * 100.0 / static_cast<double>(total));
    int last = settings().lastPercent.load();
    if (percent / 10 <= last / 10) return;
    if (percent >= 100)
        LogLine(0) << "100% " << translate("download_done");
    else
        LogLine(0, false) << percent << "%..";
    settings().lastPercent = percent;
}

// --- CurlDownloader ---

CurlDownloader::CurlDownloader(const std::string& destination, const std::string& relativePath)
    : Downloader(destination, relativePath) {
    handle_ = curlCalls().curl_easy_init();
    if (!handle_) throw error(kErrorSystem, kAgainNoAdvice, kStateStable, kSupportMaybe) << translate("err_curl_init");
    watch_ = std::make_unique<Watch>();
    watch_->progress = &progress_;
    state_ = kReady;
}

CurlDownloader::~CurlDownloader() {
    if (handle_) curlCalls().curl_easy_cleanup(curl(handle_));
}

void CurlDownloader::setUpTransfer(const std::string& url) {
    CURL* h = curl(handle_);
    bool ok = curlCalls().curl_easy_setopt(h, CURLOPT_URL, url.c_str()) == CURLE_OK &&
              curlCalls().curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &writeToOutput) == CURLE_OK &&
              curlCalls().curl_easy_setopt(h, CURLOPT_ERRORBUFFER, errorText_) == CURLE_OK &&
              curlCalls().curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L) == CURLE_OK &&
              curlCalls().curl_easy_setopt(h, CURLOPT_XFERINFODATA, watch_.get()) == CURLE_OK &&
              curlCalls().curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, &transferProgressHook) == CURLE_OK &&
              curlCalls().curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L) == CURLE_OK &&
              curlCalls().curl_easy_setopt(h, CURLOPT_MAXREDIRS, 1L) == CURLE_OK &&
              curlCalls().curl_easy_setopt(h, CURLOPT_FAILONERROR, 1L) == CURLE_OK &&
              curlCalls().curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT, kConnectTimeoutSeconds) == CURLE_OK &&
              curlCalls().curl_easy_setopt(h, CURLOPT_BUFFERSIZE, kTransferBufferBytes) == CURLE_OK &&
              curlCalls().curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, kDownloadProtocols) == CURLE_OK &&
              curlCalls().curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, kDownloadProtocols) == CURLE_OK &&
              setTlsTrust(h, downloadCaFile()) && useConnectionShare(h);
    // A server that announces a longer file is refused before it sends any of it.
    if (ok && sizeLimit_)
        ok = curlCalls().curl_easy_setopt(h, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(*sizeLimit_)) ==
             CURLE_OK;
    // Credentials go as separate texts: a ":" inside a user name or password stays intact.
    if (ok && !user_.empty())
        ok = curlCalls().curl_easy_setopt(h, CURLOPT_USERNAME, user_.c_str()) == CURLE_OK &&
             curlCalls().curl_easy_setopt(h, CURLOPT_PASSWORD, password_.c_str()) == CURLE_OK &&
             curlCalls().curl_easy_setopt(h, CURLOPT_HTTPAUTH, static_cast<long>(CURLAUTH_ANY)) == CURLE_OK;
    Proxy proxy = currentDownloadProxy();
    if (ok && !proxy.host.empty()) {
        ok = curlCalls().curl_easy_setopt(h, CURLOPT_PROXY, proxy.host.c_str()) == CURLE_OK &&
             curlCalls().curl_easy_setopt(h, CURLOPT_PROXYPORT, static_cast<long>(proxy.port)) == CURLE_OK;
        if (ok && !proxy.user.empty())
            ok = curlCalls().curl_easy_setopt(h, CURLOPT_PROXYUSERNAME, proxy.user.c_str()) == CURLE_OK &&
                 curlCalls().curl_easy_setopt(h, CURLOPT_PROXYPASSWORD, proxy.password.c_str()) == CURLE_OK;
    }
    if (!ok) throw error(kErrorInternal, kAgainNoAdvice, kStateStable, kSupportNeeded) << translate("err_curl_setup");
}

// A new, empty destination and digest for an attempt: a shorter answer must not leave bytes
// of a longer earlier one, in the file or in its MD5.
void CurlDownloader::openOutput() {
    if (output_) output_->file.close();
    output_.reset();
    auto output = std::make_unique<Output>(destination_);
    // The MD5 is made on another thread from a copy of each piece: the transfer does not wait
    // for it, and no second read of the file is needed to check it.
    if (md5Wanted_) output->digest = std::make_unique<BackgroundMd5>();
    output->sizeLimit = sizeLimit_;
    if (curlCalls().curl_easy_setopt(curl(handle_), CURLOPT_WRITEDATA, output.get()) != CURLE_OK)
        throw error(kErrorInternal, kAgainNoAdvice, kStateStable, kSupportNeeded) << translate("err_curl_setup");
    output_ = std::move(output);
}

int CurlDownloader::perform() {
    errorText_[0] = '\0';
    watch_->restart(downloadStallTimeout());
    CURLcode result = curlCalls().curl_easy_perform(curl(handle_));
    if (output_->digestFailure) std::rethrow_exception(output_->digestFailure);
    if (watch_->stalled) {
        // The attempt failed as one the server broke off: its text says why.
        std::ostringstream text;
        text << "No data arrived for " << watch_->limit.count() / 1000.0 << " seconds";
        std::snprintf(errorText_, sizeof errorText_, "%s", text.str().c_str());
        LogLine(1) << "CurlDownloader: " << text.str() << ": the attempt is given up.";
    }
    return result;
}

namespace {

// Whether `address` (an IP address or a URL's host) is this machine itself.
bool isLoopback(const std::string& address) {
    return address.rfind("127.", 0) == 0 || address == "::1" || address == "[::1]" || address == "localhost";
}

// The host part of `url`: between "://" (and any user information) and the port or path.
std::string hostOf(const std::string& url) {
    std::size_t start = url.find("://");
    start = start == std::string::npos ? 0 : start + 3;
    const std::size_t end = url.find_first_of("/?#", start);
    std::string authority = url.substr(start, end == std::string::npos ? std::string::npos : end - start);
    const std::size_t at = authority.rfind('@');
    if (at != std::string::npos) authority.erase(0, at + 1);
    if (!authority.empty() && authority.front() == '[') return authority.substr(0, authority.find(']') + 1);
    return authority.substr(0, authority.find(':'));
}

std::string secondsText(std::chrono::milliseconds duration) {
    std::ostringstream text;
    text << duration.count() / 1000.0 << " s";
    return text.str();
}

}  // namespace

std::chrono::milliseconds CurlDownloader::retryPauseAfter(int result) const {
    const std::chrono::milliseconds pause = downloadRetryPause();
    if (result != CURLE_COULDNT_CONNECT) return pause;
    char* address = nullptr;
    const bool known = curlCalls().curl_easy_getinfo(curl(handle_), CURLINFO_PRIMARY_IP, &address) == CURLE_OK &&
                       address && *address;
    std::string url;
    if (!known) {
        char* effective = nullptr;
        if (curlCalls().curl_easy_getinfo(curl(handle_), CURLINFO_EFFECTIVE_URL, &effective) == CURLE_OK && effective)
            url = effective;
    }
    const bool loopback = known ? isLoopback(address) : isLoopback(hostOf(url));
    return loopback ? std::min(pause, kLoopbackRefusedPause) : pause;
}

// The pause before a retry, cut short by a stop request (the interruption point raises).
void CurlDownloader::waitBeforeRetry(std::chrono::milliseconds pause) {
    auto remaining = pause;
    while (remaining.count() > 0) {
        passInterruptionPoint();
        auto slice = std::min(remaining, kPauseSlice);
        sleepMilliseconds(static_cast<unsigned long>(slice.count()));
        remaining -= slice;
    }
    passInterruptionPoint();
}

void CurlDownloader::run() {
    if (state_ != kReady) return;
    if (sources_.empty())
        throw error(kErrorInternal, kAgainNoAdvice, kStateStable, kSupportNeeded) << translate("err_srcs_empty");

    const std::string url = sources_.front() + relativePath_;
    LogLine(3) << "CurlDownloader: save url '" << maskLocationPassword(url) << "' to file '" << destination_ << "'";
    md5_.clear();
    try {
        transfer(url);
    } catch (...) {
        // The destination of a failed transfer is closed now, not when the downloader goes.
        output_.reset();
        throw;
    }
}

void CurlDownloader::transfer(const std::string& url) {
    openOutput();
    setUpTransfer(url);

    int retries = downloadRetryCount();
    CURLcode result = static_cast<CURLcode>(perform());
    passInterruptionPoint();
    long code = 0;
    bool codeUnknown = false;
    while (result != CURLE_OK) {
        state_ = kFailed;
        if (result == CURLE_FILESIZE_EXCEEDED || (result == CURLE_WRITE_ERROR && output_->tooLarge)) failTooLarge(url);
        if (result == CURLE_WRITE_ERROR)
            throw error(kErrorSystem, kAgainNoAdvice, kStateStable, kSupportMaybe) << translate("err_no_space2");
        if (url.rfind("http", 0) == 0) {
            codeUnknown = curlCalls().curl_easy_getinfo(curl(handle_), CURLINFO_RESPONSE_CODE, &code) != CURLE_OK;
            if (!codeUnknown && isFinalHttpCode(code)) break;
        }
        if (retries <= 0) break;
        const std::chrono::milliseconds pause = retryPauseAfter(result);
        LogLine(0) << "Error: " << failureText(errorText_, result) << ", retry...";
        // Before the first wait the administrator learns what is tried and how long it may last.
        if (retries == downloadRetryCount())
            LogLine(0) << "Trying " << maskLocationPassword(url) << " again " << retries << " more time(s), "
                       << secondsText(pause) << " apart: at most " << secondsText(pause * retries)
                       << " of waiting before the download is given up.";
        --retries;
        ++settings().retryPausesBegun;
        waitBeforeRetry(pause);
        openOutput();
        if (curlCalls().curl_easy_setopt(curl(handle_), CURLOPT_RESUME_FROM, 0L) != CURLE_OK)
            throw error(kErrorInternal, kAgainNoAdvice, kStateStable, kSupportNeeded) << translate("err_curl_setup");
        result = static_cast<CURLcode>(perform());
        passInterruptionPoint();
    }
    if (result == CURLE_OK) {
        output_->file.close();
        if (output_->digest) md5_ = output_->digest->hex();
        output_.reset();
        state_ = kSucceeded;
        return;
    }
    std::string text = failureText(errorText_, result);
    if (codeUnknown) throw downloadFailure(kErrorSystem, 1, 1, 2, url, text);
    http_error failure(url, static_cast<int>(code));
    failure << (messageFormat("err_pkg_dwnld") % maskLocationPassword(url) % text);
    throw failure;
}

// A file longer than its description says is no package of the source: another attempt would
// only fill the disk again.
void CurlDownloader::failTooLarge(const std::string& url) {
    output_.reset();
    try {
        fileops::remove(destination_);
    } catch (const error& failure) {
        LogLine(1) << "Unable to remove " << destination_ << ": " << failure.text();
    }
    throw error(kErrorRepository, kAgainNoAdvice, kStateStable, kSupportMaybe)
        << "The file " << maskLocationPassword(url) << " is longer than the " << *sizeLimit_
        << " bytes its description declares.";
}

// --- http_error ---

http_error::http_error(const std::string& url, int code)
    : error(kErrorRepository, kAgainLater, kStateStable, kSupportMaybe), url(url), code(code) {}

// --- Free functions ---

bool isMissingOnDefaultServer(const error& failure) {
    const auto* httpFailure = dynamic_cast<const http_error*>(&failure);
    return httpFailure && httpFailure->code == 404 && httpFailure->url.starts_with(kDefaultUpdateSource);
}

std::unique_ptr<Downloader> createDownloader(const std::string& destination, const std::string& relativePath) {
    return std::make_unique<CurlDownloader>(destination, relativePath);
}

std::vector<unsigned char> downloadUrl(const std::string& url, ErrorPage errorPage) {
    if (url.empty()) throw internalError(internal_errors::kDownloadWithoutUrl);
    std::unique_ptr<CURL, decltype(&::curl_easy_cleanup)> handle(curlCalls().curl_easy_init(),
                                                                 curlCalls().curl_easy_cleanup);
    if (!handle) throw error(kErrorSystem, kAgainNoAdvice, kStateStable, kSupportMaybe) << translate("err_curl_init");

    std::vector<unsigned char> body;
    char errorText[CURL_ERROR_SIZE] = {};
    CURL* h = handle.get();
    const long failOnError = errorPage == ErrorPage::kFails ? 1L : 0L;
    bool ok = curlCalls().curl_easy_setopt(h, CURLOPT_URL, url.c_str()) == CURLE_OK &&
              curlCalls().curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &appendToDocument) == CURLE_OK &&
              curlCalls().curl_easy_setopt(h, CURLOPT_WRITEDATA, &body) == CURLE_OK &&
              curlCalls().curl_easy_setopt(h, CURLOPT_ERRORBUFFER, errorText) == CURLE_OK &&
              curlCalls().curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, kDocumentProtocols) == CURLE_OK &&
              curlCalls().curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, kDocumentProtocols) == CURLE_OK &&
              curlCalls().curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT, kConnectTimeoutSeconds) == CURLE_OK &&
              curlCalls().curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, 1L) == CURLE_OK &&
              curlCalls().curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, stallSeconds()) == CURLE_OK &&
              curlCalls().curl_easy_setopt(h, CURLOPT_FAILONERROR, failOnError) == CURLE_OK &&
              setTlsTrust(h, downloadCaFile());
    if (!ok) throw error(kErrorInternal, kAgainNoAdvice, kStateStable, kSupportNeeded) << translate("err_curl_setup");

    CURLcode result = curlCalls().curl_easy_perform(h);
    if (result == CURLE_OK) return body;
    if (result == CURLE_WRITE_ERROR)
        throw error(kErrorSystem, kAgainNoAdvice, kStateStable, kSupportMaybe) << translate("err_no_space2");
    throw downloadFailure(kErrorRepository, 2, 1, 2, url, failureText(errorText, result));
}

void setDownloadCaFile(const std::string& path) {
    std::lock_guard lock(settings().mutex);
    settings().caFile = path;
}

std::string downloadCaFile() {
    std::lock_guard lock(settings().mutex);
    return settings().caFile;
}

void setDownloadRetryPause(std::chrono::milliseconds pause) { settings().retryPauseMs = pause.count(); }

std::chrono::milliseconds downloadRetryPause() { return std::chrono::milliseconds(settings().retryPauseMs.load()); }

void setDownloadStallTimeout(std::chrono::milliseconds timeout) { settings().stallTimeoutMs = timeout.count(); }

std::chrono::milliseconds downloadStallTimeout() {
    return std::chrono::milliseconds(settings().stallTimeoutMs.load());
}

void setDownloadRetryCount(int count) { settings().retryCount = count; }

int downloadRetryCount() { return settings().retryCount.load(); }

long long downloadRetryPausesBegun() { return settings().retryPausesBegun.load(); }

namespace {

// The system store, three retries after 15-second pauses, a minute without data for a stall,
// and 0% as the last printed percentage.
void resetDownloadSettings() {
    setDownloadCaFile("");
    setDownloadRetryPause(kDefaultRetryPause);
    setDownloadStallTimeout(kDefaultStallTimeout);
    setDownloadRetryCount(kDefaultRetryCount);
    settings().lastPercent = 0;
}

const ProcessStateReset settingsReset(ResetLayer::installer, "download settings", &resetDownloadSettings);

}  // namespace
