// The experiment as plain views for the writers: names, numbers and pointers into the waves'
// storage, never a copy of their data.
#include "host/runtime.h"
#include "host/save.h"
#include "host/save/igorformat.h"

namespace {

std::string_view handleText(Handle h) {
    char* data = hostHandleData(h);
    return data ? std::string_view(data, GetHandleSize(h)) : std::string_view();
}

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

}  // namespace

int hostSaveExperiment(const Experiment& experiment, const std::string& path, std::string* why) {
    FolderToSave root;
    if (experiment.root) root = viewOf(*experiment.root);
    root.name = "root";
    return saveExperimentTree(root, experiment.history, path, why);
}
