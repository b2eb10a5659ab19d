#include "app/options.h"

#include <cstdio>
#include <iomanip>
#include <ostream>
#include <string_view>

#include "host/commands.h"
#include "host/encoding.h"
#include "host/functions.h"
#include "host/interp.h"

namespace {

// An option of the command line. To add one, add a row to kOptions.
struct Option {
    std::string_view name;      // "--debug", "-c"
    bool takesValue;
    std::string_view valueName; // shown in --help
    std::string_view help;
    // Returns "" when fine, else the error text.
    std::string (*apply)(Options& options, const std::string& value);
    // Takes the arguments that follow, up to the next option, as further values.
    bool takesList = false;
};

std::string addCommand(Options& o, const std::string& value) {
    o.sources.push_back({false, value});
    return "";
}
std::string addFile(Options& o, const std::string& value) {
    o.sources.push_back({true, value});
    return "";
}
std::string addSave(Options& o, const std::string& value) {
    if (value.empty()) return "--save needs FILE.pxp or a folder";
    o.saveTargets.push_back(value);
    return "";
}

std::string setSize(Options& o, const std::string& value) {
    int w = 0, h = 0;
    char x = 0, extra = 0;
    if (std::sscanf(value.c_str(), "%d%c%d%c", &w, &x, &h, &extra) != 3 || (x != 'x' && x != 'X') || w < 16 ||
        h < 16 || w > 20000 || h > 20000)
        return "--size takes WIDTHxHEIGHT in pixels, 16 to 20000 each, e.g. 800x500";
    o.pngWidth = w;
    o.pngHeight = h;
    return "";
}

const Option kOptions[] = {
    {"-c", true, "COMMAND", "run one Igor command line (repeatable)", addCommand},
    {"-f", true, "FILE", "run the command lines of FILE, one per line", addFile},
    {"--save", true, "PATH", "save the experiment after the commands ran (also after a\n"
     "                  failed one): PATH.pxp as an Igor packed experiment, any other\n"
     "                  PATH as a folder of Igor binary waves",
     addSave},
    {"--ui-script", true, "FILE", "drive the module's dialogs by the lines of FILE (click ID,\n"
     "                  text ID \"TEXT\", select ID POS, file \"PATH\", answer N, ...)",
     [](Options& o, const std::string& v) { o.uiScript = v; return std::string(); }},
    {"--ui-log", true, "FILE", "write the script's log (one JSON object a line) to FILE\n"
     "                  instead of standard error",
     [](Options& o, const std::string& v) { o.uiLog = v; return std::string(); }},
    {"--gui", false, "", "open the main window: history, command line, the module's menu\n"
     "                  items, a data browser and graph windows (needs a display)",
     [](Options& o, const std::string&) { o.gui = true; return std::string(); }},
    {"--plot", true, "WAVE...", "draw these waves (names or paths, up to the next option)\n"
     "                  into the --png picture after the commands ran",
     [](Options& o, const std::string& v) { o.plotWaves.push_back(v); return std::string(); }, true},
    {"--png", true, "FILE", "the PNG file of --plot (drawn without a display)",
     [](Options& o, const std::string& v) { o.png = v; return std::string(); }},
    {"--size", true, "WxH", "the --png picture's size in pixels (640x400)", setSize},
    {"--debug", false, "", "show the module's debug traces on stderr",
     [](Options& o, const std::string&) { o.debug = true; return std::string(); }},
    {"--list", false, "", "print the operations and menu items the module declares",
     [](Options& o, const std::string&) { o.list = true; return std::string(); }},
    {"--help", false, "", "show this help, with the module's operations and their flags",
     [](Options& o, const std::string&) { o.help = true; return std::string(); }},
    {"-h", false, "", "the same as --help",
     [](Options& o, const std::string&) { o.help = true; return std::string(); }},
    {"--version", false, "", "print the version",
     [](Options& o, const std::string&) { o.version = true; return std::string(); }},
};

const Option* findOption(const std::string& name) {
    for (const auto& o : kOptions)
        if (name == o.name) return &o;
    return nullptr;
}

// Names joined by ", " in lines of at most 78 characters.
void printNames(std::ostream& out, const char* title, const std::vector<std::string>& names) {
    std::string line = title;
    for (size_t i = 0; i < names.size(); ++i) {
        std::string item = names[i] + (i + 1 < names.size() ? "," : "");
        if (line.size() + 1 + item.size() > 78) {
            out << line << "\n";
            line = " ";
        }
        line += " " + item;
    }
    out << line << "\n";
}

// The built-in commands and functions by name, and the module's operations with their flags
// as the module declares them (the help command tells more of each).
void printCommands(std::ostream& out) {
    hostRegisterStandardBuiltins();
    out << "\n";
    printNames(out, "built-in commands:", hostBuiltinNames());
    std::vector<std::string> functions;
    for (const auto& f : hostFunctions()) functions.push_back(f.name);
    printNames(out, "functions:", functions);
    out << "and assignments (name = expression). help NAME at the prompt or with -c tells more.\n"
           "\nthe module's operations, with the flags the module takes:\n";
    for (const auto& line : hostDescribeModuleOperations()) out << "  " << cp1252ToUtf8(line) << "\n";
    out << "\n";
}

}  // namespace

