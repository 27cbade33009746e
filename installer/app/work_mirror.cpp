// The mirror mode: copies the builds named by "--mirror-os" from a remote update source into the
// target directory, which then serves as an update source itself.
#include <list>

#include "installer/app/work_modes.h"
#include "installer/catalog/build_manager.h"
#include "installer/catalog/mirror.h"
#include "installer/error_report/error_report.h"
#include "installer/net/file_fetcher.h"
#include "installer/options/options.h"
#include "installer/session/run_session.h"
#include "system/error.h"
#include "system/translate.h"

void workMirror(const Options& options) {
    ReportError::set_source_url(options.source.text());
    // A local directory is an update source already: there is nothing to mirror it for.
    if (options.source.isAbsolutePath())
        throw error(kErrorUser, kAgainNoAdvice, kStateStable, kSupportMaybe) << translate("err_mirr_src");
    FileFetcher fetcher(options.source.getBaseDirectory(), options.target);
    BuildManager catalogue(fetcher, options.source.getFileName(), catalogReadingOf(options));
    Mirror mirror(fetcher, std::list<Mirror::Request>(options.mirrorOsList.begin(), options.mirrorOsList.end()));
    catalogue.accept(mirror);
    mirror.run();
}
