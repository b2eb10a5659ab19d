// Built-ins of a session: Quit and Sleep.
//   Quit [/N]    ends the session once the current command line ran; /N: without asking about
//                waves that were not saved
//   Sleep /S s   waits s seconds (/T: ticks of 1/60 s), checking for an abort as it waits
#include <chrono>
#include <thread>

#include "host/commands.h"
#include "host/dispatch.h"
#include "host/runner.h"
#include "host/tokens.h"
#include "host/xop.h"

namespace {

bool gQuit = false;
bool gQuitWithoutAsking = false;

int cmdQuit() {
    bool noAsk = false;
    for (;;) {
        int f = hostNextFlag("N");
        if (f == 0) break;
        if (f < 0) return kHostUnknownFlag;
        noAsk = true;
    }
    if (int err = hostAtEnd()) return err;
    gQuit = true;
    gQuitWithoutAsking = noAsk;
    return 0;
}

int cmdSleep() {
    double perUnit = 0;
    for (;;) {
        int f = hostNextFlag("ST");
        if (f == 0) break;
        if (f < 0) return kHostUnknownFlag;
        perUnit = f == 'S' ? 1.0 : 1.0 / 60;
    }
    if (perUnit == 0) {
        hostNoteErrorDetail("Sleep /S seconds or Sleep /T ticks");
        return kHostSyntax;
    }
    double amount = 0;
    if (int err = hostGetNumber(&amount)) return err;
    if (int err = hostAtEnd()) return err;
    if (!(amount >= 0) || amount * perUnit > 86400) {
        hostNoteErrorDetail("Sleep waits 0 to 86400 seconds");
        return kHostBadParam;
    }
    auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(amount * perUnit);
    while (std::chrono::steady_clock::now() < end) {
        if (hostSpinProcess()) return 0;  // the command ends as aborted
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return 0;
}

}  // namespace

bool hostQuitRequested() { return gQuit; }
bool hostQuitWithoutAsking() { return gQuit && gQuitWithoutAsking; }
void hostForgetQuit() { gQuit = gQuitWithoutAsking = false; }

void registerSessionBuiltins() {
    hostRegisterBuiltin("Quit", cmdQuit,
                        {"Quit [/N]", "leaves (/N: without asking about waves that were not saved)", {}});
    hostRegisterBuiltin("Sleep", cmdSleep,
                        {"Sleep /S seconds  or  Sleep /T ticks", "waits; Ctrl-C ends it", {}});
}
