// The SaveExperiment built-in: saves the experiment between the steps of a command file.
//   SaveExperiment "path.pxp"      an Igor packed experiment
//   SaveExperiment "path"          a folder of Igor binary waves
//   SaveExperiment as "path"       the same; Igor's own spelling
// The path is a string expression, so a string variable serves as well.
#include <cctype>

#include "host/dispatch.h"
#include "host/encoding.h"
#include "host/parse.h"
#include "host/runtime.h"
#include "host/save.h"
#include "host/tokens.h"
#include "host/xop.h"

namespace {

// "as" followed by a blank or a quote; a string variable named "as..." is not the keyword.
bool startsWithAs(const std::string& rest) {
    size_t at = rest.find_first_not_of(" \t");
    if (at == std::string::npos || rest.size() < at + 3) return false;
    return std::tolower(static_cast<unsigned char>(rest[at])) == 'a' &&
           std::tolower(static_cast<unsigned char>(rest[at + 1])) == 's' &&
           (rest[at + 2] == ' ' || rest[at + 2] == '\t' || rest[at + 2] == '"');
}

int saveExperimentCommand() {
    if (startsWithAs(hostRestOfCommand())) {
        char keyword[8];
        if (int err = hostGetName(keyword, sizeof keyword, 0)) return err;
    }
    if (hostPeekSymbol() == 0) {
        hostNoteErrorDetail("SaveExperiment needs a path: SaveExperiment \"file.pxp\" or a folder");
        return kHostExpectedString;
    }
    std::string path;
    if (int err = hostGetStringValue(&path)) return err;
    if (int err = hostAtEnd()) return err;
    std::string why;
    std::vector<std::string> warnings;
    if (int err = hostSaveExperiment(hostExperiment(), hostFileSystemName(path), &why, &warnings)) {
        hostNoteErrorDetail(hostTextFromFileSystem(why));
        return err;
    }
    // Shown as the command's warnings, one a line.
    std::string said;
    for (const std::string& w : warnings) said += (said.empty() ? "" : "\n") + w;
    if (!said.empty()) hostSetErrorDetail(said.c_str());
    return 0;
}

}  // namespace

void hostRegisterSaveCommand() { hostRegisterBuiltin(kSaveCommandName, saveExperimentCommand); }