std::string ParseOptions(const std::vector<std::string>& args, Options* options) {
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a.size() <= 1 || a[0] != '-') {
            options->sources.push_back({false, a});
            continue;
        }
        const Option* opt = findOption(a);
        if (!opt) return "unknown option " + a + " (see velmora --help)";
        std::string value;
        if (opt->takesValue) {
            if (i + 1 >= args.size()) return a + " needs " + std::string(opt->valueName);
            value = args[++i];
        }
        std::string problem = opt->apply(*options, value);
        while (problem.empty() && opt->takesList && i + 1 < args.size() && !args[i + 1].empty() &&
               args[i + 1][0] != '-')
            problem = opt->apply(*options, args[++i]);
        if (!problem.empty()) return problem;
    }
    return "";
}

std::string CheckOptions(const Options& o) {
    if (!o.plotWaves.empty() && o.png.empty()) return "--plot needs the picture's file: --plot WAVE... --png FILE";
    if (o.plotWaves.empty() && !o.png.empty()) return "--png needs the waves to draw: --plot WAVE... --png FILE";
    if (o.gui && !o.uiScript.empty())
        return "--gui and --ui-script do not go together (a person drives the windows)";
    if (o.uiScript.empty() && !o.uiLog.empty()) return "--ui-log goes with --ui-script";
    return "";
}

void PrintHelp(std::ostream& out) {
    out << "usage: velmora [-c COMMAND]... [-f FILE] [--save FILE.pxp|DIR] [options] [COMMAND]...\n"
           "       velmora [COMMAND]... --plot WAVE... --png FILE [--size WxH]\n"
           "       velmora --gui [COMMAND]...\n"
           "       velmora tree FILE [--json]\n"
           "       velmora convert [--to nwb|pxp|ibw] [--out DIR] [--jobs N] [options] FILE...\n"
           "                                 (NWB files of recordings; see velmora convert --help)\n\n"
           "Runs Igor command lines with the Velmora module loaded, in the order given.\n"
           "With no command: an interactive prompt on a terminal, otherwise the command\n"
           "lines read from standard input.\n\noptions:\n";
    for (const auto& o : kOptions) {
        std::string left = std::string(o.name) + (o.takesValue ? " " + std::string(o.valueName) : "");
        out << "  " << std::left << std::setw(16) << left << (left.size() >= 16 ? " " : "") << o.help << "\n";
    }
    printCommands(out);
    out << "With a display (DISPLAY), dialogs and graphs open in windows, also at the prompt.\n"
           "Ctrl-C while a command runs asks it to abort; a second Ctrl-C ends the program.\n"
           "At the prompt Ctrl-C drops the line being typed; Ctrl-D ends the program (asking first\n"
           "when waves were not saved).\n";
}
