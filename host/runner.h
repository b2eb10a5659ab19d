// Running command lines: what the program, a typed command, the module (hostExecute,
// hostSetCommandLine) and a menu selection go through.
#pragma once

#include <string>

// How a command line failed.
struct CommandLineError {
    int code = 0;
    std::string message;   // the code's text, with what the command found wrong
    std::string command;   // the failing command as written
    // Where in the line the fault was found, when the fault is in the text itself (a syntax
    // error, an unknown name); npos otherwise.
    size_t column = std::string::npos;
    // After success: the details that commands which succeeded left, one a line (warnings).
    std::string warnings;
};

// Runs a command line; stops at the first failing command. On failure *message (when given)
// receives the text to show: the code's text, with what the command found wrong, and the
// module's detail on a line of its own. On success it receives the details that commands which
// succeeded left (hostSetErrorDetail), one a line, to show as warnings; empty when none.
// A command of the outermost line during which an abort check took an abort request, or after
// which a request is left over, fails as aborted (kHostAborted), even when the module returned
// what it had loaded so far as success; the message says how far it got.
int hostRunCommandLine(const std::string& line, std::string* message = nullptr);
int hostRunCommandLine(const std::string& line, CommandLineError* error);

// Registers the host's built-ins (done by the first command line that runs).
void hostRegisterStandardBuiltins();

// Command lines handed over by the module (hostSetCommandLine) while a command or message runs
// are queued and run after it, as Igor runs a dialog's command once the dialog has closed.
void hostQueueCommandLine(const std::string& line);
bool hostInsideCommand();
int hostRunPendingCommands();

// Quit: the session ends once the current command line ran (the program stops running
// command lines; the prompt may first ask about unsaved waves unless /N was given).
bool hostQuitRequested();
bool hostQuitWithoutAsking();
void hostForgetQuit();
