#include "installer/web/gate/web_interface_certificate.h"

#include "installer/web/gate/self_signed_certificate.h"
#include "system/error.h"
#include "system/translate.h"

std::string webInterfaceCertificate(const Options& options) {
    if (!options.sslCert.empty()) return options.sslCert;
    if (options.withoutSsl) return std::string();
    try {
        return SelfSignedCertificate().getPath();
    } catch (error& failure) {
        failure.addContext(kErrorUser, kAgainLater, kStateStable, kSupportMaybe)
            << translate("err_ssl_strong_recomended");
        throw;
    }
}
