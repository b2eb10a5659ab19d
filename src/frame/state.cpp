#include "src/frame/state.h"

#include <cassert>

ModuleState& moduleState() {
    static ModuleState state;
    return state;
}

LoadingRecording::LoadingRecording(heka::Recording recording) {
    // Operations do not nest: one recording at a time.
    assert(!moduleState().loading);
    moduleState().loading.emplace(std::move(recording));
}

LoadingRecording::~LoadingRecording() { moduleState().loading.reset(); }

const heka::Recording& LoadingRecording::operator*() const {
    assert(moduleState().loading);
    return *moduleState().loading;
}
