// The load dialog's preview: the one trace (PatchMaster) or sweep (PULSE) that the selectors
// name, loaded into PulsePMPreviewWave by the ordinary trace loaders, or NaN when the selection
// names no single item.
#include <string>

#include "host/xop.h"
#include "src/pulsedialog/pulsedialog.h"

namespace pulsedialog {

void RemovePreviewLockInWaves() {
    const std::string base = kPreviewWaveName;
    if (!hostFetchWave((base + "_Cm").c_str())) return;
    for (const char* suffix : {"_Cm", "_Gs", "_Gm", "_leak"}) {
        if (WaveRef wave = hostFetchWave((base + suffix).c_str())) hostKillWave(wave);
    }
}

int BlankPreview() {
    hostExecute((std::string(kPreviewWaveName) + "=NaN").c_str());
    return 1;
}

int UpdatePreviewWave(PulseDialogState* state) {
    return family(state).preview(state, CurrentPositions(state->hwndDialog));
}

}  // namespace pulsedialog
