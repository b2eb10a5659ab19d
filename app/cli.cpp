// The velmora program: loads the module into the embedded host and runs Igor command lines.
#include "app/cli.h"

#include <fcntl.h>
#include <sys/select.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iomanip>
#include <iostream>
#include <memory>
#include <sstream>
#include <unistd.h>

#include "app/convert.h"
#include "app/progress.h"
#include "app/prompt.h"
#include "app/report.h"
#include "app/tree.h"
#include "host/encoding.h"
#include "host/expr.h"
#include "host/interp.h"
#include "host/runtime.h"
#include "host/save.h"
#include "host/ui.h"
#include "host/ui/script.h"
#include "src/frame/helpers.h"
#include "src/frame/module.h"

#ifdef VELMORA_HAVE_QT
#include "host/qt/qt.h"
#endif

#ifdef VELMORA_HAVE_READLINE
#include <readline/history.h>
#include <readline/readline.h>
#endif

namespace {

// ---- options ---------------------------------------------------------------------------------
std::string addCommand(CliRun& run, const std::string& value) {
    run.sources.push_back({false, value});
    return "";
}
std::string addFile(CliRun& run, const std::string& value) {
    run.sources.push_back({true, value});
    return "";
}

// Saves once the commands ran, also after one failed: what was loaded stays loaded.
std::string addSave(CliRun& run, const std::string& value) {
    if (value.empty()) return "--save needs FILE.pxp or a folder";
    run.saves = true;
    run.after.push_back([value, &run](std::ostream&, std::ostream& err) {
        return SaveAfterCommands(value, run.commandStatus, err);
    });
    return "";
}

std::string setSize(CliRun& run, const std::string& value) {
    int w = 0, h = 0;
    char x = 0, extra = 0;
    if (std::sscanf(value.c_str(), "%d%c%d%c", &w, &x, &h, &extra) != 3 || (x != 'x' && x != 'X') || w < 16 ||
        h < 16 || w > 20000 || h > 20000)
        return "--size takes WIDTHxHEIGHT in pixels, 16 to 20000 each, e.g. 800x500";
    run.pngWidth = w;
    run.pngHeight = h;
    return "";
}

// A wave named as a command names it: "w", ":a:w", "root:a:'w 1'"; null when there is none.
HostWave* findWave(const std::string& path) {
    HostFolder* folder = nullptr;
    std::string name;
    return resolveObjectPath(path, &folder, &name) == 0 ? folder->wave(name) : nullptr;
}

// --plot and --png: the waves in one graph, drawn into a PNG file once the commands ran.
std::string addPlot(CliRun& run) {
    if (run.plotWaves.empty() && run.png.empty()) return "";
    if (run.plotWaves.empty()) return "--png needs the waves to draw: --plot WAVE... --png FILE";
    if (run.png.empty()) return "--plot needs the picture's file: --plot WAVE... --png FILE";
    run.after.push_back([&run](std::ostream&, std::ostream& err) {
        HostWindow graph;
        graph.name = "velmora_plot";
        for (const std::string& utf8 : run.plotWaves) {
            std::string name;
            HostWave* w = hostTextFromOutside(utf8, &name) ? findWave(name) : nullptr;
            if (!w) {
                err << "error: --plot: no such wave " << utf8 << "\n";
                return 1;
            }
            graph.waves.push_back(w);
            graph.title += (graph.title.empty() ? "" : ", ") + w->name;
        }
        std::string why;
        if (hostPaintGraph(graph, run.png, run.pngWidth, run.pngHeight, &why)) return 0;
        err << "error: --png: " << why << "\n";
        return 1;
    });
    return "";
}

const CliOption kOptions[] = {
    {"-c", true, "COMMAND", "run one Igor command line (repeatable)", addCommand},
    {"-f", true, "FILE", "run the command lines of FILE, one per line", addFile},
    {"--save", true, "PATH", "save the experiment after the commands ran (also after a\n"
     "                  failed one): PATH.pxp as an Igor packed experiment, any other\n"
     "                  PATH as a folder of Igor binary waves",
     addSave},
    {"--ui-script", true, "FILE", "drive the module's dialogs by the lines of FILE (click ID,\n"
     "                  text ID \"TEXT\", select ID POS, file \"PATH\", answer N, ...)",
     [](CliRun& r, const std::string& v) { r.uiScript = v; return std::string(); }},
    {"--ui-log", true, "FILE", "write the script's log (one JSON object a line) to FILE\n"
     "                  instead of standard error",
     [](CliRun& r, const std::string& v) { r.uiLog = v; return std::string(); }},
    {"--gui", false, "", "open the main window: history, command line, the module's menu\n"
     "                  items, a data browser and graph windows (needs a display)",
     [](CliRun& r, const std::string&) { r.gui = true; return std::string(); }},
    {"--plot", true, "WAVE...", "draw these waves (names or paths, up to the next option)\n"
     "                  into the --png picture after the commands ran",
     [](CliRun& r, const std::string& v) { r.plotWaves.push_back(v); return std::string(); }, true},
    {"--png", true, "FILE", "the PNG file of --plot (drawn without a display)",
     [](CliRun& r, const std::string& v) { r.png = v; return std::string(); }},
    {"--size", true, "WxH", "the --png picture's size in pixels (640x400)", setSize},
    {"--debug", false, "", "show the module's debug traces on stderr",
     [](CliRun& r, const std::string&) { r.debug = true; return std::string(); }},
    {"--list", false, "", "print the operations and menu items the module declares",
     [](CliRun& r, const std::string&) { r.list = true; return std::string(); }},
    {"--help", false, "", "show this help, with the module's operations and their flags",
     [](CliRun& r, const std::string&) { r.help = true; return std::string(); }},
    {"-h", false, "", "the same as --help",
     [](CliRun& r, const std::string&) { r.help = true; return std::string(); }},
    {"--version", false, "", "print the version",
     [](CliRun& r, const std::string&) { r.version = true; return std::string(); }},
};

void printHelp(std::ostream& out) {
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
    PrintCommandsHelp(out);
    out << "With a display (DISPLAY), dialogs and graphs open in windows, also at the prompt.\n"
           "Ctrl-C while a command runs asks it to abort; a second Ctrl-C ends the program.\n"
           "At the prompt Ctrl-C drops the line being typed; Ctrl-D ends the program (asking first\n"
           "when waves were not saved).\n";
}

// ---- output ----------------------------------------------------------------------------------
std::ostream* gOut = nullptr;
std::ostream* gErr = nullptr;

void debugToStderr(const char* line) {
    if (!gErr) return;
    std::string text = HistoryToUtf8(line);
    *gErr << "debug: " << text;
    if (text.empty() || text.back() != '\n') *gErr << '\n';
    gErr->flush();
}

// Message boxes and the open-file dialog on the console.
class ConsoleUi : public UiServices {
public:
    ConsoleUi(std::ostream& err, bool interactive) : err_(err), interactive_(interactive) {}
    int messageBox(void*, const std::string& text, const std::string& caption, int style) override {
        err_ << "[" << HistoryToUtf8(caption) << "] " << HistoryToUtf8(text) << "\n";
        err_.flush();
        return (style & 0xF) == kMbYesNo ? kIdYes : kIdOk;
    }
    void beep() override {
        if (interactive_) err_ << '\a' << std::flush;
    }
    OpenFileAnswer openFile(const OpenFileRequest& request) override {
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

private:
    std::ostream& err_;
    bool interactive_;
};

// ---- signals -----------------------------------------------------------------------------------
volatile sig_atomic_t gCommandRunning = 0;
volatile sig_atomic_t gInteractive = 0;
volatile sig_atomic_t gPromptInterrupted = 0;
int gInterruptPipe[2] = {-1, -1};  // wakes the prompt's wait (select, or Qt's event loop)

extern "C" void onInterrupt(int) {
    if (hostSaveInProgress()) {  // the save stops with the target as it was and says so
        hostExperiment().abortRequest.store(true);
        return;
    }
    if (!gCommandRunning && gInteractive) {  // cancels the line being typed; the prompt loop sees it
        gPromptInterrupted = 1;
        if (gInterruptPipe[1] >= 0) {
            const char byte = 1;
            ssize_t ignored = write(gInterruptPipe[1], &byte, 1);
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

// ---- running -----------------------------------------------------------------------------------
ScriptedUi* gScript = nullptr;
std::string gScriptName;

int runLine(const std::string& line, std::ostream& err, const LineSource& where = {}) {
    if (gScript) gScript->commandLineStarting();
    hostExperiment().abortRequest = false;
    gCommandRunning = 1;
    int code = RunOutsideLine(line, where, *gOut, err);
    gCommandRunning = 0;
    // A script that went wrong stops the run: what follows assumed the dialog did its part.
    if (gScript && !gScript->failure().empty()) {
        gOut->flush();
        err << "error: " << gScriptName << ":" << gScript->failureLine() << ": " << gScript->failure()
            << "\n";
        err.flush();
        return code ? code : kExitFailed;
    }
    return code;
}

void printList(std::ostream& out) {
    const ModuleInfo& info = hostModuleInfo();
    out << info.fileName << "\noperations:\n";
    for (size_t i = 0; i < info.operations.size(); ++i) {
        const ModuleOperation& op = info.operations[i];
        out << "  " << std::setw(2) << i << "  " << std::left << std::setw(20) << op.name << std::right;
        if (op.category & 0x0040) {
            const TemplateOperation* t = hostFindTemplateOperation(op.name);
            if (t) out << "template: " << t->text;
            else out << "template, not registered";
        } else {
            out << "old-style";
        }
        out << "\n";
    }
    out << "menu items:\n";
    for (const auto& m : info.menuItems)
        out << "  MenuItem " << m.menu << ", " << m.item << "  \"" << HistoryToUtf8(m.text) << "\"\n";
}

#ifdef VELMORA_HAVE_READLINE
// Text the module put on the command line (e.g. a dialog's "to command line") starts the next
// prompt's line, ready to edit.
int prefillLine() {
    Experiment& e = hostExperiment();
    if (!e.commandLine.empty()) {
        // As a person would have typed it, since the line is read back as typed text.
        std::string typed = hostOutsideUtf8() ? cp1252ToUtf8(e.commandLine) : e.commandLine;
        rl_insert_text(typed.c_str());
        e.commandLine.clear();
        e.insertionPoint = 0;
    }
    return 0;
}
#endif

#ifdef VELMORA_HAVE_QT
QtUi* gQt = nullptr;  // windows stay alive while the prompt waits
#endif

// Waits until the terminal or the interrupt pipe can be read: the descriptor, or -1 (errno).
int waitForInput(int terminal) {
    int fds[2] = {terminal, gInterruptPipe[0]};
    int count = gInterruptPipe[0] >= 0 ? 2 : 1;
#ifdef VELMORA_HAVE_QT
    if (gQt) return qtWaitReadable(*gQt, std::span<const int>(fds, static_cast<size_t>(count)));
#endif
    fd_set set;
    FD_ZERO(&set);
    int top = 0;
    for (int i = 0; i < count; ++i) {
        FD_SET(fds[i], &set);
        top = std::max(top, fds[i]);
    }
    int ready = select(top + 1, &set, nullptr, nullptr, nullptr);
    if (ready <= 0) return -1;
    return FD_ISSET(terminal, &set) ? terminal : fds[1];
}

void drainInterrupts() {
    char bytes[16];
    while (gInterruptPipe[0] >= 0 && read(gInterruptPipe[0], bytes, sizeof bytes) > 0) {
    }
}

#ifdef VELMORA_HAVE_READLINE
std::string gTyped;
bool gTypedDone = false, gTypedEof = false;

void onTypedLine(char* raw) {
    gTypedDone = true;
    gTypedEof = raw == nullptr;
    if (raw) gTyped = raw;
    std::free(raw);
    rl_callback_handler_remove();  // the command runs outside line editing
}

// One line from the prompt; false at the end of input. Ctrl-C drops the line being typed.
bool readTypedLine(std::string* line) {
    gTyped.clear();
    gTypedDone = gTypedEof = false;
    gPromptInterrupted = 0;
    rl_callback_handler_install("velmora> ", onTypedLine);
    while (!gTypedDone) {
        int terminal = fileno(rl_instream);
        int ready = waitForInput(terminal);
        if (gPromptInterrupted) {
            gPromptInterrupted = 0;
            drainInterrupts();
            rl_point = rl_end;  // "^C" after what was typed, as a shell shows it
            rl_redisplay();
            std::fputs("^C", rl_outstream);
            rl_replace_line("", 0);
            rl_crlf();
            rl_on_new_line();
            rl_redisplay();
            continue;
        }
        if (ready < 0) {
            if (errno == EINTR) continue;
            rl_callback_handler_remove();
            gTypedEof = true;
            break;
        }
        if (ready == terminal) rl_callback_read_char();
    }
    *line = gTyped;
    return !gTypedEof;
}
#endif

int interactive(std::ostream& err, bool saves) {
    PromptSession session(*gOut, saves);  // banner, history file, completion
    const LineSource typed{"", 0, true};
#ifdef VELMORA_HAVE_READLINE
    if (gInterruptPipe[0] < 0 && pipe(gInterruptPipe) == 0) {
        fcntl(gInterruptPipe[0], F_SETFL, O_NONBLOCK);
        fcntl(gInterruptPipe[1], F_SETFL, O_NONBLOCK);
    }
    rl_startup_hook = prefillLine;
    rl_catch_signals = 0;  // Ctrl-C is ours: it cancels a line or aborts a command
    gInteractive = 1;
    std::string line;
    for (;;) {
        if (!readTypedLine(&line)) {
            *gOut << "\n";
            if (session.mayLeave()) return 0;
            continue;
        }
        if (line.find_first_not_of(" \t") == std::string::npos) continue;
        add_history(line.c_str());
        if (PromptSession::isExitWord(line)) {
            if (session.mayLeave()) return 0;
            continue;
        }
        runLine(line, err, typed);  // an error is shown and the prompt comes back
        if (hostQuitRequested()) {
            bool asked = !hostQuitWithoutAsking();
            hostForgetQuit();
            if (!asked || session.mayLeave()) return 0;
        }
    }
#else
    // Without readline: a plain prompt, no line editing.
    std::string line;
    for (;;) {
        *gOut << "velmora> " << std::flush;
        if (!std::getline(std::cin, line)) {
            *gOut << "\n";
            if (session.mayLeave()) return 0;
            std::cin.clear();  // on a terminal a Ctrl-D ends one read, not the input
            continue;
        }
        if (line.find_first_not_of(" \t") == std::string::npos) continue;
        if (PromptSession::isExitWord(line)) {
            if (session.mayLeave()) return 0;
            continue;
        }
        runLine(line, err, typed);
        if (hostQuitRequested()) {
            bool asked = !hostQuitWithoutAsking();
            hostForgetQuit();
            if (!asked || session.mayLeave()) return 0;
        }
    }
#endif
}

int runStream(std::istream& in, std::ostream& err, const std::string& name) {
    std::string line;
    for (LineSource where{name, 0}; std::getline(in, line);) {
        ++where.line;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.find_first_not_of(" \t") == std::string::npos) continue;
        if (int status = runLine(line, err, where)) return status;
        if (hostQuitRequested()) break;
    }
    return 0;
}

}  // namespace

std::string HistoryToUtf8(std::string_view bytes) { return cp1252LinesToUtf8(bytes); }

int RunVelmora(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
               std::istream& in, bool stdinIsTerminal) {
    if (!args.empty() && args[0] == "convert") return RunConvertCommand({args.begin() + 1, args.end()}, out, err);
    if (!args.empty() && args[0] == "tree") {
        std::vector<std::string> rest(args.begin() + 1, args.end());
        std::vector<char*> argv;
        for (auto& a : rest) argv.push_back(a.data());
        argv.push_back(nullptr);
        out.flush();
        return RunTreeCommand(static_cast<int>(rest.size()), argv.data());
    }
    CliRun run;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a.size() > 1 && a[0] == '-') {
            const CliOption* opt = nullptr;
            for (const auto& o : kOptions)
                if (a == o.name) opt = &o;
            if (!opt) {
                err << "velmora: unknown option " << a << " (see velmora --help)\n";
                return 2;
            }
            std::string value;
            if (opt->takesValue) {
                if (i + 1 >= args.size()) {
                    err << "velmora: " << a << " needs " << opt->valueName << "\n";
                    return 2;
                }
                value = args[++i];
            }
            std::string problem = opt->apply(run, value);
            while (problem.empty() && opt->takesList && i + 1 < args.size() && !args[i + 1].empty() &&
                   args[i + 1][0] != '-')
                problem = opt->apply(run, args[++i]);
            if (!problem.empty()) {
                err << "velmora: " << problem << "\n";
                return 2;
            }
        } else {
            run.sources.push_back({false, a});
        }
    }
    if (run.version) {
        out << "velmora " << kVelmoraVersion << "\n";
        return 0;
    }
    if (std::string problem = addPlot(run); !problem.empty()) {
        err << "velmora: " << problem << "\n";
        return 2;
    }
    if (run.gui && !run.uiScript.empty()) {
        err << "velmora: --gui and --ui-script do not go together (a person drives the windows)\n";
        return 2;
    }

