// The command-line runner: runs a command line command by command, stopping at the first
// failure with its message, and then the command lines the module handed over meanwhile
// (hostSetCommandLine while a command or message ran), as Igor runs a dialog's command once the
// dialog has closed. Also the menu selection and the command-line calls of xop.h.
#include "host/runner.h"

#include <algorithm>
#include <cassert>
#include <cstring>
#include <new>

#include "host/commands.h"
#include "host/dispatch.h"
#include "host/module_loader.h"
#include "host/runtime.h"
#include "host/save.h"
#include "host/tokens.h"
#include "host/ui.h"
#include "host/xop.h"

namespace {

std::vector<std::string> gPending;  // command lines handed over to run after the current one


// The module's detail goes on a line of its own, so that its error text stays as it is.
std::string describeError(int code, const CommandState& c, uint64_t wavesMade) {
    std::string text = hostErrorText(code);
    if (code == kHostAborted && wavesMade > 0)
        text += " after " + hostWithThousands(wavesMade) + (wavesMade == 1 ? " wave" : " waves");
    if (!c.detail.empty()) text += ": " + c.detail;
    if (!c.moduleDetail.empty()) text += "\n  " + c.moduleDetail;
    return text;
}

// Errors found in the text of the command, where a caret under the place helps.
bool faultInText(int code) {
    switch (code) {
        case kHostUnknownFlag: case kHostExpectedEqual: case kHostSyntax: case kHostExpectedNumber:
        case kHostExpectedString: case kHostExpectedName: case kHostExpectedEnd: case kHostUnknownCommand:
        case kHostNoSuchVar: case kHostBadName: case kHostNameTooLong: case kHostTypeMismatch:
        case kHostNoSuchWave: case kHostNoSuchFolder: case kHostBadIndex: case kHostUnknownFunction:
        case kHostNameInUse:
            return true;
        default:
            return false;
    }
}

}  // namespace

void hostRegisterStandardBuiltins() {
    static bool registered = false;
    if (registered) return;
    registered = true;
    registerCommandBuiltins();
    hostRegisterSaveCommand();
    [[maybe_unused]] bool known =
        hostSetBuiltinHelp(kSaveCommandName, {"SaveExperiment [as] \"file.pxp\" | \"folder\"",
                                              "saves what the session holds: a packed experiment, or a folder of waves",
                                              {}});
    assert(known);
}

int hostRunCommandLine(const std::string& line, std::string* message) {
    CommandLineError error;
    int err = hostRunCommandLine(line, &error);
    if (message) *message = err ? std::move(error.message) : std::move(error.warnings);
    return err;
}

int hostRunCommandLine(const std::string& line, CommandLineError* error) {
    hostRegisterStandardBuiltins();
    Experiment& e = hostExperiment();
    if (error) *error = CommandLineError{};
    try {
        for (CommandPiece& piece : hostSplitCommandLine(line)) {
            CommandState c;
            c.text = std::move(piece.text);
            c.end = c.text.size();
            bool outermost = !hostInsideCommand();
            uint64_t wavesBefore = e.wavesMade;
            if (outermost) {
                e.abortGranted = false;
                e.nameInUse.clear();
            }
            int err = 0;
            {
                RunningCommand running(c);
                err = hostRunCommand(c);
            }
            if (outermost) {
                bool leftOver = e.abortRequest.exchange(false);
                if (e.abortGranted || leftOver) err = kHostAborted;
                e.abortGranted = false;
                if (err == 0) err = hostRunPendingCommands();
            }
            if (!hostCommandRunning()) hostRefreshGraphs();
            if (err) {
                if (error) {
                    error->code = err;
                    error->message = describeError(err, c, e.wavesMade - wavesBefore);
                    error->command = c.text;
                    error->column = faultInText(err) && c.detailAt <= c.end ? piece.offset + c.detailAt
                                                                           : std::string::npos;
                }
                return err;
            }
            if (error && !c.moduleDetail.empty())
                error->warnings += (error->warnings.empty() ? "" : "\n") + c.moduleDetail;
        }
        return 0;
    } catch (const std::bad_alloc&) {
        if (error) {
            error->code = kHostNoMem;
            error->message = "out of memory";
        }
        return kHostNoMem;
    } catch (...) {
        if (error) {
            error->code = kHostBadParam;
            error->message = "internal error";
        }
        return kHostBadParam;
    }
}

void hostQueueCommandLine(const std::string& line) { gPending.push_back(line); }
bool hostInsideCommand() { return hostCommandRunning() || hostInsideMessage(); }

int hostRunPendingCommands() try {
    while (!gPending.empty()) {
        std::string line = gPending.front();
        gPending.erase(gPending.begin());
        hostExperiment().commandLine.clear();  // Igor empties the command line as it runs it
        hostExperiment().insertionPoint = 0;
        int err = hostRunCommandLine(line);
        hostUi().commandExecuted(line, err);
        if (err) {
            gPending.clear();
            return err;
        }
    }
    return 0;
} catch (const std::bad_alloc&) {
    return kHostNoMem;
} catch (...) {
    return kHostBadParam;
}

// ---- the command-line calls of xop.h -------------------------------------------------------------
int hostExecute(const char* commandLine) {
    if (!commandLine) return kHostBadParam;
    int err = hostRunCommandLine(commandLine);
    try {
        hostUi().commandExecuted(commandLine, err);
    } catch (...) {
    }
    return err;
}

void hostSetErrorDetail(const char* text) {
    CommandState* c = hostCurrentCommand();
    if (!c || !text) return;
    try {
        c->moduleDetail = text;
    } catch (...) {
    }
}

int hostSetCommandLine(const char* text, int mode) {
    if (!text) return kHostBadParam;
    return hostGuarded([&] {
        Experiment& e = hostExperiment();
        if (mode == kCmdLineReplaceAndExecute) {
            e.commandLine = text;
            e.insertionPoint = e.commandLine.size();
            if (hostInsideCommand()) {
                hostQueueCommandLine(text);
                return 0;
            }
            int err = hostRunCommandLine(text);
            e.commandLine.clear();
            e.insertionPoint = 0;
            return err;
        }
        if (mode != kCmdLineInsert) return static_cast<int>(kHostBadParam);
        size_t at = std::min(e.insertionPoint, e.commandLine.size());
        e.commandLine.insert(at, text);
        e.insertionPoint = at + std::strlen(text);
        hostUi().commandLineInserted(text);
        return 0;
    });
}
