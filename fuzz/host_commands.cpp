// Fuzzes the host's command interpreter: command splitting, expressions, assignments and the
// built-ins. Input: the first byte picks a command line to start from, the rest is appended to
// it (so that the fuzzer begins inside meaningful commands). The module is not loaded: no files
// are touched.
#include <algorithm>
#include <cctype>
#include <cstdint>
#include <string>

#include "host/interp.h"
#include "host/runtime.h"

namespace {

const char* const kStarts[] = {
    "",
    "print ",
    "Variable/G v = ",
    "String/G s = \"a\" + ",
    "Make/O/N=4 w = ",
    "Make/O/N=3/D d; d[",
    "NewDataFolder/O/S root:f; SetDataFolder ",
    "Make/O/N=2 g; Display/K=1/N=G1/W=(1,2,3,4) g as ",
    "Make/O/N=2 g; Display g; ModifyGraph/W=Graph0 ",
    "KillWaves/Z ",
    "Variable/G n = 2; n += ",
    "String/G t; t = ",
    "print $",
    "KillDataFolder/Z ",
    "print strlen(",
    "Make/O/N=5 w = p * ",
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    hostResetExperiment();
    Experiment& e = hostExperiment();
    e.maxWaveBytes = 1 << 20;  // big waves only cost time here
    e.historySink = nullptr;
    std::string line = kStarts[data[0] % (sizeof kStarts / sizeof kStarts[0])];
    line.append(reinterpret_cast<const char*>(data + 1), size - 1);
    // Sleep waits as long as it is told (up to a day): time the fuzzer would spend doing nothing.
    std::string lower(line);
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (lower.find("sleep") != std::string::npos) return 0;
    std::string message;
    int code = hostRunCommandLine(line, &message);
    // A failure always says what it was.
    if (code != 0 && message.empty()) __builtin_trap();
    return 0;
}
