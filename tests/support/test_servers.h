// Loopback servers for the download tests: HTTP and HTTPS (python's http.server), FTP
// (pyftpdlib) and an HTTP proxy with Basic authentication (tinyproxy). Each listens on
// 127.0.0.1 on a port of the system's choice, is started by its constructor (which waits, at
// most a few seconds, until it listens) and is killed and reaped by its destructor.
#pragma once

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace testservers {

// A certificate authority and a server certificate it signed, made with the openssl command.
struct TlsFiles {
    std::filesystem::path caCertificate;
    std::filesystem::path serverCertificate;
    std::filesystem::path serverKey;
};

// Makes a new CA and a server certificate under `directory` whose subject alternative names
// are `alternativeNames` (openssl syntax, "IP:127.0.0.1,DNS:localhost"). Raises
// std::runtime_error when openssl fails.
TlsFiles makeCertificates(const std::filesystem::path& directory,
                          const std::string& alternativeNames = "IP:127.0.0.1,DNS:localhost");

// One request the HTTP server saw; header names in lower case.
struct Request {
    std::string method;
    std::string path;
    std::map<std::string, std::string> headers;
};

// Removes the proxy variables from this process's environment, so that transfers go direct.
void clearProxyEnvironment();

// A server child process; killed and reaped on destruction.
class ServerProcess {
public:
    ServerProcess();
    ~ServerProcess();
    ServerProcess(const ServerProcess&) = delete;
    ServerProcess& operator=(const ServerProcess&) = delete;

    int port() const { return port_; }

protected:
    // Starts `program` with `arguments`, its output in `logFile`, and waits until `portFile`
    // holds the port. Raises std::runtime_error (with the log) when it exits or does not listen.
    void startAndReadPort(const std::string& program, const std::vector<std::string>& arguments,
                          const std::filesystem::path& logFile, const std::filesystem::path& portFile);
    // Starts `program` and waits until `logFile` contains `readyText`; false when it exited.
    bool startAndWaitFor(const std::string& program, const std::vector<std::string>& arguments,
                         const std::filesystem::path& logFile, const std::string& readyText);
    void stop();

    // The child process, kept out of this header: boost.process and asio are heavy to compile,
    // and dozens of test files include this one.
    struct Child;
    std::unique_ptr<Child> child_;
    int port_ = 0;
};

class HttpTestServer : public ServerProcess {
public:
    // Serves `root`; keeps its port file and request log in `workDirectory` (created). With
    // `tls`, speaks HTTPS with its server certificate.
    HttpTestServer(const std::filesystem::path& root, const std::filesystem::path& workDirectory,
                   const TlsFiles* tls = nullptr);

    // "http://127.0.0.1:PORT/" (or "https://...").
    std::string url() const;
    // The requests seen so far, oldest first.
    std::vector<Request> requests() const;
    // How many requests asked for exactly `path`.
    int requestCount(const std::string& path) const;

private:
    std::filesystem::path log_;
    bool tls_ = false;
};

class FtpTestServer : public ServerProcess {
public:
    // Serves `root` read-only to anonymous users and to `user` with `password` when given.
    FtpTestServer(const std::filesystem::path& root, const std::filesystem::path& workDirectory,
                  const std::string& user = "", const std::string& password = "");

    // "ftp://127.0.0.1:PORT/".
    std::string url() const;
};

class ProxyTestServer : public ServerProcess {
public:
    // An HTTP proxy that admits only `user` with `password` and names itself `viaName` in the
    // Via header it adds.
    ProxyTestServer(const std::filesystem::path& workDirectory, const std::string& user, const std::string& password,
                    const std::string& viaName);
};

// The directory of the server scripts.
std::filesystem::path scriptDirectory();

}  // namespace testservers
