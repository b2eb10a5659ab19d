// What `velmora convert` records of each conversion: the JSON sidecar beside each output
// (BASE.nwb.json) and the manifest's line per input. A re-run reads a sidecar back to tell
// whether its output is still the conversion of the same input by the same version.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct ConversionRecord {
    std::string input;   // the input's path as given
    uint64_t inputBytes = 0;
    std::string inputSha256;
    std::string output;  // the output's path
    std::string velmoraVersion;
    std::string nwbVersion;  // empty for Igor outputs
    std::string timeZone;    // the zone NWB times are stated in; empty for Igor outputs
    int32_t series = 0, sweeps = 0, traces = 0;
    std::vector<std::string> warnings;
};

// The sidecar's text: one JSON object, indented, ending with a line feed.
std::string sidecarJson(const ConversionRecord& record);
// The manifest's line (no line feed) with the input's outcome: "converted", "skipped" or
// "failed" with the reason (a failed input has only what was known).
std::string manifestLine(const ConversionRecord& record, const std::string& status, const std::string& error);

// What a sidecar says about its input: false when the text is no sidecar of ours.
struct SidecarIdentity {
    std::string inputSha256, velmoraVersion;
};
bool readSidecar(const std::string& text, SidecarIdentity* identity);

// The sidecar's path: the output's plus ".json" (a folder of Igor waves: beside it).
std::string sidecarPath(const std::string& output);
