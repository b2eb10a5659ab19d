// An X-Chart recording as a value: a .tree file that describes groups and their 17 traces, and a
// .grp data file with the samples. The reader does not load the whole tree: it holds the root
// and reads one group record and its trace records at positions computed from the record sizes
// in the header, by positioned reads, whenever asked (every member is const).
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "src/heka/core/files.h"
#include "src/heka/core/status.h"
#include "src/heka/xchart/records.h"

namespace heka::xchart {

// "<path up to the last dot of its file name>.<extension>"; none when the file name has no dot.
std::optional<std::string> fileName(std::string_view path, std::string_view extension);

// Data unit of a unit text: a one-letter decimal prefix is dropped.
const char* dataUnit(const char* unit);
// The factor of the prefix dataUnit drops ("mV": 1e-3), 1 when it drops none.
double unitPrefix(const char* unit);

// Offsets of a group's record and of its first trace entry in the tree file.
struct Offsets {
    int64_t group = 0;
    int64_t firstTrace = 0;
    int64_t traceStride = 0;
};

// The trace records of a group, as many as the file holds (up to 17); the others are zero.
struct Traces {
    std::array<XChartTrace, kXChartTraces> records{};
    int count = 0;
};

// Where the data of a group's traces lie in the data file, from the group's xcDataStart: for
// each trace in order one flag byte, then, when the flag is set and the trace exists
// (xcSource > 0), xcPoints floats.
struct TraceData {
    uint8_t flag = 0;
    bool hasSamples = false;
    int64_t samplesAt = 0;  // offset of its first sample
};
struct DataLayout {
    enum class End : uint8_t {
        kComplete,
        kNoData,          // xcDataStart lies beyond the file (or is negative)
        kFlagMissing,     // the file ends before the flag byte of trace `count`
        kSamplesMissing,  // the file ends before the samples of trace `count` (or their count is negative)
    };
    std::array<TraceData, kXChartTraces> traces{};
    int count = 0;  // traces whose data the file holds
    End end = End::kComplete;
};

class Recording {
public:
    // Opens the tree file of the recording that `path` names (any of its files). Failure: the
    // name has no extension to make the .tree name from, or the file cannot be opened
    // (kErrOpenPgf, the code the front-end does not show: X-Chart loads report in words).
    static Result<ReadOnlyFile> openTree(std::string_view path);
    // Reads the root of an opened tree file; the data file beside it is opened as well (its
    // failure is kept: dataStatus()). Failure: the tree is empty, cut short or no tree.
    static Result<Recording> read(ReadOnlyFile tree);
    // Both.
    static Result<Recording> open(std::string_view path);

    const XChartRoot& root() const { return root_; }
    bool bigEndian() const { return swap_; }
    int groupCount() const { return root_.xcGroupCount; }
    const std::string& treePath() const { return tree_.askedPath(); }
    const std::string& dataPath() const { return dataPath_; }

    // Offsets of group g (1-based) from the sizes in the root; none when they cannot be formed
    // (bad sizes, g < 1, overflow).
    std::optional<Offsets> offsets(int g) const;
    // The group record of group g; the reason when it cannot be read.
    Result<XChartGroup> group(int g) const;
    // The trace records of group g.
    Traces traces(int g) const;

    // The data file: opened with the recording, or why it could not be.
    const ReadOnlyFile& dataFile() const { return data_; }
    Status dataStatus() const;
    DataLayout dataLayout(const XChartGroup& group, const Traces& traces) const;
    // out.size() samples of a trace from `at` (a TraceData::samplesAt) in the machine's order,
    // the gap pattern as NaN; false when the file ends first.
    bool readSamples(const XChartGroup& group, int64_t at, std::span<float> out) const;

private:
    Recording() = default;
    ReadOnlyFile tree_;
    ReadOnlyFile data_;
    std::string dataPath_;
    XChartRoot root_{};
    bool swap_ = false;
};

}  // namespace heka::xchart
