// The velmora program's command line: what each option asks for, and the help that lists the
// options with the host's commands and the module's operations.
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

struct Options {
    struct Source {
        bool isFile = false;
        std::string text;  // a command line, or a file of command lines
    };
    std::vector<Source> sources;           // -c, -f and the positional commands, in order
    std::vector<std::string> saveTargets;  // --save: each, in order, once the commands ran
    bool debug = false;
    bool list = false;
    bool help = false;
    bool version = false;
    bool gui = false;                      // --gui: the main window
    std::string uiScript;                  // --ui-script: dialogs are driven by this file's lines
    std::string uiLog;                     // --ui-log: the script's log (empty: standard error)
    std::vector<std::string> plotWaves;    // --plot: waves for --png
    std::string png;                       // --png: the picture's file
    int pngWidth = 640, pngHeight = 400;   // --size
};

// Reads the arguments after the program's name. "" when they make sense, else the problem
// (velmora says it and exits with status 2).
std::string ParseOptions(const std::vector<std::string>& args, Options* options);
// What the options ask for together: "" when it can be done, else the problem.
std::string CheckOptions(const Options& options);

// --help, once the module is loaded (its operations are part of it).
void PrintHelp(std::ostream& out);
