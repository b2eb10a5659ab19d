// Recordings of every family and byte order for the NWB tests, written by our writer: the
// ready-made ones of tools/writer and a PatchMaster recording that holds what the others do not
// (current clamp with its holding current, two amplifiers, a leak trace, an auxiliary trace in
// a unit of its own).
#pragma once

#include <string>
#include <vector>

#include "tools/writer/pm_writer.h"

namespace nwbtest {

constexpr double kHoldingCurrent = -8.90949e-10;  // A: the current-clamp series' holding
constexpr double kStoredHolding = -0.890949;      // its channel's stored holding (nA)

// Group 1 "Cell A": series 1 "IV" in voltage clamp, 2 sweeps of Imon-1 (int16), Vmon-1
// (float32 monitor) and "Temp" (int16 in degrees Celsius, "\xB0" "C"), and a leak trace of
// Imon-1; series 2 "CC step" in current clamp, 1 sweep of Vmon-1 driven by a current channel
// (DA unit "pA", steps relative to the holding current). Group 2 "Cell B": series 1, two
// amplifiers recording Imon-1 and Imon-2 at once. The amplifiers' serial numbers are 553170
// and 553171.
pmwriter::Recording richRecording(bool bigEndian = false);

struct Input {
    std::string what;  // "PatchMaster bundle, big-endian", ...
    std::string path;  // the file to convert
    enum class Family { kPatchMaster, kPulse, kXChart } family;
};

// Every family and byte order, written into dir: PatchMaster bundles (little- and big-endian
// trees, big-endian samples), separate PatchMaster files, the rich recording, PULSE in both
// byte orders, X-Chart in both tree byte orders.
std::vector<Input> everyFamily(const std::string& dir);

}  // namespace nwbtest
