// The experiment's graph windows: their traces, the thread that owns the experiment, and the
// listeners (the user-interface backends) that the data model tells what happened to them.
#include <algorithm>
#include <thread>

#include "host/runtime.h"

namespace {

// The thread that starts the program owns the experiment until another claims it.
std::atomic<std::thread::id> gExperimentThread{std::this_thread::get_id()};

template <class F>
void tellListeners(F&& f) {
    // A copy: a listener may remove itself while it is told.
    std::vector<ExperimentListener*> listeners = hostExperiment().listeners;
    for (ExperimentListener* l : listeners) f(*l);
}

void markDrawn(HostWindow& window) {
    for (GraphTrace& t : window.traces) t.drawnRevision = t.wave->revision;
}

}  // namespace

void hostClaimExperiment() { gExperimentThread.store(std::this_thread::get_id()); }
bool hostOnExperimentThread() { return gExperimentThread.load() == std::this_thread::get_id(); }

bool HostWindow::displays(const HostWave* wave) const {
    return std::any_of(traces.begin(), traces.end(), [&](const GraphTrace& t) { return t.wave == wave; });
}

GraphTrace* HostWindow::trace(std::string_view n) {
    for (GraphTrace& t : traces)
        if (sameIgorName(t.name, std::string(n))) return &t;
    return nullptr;
}

const GraphTrace* HostWindow::trace(std::string_view n) const { return const_cast<HostWindow*>(this)->trace(n); }

GraphAnnotation* HostWindow::annotation(std::string_view n) {
    for (GraphAnnotation& a : annotations)
        if (sameIgorName(a.name, std::string(n))) return &a;
    return nullptr;
}

bool HostWindow::uses(AxisSide side) const {
    return std::any_of(traces.begin(), traces.end(), [&](const GraphTrace& t) { return t.xAxis == side || t.yAxis == side; });
}

GraphTrace& HostWindow::append(HostWave* wave, AxisSide xAxis, AxisSide yAxis) {
    // Igor counts instances among the traces of waves of the same name, whatever their folders.
    int instance = 0;
    for (const GraphTrace& t : traces)
        if (sameIgorName(t.wave->name, wave->name)) ++instance;
    GraphTrace t;
    t.wave = wave;
    t.name = instance ? wave->name + "#" + std::to_string(instance) : wave->name;
    t.xAxis = xAxis;
    t.yAxis = yAxis;
    std::span<const GraphRgb> palette = graphTracePalette();
    t.style.rgb = palette[traces.size() % palette.size()];
    t.drawnRevision = wave->revision;
    traces.push_back(std::move(t));
    return traces.back();
}

HostWindow* hostFindWindow(const std::string& name) {
    HOST_ASSERT_EXPERIMENT_THREAD();
    for (auto& w : hostExperiment().windows)
        if (sameIgorName(w.name, name)) return &w;
    return nullptr;
}

HostWindow* hostTargetGraph(const std::string& name) {
    auto& windows = hostExperiment().windows;
    if (!name.empty()) return hostFindWindow(name);
    return windows.empty() ? nullptr : &windows.back();
}

bool hostWaveInUse(const HostWave* wave) {
    HOST_ASSERT_EXPERIMENT_THREAD();
    const auto& windows = hostExperiment().windows;
    return std::any_of(windows.begin(), windows.end(), [&](const HostWindow& w) { return w.displays(wave); });
}

void hostAddListener(ExperimentListener* listener) {
    auto& list = hostExperiment().listeners;
    if (std::find(list.begin(), list.end(), listener) == list.end()) list.push_back(listener);
}

void hostRemoveListener(ExperimentListener* listener) {
    auto& list = hostExperiment().listeners;
    list.erase(std::remove(list.begin(), list.end(), listener), list.end());
}

void hostShowGraph(HostWindow window) {
    HOST_ASSERT_EXPERIMENT_THREAD();
    markDrawn(window);
    Experiment& e = hostExperiment();
    e.windows.push_back(std::move(window));
    const HostWindow& shown = e.windows.back();
    tellListeners([&](ExperimentListener& l) { l.graphShown(shown); });
}

void hostGraphChanged(HostWindow& window) {
    HOST_ASSERT_EXPERIMENT_THREAD();
    markDrawn(window);
    tellListeners([&](ExperimentListener& l) { l.graphChanged(window); });
}

bool hostKillGraph(const std::string& name) {
    HOST_ASSERT_EXPERIMENT_THREAD();
    auto& list = hostExperiment().windows;
    auto it = std::find_if(list.begin(), list.end(), [&](const HostWindow& w) { return sameIgorName(w.name, name); });
    if (it == list.end()) return false;
    std::string killed = it->name;
    list.erase(it);
    tellListeners([&](ExperimentListener& l) { l.graphKilled(killed); });
    return true;
}

void hostRefreshGraphs() {
    HOST_ASSERT_EXPERIMENT_THREAD();
    for (HostWindow& win : hostExperiment().windows) {
        bool changed = std::any_of(win.traces.begin(), win.traces.end(),
                                   [](const GraphTrace& t) { return t.wave->revision != t.drawnRevision; });
        if (changed) hostGraphChanged(win);
    }
}

void hostGraphSize(const HostWindow& window, double* width, double* height) {
    double w = window.right - window.left, h = window.bottom - window.top;
    if (!(w > 0 && h > 0)) {
        w = 400;
        h = 250;
    }
    *width = w;
    *height = h;
}
