// The experiment as plain views for the writers: names, numbers and pointers into the waves'
// storage, never a copy of their data; the graphs as the names of what they display.
#include <algorithm>

#include "host/runtime.h"
#include "host/save.h"
#include "host/save/igorformat.h"
#include "host/save/output.h"

namespace {

std::string_view handleText(Handle h) {
    char* data = hostHandleData(h);
    return data ? std::string_view(data, GetHandleSize(h)) : std::string_view();
}

// Recursive: hostNewFolder bounds the depth (kMaxFolderDepth).
FolderToSave viewOf(const HostFolder& folder) {
    FolderToSave view;
    view.name = folder.name;
    view.waves.reserve(folder.waves.size());
    for (const auto& w : folder.waves) {
        WaveToSave wave;
        wave.name = w->name;
        wave.type = w->type;
        wave.points = w->points;
        wave.data = w->storage.data();
        wave.xStart = w->xStart;
        wave.xStep = w->xStep;
        wave.xUnits = w->xUnits;
        wave.dataUnits = w->dataUnits;
        wave.note = handleText(w->note);
        view.waves.push_back(wave);
    }
    for (const auto& [name, value] : folder.numVars) view.variables.numbers.emplace_back(name, value);
    for (const auto& [name, var] : folder.strVars)
        view.variables.strings.emplace_back(name, handleText(var ? var->text : nullptr));
    view.folders.reserve(folder.children.size());
    for (const auto& child : folder.children) view.folders.push_back(viewOf(*child));
    return view;
}

WaveInGraph placeOf(const HostWave& wave) {
    WaveInGraph place;
    place.name = wave.name;
    for (const HostFolder* f = wave.folder; f && f->parent; f = f->parent) place.folders.push_back(f->name);
    std::reverse(place.folders.begin(), place.folders.end());
    return place;
}

}  // namespace

GraphToSave hostGraphToSave(const HostWindow& window) {
    GraphToSave view;
    view.name = window.name;
    view.title = window.title;
    for (const GraphTrace& t : window.traces) {
        TraceToSave trace;
        trace.wave = placeOf(*t.wave);
        trace.name = t.name;
        trace.xAxis = t.xAxis;
        trace.yAxis = t.yAxis;
        trace.style = t.style;
        view.traces.push_back(std::move(trace));
    }
    view.axes = window.axes;
    view.annotations = window.annotations;
    view.left = window.left;
    view.top = window.top;
    view.right = window.right;
    view.bottom = window.bottom;
    view.killMode = window.killMode;
    return view;
}

int hostSaveExperiment(Experiment& experiment, const std::string& path, std::string* why,
                       std::vector<std::string>* warnings) {
    HOST_ASSERT_EXPERIMENT_THREAD();
    SaveInProgress saving(&experiment.abortRequest);
    FolderToSave root;
    if (experiment.root) root = viewOf(*experiment.root);
    root.name = "root";
    std::vector<GraphToSave> graphs;
    for (const auto& w : experiment.windows)
        if (w.kind == "graph") graphs.push_back(hostGraphToSave(w));
    int code = saveExperimentTree(root, experiment.history, graphs, path, why, warnings);
    if (code == 0) experiment.savedChanges = experiment.changes;
    return code;
}
