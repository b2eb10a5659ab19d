// The state the host model needs between and during calls, in one value: the recordings open now
// (the running operation's and the load dialog's), the dialogs while they are up, the remembered
// stimulus-list selection, the abort check's clock and where debug traces go. Everything runs on
// the host's main thread, so the state needs no lock.
#pragma once

#include <cstdint>
#include <optional>

#include "src/heka/recording.h"

namespace pulsedialog {
struct PulseDialogState;
}
struct XChartDialogState;

// Where debug traces go; null (the default) drops them at no cost.
using DebugSink = void (*)(const char* line);

struct ModuleState {
    // The recording the running operation reads; opened at its start, closed before it returns.
    std::optional<heka::Recording> loading;
    // The recording the load dialog shows, from a file's opening until the next or the close.
    std::optional<heka::Recording> dialog;
    // The dialogs while they are up (modal: at most one of each).
    pulsedialog::PulseDialogState* pulseDialog = nullptr;
    XChartDialogState* xchartDialog = nullptr;
    // The load dialog's stimulus-list selection, remembered as 1-based positions (0 ends it).
    int32_t stimListSelection[256] = {};
    // The abort check: the clock it throttles by (null: the host's tick count) and its last look.
    uint32_t (*abortTicks)() = nullptr;
    bool abortChecked = false;
    uint32_t lastAbortTick = 0;
    DebugSink debugSink = nullptr;
};

ModuleState& moduleState();

// Keeps a recording in moduleState().loading for the rest of an operation and closes it on
// every return, so that none stays open between calls.
class LoadingRecording {
public:
    explicit LoadingRecording(heka::Recording recording);
    ~LoadingRecording();
    LoadingRecording(const LoadingRecording&) = delete;
    LoadingRecording& operator=(const LoadingRecording&) = delete;
    const heka::Recording& operator*() const;
    const heka::Recording* operator->() const { return &**this; }
};
