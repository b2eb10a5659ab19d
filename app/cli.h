// The velmora program's logic, callable from tests.
//   velmora [-c COMMAND]... [-f FILE] [--save FILE.pxp|DIR] [--debug] [COMMAND]...
//           [--ui-script FILE [--ui-log FILE]]     dialogs driven by a script
//                                      run Igor command lines in order, then save the experiment
//           [--plot WAVE... --png FILE [--size WxH]]  a picture of waves after the commands
//   velmora --gui [COMMAND]...                                  the main window
//   velmora tree FILE [--json]                                  print a recording's tree
//   velmora convert [options] FILE...                           recordings into NWB files (app/convert.h)
//   velmora --list | --help | -h | --version
// With no command: an interactive prompt on a terminal, otherwise command lines from stdin.
#pragma once

#include <functional>
#include <iosfwd>
#include <string>
#include <string_view>
#include <vector>

// One run of the program: what the options asked for.
struct CliRun {
    struct Source {
        bool isFile = false;
        std::string text;  // a command line, or a file of command lines
    };
    std::vector<Source> sources;
    bool debug = false;
    bool list = false;
    bool help = false;
    bool version = false;
    bool saves = false;     // --save: the experiment is saved when the commands ran
    int commandStatus = 0;  // how the commands ended, for the steps below
    std::string uiScript;  // --ui-script: dialogs are driven by this file's lines
    std::string uiLog;     // --ui-log: where the script's log goes (empty: standard error)
    bool gui = false;      // --gui: the main window
    std::vector<std::string> plotWaves;  // --plot: waves for --png
    std::string png;                     // --png: the picture's file
    int pngWidth = 640, pngHeight = 400; // --size
    // Work that options add after the commands ran, also after one failed (e.g. saving the
    // experiment). Each returns 0 or the exit status, having printed its own error.
    std::vector<std::function<int(std::ostream& out, std::ostream& err)>> after;
};

// An option of the command line. To add one, add a row to the table in cli.cpp.
struct CliOption {
    std::string_view name;      // "--debug", "-c"
    bool takesValue;
    std::string_view valueName; // shown in --help
    std::string_view help;
    // Returns "" when fine, else the error text.
    std::string (*apply)(CliRun& run, const std::string& value);
    // Takes the arguments that follow, up to the next option, as further values.
    bool takesList = false;
};

// Windows-1252 bytes as UTF-8; "\r" becomes a line end.
std::string HistoryToUtf8(std::string_view bytes);

inline constexpr const char* kVelmoraVersion = VELMORA_VERSION;

// --save PATH once the commands ran with `status`: a new target is written whatever the status
// (what was loaded stays loaded); an existing one is replaced only after commands that all
// succeeded. Returns the exit status of the step, having printed its own error.
int SaveAfterCommands(const std::string& path, int status, std::ostream& err);

// Runs the program. stdinIsTerminal chooses the interactive prompt when no command is given.
int RunVelmora(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
               std::istream& in, bool stdinIsTerminal);
