// Both PULSE probes on arbitrary bytes: answers stay within their documented values.
#include "fuzz/pulse_fuzz_common.h"
#include "src/pulse/pulse_tree.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string& path = pulseFuzzPath(".probe");
    if (!writePulseFuzzInput(path, data, size)) return 0;
    int stim = pulse::ProbePulseStimFile(path.c_str());
    int tree = pulse::ProbePulseTreeFile(path.c_str());
    if (stim < 0 || stim > 2) __builtin_trap();
    if (tree != 0 && tree != 1 && tree != 2 && tree != 5 && tree != 6) __builtin_trap();
    return 0;
}
