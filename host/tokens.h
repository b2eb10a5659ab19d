// The command being parsed: one command of a command line (split at ";"), the position the
// parsing calls have reached in it, and what it found wrong. Commands nest (a built-in or the
// module may run a command line), so the running ones form a stack; the parsing calls work on
// the innermost.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

struct CommandState {
    std::string text;     // the command alone (no ";")
    size_t pos = 0;
    size_t end = 0;
    bool inFlags = false;  // the last hostNextFlag returned a letter: values are flag values
    std::string detail;    // what was wrong, for the error message
    std::string moduleDetail;  // the module's line below it (hostSetErrorDetail)
    size_t detailAt = std::string::npos;  // where in text it was found

    char peek() const { return pos < end ? text[pos] : 0; }
    char peekAt(size_t k) const { return pos + k < end ? text[pos + k] : 0; }
    void skipBlanks() {
        while (pos < end && (text[pos] == ' ' || text[pos] == '\t' || text[pos] == '\r' ||
                             text[pos] == '\n'))
            ++pos;
    }
};

// The innermost running command; null outside any command.
CommandState* hostCurrentCommand();
// Whether any command is running.
bool hostCommandRunning();

// Makes a command the innermost one for its lifetime.
class RunningCommand {
public:
    explicit RunningCommand(CommandState& c);
    ~RunningCommand();
    RunningCommand(const RunningCommand&) = delete;
    RunningCommand& operator=(const RunningCommand&) = delete;

private:
    const CommandState* command_;
};

// Splits a command line at ";" outside string literals, quoted names and brackets (the step of
// w[0,10;2]) and drops a "//" comment; each command with the offset of its first byte in the line.
struct CommandPiece {
    size_t offset = 0;
    std::string text;
};
std::vector<CommandPiece> hostSplitCommandLine(const std::string& line);

// The unparsed rest of the current command.
std::string hostRestOfCommand();
// Adds what was wrong to the message of the error the command is about to return (the first
// note wins), found where parsing stands now or at position `at` of the command.
void hostNoteErrorDetail(const std::string& detail);
void hostNoteErrorDetailAt(const std::string& detail, size_t at);

bool isIdentStart(char c);
bool isIdentChar(char c);
