// _velmora.load_igor: one of the module's operations run in the embedded host, from an empty
// experiment, and what it made handed to Python: its waves as numpy arrays that own the wave
// storage (no copy), its variables and its history.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "host/encoding.h"
#include "host/module_loader.h"
#include "host/runner.h"
#include "host/runtime.h"
#include "host/ui.h"
#include "python/src/bindings.h"
#include "src/frame/module.h"

namespace py = pybind11;

namespace velmora_python {
namespace {

// The host holds one experiment per process: one operation at a time.
std::mutex gHostMutex;

struct TakenWave {
    std::string folder;  // "" for root, else "a:b" below root
    std::unique_ptr<HostWave> wave;
};

struct Taken {
    int code = 0;
    std::string message;   // the host's text of a failure (Windows-1252)
    std::string warnings;  // details left by a command that succeeded
    std::string history;
    std::vector<TakenWave> waves;
    std::vector<std::pair<std::string, double>> numbers;
    std::vector<std::pair<std::string, std::string>> strings;
    std::vector<std::string> messageBoxes;
    bool interrupted = false;
};

std::string folderKey(const std::string& folder, const std::string& name) {
    return folder.empty() ? name : folder + ":" + name;
}

// Moves every wave and variable of folder and its sub-folders into *out, in creation order.
void takeFolder(HostFolder& folder, const std::string& path, Taken* out, int depth) {
    for (auto& w : folder.waves) out->waves.push_back({path, std::move(w)});
    folder.waves.clear();
    for (const auto& [name, value] : folder.numVars) out->numbers.emplace_back(folderKey(path, name), value);
    for (const auto& [name, var] : folder.strVars) {
        const char* bytes = hostHandleData(var->text);
        out->strings.emplace_back(folderKey(path, name),
                                  bytes ? std::string(bytes, GetHandleSize(var->text)) : std::string());
    }
    if (depth >= kMaxFolderDepth) return;
    for (auto& child : folder.children)
        takeFolder(*child, folderKey(path, child->name), out, depth + 1);
}

// Runs command in a fresh experiment and takes what it made. Called without the GIL; the
// abort check looks for a pending KeyboardInterrupt (in the main thread) through it.
Taken runInHost(const std::string& command) {
    std::lock_guard lock(gHostMutex);
    Taken out;
    if (!hostModuleInfo().loaded) {
        if (int err = hostLoadModule(VelmoraModule())) {
            out.code = err;
            out.message = "cannot load the module: " + hostErrorText(err);
            return out;
        }
    }
    hostResetExperiment();
    HeadlessUi ui;
    hostSetUi(&ui);
    Experiment& e = hostExperiment();
    std::atomic<bool> interrupted = false;
    e.spinHook = [&e, &interrupted] {
        if (interrupted) return;  // the KeyboardInterrupt waits for the caller
        py::gil_scoped_acquire gil;
        if (PyErr_CheckSignals() != 0) {
            interrupted = true;
            e.abortRequest = true;
        }
    };
    CommandLineError error;
    out.code = hostRunCommandLine(command, &error);
    out.message = error.message;
    out.warnings = error.warnings;
    out.history = e.history;
    takeFolder(*e.root, "", &out, 0);
    for (const MessageBoxCall& box : ui.messageBoxes) out.messageBoxes.push_back(box.caption + ": " + box.text);
    e.spinHook = nullptr;
    hostResetExperiment();
    hostSetUi(nullptr);
    out.interrupted = interrupted;
    return out;
}

// A wave's values as a numpy array that owns the wave; none for a type numpy has no match for.
py::object waveArray(std::unique_ptr<HostWave> wave) {
    py::dtype type = wave->type == NT_FP64 ? py::dtype::of<double>() : py::dtype::of<float>();
    if (wave->type != NT_FP64 && wave->type != NT_FP32) return py::none();
    void* data = wave->storage.data();
    auto points = static_cast<py::ssize_t>(wave->points);
    HostWave* owned = wave.release();
    py::capsule free(owned, [](void* p) { delete static_cast<HostWave*>(p); });
    std::vector<py::ssize_t> shape{points};
    if (!data) return py::array(type, shape);
    return py::array(type, shape, {}, data, free);
}

std::string quotedForCommand(const std::string& text) {
    std::string out = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    return out + "\"";
}

// (waves [(folder, name, array, x0, dx, x units, data units, note)], numbers, strings, history,
// warnings). Raises ReadError when the operation failed, KeyboardInterrupt when Ctrl-C stopped it.
py::tuple loadIgor(const py::object& path, const std::string& operation, const std::string& flags) {
    py::bytes fsPath = py::module_::import("os").attr("fsencode")(path);
    std::string fsName = fsPath;
    std::string name, bad;
    if (!utf8ToCp1252(fsName, &name, &bad) || hostFileSystemName(name) != fsName)
        throw py::value_error("the module's file names are Windows-1252, which cannot hold " +
                              (bad.empty() ? std::string("this path") : bad));
    if (flags.find_first_of(std::string(";\r\n\0", 4)) != std::string::npos)
        throw py::value_error("flags end the command: no ';', line breaks or NUL in flags");
    std::string command = operation + flags + " " + quotedForCommand(name);

    Taken taken;
    {
        py::gil_scoped_release released;
        taken = runInHost(command);
    }
    if (taken.interrupted && PyErr_Occurred()) throw py::error_already_set();
    if (taken.code != 0) raiseReadError(taken.code, cp1252ToUtf8(taken.message));

    py::list waves;
    for (TakenWave& w : taken.waves) {
        HostWave& wave = *w.wave;
        Handle noteHandle = wave.note;
        const char* noteBytes = hostHandleData(noteHandle);
        std::string note = noteBytes ? std::string(noteBytes, GetHandleSize(noteHandle)) : std::string();
        py::tuple entry = py::make_tuple(textFromRecording(w.folder), textFromRecording(wave.name),
                                         py::none(), wave.xStart, wave.xStep,
                                         textFromRecording(wave.xUnits), textFromRecording(wave.dataUnits),
                                         textFromRecording(note));
        entry[2] = waveArray(std::move(w.wave));
        waves.append(entry);
    }
    py::list numbers, strings, warnings;
    for (const auto& [key, value] : taken.numbers) numbers.append(py::make_tuple(textFromRecording(key), value));
    for (const auto& [key, value] : taken.strings)
        strings.append(py::make_tuple(textFromRecording(key), textFromRecording(value)));
    std::string detail = cp1252ToUtf8(taken.warnings);
    for (size_t at = 0; at < detail.size();) {
        size_t end = std::min(detail.find('\n', at), detail.size());
        if (end > at) warnings.append(py::str(detail.substr(at, end - at)));
        at = end + 1;
    }
    for (const std::string& box : taken.messageBoxes) warnings.append(textFromRecording(box));
    return py::make_tuple(waves, numbers, strings, textFromRecording(taken.history), warnings);
}

}  // namespace

void registerIgor(py::module_& m) {
    m.def("load_igor", &loadIgor, py::arg("path"), py::arg("operation"), py::arg("flags"),
          "Runs 'operation flags \"path\"' in a fresh embedded experiment (velmora.load_igor wraps it).");
    m.def("operations", [] {
        std::vector<std::string> found;
        {
            py::gil_scoped_release released;
            std::lock_guard lock(gHostMutex);
            if (hostModuleInfo().loaded || hostLoadModule(VelmoraModule()) == 0)
                for (const ModuleOperation& op : hostModuleInfo().operations)
                    if (!op.name.empty()) found.push_back(op.name);
        }
        py::list names;
        for (const std::string& name : found) names.append(name);
        return names;
    }, "The names of the module's operations.");
}

}  // namespace velmora_python
