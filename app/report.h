// One command line from outside (an option, a command file, standard input or the prompt): its
// text taken into the host's encoding, run, and a failure reported so that it points at the
// fault:
//   error: steps.txt:3: no such variable: nope     (FILE:LINE: for lines of a file)
//     nope = 3                                      (the line with a caret, when the fault is
//     ^                                              at a place in the text)
// and, for a load into names that exist, which wave and the flags that avoid it. Each line goes
// into the experiment's history with Igor's bullet, as Igor records a command it ran, so that a
// saved experiment says how it was made.
#pragma once

#include <iosfwd>
#include <string>

// Where a line comes from: `name` empty for an option's command or a typed line.
struct LineSource {
    std::string name;
    int line = 0;
};

// Exit status of the program after a failure, as for SIGINT when the user aborted.
inline constexpr int kExitFailed = 1;
inline constexpr int kExitAborted = 130;

// Runs a line of outside text (see hostTextFromOutside); 0, kExitFailed or kExitAborted, the
// error printed on err (after flushing out).
int RunOutsideLine(const std::string& outside, const LineSource& where, std::ostream& out,
                   std::ostream& err);
