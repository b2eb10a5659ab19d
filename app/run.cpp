// A run of the velmora program: the options read, a session of the host set up around the
// module, the command lines run (given, from a file or standard input, typed at the prompt, or
// in the main window), then the steps the options add after them (--save, --png).
#include "app/cli.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <fstream>
#include <functional>
#include <iomanip>
#include <iostream>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "app/console.h"
#include "app/log_file.h"
#include "app/options.h"
#include "app/progress.h"
#include "app/prompt.h"
#include "app/report.h"
#include "app/saving.h"
#include "app/subcommands.h"
#include "host/encoding.h"
#include "host/expr.h"
#include "host/interp.h"
#include "host/runtime.h"
#include "host/ui.h"
#include "host/ui/script.h"
#include "src/frame/module.h"

#ifdef VELMORA_HAVE_QT
#include "host/qt/qt.h"
#endif

namespace {

int usageError(std::ostream& err, const std::string& problem) {
    err << "velmora: " << problem << "\n";
    return 2;
}

// A line of a command file as a command line: without its carriage return; false when blank.
bool commandLineOf(std::string* line) {
    if (!line->empty() && line->back() == '\r') line->pop_back();
    return line->find_first_not_of(" \t") != std::string::npos;
}

// A command file, open for reading; false (and the error said) when it cannot be.
bool openCommandFile(const std::string& path, std::ifstream* file, std::ostream& err) {
    struct stat info {};
    bool folder = ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
    if (!folder) file->open(path, std::ios::binary);
    if (folder || !*file) {
        err << "error: cannot open " << path << (folder ? ": is a directory" : "") << "\n";
        return false;
    }
    return true;
}

// A wave named as a command names it: "w", ":a:w", "root:a:'w 1'"; null when there is none.
HostWave* findWave(const std::string& path) {
    HostFolder* folder = nullptr;
    std::string name;
    return resolveObjectPath(path, &folder, &name) == 0 ? folder->wave(name) : nullptr;
}

// --plot and --png: the waves in one graph, drawn into a PNG file.
// Where --plot's legend hides the least of the waves: their samples (at most a few thousand a
// wave) as fractions of the ranges the picture autoscales to.
std::string_view legendCorner(const HostWindow& graph) {
    constexpr int64_t kSamples = 4000;
    double x0 = INFINITY, x1 = -INFINITY, y0 = INFINITY, y1 = -INFINITY;
    std::vector<std::array<double, 2>> points;
    for (const GraphTrace& t : graph.traces) {
        const HostWave* w = t.wave;
        int64_t stride = std::max<int64_t>(1, w->points / kSamples);
        for (int64_t i = 0; i < w->points; i += stride) {
            double x = w->xStart + i * w->xStep, y = hostWavePoint(w, i);
            if (!std::isfinite(x) || !std::isfinite(y)) continue;
            points.push_back({x, y});
            x0 = std::min(x0, x), x1 = std::max(x1, x), y0 = std::min(y0, y), y1 = std::max(y1, y);
        }
    }
    for (auto& [x, y] : points) {
        x = x1 > x0 ? (x - x0) / (x1 - x0) : 0.5;
        y = y1 > y0 ? (y - y0) / (y1 - y0) : 0.5;
    }
    return emptiestCorner(points);
}

int drawPlot(const Options& options, std::ostream& err) {
    HostWindow graph;
    graph.name = "velmora_plot";
    for (const std::string& utf8 : options.plotWaves) {
        std::string name;
        HostWave* w = hostTextFromOutside(utf8, &name) ? findWave(name) : nullptr;
        if (!w) {
            err << "error: --plot: no such wave " << utf8 << "\n";
            return 1;
        }
        graph.append(w);
        graph.title += (graph.title.empty() ? "" : ", ") + w->name;
    }
    if (graph.traces.size() > 1) {  // several waves: which is which
        GraphAnnotation legend;
        legend.name = "text0";
        legend.legend = true;
        legend.anchor = legendCorner(graph);
        graph.annotations.push_back(legend);
    }
    std::string why;
    if (hostPaintGraph(graph, options.png, options.pngWidth, options.pngHeight, &why)) return 0;
    err << "error: --png: " << why << "\n";
    return 1;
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
        out << "  MenuItem " << m.menu << ", " << m.item << "  \"" << cp1252LinesToUtf8(m.text) << "\"\n";
}

// The Qt windows, when this velmora has them and there is a display: a script shows its
// dialogs in them (offscreen too, for its shots); otherwise a person needs to see them.
struct Windows {
#ifdef VELMORA_HAVE_QT
    std::unique_ptr<QtUi> qt;
#endif
    // "" when the options can have what they ask for, else the problem.
    std::string open(const Options& options) {
#ifdef VELMORA_HAVE_QT
        bool scripting = !options.uiScript.empty();
        if ((qtPlatformNamed() || options.gui) && qtStartApplication() && (scripting || qtOnDisplay()))
            qt = std::make_unique<QtUi>();
        if (options.gui && !qtOnDisplay()) return "--gui needs a display (DISPLAY or WAYLAND_DISPLAY)";
#else
        if (options.gui) return "this velmora was built without Qt, so without windows";
#endif
        return "";
    }
    // What a person sees the dialogs in; null: the console.
    UiServices* forPerson(const Options& options) {
#ifdef VELMORA_HAVE_QT
        if (qt && options.uiScript.empty()) return qt.get();
#endif
        (void)options;
        return nullptr;
    }
    // What a script shows the dialogs in; null: nothing (headless).
    UiServices* forScript(const Options& options) {
#ifdef VELMORA_HAVE_QT
        if (qt && !options.uiScript.empty()) return qt.get();
#endif
        (void)options;
        return nullptr;
    }
    // How the prompt waits for a key: in the windows' event loop, so that they stay alive while
    // it waits; null: without windows.
    std::function<int(std::span<const int>)> promptWait(const Options& options) {
#ifdef VELMORA_HAVE_QT
        if (QtUi* ui = qt.get(); ui && options.uiScript.empty())
            return [ui](std::span<const int> fds) { return qtWaitReadable(*ui, fds); };
#endif
        (void)options;
        return nullptr;
    }
};

// The script of the dialogs: its lines and where its log goes.
struct UiScript {
    std::vector<std::string> lines;
    LogFile logFile;
    bool logToFile = false;

