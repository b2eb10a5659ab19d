// The embedded Igor-like runtime: the experiment's data folders, waves and variables, the
// history, command line, clipboard, preferences and abort state. xop.h is the module's view of
// it; this header is the view of the host's own parts (command interpreter, saving, the app).
#pragma once

#include <atomic>
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "host/graph_model.h"
#include "host/xop.h"

// Wave storage: one contiguous block per wave. Small blocks come from calloc; medium ones are
// carved from shared huge-page arenas (an arena is unmapped when its last block dies); large ones
// get a mapping of their own on transparent huge pages.
class WaveStorage {
public:
    WaveStorage() = default;
    ~WaveStorage();
    WaveStorage(const WaveStorage&) = delete;
    WaveStorage& operator=(const WaveStorage&) = delete;
    // Zero-filled block of bytes; false when out of memory (the old block stays).
    bool allocate(size_t bytes);
    void* data() const { return data_; }
    size_t size() const { return size_; }

private:
    void release();
    void* data_ = nullptr;
    size_t size_ = 0;
    size_t mapped_ = 0;  // non-zero when data_ came from mmap
    void* arena_ = nullptr;  // the arena data_ was carved from, if any
};

// Counters of the wave allocator, for tests and measurements.
struct WaveStorageStats {
    size_t liveArenas = 0;
    size_t arenaBytes = 0;  // bytes mapped for arenas
};
WaveStorageStats hostWaveStorageStats();

struct HostWave {
    std::string name;
    HostFolder* folder = nullptr;
    int type = NT_FP32;
    int64_t points = 0;
    double xStart = 0, xStep = 1;
    std::string xUnits, dataUnits;
    Handle note = nullptr;  // owned; null when empty
    WaveStorage storage;
    // Grows whenever the host remade or changed the wave, so windows know what to redraw; the
    // module writes the data right after making a wave, inside the same command.
    uint64_t revision = 0;
    ~HostWave();
};

struct HostStrVar {
    Handle text = nullptr;  // owned, never null for an existing variable
    ~HostStrVar();
};

struct HostFolder {
    std::string name;                                     // "root" for the root
    HostFolder* parent = nullptr;
    std::vector<std::unique_ptr<HostFolder>> children;    // in creation order
    std::vector<std::unique_ptr<HostWave>> waves;         // in creation order
    std::vector<std::pair<std::string, double>> numVars;  // in creation order
    std::vector<std::pair<std::string, std::unique_ptr<HostStrVar>>> strVars;

    HostFolder* child(const std::string& name) const;     // case-insensitive, as Igor
    HostWave* wave(const std::string& name) const;        // hashed: folders hold many waves
    // Add and remove waves through these, so that the name index stays right (a list changed
    // behind their back is re-indexed when its length no longer matches).
    HostWave* addWave(std::unique_ptr<HostWave> wave);
    bool removeWave(HostWave* wave);
    void renameWave(HostWave* wave, const std::string& name);  // keeps its place in the list
    double* numVar(const std::string& name);
    HostStrVar* strVar(const std::string& name);
    std::string path() const;                             // "root:a:b:"

private:
    mutable std::unordered_map<std::string, HostWave*> waveIndex_;  // lower-case name -> wave
};

// How deep data folders nest below root. The experiment's folders are walked by recursion
// (saving, killing, the windows' browsers); the bound keeps that off the end of the stack.
inline constexpr int kMaxFolderDepth = 1000;
// Levels below root: 0 for root itself.
int hostFolderDepth(const HostFolder* folder);

// Igor names compare case-insensitively.
bool sameIgorName(const std::string& a, const std::string& b);
// Standard names: letter first, then letters, digits or '_', at most 31 bytes.
bool isStandardName(const std::string& name);
// Liberal names: 1 to 31 bytes, none of the characters " ' : ; and no control characters.
bool isLiberalName(const std::string& name);

// One wave shown in a graph, with its style.
struct GraphTrace {
    HostWave* wave = nullptr;
    std::string name;  // the wave's name, with "#n" for its n-th instance after the first
    AxisSide xAxis = AxisSide::kBottom, yAxis = AxisSide::kLeft;
    TraceStyle style;
    uint64_t drawnRevision = 0;  // of the wave, when the windows last drew it
};

// A window that a command made (graphs only; headless, so nothing is drawn).
struct HostWindow {
    std::string name;                    // "Graph0", or the /N name
    std::string title;
    std::string kind = "graph";
    std::vector<GraphTrace> traces;      // in the order appended; their waves cannot be killed
    GraphAxes axes;
    std::vector<GraphAnnotation> annotations;  // in the order made
    double left = 0, top = 0, right = 0, bottom = 0;  // /W=(l,t,r,b); all 0 when not given
    int killMode = 0;                    // /K

    bool displays(const HostWave* wave) const;
    // The trace of that name ("w", "w#1", any case); null when none.
    GraphTrace* trace(std::string_view name);
    const GraphTrace* trace(std::string_view name) const;
    GraphAnnotation* annotation(std::string_view name);
    // Whether a trace uses the axis.
    bool uses(AxisSide side) const;
    // A new trace of the wave: named by its instance, in the next colour of the palette.
    GraphTrace& append(HostWave* wave, AxisSide xAxis = AxisSide::kBottom, AxisSide yAxis = AxisSide::kLeft);
};

