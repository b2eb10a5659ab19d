#include "app/console.h"

#include <fcntl.h>
#include <unistd.h>

#include <cassert>
#include <csignal>
#include <cstdlib>
#include <ostream>
#include <string>

#include "host/encoding.h"
#include "host/runtime.h"
#include "host/save.h"
#include "src/frame/helpers.h"

#ifdef VELMORA_HAVE_READLINE
#include <readline/readline.h>
#endif

// ---- the console's dialogs ---------------------------------------------------------------------
int ConsoleUi::messageBox(void*, const std::string& text, const std::string& caption, int style) {
    err_ << "[" << cp1252LinesToUtf8(caption) << "] " << cp1252LinesToUtf8(text) << "\n";
    err_.flush();
    return (style & 0xF) == kMbYesNo ? kIdYes : kIdOk;
}

void ConsoleUi::beep() {
    if (interactive_) err_ << '\a' << std::flush;
}

OpenFileAnswer ConsoleUi::openFile(const OpenFileRequest& request) {
    OpenFileAnswer answer;
    answer.filterIndex = request.filterIndex;
    answer.status = -1;
#ifdef VELMORA_HAVE_READLINE
    if (interactive_) {
        std::string prompt = cp1252ToUtf8(request.title) + " (file path, empty to cancel): ";
        char* line = readline(prompt.c_str());
        if (line && *line) {
            answer.status = 0;
            answer.path = hostTextFromFileSystem(line);  // the module holds Windows-1252
        }
        std::free(line);
    }
#endif
    return answer;
}

// ---- debug traces ------------------------------------------------------------------------------
namespace {

std::ostream* gDebugOut = nullptr;  // set by the one DebugTraces alive, on the host's thread

void debugLine(const char* line) {
    if (!gDebugOut) return;
    std::string text = cp1252LinesToUtf8(line);
    *gDebugOut << "debug: " << text;
    if (text.empty() || text.back() != '\n') *gDebugOut << '\n';
    gDebugOut->flush();
}

}  // namespace

DebugTraces::DebugTraces(std::ostream& err) {
    assert(!gDebugOut && "one DebugTraces at a time");
    gDebugOut = &err;
    setDebugSink(debugLine);
}

DebugTraces::~DebugTraces() {
    setDebugSink(nullptr);
    gDebugOut = nullptr;
}

// ---- Ctrl-C ------------------------------------------------------------------------------------
namespace {

// What the handler looks at; written only outside it, by the objects of console.h.
volatile sig_atomic_t gCommandRunning = 0;
volatile sig_atomic_t gAtPrompt = 0;
volatile sig_atomic_t gPromptInterrupted = 0;
volatile sig_atomic_t gWakeWrite = -1;  // the write end of the prompt's wake pipe
struct sigaction gFormerHandler {};
bool gInstalled = false;

extern "C" void onInterrupt(int) {
    if (hostSaveInProgress()) {  // the save stops with the target as it was and says so
        hostExperiment().abortRequest.store(true);
        return;
    }
    if (!gCommandRunning && gAtPrompt) {  // drops the line being typed; the prompt sees it
        gPromptInterrupted = 1;
        if (gWakeWrite >= 0) {
            const char byte = 1;
            ssize_t ignored = write(gWakeWrite, &byte, 1);
            (void)ignored;
        }
        return;
    }
    Experiment& e = hostExperiment();
    if (!gCommandRunning || e.abortRequest.load()) {
        const char nl = '\n';
        ssize_t ignored = write(STDERR_FILENO, &nl, 1);
        (void)ignored;
        _exit(130);
    }
    e.abortRequest.store(true);
}

int gWakeRead = -1;

}  // namespace

CtrlC::CtrlC() {
    assert(!gInstalled && "one CtrlC at a time");
    struct sigaction sa {};
    sa.sa_handler = onInterrupt;
    sigemptyset(&sa.sa_mask);
    // A write to a full pipe goes on after the handler: the history line is not lost. The
    // prompt's wait (select) ends with EINTR all the same.
    sa.sa_flags = SA_RESTART;
    sigaction(SIGINT, &sa, &gFormerHandler);
    gInstalled = true;
}

CtrlC::~CtrlC() {
    sigaction(SIGINT, &gFormerHandler, nullptr);
    gInstalled = false;
}

CommandRunning::CommandRunning() { gCommandRunning = 1; }
CommandRunning::~CommandRunning() { gCommandRunning = 0; }

PromptInterrupts::PromptInterrupts() {
    int fds[2];
    if (pipe(fds) == 0) {
        fcntl(fds[0], F_SETFL, O_NONBLOCK);
        fcntl(fds[1], F_SETFL, O_NONBLOCK);
        fcntl(fds[0], F_SETFD, FD_CLOEXEC);
        fcntl(fds[1], F_SETFD, FD_CLOEXEC);
        gWakeRead = fds[0];
        gWakeWrite = fds[1];
    }
    gPromptInterrupted = 0;
    gAtPrompt = 1;
}

PromptInterrupts::~PromptInterrupts() {
    gAtPrompt = 0;
    int write = gWakeWrite;
    gWakeWrite = -1;  // before the close: the handler never writes to a closed descriptor
    if (write >= 0) close(write);
    if (gWakeRead >= 0) close(gWakeRead);
    gWakeRead = -1;
}

int PromptInterrupts::wakeFd() const { return gWakeRead; }

bool PromptInterrupts::take() {
    bool pressed = gPromptInterrupted != 0;
    gPromptInterrupted = 0;
    char bytes[16];
    while (gWakeRead >= 0 && read(gWakeRead, bytes, sizeof bytes) > 0) {
    }
    return pressed;
}
