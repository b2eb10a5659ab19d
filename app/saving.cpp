#include "app/saving.h"

#include <sys/stat.h>

#include <ostream>

#include "app/report.h"
#include "host/encoding.h"
#include "host/runtime.h"
#include "host/save.h"

int SaveAfterCommands(const std::string& path, int status, std::ostream& err) {
    struct stat st {};
    if (status != 0 && ::lstat(path.c_str(), &st) == 0) {
        // What the failed or aborted run made is less than the run meant to make: it must not
        // take the place of a good experiment.
        err << "error: \"" << path << "\" was kept as it was: the commands "
            << (status == kExitAborted ? "were aborted" : "failed")
            << ", and an existing experiment is replaced only after a run that succeeded\n";
        err.flush();
        return kExitFailed;
    }
    std::string why;
    std::vector<std::string> warnings;
    int code = hostSaveExperiment(hostExperiment(), path, &why, &warnings);
    for (const std::string& w : warnings) err << "warning: " << cp1252LinesToUtf8(w) << "\n";
    if (code == 0) return 0;
    err << "error: " << why << "\n";
    err.flush();
    return code == kHostAborted ? kExitAborted : kExitFailed;
}