    std::vector<std::string> scriptLines;
    std::ofstream uiLogFile;
    if (!run.uiScript.empty()) {
        std::ifstream script(run.uiScript, std::ios::binary);
        if (!script) {
            err << "velmora: cannot read the ui script " << run.uiScript << "\n";
            return 2;
        }
        for (std::string line; std::getline(script, line);) scriptLines.push_back(line);
        if (!run.uiLog.empty()) {
            uiLogFile.open(run.uiLog, std::ios::binary | std::ios::trunc);
            if (!uiLogFile) {
                err << "velmora: cannot write the ui log " << run.uiLog << "\n";
                return 2;
            }
        }
    } else if (!run.uiLog.empty()) {
        err << "velmora: --ui-log goes with --ui-script\n";
        return 2;
    }

    hostResetExperiment();
    hostForgetQuit();
    gOut = &out;
    gErr = &err;
    bool prompt = run.sources.empty() && !run.list && stdinIsTerminal;
    ConsoleUi console(err, prompt);
    UiServices* ui = &console;
    UiServices* display = nullptr;  // windows a script shows its dialogs in
#ifdef VELMORA_HAVE_QT
    // Windows when there is a display: a script shows its dialogs in them (offscreen too, for
    // its shots); otherwise a person needs to see them.
    hostSetGraphPainter(qtPaintGraph);
    std::unique_ptr<QtUi> windows;
    bool scripting = !run.uiScript.empty();
    if ((qtPlatformNamed() || run.gui) && qtStartApplication() && (scripting || qtOnDisplay()))
        windows = std::make_unique<QtUi>();
    if (run.gui && !qtOnDisplay()) {
        err << "velmora: --gui needs a display (DISPLAY or WAYLAND_DISPLAY)\n";
        hostSetGraphPainter(nullptr);
        return 2;
    }
    if (windows && scripting) display = windows.get();
    else if (windows) ui = gQt = windows.get();
#else
    if (run.gui) {
        err << "velmora: this velmora was built without Qt, so without windows\n";
        return 2;
    }
#endif
    std::unique_ptr<ScriptedUi> scripted;
    if (!run.uiScript.empty()) {
        scripted = std::make_unique<ScriptedUi>(std::move(scriptLines),
                                                uiLogFile.is_open() ? static_cast<std::ostream&>(uiLogFile) : err,
                                                display);
        gScript = scripted.get();
        gScriptName = run.uiScript;
        ui = scripted.get();
    }
    hostSetUi(ui);
    Experiment& e = hostExperiment();
    e.historySink = [&out](const std::string& piece) {
        Progress().clear();
        out << HistoryToUtf8(piece) << std::flush;
    };
    if (&err == &std::cerr && isatty(STDERR_FILENO)) AttachProgressToStderr();
    e.spinHook = [] { Progress().tick(); };
    if (run.debug) setDebugSink(debugToStderr);
    struct sigaction sa {};
    struct sigaction oldSa {};
    sa.sa_handler = onInterrupt;
    sigemptyset(&sa.sa_mask);
    // A write to a full pipe goes on after the handler: the history line is not lost. The
    // prompt's wait (select) ends with EINTR all the same.
    sa.sa_flags = SA_RESTART;
    sigaction(SIGINT, &sa, &oldSa);

