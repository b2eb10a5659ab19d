// One TimeSeries of NWB (or a PatchClampSeries and its kinds) written whole: the group with its
// attributes, the settings datasets, the electrode link, the timing, and the data streamed from
// the caller's reads chunk by chunk, so that no series is ever held in memory.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "src/nwb/objects.h"

namespace nwb {

struct SeriesFields {
    std::string type = "TimeSeries";  // "VoltageClampSeries", "CurrentClampStimulusSeries", ...
    std::string description, comments;
    std::optional<std::string> stimulusDescription;  // PatchClampSeries: the protocol
    std::string unit;                                // "amperes", "volts", or the trace's own
    double conversion = 1, offset = 0;
    double resolution = -1;  // NWB's "unknown"
    double startingTime = 0, rate = 0;
    // Instead of starting_time and rate, the time of each sample in s from the session's start,
    // for samples that do not tick evenly: the dataset `timestamps` (float64) read through
    // `timestamps`, or a link to the timestamps of the series at `timestampsOf`, written before
    // with the same times.
    std::function<void(uint64_t first, std::span<double> out)> timestamps;
    std::string timestampsOf;
    std::optional<uint32_t> sweepNumber;
    std::optional<double> gain;
    std::string electrode;  // path of the IntracellularElectrode; empty for a plain TimeSeries
    struct Setting {
        std::string name;  // "capacitance_slow", "bias_current", ...
        double value = 0;
        std::string unit;  // the schema's fixed unit attribute, "" when it has none
    };
    std::vector<Setting> settings;
};

// Reads samples [first, first + out.size() / element size) of the series into out, as stored.
using SampleReader = std::function<void(uint64_t first, std::span<std::byte> out)>;

// Writes parent/name; the data are `length` elements of `type`, read through `read` in pieces
// of about one chunk. Throws h5::Error (and whatever `read` throws).
Node writeSeries(const NwbFile& file, const Node& parent, std::string_view name, const SeriesFields& fields,
                 h5::Type type, uint64_t length, bool compress, const SampleReader& read);

}  // namespace nwb
