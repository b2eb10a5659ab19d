// Writes X-Chart recordings for tests: a .tree file and a .grp data file, in either byte order
// for the tree and either sample order for the data.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct XcTracePlan {
    int8_t source = 1;           // > 0: the trace exists
    std::string name;            // up to 12 bytes are written
    std::string unit;
    int16_t display = 1;         // > 0: shown
    bool autoZeroOn = false;
    float autoZero = 0;
    uint8_t dataFlag = 1;        // flag byte in the data file
    std::vector<float> samples;  // padded with zeros (or cut) to the group's point count
    std::vector<uint32_t> bits;  // when not empty: raw sample bits instead of samples
};

XcTracePlan XcTrace(int8_t source, std::string name, std::string unit, int16_t display);
// A group's time trace "t": `points` times in s from 0, `interval` apart, as float32.
XcTracePlan XcTimeTrace(int8_t source, int32_t points, double interval);

struct XcGroupPlan {
    std::vector<std::string> comments;    // up to 8
    std::vector<std::string> parameters;  // up to 9
    int32_t points = 0;
    double startTime = 0;
    bool bigEndianSamples = false;        // sample-order byte 0 instead of 1
    std::vector<XcTracePlan> traces;      // traces 0, 1, ...; the rest of the 17 are empty
    std::optional<int32_t> dataStart;     // default: where the writer puts the group's data
    std::optional<int32_t> pointsInTree;  // default: points
};

struct XcRecordingPlan {
    bool bigEndian = false;   // tree file byte order ("Tree" magic as read)
    std::string version = "v2.0.1";
    std::vector<XcGroupPlan> groups;
    std::optional<int16_t> groupCount;  // default: the number of groups
    int32_t rootSize = 1732;  // R, G, T as written in the header; the records get these sizes
    int32_t groupSize = 1134;
    int32_t traceSize = 88;
    uint32_t dataLeadIn = 16;  // bytes before the first group's data in the .grp file
};

// The bytes of both files. dataStart of groups without one is filled in from the layout.
std::vector<unsigned char> XcTreeBytes(const XcRecordingPlan& recording);
std::vector<unsigned char> XcDataBytes(const XcRecordingPlan& recording);
// Writes <stem>.tree and <stem>.grp; false on a write error.
bool WriteXcRecording(const std::string& stem, const XcRecordingPlan& recording);

// A small recording with two groups, units with prefixes, an auto-zero and a gap; each group
// has its time trace "t" (10 ms a sample).
XcRecordingPlan XcDemoRecording();
// The demo with a time trace that does not tick evenly in group 1 (the recording paused 2.5 s
// half way) and none in group 2.
XcRecordingPlan XcUnevenRecording();
// Seeds for the fuzz target: each one a tree and a data file joined as the target expects
// (4-byte little-endian tree length, tree bytes, data bytes, a byte of options).
std::vector<std::vector<unsigned char>> XcFuzzSeeds();
std::vector<unsigned char> XcJoinForFuzz(const std::vector<unsigned char>& tree,
                                         const std::vector<unsigned char>& data);

// What the hekawrite subcommands do: the demo recording as <dir>/xchart_demo.tree/.grp, and the
// fuzz seeds as <dir>/xchart_seed_<n>. 0 on success, 1 on a write error.
int XcWriteDemo(const std::string& dir);
int XcWriteFuzzSeeds(const std::string& dir);
// The same for hekawrite's seed table: 1 when the target is "xchart" and the seeds were
// written, 0 for other targets, -1 on failure.
int XcFuzzSeedsForTarget(const std::string& target, const std::string& dir);