// What follows the experiment's windows: the user-interface backends register one, and the
// data model tells them what happened to its graphs (host thread).
class ExperimentListener {
public:
    virtual ~ExperimentListener() = default;
    virtual void graphShown(const HostWindow&) {}
    virtual void graphChanged(const HostWindow&) {}
    virtual void graphKilled(const std::string& /*name*/) {}
};

struct Experiment {
    std::unique_ptr<HostFolder> root;
    HostFolder* current = nullptr;
    std::string history;          // bytes as written, "\r" line ends
    std::string commandLine;      // text on the command line
    size_t insertionPoint = 0;
    std::string clipboard;
    int32_t igorVersion = 620;
    std::function<void(const std::string&)> historySink;  // sees each piece as it is written
    std::function<uint32_t()> ticks;                      // null: the steady clock in ms
    std::atomic<bool> abortRequest = false;               // set by Ctrl-C, read by hostSpinProcess
    bool abortGranted = false;    // an abort check took the request during the running command
    uint64_t wavesMade = 0;       // waves hostMakeWave made or remade, ever
    uint64_t waveBytesMade = 0;   // and their bytes
    uint64_t changes = 0;         // grows as waves are made or killed
    uint64_t savedChanges = 0;    // changes when the experiment was last saved
    std::string nameInUse;        // the last wave name refused because a wave of it existed
    std::function<void()> spinHook;  // called at every abort check (the progress line)
    // Folder that holds the preferences records (one file per module); empty: the user's
    // configuration directory ($XDG_CONFIG_HOME or ~/.config) followed by "velmora".
    std::string prefsPath;
    std::string moduleName = "Velmora";                   // names the module's preferences record
    std::string standardFileDir;                          // empty: the working directory
    std::vector<HostWindow> windows;                      // in creation order; the last is on top
    std::vector<ExperimentListener*> listeners;           // kept across resets
    uint64_t maxWaveBytes = uint64_t{1} << 40;            // larger waves fail with kHostNoMem

    Experiment();
};

// Runs host code that uses the standard containers: an exception becomes kHostNoMem (out of
// memory) or kHostBadParam, so that none reaches the module.
template <class F>
int hostGuarded(F&& f) {
    try {
        return f();
    } catch (const std::bad_alloc&) {
        return kHostNoMem;
    } catch (...) {
        return kHostBadParam;
    }
}

Experiment& hostExperiment();
// A fresh experiment (new root, empty history); keeps the sinks and settings.
void hostResetExperiment();

// Runs f with folder as the current data folder.
template <class F>
int hostInFolder(HostFolder* folder, F&& f) {
    Experiment& e = hostExperiment();
    HostFolder* saved = e.current;
    e.current = folder;
    int err = f();
    // The folder may have been killed meanwhile; only restore a folder that still exists.
    if (e.current == folder) e.current = saved;
    return err;
}

// Sets a global string variable of the current folder to bytes that may hold zeros (the
// module's hostSetStrVar takes a C string); created when missing.
int hostSetStrVarBytes(const char* name, const char* bytes, size_t length);

// How many waves the experiment holds, in all its folders.
uint64_t hostWaveCount();
// Whether the experiment changed since it was last saved (or made) and holds waves to lose.
bool hostHasUnsavedWaves();

// Resolves "root:a:b:", ":a:", "a", "::" relative to the current folder; null when missing.
HostFolder* hostResolveFolder(const std::string& path);

// The text the host shows for a result code: its own texts, the loaded module's error strings
// for 10001 and up, and a generic text for anything else.
std::string hostErrorText(int code);
// The module's error string for a code 10001 and up; empty when there is none.
std::string hostModuleErrorText(int code);
// The module's error strings (string n is element n-1), as the module loader read them.
void hostSetModuleErrorTexts(std::vector<std::string> texts);

// How print writes numbers: like %g with 6 significant digits; NaN, inf, -inf.
std::string hostFormatNumber(double value);
// A count for people: 12,480.
std::string hostWithThousands(uint64_t n);

// The file that holds the current module's preferences record.
std::string hostPrefsFile();

// The thread that owns the experiment: the one that started the program, or the one that
// claimed it since (the main window's worker). Only the atomic abort request may be touched from
// elsewhere. The data model's entry points assert it.
void hostClaimExperiment();
bool hostOnExperimentThread();
#define HOST_ASSERT_EXPERIMENT_THREAD() assert(hostOnExperimentThread())

// Windows.
HostWindow* hostFindWindow(const std::string& name);   // case-insensitive; null when none
// The graph a command names (/W=name), or the top one for an empty name; null when none.
HostWindow* hostTargetGraph(const std::string& name);
bool hostWaveInUse(const HostWave* wave);              // displayed in a window
// Kills a folder with its contents; fails when a wave inside is displayed or it is the root.
int hostKillFolder(HostFolder* folder);
// The listeners; a listener removes itself before it dies.
void hostAddListener(ExperimentListener* listener);
void hostRemoveListener(ExperimentListener* listener);
// A new graph window (named, titled, its traces set) joins the experiment and the windows.
void hostShowGraph(HostWindow window);
// A command changed the graph's settings or traces: the windows draw it again.
void hostGraphChanged(HostWindow& window);
// Closes a window; false when there is none of that name.
bool hostKillGraph(const std::string& name);
// Tells the windows about graphs whose waves changed since they last drew them.
void hostRefreshGraphs();
// A graph's size in points: its /W box, or that of a new graph when it has none.
void hostGraphSize(const HostWindow& window, double* width, double* height);
