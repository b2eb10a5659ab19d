// The velmora program as a function, so that tests run it in their own process:
//   velmora [-c COMMAND]... [-f FILE] [--save FILE.pxp|DIR] [--debug] [COMMAND]...
//           [--ui-script FILE [--ui-log FILE]]     dialogs driven by a script
//                                      run Igor command lines in order, then save the experiment
//           [--plot WAVE... --png FILE [--size WxH]]  a picture of waves after the commands
//   velmora --gui [COMMAND]...                                  the main window
//   velmora tree FILE [--json]                                  print a recording's tree
//   velmora convert [options] FILE...                           recordings into NWB files (app/convert.h)
//   velmora --list | --help | -h | --version
// With no command: an interactive prompt on a terminal, otherwise command lines from stdin.
// The parts: app/options.h (the command line), app/console.h (the terminal), app/prompt.h,
// app/subcommands.h, and app/run.cpp, which runs a session of the host.
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

inline constexpr const char* kVelmoraVersion = VELMORA_VERSION;

// Runs the program on the arguments after its name. stdinIsTerminal chooses the interactive
// prompt when no command is given. Returns the exit status.
int RunVelmora(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
               std::istream& in, bool stdinIsTerminal);
