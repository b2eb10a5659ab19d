// A whole PULSE load through the host on arbitrary trees and data: every extra that reads
// samples (leak, second trace, Fura, lock-in, template) is asked for.
#include <cstring>

#include "fuzz/pulse_fuzz_common.h"
#include "host/interp.h"
#include "host/runtime.h"
#include "host/ui.h"
#include "src/frame/module.h"
#include "src/frame/state.h"

namespace {

// Answers message boxes without keeping them, so a long run does not grow.
class QuietUi : public UiServices {
public:
    int messageBox(void*, const std::string&, const std::string&, int) override { return kIdOk; }
    void beep() override {}
    OpenFileAnswer openFile(const OpenFileRequest&) override { return {-1, {}, 1}; }
};

uint32_t lengthAt(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static QuietUi ui;
    static bool loaded = (hostSetUi(&ui), hostLoadModule(VelmoraModule()) == 0);
    if (!loaded || size < 8) return 0;
    size_t pgfLen = lengthAt(data), pulLen = lengthAt(data + 4);
    if (pgfLen > size - 8 || pulLen > size - 8 - pgfLen) return 0;
    const std::string& dat = pulseFuzzPath(".dat");
    std::string stem = dat.substr(0, dat.size() - 4);
    const uint8_t* p = data + 8;
    if (!writePulseFuzzInput(stem + ".pgf", p, pgfLen) ||
        !writePulseFuzzInput(stem + ".pul", p + pgfLen, pulLen) ||
        !writePulseFuzzInput(dat, p + pgfLen + pulLen, size - 8 - pgfLen - pulLen))
        return 0;
    hostResetExperiment();
    hostRunCommandLine("vlm_LoadPulse/L/S/F/G/I/O/Q/T \"" + dat + "\"");
    hostRunCommandLine("vlm_LoadPulseNew/A=1/B=1/X/G/O/Q \"" + dat + "\"");
    if (moduleState().loading) __builtin_trap();  // the recording closed
    return 0;
}