    // "" when it can be read and its log written, else the problem.
    std::string open(const Options& options) {
        std::string why;
        if (!ScriptedUi::readScript(options.uiScript, &lines, &why))
            return "cannot read the ui script " + options.uiScript + ": " + why;
        if (options.uiLog.empty()) return "";
        if (!logFile.open(options.uiLog, &why)) return "cannot write the ui log " + options.uiLog + ": " + why;
        logToFile = true;
        return "";
    }
};

// One run of the program in the host: the experiment, the user interface the module's dialogs
// and messages reach, the history's way to standard output, the progress line, the debug traces
// and Ctrl-C; set up for the run and taken down when it ends, however it ends.
class Session {
public:
    Session(const Options& options, std::ostream& out, std::ostream& err, std::istream& in, bool prompt,
            Windows& windows, UiScript* script);
    ~Session();
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    // Loads the module and does what the options ask; the exit status.
    int run();

private:
    int runCommands();
    int runLine(const std::string& line, const LineSource& where = {});
    int runStream(std::istream& in, const std::string& name);
    int runFile(const std::string& path);
#ifdef VELMORA_HAVE_QT
    int runMainWindow();
#endif
    int runPrompt();
    // Says the script's first error once; whether there is one.
    bool tellScriptFailure();
    // The script's end, once the commands ran: its unused lines are looked at; the status of
    // a run whose script failed is a failure.
    int concludeScript(int status);

