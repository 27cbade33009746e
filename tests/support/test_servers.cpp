#include "tests/support/test_servers.h"

#include <boost/asio/ip/tcp.hpp>
#include <boost/process.hpp>
#include <boost/property_tree/json_parser.hpp>
#include <boost/property_tree/ptree.hpp>

#include <chrono>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "tests/support/files.h"

namespace bp = boost::process;
namespace fs = std::filesystem;

namespace testservers {
namespace {

using testsupport::readFile;
using testsupport::writeFile;

constexpr const char* kPython = "/usr/bin/python3";
// This limit holds for each start, so the five attempts of ProxyTestServer can take about 75
// seconds before it gives up.
constexpr std::chrono::seconds kStartLimit{15};
constexpr std::chrono::milliseconds kPollInterval{20};

// Waits for openssl to finish. It runs inside `directory`, which lets the callers pass bare file
// names, and its input is null, so it cannot sit waiting for an answer.
void runOpenssl(const std::vector<std::string>& arguments, const fs::path& directory) {
    fs::path log = directory / "openssl.log";
    int code = bp::system(bp::search_path("openssl"), bp::args(arguments), bp::start_dir(directory.string()),
                          bp::std_out > log.string(), bp::std_err > log.string(), bp::std_in < bp::null);
    if (code != 0) throw std::runtime_error("openssl failed: " + readFile(log));
}

// A port nobody listens on now, for a server that cannot choose its own.
int unusedPort() {
    // Binding to port 0 makes the system pick a free port. The acceptor closes on return, which
    // frees the port again, so another process may take it before the caller does.
    boost::asio::io_context io;
    boost::asio::ip::tcp::acceptor acceptor(
        io, boost::asio::ip::tcp::endpoint(boost::asio::ip::make_address("127.0.0.1"), 0));
    return acceptor.local_endpoint().port();
}

}  // namespace

// The scripts lie beside this file. Not found through __FILE__, which a compiler cache may make
// relative to the build directory.
fs::path scriptDirectory() { return fs::path(ZOLVANE_SOURCE_DIR) / "tests/support/servers"; }

// The steps build on each other: the extension file, the authority's key and certificate, the
// server's key and request, and last the certificate signed from all of these. The bare names
// given to openssl must match the paths in `files`.
TlsFiles makeCertificates(const fs::path& directory, const std::string& alternativeNames) {
    fs::create_directories(directory);
    TlsFiles files{directory / "ca.pem", directory / "server.pem", directory / "server.key"};
    writeFile(directory / "server.ext",
              "basicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n"
              "subjectAltName=" +
                  alternativeNames + "\n");
    // -nodes leaves the key unencrypted, so no passphrase is asked for. The certificates last two
    // days; a directory kept longer needs new ones.
    runOpenssl({"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-keyout",
                "ca.key", "-out", "ca.pem", "-days", "2", "-subj", "/CN=Zolvane Test CA", "-addext",
                "basicConstraints=critical,CA:TRUE", "-addext", "keyUsage=critical,keyCertSign,cRLSign"},
               directory);
    runOpenssl({"req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-keyout", "server.key",
                "-out", "server.csr", "-subj", "/CN=zolvane-test-server"},
               directory);
    // The alternative names come from server.ext, not from the request, which carries none.
    runOpenssl({"x509", "-req", "-in", "server.csr", "-CA", "ca.pem", "-CAkey", "ca.key", "-CAcreateserial", "-out",
                "server.pem", "-days", "2", "-extfile", "server.ext"},
               directory);
    return files;
}

// Changes the environment of this very process, so children started later inherit it as well. Both
// spellings are erased because variable names are case-sensitive on POSIX systems.
void clearProxyEnvironment() {
    auto environment = boost::this_process::environment();
    for (const char* name : {"http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY", "ftp_proxy", "FTP_PROXY",
                             "all_proxy", "ALL_PROXY", "no_proxy", "NO_PROXY"})
        environment.erase(name);
}

// --- ServerProcess ---

struct ServerProcess::Child {
    // Until a start method assigns it, this stands for no process, which stop() recognises through
    // valid().
    bp::child process;
};

ServerProcess::ServerProcess() : child_(std::make_unique<Child>()) {}

// Defined below Child because the unique_ptr needs the complete type to delete it.
ServerProcess::~ServerProcess() { stop(); }

void ServerProcess::stop() {
    bp::child& child = child_->process;
    if (!child.valid()) return;
    // The destructor calls this method, where an exception would end the test program; the
    // error_code overloads report failures without throwing.
    std::error_code ignored;
    if (child.running(ignored))
        child.terminate(ignored);
    else
        child.wait(ignored);
}

// Throws when the program ends or the time runs out before the port file appears.
void ServerProcess::startAndReadPort(const std::string& program, const std::vector<std::string>& arguments,
                                     const fs::path& logFile, const fs::path& portFile) {
    // A file left by an earlier server would be taken at once for the new one's port.
    fs::remove(portFile);
    child_->process = bp::child(program, bp::args(arguments), bp::std_out > logFile.string(),
                                bp::std_err > logFile.string(), bp::std_in < bp::null);
    auto deadline = std::chrono::steady_clock::now() + kStartLimit;
    while (std::chrono::steady_clock::now() < deadline) {
        if (fs::exists(portFile)) {
            // stoi stops at the first character that is not a digit, so "8080\n" gives 8080.
            port_ = std::stoi(readFile(portFile));
            return;
        }
        std::error_code ignored;
        // A program that has already ended will write no port, so there is no point in waiting out
        // the limit.
        if (!child_->process.running(ignored)) break;
        std::this_thread::sleep_for(kPollInterval);
    }
    stop();
    throw std::runtime_error(program + " did not start listening: " + readFile(logFile));
}

// For programs that show readiness only in their output. Failure is returned, not thrown, so that
// the caller can try again with other settings.
bool ServerProcess::startAndWaitFor(const std::string& program, const std::vector<std::string>& arguments,
                                    const fs::path& logFile, const std::string& readyText) {
    // Ready text left in the log by an earlier start could pass for this one's.
    fs::remove(logFile);
    child_->process = bp::child(program, bp::args(arguments), bp::std_out > logFile.string(),
                                bp::std_err > logFile.string(), bp::std_in < bp::null);
    auto deadline = std::chrono::steady_clock::now() + kStartLimit;
    while (std::chrono::steady_clock::now() < deadline) {
        if (readFile(logFile).find(readyText) != std::string::npos) return true;
        std::error_code ignored;
        if (!child_->process.running(ignored)) break;
        std::this_thread::sleep_for(kPollInterval);
    }
    stop();
    return false;
}

// --- HttpTestServer ---

HttpTestServer::HttpTestServer(const fs::path& root, const fs::path& workDirectory, const TlsFiles* tls)
    : log_(workDirectory / "requests.log"), tls_(tls != nullptr) {
    fs::create_directories(workDirectory);
    // Requests logged by an earlier server in the same directory must not count for this one.
    fs::remove(log_);
    std::vector<std::string> arguments = {
        (scriptDirectory() / "http_server.py").string(), "--root", root.string(), "--port-file",
        (workDirectory / "http.port").string(),          "--log",  log_.string()};
    // Without `tls` the server gets no certificate options and speaks plain HTTP; url() picks its
    // scheme by the same choice.
    if (tls) {
        for (const std::string& option :
             {std::string("--cert"), tls->serverCertificate.string(), std::string("--key"), tls->serverKey.string()})
            arguments.push_back(option);
    }
    startAndReadPort(kPython, arguments, workDirectory / "http.out", workDirectory / "http.port");
}

std::string HttpTestServer::url() const {
    return std::string(tls_ ? "https" : "http") + "://127.0.0.1:" + std::to_string(port()) + "/";
}

// Reads the log from its beginning on each call. Every line is one JSON object with "method",
// "path" and "headers".
std::vector<Request> HttpTestServer::requests() const {
    std::vector<Request> seen;
    std::ifstream in(log_);
    std::string line;
    // A line without its newline is still being written by the server: it counts next time.
    while (std::getline(in, line) && !in.eof()) {
        std::istringstream json(line);
        boost::property_tree::ptree entry;
        boost::property_tree::read_json(json, entry);
        Request request{entry.get<std::string>("method"), entry.get<std::string>("path"), {}};
        // Walks the children instead of looking names up, since a property tree lookup treats a
        // dot in a name as a path separator. Of a repeated name the last value stays.
        for (const auto& [name, value] : entry.get_child("headers")) request.headers[name] = value.data();
        seen.push_back(std::move(request));
    }
    return seen;
}

// The whole path has to match: "/a" does not count "/a/b".
int HttpTestServer::requestCount(const std::string& path) const {
    int count = 0;
    for (const auto& request : requests()) count += request.path == path ? 1 : 0;
    return count;
}

// --- FtpTestServer ---

FtpTestServer::FtpTestServer(const fs::path& root, const fs::path& workDirectory, const std::string& user,
                             const std::string& password) {
    fs::create_directories(workDirectory);
    std::vector<std::string> arguments = {(scriptDirectory() / "ftp_server.py").string(), "--root", root.string(),
                                          "--port-file", (workDirectory / "ftp.port").string()};
    // With an empty user both options are left out and `password` is ignored.
    if (!user.empty()) {
        for (const std::string& option : {std::string("--user"), user, std::string("--password"), password})
            arguments.push_back(option);
    }
    startAndReadPort(kPython, arguments, workDirectory / "ftp.out", workDirectory / "ftp.port");
}

std::string FtpTestServer::url() const { return "ftp://127.0.0.1:" + std::to_string(port()) + "/"; }

// --- ProxyTestServer ---

ProxyTestServer::ProxyTestServer(const fs::path& workDirectory, const std::string& user, const std::string& password,
                                 const std::string& viaName) {
    fs::create_directories(workDirectory);
    // tinyproxy cannot report a port of its own choice: take a free one, and another when
    // someone else grabbed it in between.
    for (int attempt = 0; attempt < 5; ++attempt) {
        // Chosen anew for each attempt and written to the configuration, so a port lost to another
        // process is not tried again on purpose.
        port_ = unusedPort();
        fs::path config = workDirectory / "tinyproxy.conf";
        writeFile(config, "Port " + std::to_string(port_) +
                              "\nListen 127.0.0.1\nTimeout 30\nMaxClients 20\n"
                              "LogLevel Info\nAllow 127.0.0.1\nBasicAuth " +
                              user + " " + password +
                              "\n"
                              "ViaProxyName \"" +
                              viaName + "\"\n");
        // -d keeps tinyproxy in the foreground; otherwise it would detach, and stop() would have
        // no hold on the real server.
        if (startAndWaitFor(bp::search_path("tinyproxy").string(), {"-d", "-c", config.string()},
                            workDirectory / "tinyproxy.out", "Accepting connections"))
            return;
    }
    // The log tells of the last attempt only, because each start removes the one before.
    throw std::runtime_error("tinyproxy did not start: " + readFile(workDirectory / "tinyproxy.out"));
}

}  // namespace testservers
