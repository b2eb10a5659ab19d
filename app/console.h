// The program at its terminal: message boxes and the open-file dialog on the console, the
// module's debug traces on standard error, and Ctrl-C, which aborts the running command, drops
// the line being typed at the prompt, and ends the program when pressed twice.
#pragma once

#include <iosfwd>

#include "host/ui.h"

// Message boxes on `err`, answered with their default; the open-file dialog asks for a path at
// the prompt (`interactive`, with line editing) and is cancelled otherwise.
class ConsoleUi : public UiServices {
public:
    ConsoleUi(std::ostream& err, bool interactive) : err_(err), interactive_(interactive) {}
    int messageBox(void* owner, const std::string& text, const std::string& caption, int style) override;
    void beep() override;
    OpenFileAnswer openFile(const OpenFileRequest& request) override;

private:
    std::ostream& err_;
    bool interactive_;
};

// While one lives, the module's debug traces go to `err` as "debug: " lines. One at a time: the
// module's sink is a plain function.
class DebugTraces {
public:
    explicit DebugTraces(std::ostream& err);
    ~DebugTraces();
    DebugTraces(const DebugTraces&) = delete;
    DebugTraces& operator=(const DebugTraces&) = delete;
};

// While one lives, Ctrl-C (SIGINT) is the program's: during a save it stops the save, which
// keeps the old target; during a command it asks the command to abort, and a second one ends
// the program at once (status 130); at the prompt it drops the line being typed. The former
// handler comes back at the end.
class CtrlC {
public:
    CtrlC();
    ~CtrlC();
    CtrlC(const CtrlC&) = delete;
    CtrlC& operator=(const CtrlC&) = delete;
};

// Marks a command as running for the handler, for its lifetime.
class CommandRunning {
public:
    CommandRunning();
    ~CommandRunning();
    CommandRunning(const CommandRunning&) = delete;
    CommandRunning& operator=(const CommandRunning&) = delete;
};

// While one lives, the prompt waits for a line: Ctrl-C between commands drops the line being
// typed instead of ending the program, and wakes the prompt's wait through wakeFd().
class PromptInterrupts {
public:
    PromptInterrupts();
    ~PromptInterrupts();
    PromptInterrupts(const PromptInterrupts&) = delete;
    PromptInterrupts& operator=(const PromptInterrupts&) = delete;

    // Readable after a Ctrl-C at the prompt; -1 when no pipe could be made.
    int wakeFd() const;
    // Whether Ctrl-C was pressed since the last call; empties the wake pipe.
    bool take();
};