    auto finish = [&](int status) {
        if (scripted) scripted->finishScript();
        gScript = nullptr;
#ifdef VELMORA_HAVE_QT
        gQt = nullptr;
        hostSetGraphPainter(nullptr);
#endif
        sigaction(SIGINT, &oldSa, nullptr);
        setDebugSink(nullptr);
        e.historySink = nullptr;
        e.spinHook = nullptr;
        Progress().detach();
        hostSetUi(nullptr);
        out.flush();
        return status;
    };

    if (int err0 = hostLoadModule(VelmoraModule())) {
        err << "error: cannot load " << VelmoraModule().fileName << ": " << hostErrorText(err0) << "\n";
        return finish(1);
    }
    if (run.help) {  // after the load: the module's operations are part of it
        printHelp(out);
        return finish(0);
    }
    if (run.list) {
        printList(out);
        if (run.sources.empty()) return finish(0);
    }
    auto runCommands = [&]() -> int {
        if (prompt) return interactive(err, run.saves);
        if (run.sources.empty()) return runStream(in, err, "<stdin>");
        for (const auto& src : run.sources) {
            if (hostQuitRequested()) break;
            if (!src.isFile) {
                if (int status = runLine(src.text, err)) return status;
                continue;
            }
            std::ifstream file(src.text, std::ios::binary);
            if (!file) {
                err << "error: cannot open " << src.text << "\n";
                return kExitFailed;
            }
            if (int status = runStream(file, err, src.text)) return status;
        }
        return 0;
    };
#ifdef VELMORA_HAVE_QT
    auto runWindow = [&]() -> int {
        std::vector<std::string> commands;
        for (const auto& src : run.sources) {
            if (!src.isFile) {
                commands.push_back(src.text);
                continue;
            }
            std::ifstream file(src.text, std::ios::binary);
            if (!file) {
                err << "error: cannot open " << src.text << "\n";
                return kExitFailed;
            }
            for (std::string line; std::getline(file, line);) {
                if (!line.empty() && line.back() == '\r') line.pop_back();
                if (line.find_first_not_of(" \t") != std::string::npos) commands.push_back(line);
            }
        }
        return qtRunMainWindow(*windows, commands);
    };
#endif
    int status;
#ifdef VELMORA_HAVE_QT
    if (run.gui) status = runWindow();
    else
#endif
        status = runCommands();
    run.commandStatus = status;
    // The steps run also after a failed command (what it made stays made); the exit status
    // reports the first failure.
    for (auto& step : run.after) {
        int stepStatus = step(out, err);
        if (status == 0) status = stepStatus;
    }
    return finish(status);
}
