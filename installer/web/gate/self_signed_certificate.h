// The web interface's own certificate: made once with its private key when the administrator
// gives none, kept as "zolvane.pem" in the installer home directory and reused by later runs.
#pragma once

#include <string>

typedef struct evp_pkey_st EVP_PKEY;
typedef struct x509_st X509;

class SelfSignedCertificate {
public:
    // Computes the path; nothing else.
    SelfSignedCertificate();
    // Frees what generation made.
    ~SelfSignedCertificate();

    SelfSignedCertificate(const SelfSignedCertificate&) = delete;
    SelfSignedCertificate& operator=(const SelfSignedCertificate&) = delete;

    // The file's path, generated first when no file is there; an existing file is used as it is.
    // Raises `error` (system) when generation fails or a link stands at the path.
    std::string getPath();
    // Writes the key and the certificate (PEM, key first) into a file only Administrators and
    // LocalSystem may use (mode rw------- on the host), whole or not at all. Raises `error`
    // (system), also when a link stands at the path.
    void generate();

    // A serial number from 1 to 2048.
    static long makeSerial();

private:
    void refuseLink() const;
    void generateKey();
    void createCertificate();

    std::string path_;
    EVP_PKEY* key_ = nullptr;
    X509* certificate_ = nullptr;
    int keyBits_ = 2048;
};