    const Options& options_;
    std::ostream& out_;
    std::ostream& err_;
    std::istream& in_;
    bool prompt_;
    Windows& windows_;
    ConsoleUi console_;
    std::unique_ptr<ScriptedUi> script_;
    bool scriptFailureTold_ = false;
    std::optional<DebugTraces> debug_;
    CtrlC ctrlC_;
};

Session::Session(const Options& options, std::ostream& out, std::ostream& err, std::istream& in, bool prompt,
                 Windows& windows, UiScript* script)
    : options_(options), out_(out), err_(err), in_(in), prompt_(prompt), windows_(windows), console_(err, prompt) {
    hostResetExperiment();
    hostForgetQuit();
#ifdef VELMORA_HAVE_QT
    hostSetGraphPainter(qtPaintGraph);
#endif
    UiServices* ui = windows.forPerson(options);
    if (!ui) ui = &console_;
    if (script) {
        std::ostream& log = script->logToFile ? static_cast<std::ostream&>(script->logFile) : err;
        script_ = std::make_unique<ScriptedUi>(std::move(script->lines), log, windows.forScript(options));
        ui = script_.get();
    }
    hostSetUi(ui);
    Experiment& e = hostExperiment();
    e.historySink = [&out](const std::string& piece) {
        Progress().clear();
        out << cp1252LinesToUtf8(piece) << std::flush;
    };
    if (&err == &std::cerr && isatty(STDERR_FILENO)) AttachProgressToStderr();
    e.spinHook = [] { Progress().tick(); };
    if (options.debug) debug_.emplace(err);
}

Session::~Session() {
#ifdef VELMORA_HAVE_QT
    hostSetGraphPainter(nullptr);
#endif
    Experiment& e = hostExperiment();
    e.historySink = nullptr;
    e.spinHook = nullptr;
    Progress().detach();
    hostSetUi(nullptr);
    out_.flush();
}

int Session::run() {
    if (int code = hostLoadModule(VelmoraModule())) {
        err_ << "error: cannot load " << VelmoraModule().fileName << ": " << hostErrorText(code) << "\n";
        return concludeScript(1);
    }
    if (options_.help) {  // after the load: the module's operations are part of it
        PrintHelp(out_);
        return concludeScript(0);
    }
    if (options_.list) {
        printList(out_);
        if (options_.sources.empty()) return concludeScript(0);
    }
    const int commands = concludeScript(runCommands());
    // The steps run also after a failed command (what it made stays made); the exit status
    // reports the first failure.
    int status = commands;
    auto step = [&status](int stepStatus) {
        if (status == 0) status = stepStatus;
    };
    for (const std::string& target : options_.saveTargets) step(SaveAfterCommands(target, commands, err_));
    if (!options_.png.empty()) step(drawPlot(options_, err_));
    return status;
}

int Session::runCommands() {
#ifdef VELMORA_HAVE_QT
    if (options_.gui) return runMainWindow();
#endif
    if (prompt_) return runPrompt();
    if (options_.sources.empty()) return runStream(in_, "<stdin>");
    for (const auto& source : options_.sources) {
        if (hostQuitRequested()) break;
        if (int status = source.isFile ? runFile(source.text) : runLine(source.text)) return status;
    }
    return 0;
}

int Session::runLine(const std::string& line, const LineSource& where) {
    if (script_) script_->commandLineStarting();
    hostExperiment().abortRequest = false;
    int code = 0;
    {
        CommandRunning running;
        code = RunOutsideLine(line, where, out_, err_);
    }
    // A script that went wrong stops the run: what follows assumed the dialog did its part.
    if (tellScriptFailure()) return code ? code : kExitFailed;
    return code;
}

int Session::runStream(std::istream& in, const std::string& name) {
    std::string line;
    for (LineSource where{name, 0}; std::getline(in, line);) {
        ++where.line;
        if (!commandLineOf(&line)) continue;
        if (int status = runLine(line, where)) return status;
        if (hostQuitRequested()) break;
    }
    return 0;
}

int Session::runFile(const std::string& path) {
    std::ifstream file;
    if (!openCommandFile(path, &file, err_)) return kExitFailed;
    return runStream(file, path);
}

#ifdef VELMORA_HAVE_QT
int Session::runMainWindow() {
    std::vector<std::string> commands;
    for (const auto& source : options_.sources) {
        if (!source.isFile) {
            commands.push_back(source.text);
            continue;
        }
        std::ifstream file;
        if (!openCommandFile(source.text, &file, err_)) return kExitFailed;
        for (std::string line; std::getline(file, line);)
            if (commandLineOf(&line)) commands.push_back(line);
    }
    return qtRunMainWindow(*windows_.qt, commands);
}
#endif

int Session::runPrompt() {
    Prompt prompt{out_, err_, in_, !options_.saveTargets.empty(),
                  [this](const std::string& line) { runLine(line); },  // an error is shown; the prompt comes back
                  windows_.promptWait(options_)};
    return RunPrompt(prompt);
}

bool Session::tellScriptFailure() {
    if (!script_ || script_->failure().empty()) return false;
    if (!scriptFailureTold_) {
        scriptFailureTold_ = true;
        out_.flush();
        err_ << "error: " << options_.uiScript << ":" << script_->failureLine() << ": " << script_->failure() << "\n";
        err_.flush();
    }
    return true;
}

int Session::concludeScript(int status) {
    if (!script_) return status;
    script_->finishScript();
    return tellScriptFailure() && status == 0 ? kExitFailed : status;
}

}  // namespace

int RunVelmora(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
               std::istream& in, bool stdinIsTerminal) {
    if (!args.empty())
        if (const Subcommand* sub = FindSubcommand(args[0])) {
            out.flush();
            return RunSubcommand(*sub, std::vector<std::string>(args.begin() + 1, args.end()));
        }
    Options options;
    if (std::string problem = ParseOptions(args, &options); !problem.empty()) return usageError(err, problem);
    if (options.version) {
        out << "velmora " << kVelmoraVersion << "\n";
        return 0;
    }
    if (std::string problem = CheckOptions(options); !problem.empty()) return usageError(err, problem);
    std::optional<UiScript> script;
    if (!options.uiScript.empty())
        if (std::string problem = script.emplace().open(options); !problem.empty()) return usageError(err, problem);
    Windows windows;
    if (std::string problem = windows.open(options); !problem.empty()) return usageError(err, problem);

    const bool prompt = options.sources.empty() && !options.list && stdinIsTerminal;
    int status = Session(options, out, err, in, prompt, windows, script ? &*script : nullptr).run();
    if (script && script->logToFile) {
        std::string why;
        if (!script->logFile.commit(&why)) {
            err << "velmora: cannot write the ui log " << options.uiLog << ": " << why << "\n";
            if (status == 0) status = kExitFailed;
        }
    }
    return status;
}
