// The services of xop.h that work on the experiment: waves, variables, folders, the history,
// the clipboard, error alerts, preferences and the small services. The other calls of xop.h
// live with their subsystems: memory handles in handles.cpp, the frame and template
// registration in module_loader.cpp, the parsing calls in parse.cpp, template calls in
// dispatch.cpp, the command-line calls in runner.cpp. Nothing here throws: an allocation
// failure becomes kHostNoMem.
#include "host/xop.h"

#include <sys/stat.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <new>

#include "host/encoding.h"
#include "host/parse.h"
#include "host/runtime.h"
#include "host/save/output.h"
#include "host/small_file.h"
#include "host/tokens.h"
#include "host/ui.h"

namespace {

Handle handleFromBytes(const char* bytes, size_t length) {
    Handle h = NewHandle(length);
    if (h && length) std::memcpy(hostHandleData(h), bytes, length);
    return h;
}

}  // namespace

// ---- waves --------------------------------------------------------------------------------
namespace {

int checkName(const char* name) {
    if (!name || !*name) return kHostBadName;
    std::string n(name);
    if (n.size() > 31) return kHostNameTooLong;
    if (!isLiberalName(n)) return kHostBadName;
    return 0;
}

size_t elementSize(int type) { return type == NT_FP64 ? 8 : 4; }

bool nameTakenByVariable(HostFolder* f, const std::string& name) {
    return f->numVar(name) || f->strVar(name);
}

}  // namespace

int hostMakeWave(WaveRef* wave, const char* name, int64_t points, int type, int overwrite) {
    HOST_ASSERT_EXPERIMENT_THREAD();
    if (wave) *wave = nullptr;
    if (int err = checkName(name)) return err;
    if (type != NT_FP32 && type != NT_FP64) return kHostBadParam;
    if (points < 0) return kHostBadParam;
    if (static_cast<uint64_t>(points) > hostExperiment().maxWaveBytes / elementSize(type)) return kHostNoMem;
    return hostGuarded([&] {
        HostFolder* f = hostExperiment().current;
        if (nameTakenByVariable(f, name)) return static_cast<int>(kHostNameInUse);
        HostWave* w = f->wave(name);
        size_t bytes = static_cast<size_t>(points) * elementSize(type);
        Experiment& e = hostExperiment();
        if (w) {
            if (!overwrite) {
                e.nameInUse = w->name;
                return static_cast<int>(kHostNameInUse);
            }
            if (w->storage.data() && w->storage.size() == bytes) {
                std::memset(w->storage.data(), 0, bytes);
            } else if (!w->storage.allocate(bytes)) {
                return static_cast<int>(kHostNoMem);
            }
        } else {
            auto fresh = std::make_unique<HostWave>();
            if (!fresh->storage.allocate(bytes)) return static_cast<int>(kHostNoMem);
            fresh->name = name;
            w = f->addWave(std::move(fresh));
        }
        w->type = type;
        w->points = points;
        w->xStart = 0;
        w->xStep = 1;
        w->xUnits.clear();
        w->dataUnits.clear();
        DisposeHandle(w->note);
        w->note = nullptr;
        ++w->revision;
        ++e.wavesMade;
        e.waveBytesMade += bytes;
        ++e.changes;
        if (wave) *wave = w;
        return 0;
    });
}

WaveRef hostFetchWave(const char* name) {
    if (!name) return nullptr;
    try {
        return hostExperiment().current->wave(name);
    } catch (...) {
        return nullptr;
    }
}

void* hostWaveData(WaveRef wave) { return wave ? wave->storage.data() : nullptr; }
int64_t hostWavePoints(WaveRef wave) { return wave ? wave->points : 0; }
int hostWaveType(WaveRef wave) { return wave ? wave->type : 0; }

int hostSetWaveScaling(WaveRef wave, double start, double step) {
    if (!wave) return kHostNoSuchWave;
    if (step == 0 || !std::isfinite(step) || !std::isfinite(start)) return kHostBadParam;
    wave->xStart = start;
    wave->xStep = step;
    ++wave->revision;
    return 0;
}

int hostSetWaveUnits(WaveRef wave, const char* xUnits, const char* dataUnits) {
    if (!wave) return kHostNoSuchWave;
    // Igor keeps at most 49 bytes of a unit.
    return hostGuarded([&] {
        if (xUnits) wave->xUnits = std::string(xUnits).substr(0, 49);
        if (dataUnits) wave->dataUnits = std::string(dataUnits).substr(0, 49);
        ++wave->revision;
        return 0;
    });
}

Handle hostWaveNote(WaveRef wave) { return wave ? wave->note : nullptr; }

int hostSetWaveNote(WaveRef wave, Handle note) {
    if (!wave) {
        DisposeHandle(note);
        return kHostNoSuchWave;
    }
    if (note == wave->note) return 0;
    DisposeHandle(wave->note);
    wave->note = GetHandleSize(note) ? note : nullptr;
    if (note && !GetHandleSize(note)) DisposeHandle(note);
    return 0;
}

