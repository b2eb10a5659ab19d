// The intracellular tables of an NWB file: intracellular_recordings (one row a stimulus and
// response on one electrode) and the four tables that group its rows (simultaneous, sequential,
// repetitions, experimental conditions), gathered while the series are written and written at
// the end, laid out as pynwb writes them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "src/nwb/objects.h"

namespace nwb {

// Samples [0, count) of the series at path; an empty path: none (the table's -1/-1).
struct SeriesSpan {
    std::string path;
    int64_t count = 0;
};

class IcephysTables {
public:
    // Each returns the new row's number (0-based); a grouping row lists rows of the level below.
    int64_t addRecording(std::string electrode, SeriesSpan stimulus, SeriesSpan response);
    int64_t addSimultaneous(const std::vector<int64_t>& recordings);
    int64_t addSequential(const std::vector<int64_t>& simultaneous, std::string stimulusType);
    int64_t addRepetition(const std::vector<int64_t>& sequential);
    int64_t addCondition(const std::vector<int64_t>& repetitions, std::string label);

    int64_t recordings() const { return static_cast<int64_t>(electrodes_.size()); }
    // Writes the tables that have rows into `parent` (/general/intracellular_ephys).
    void write(const NwbFile& file, const Node& parent) const;

    // Rows of one grouping level: the rows below each lists, flattened, and where each ends.
    struct Ragged {
        std::vector<int64_t> values;
        std::vector<uint64_t> ends;
        int64_t add(const std::vector<int64_t>& rows);
    };

private:
    std::vector<std::string> electrodes_;
    std::vector<SeriesSpan> stimuli_, responses_;
    Ragged simultaneous_, sequential_, repetitions_, conditions_;
    std::vector<std::string> stimulusTypes_, conditionLabels_;
};

}  // namespace nwb