int hostKillWave(WaveRef wave) try {
    if (!wave || !wave->folder) return kHostNoSuchWave;
    if (hostWaveInUse(wave)) return kHostWaveInUse;
    if (!wave->folder->removeWave(wave)) return kHostNoSuchWave;
    ++hostExperiment().changes;
    return 0;
} catch (const std::bad_alloc&) {
    return kHostNoMem;
} catch (...) {
    return kHostBadParam;
}

// ---- variables -----------------------------------------------------------------------------
int hostSetStrVarBytes(const char* name, const char* bytes, size_t length) {
    if (int err = checkName(name)) return err;
    return hostGuarded([&] {
        HostFolder* f = hostExperiment().current;
        if (f->numVar(name) || f->wave(name)) return static_cast<int>(kHostNameInUse);
        Handle text = handleFromBytes(bytes, length);
        if (!text) return static_cast<int>(kHostNoMem);
        if (HostStrVar* v = f->strVar(name)) {
            DisposeHandle(v->text);
            v->text = text;
            return 0;
        }
        auto v = std::make_unique<HostStrVar>();
        v->text = text;
        f->strVars.emplace_back(name, std::move(v));
        return 0;
    });
}

int hostSetStrVar(const char* name, const char* text) {
    return hostSetStrVarBytes(name, text ? text : "", text ? std::strlen(text) : 0);
}

int hostSetNumVar(const char* name, double value) {
    if (int err = checkName(name)) return err;
    return hostGuarded([&] {
        HostFolder* f = hostExperiment().current;
        if (f->strVar(name) || f->wave(name)) return static_cast<int>(kHostNameInUse);
        if (double* v = f->numVar(name)) {
            *v = value;
            return 0;
        }
        f->numVars.emplace_back(name, value);
        return 0;
    });
}

// ---- data folders ------------------------------------------------------------------------
int hostRootFolder(FolderRef* folder) {
    if (!folder) return kHostBadParam;
    *folder = hostExperiment().root.get();
    return 0;
}

int hostChildFolder(FolderRef parent, const char* name, FolderRef* child) {
    if (child) *child = nullptr;
    if (!name || !child) return kHostBadParam;
    HostFolder* p = parent ? parent : hostExperiment().current;
    return hostGuarded([&] {
        *child = p->child(name);
        return *child ? 0 : static_cast<int>(kHostNoSuchFolder);
    });
}

int hostNewFolder(FolderRef parent, const char* name, FolderRef* child) {
    if (child) *child = nullptr;
    if (int err = checkName(name)) return err;
    HostFolder* p = parent ? parent : hostExperiment().current;
    return hostGuarded([&] {
        if (HostFolder* existing = p->child(name)) {
            if (child) *child = existing;  // handy for callers that accept an existing one
            return static_cast<int>(kHostNameInUse);
        }
        if (hostFolderDepth(p) >= kMaxFolderDepth) {
            hostNoteErrorDetail("data folders nest at most " + std::to_string(kMaxFolderDepth) +
                                " levels below root");
            return static_cast<int>(kHostBadParam);
        }
        auto f = std::make_unique<HostFolder>();
        f->name = name;
        f->parent = p;
        if (child) *child = f.get();
        p->children.push_back(std::move(f));
        return 0;
    });
}

int hostGetCurrentFolder(FolderRef* folder) {
    if (!folder) return kHostBadParam;
    *folder = hostExperiment().current;
    return 0;
}

int hostSetCurrentFolder(FolderRef folder) {
    if (!folder) return kHostNoSuchFolder;
    hostExperiment().current = folder;
    return 0;
}

// ---- output --------------------------------------------------------------------------------
int hostHistory(const char* text) {
    if (!text || !*text || hostParseProbeActive()) return 0;
    return hostGuarded([&] {
        Experiment& e = hostExperiment();
        std::string piece(text);
        e.history += piece;
        if (e.historySink) e.historySink(piece);
        return 0;
    });
}

int SetScrapData(const char* text, size_t length) {
    if (!text && length) return kHostBadParam;
    return hostGuarded([&] {
        hostExperiment().clipboard.assign(text ? text : "", length);
        hostUi().clipboardSet(hostExperiment().clipboard);
        return 0;
    });
}

void hostReportError(const char* title, int code) {
    try {
        hostUi().messageBox(GetIgorClientHWND(), hostErrorText(code), title ? title : "",
                            kMbOk | kMbIconStop);
    } catch (...) {
    }
}

// ---- misc ----------------------------------------------------------------------------------
// The request stays until the command that was told of it ends, so that command ends as
// aborted (hostRunCommandLine) instead of letting the rest of its file run.
int hostSpinProcess() {
    Experiment& e = hostExperiment();
    try {
        hostUi().processEvents();
        if (e.spinHook) e.spinHook();
    } catch (...) {
    }
    // The module stops at this answer and returns what it has so far as its result: only the
    // host knows then that the command did not run to its end. The request stays until that
    // command ends, so every later check of the same command stops too.
    if (!e.abortRequest.load()) return 0;
    e.abortGranted = true;
    return 1;
}

uint32_t hostTickCount() {
    Experiment& e = hostExperiment();
    if (e.ticks) return e.ticks();
    auto now = std::chrono::steady_clock::now().time_since_epoch();
    return static_cast<uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(now).count());
}

// ---- preferences ---------------------------------------------------------------------------
namespace {

// A record is a few kilobytes; a file far larger is not one.
constexpr uint64_t kPrefsLimit = 1 << 20;

// Says in the history, once for each record file, that the settings cannot be kept there: a
// dialog saves them at each ending, and one line tells as much as a line at every save.
void tellPrefsProblem(const std::string& file, const std::string& why) {
    static std::string toldFor;  // the host's thread: the module asks for its preferences there
    if (toldFor == file) return;
    toldFor = file;
    std::string line = "The dialogs' settings cannot be remembered in \"" + hostTextFromFileSystem(file) +
                       "\": " + why + "\r";
    hostHistory(line.c_str());
}

bool writePrefs(const std::string& file, Handle prefs, std::string* why) {
    namespace fs = std::filesystem;
    std::error_code ec;
    fs::create_directories(fs::path(file).parent_path(), ec);
    if (ec) {
        *why = "cannot make its folder: " + ec.message();
        return false;
    }
    ReplacingFile out;
    if (!out.open(file, why)) return false;
    if (!out.replacing()) ::fchmod(out.fd(), 0600);  // a record names the user's files
    FdOutput bytes(out.fd(), false);
    if (!bytes.write(hostHandleData(prefs), GetHandleSize(prefs)) || !bytes.flush()) {
        *why = bytes.error();
        return false;
    }
    return out.commit(why);
}

}  // namespace

int hostGetPrefs(Handle* prefs) {
    if (!prefs) return kHostBadParam;
    *prefs = nullptr;
    return hostGuarded([&] {
        // Only a regular file: a FIFO or a device in its place would hold the dialog forever.
        const std::string file = hostPrefsFile();
        SmallFile in;
        std::string bytes, why;
        if (!in.open(file, false, &why) || !in.readAll(kPrefsLimit, &bytes, &why)) {
            if (!in.missing()) tellPrefsProblem(file, why);
            return 0;  // none stored: the dialogs start from their defaults
        }
        if (bytes.empty()) return 0;
        *prefs = handleFromBytes(bytes.data(), bytes.size());
        return *prefs ? 0 : static_cast<int>(kHostNoMem);
    });
}

int hostSavePrefs(Handle prefs) {
    return hostGuarded([&] {
        const std::string file = hostPrefsFile();
        std::string why;
        if (writePrefs(file, prefs, &why)) return 0;
        tellPrefsProblem(file, why);
        return static_cast<int>(kHostFileError);
    });
}

int GetStandardFileWinPath(char* path, size_t size) {
    if (!path || size == 0) return kHostBadParam;
    return hostGuarded([&] {
        std::string dir = hostExperiment().standardFileDir;
        if (dir.empty()) {
            std::error_code ec;
            dir = std::filesystem::current_path(ec).string();
            if (ec) return static_cast<int>(kHostFileError);
        }
        if (dir.size() + 1 > size) return static_cast<int>(kHostNameTooLong);
        std::memcpy(path, dir.c_str(), dir.size() + 1);
        return 0;
    });
}

int hostFileSystemPath(const char* name, char* path, size_t size) {
    if (!name || !path || size == 0) return kHostBadParam;
    return hostGuarded([&] {
        std::string bytes = hostFileSystemName(name);
        if (bytes.size() + 1 > size) return static_cast<int>(kHostNameTooLong);
        std::memcpy(path, bytes.c_str(), bytes.size() + 1);
        return 0;
    });
}

int hostFileSystemNameText(const char* systemName, char* text, size_t size) {
    if (!systemName || !text || size == 0) return kHostBadParam;
    return hostGuarded([&] {
        std::string held = hostTextFromFileSystem(systemName);
        if (held.size() + 1 > size) return static_cast<int>(kHostNameTooLong);
        std::memcpy(text, held.c_str(), held.size() + 1);
        return 0;
    });
}

int WindowsErrorToIgorError(int systemError) { return systemError ? kHostFileError : 0; }

void hostSetNaN32(float* value) {
    if (value) *value = std::nanf("");
}
void hostSetNaN64(double* value) {
    if (value) *value = std::nan("");
}
int hostIsNaN64(const double* value) { return value && std::isnan(*value) ? 1 : 0; }
