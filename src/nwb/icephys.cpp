#include "src/nwb/icephys.h"

#include <numeric>

namespace nwb {

int64_t IcephysTables::Ragged::add(const std::vector<int64_t>& rows) {
    values.insert(values.end(), rows.begin(), rows.end());
    ends.push_back(values.size());
    return static_cast<int64_t>(ends.size()) - 1;
}

int64_t IcephysTables::addRecording(std::string electrode, SeriesSpan stimulus, SeriesSpan response) {
    electrodes_.push_back(std::move(electrode));
    stimuli_.push_back(std::move(stimulus));
    responses_.push_back(std::move(response));
    return recordings() - 1;
}

int64_t IcephysTables::addSimultaneous(const std::vector<int64_t>& recordings) {
    return simultaneous_.add(recordings);
}

int64_t IcephysTables::addSequential(const std::vector<int64_t>& simultaneous, std::string stimulusType) {
    stimulusTypes_.push_back(std::move(stimulusType));
    return sequential_.add(simultaneous);
}

int64_t IcephysTables::addRepetition(const std::vector<int64_t>& sequential) { return repetitions_.add(sequential); }

int64_t IcephysTables::addCondition(const std::vector<int64_t>& repetitions, std::string label) {
    conditionLabels_.push_back(std::move(label));
    return conditions_.add(repetitions);
}

namespace {

// A DynamicTable: its type marks, description, column names and id column of `rows` rows.
Node table(const NwbFile& file, const Node& parent, std::string_view name, std::string_view type,
           std::string_view description, const std::vector<std::string>& columns, size_t rows) {
    Node t = file.typedGroup(parent, name, type);
    h5::setAttribute(t.id, "description", description);
    h5::setAttribute(t.id, "colnames", std::span<const std::string>(columns));
    std::vector<int64_t> ids(rows);
    std::iota(ids.begin(), ids.end(), int64_t{0});
    h5::Id id = h5::writeArray(t.id, "id", h5::Type::kInt64, ids.data(), ids.size());
    file.markType(id, childPath(t, "id"), "ElementIdentifiers", Space::kCommon);
    return t;
}

void describeColumn(const NwbFile& file, const Node& t, std::string_view name, const h5::Id& column,
                    std::string_view type, Space space, std::string_view description) {
    file.markType(column, childPath(t, name), type, space);
    h5::setAttribute(column, "description", description);
}

// The smallest unsigned type that holds every end, as pynwb chooses for a VectorIndex.
h5::Id writeIndex(const Node& t, std::string_view name, const std::vector<uint64_t>& ends) {
    uint64_t top = ends.empty() ? 0 : ends.back();
    if (top <= 0xFF) {
        std::vector<uint8_t> v(ends.begin(), ends.end());
        return h5::writeArray(t.id, name, h5::Type::kUInt8, v.data(), v.size());
    }
    if (top <= 0xFFFF) {
        std::vector<uint16_t> v(ends.begin(), ends.end());
        return h5::writeArray(t.id, name, h5::Type::kUInt16, v.data(), v.size());
    }
    if (top <= 0xFFFFFFFFu) {
        std::vector<uint32_t> v(ends.begin(), ends.end());
        return h5::writeArray(t.id, name, h5::Type::kUInt32, v.data(), v.size());
    }
    return h5::writeArray(t.id, name, h5::Type::kUInt64, ends.data(), ends.size());
}

// A column of rows of `target`, each row a list: the DynamicTableRegion and its VectorIndex.
void regionColumn(const NwbFile& file, const Node& t, std::string_view name, const Node& target,
                  const IcephysTables::Ragged& rows, std::string_view description) {
    h5::Id values = h5::writeArray(t.id, name, h5::Type::kInt64, rows.values.data(), rows.values.size());
    describeColumn(file, t, name, values, "DynamicTableRegion", Space::kCommon, description);
    h5::setReferenceAttribute(values, "table", file.file(), target.path);
    std::string indexName = std::string(name) + "_index";
    h5::Id index = writeIndex(t, indexName, rows.ends);
    describeColumn(file, t, indexName, index, "VectorIndex", Space::kCommon, "Index for VectorData '" + std::string(name) + "'");
    h5::setReferenceAttribute(index, "target", file.file(), childPath(t, name));
}

void textColumn(const NwbFile& file, const Node& t, std::string_view name, const std::vector<std::string>& texts,
                std::string_view description) {
    h5::Id column = h5::writeTexts(t.id, name, texts);
    describeColumn(file, t, name, column, "VectorData", Space::kCommon, description);
}

std::vector<h5::SeriesRange> ranges(const std::vector<SeriesSpan>& spans, const std::vector<SeriesSpan>& other) {
    std::vector<h5::SeriesRange> rows;
    rows.reserve(spans.size());
    for (size_t i = 0; i < spans.size(); ++i) {
        if (spans[i].path.empty())  // absent: -1/-1, referring to the row's other series
            rows.push_back({-1, -1, other[i].path});
        else
            rows.push_back({0, static_cast<int32_t>(spans[i].count), spans[i].path});
    }
    return rows;
}

}  // namespace

void IcephysTables::write(const NwbFile& file, const Node& parent) const {
    if (electrodes_.empty()) return;
    const size_t n = electrodes_.size();
    Node recordings = file.typedGroup(parent, "intracellular_recordings", "IntracellularRecordingsTable");
    h5::setAttribute(recordings.id, "description",
                     "A table to group together a stimulus and response from a single electrode and a single "
                     "simultaneous recording and for storing metadata about the intracellular recording.");
    h5::setAttribute(recordings.id, "colnames", std::span<const std::string>());
    const std::vector<std::string> categories = {"electrodes", "stimuli", "responses"};
    h5::setAttribute(recordings.id, "categories", std::span<const std::string>(categories));
    {
        std::vector<int64_t> ids(n);
        std::iota(ids.begin(), ids.end(), int64_t{0});
        h5::Id id = h5::writeArray(recordings.id, "id", h5::Type::kInt64, ids.data(), ids.size());
        file.markType(id, childPath(recordings, "id"), "ElementIdentifiers", Space::kCommon);
    }
    {
        Node t = table(file, recordings, "electrodes", "IntracellularElectrodesTable",
                       "Table for storing intracellular electrode related metadata.", {"electrode"}, n);
        h5::Id c = h5::writeReferences(t.id, "electrode", file.file(), electrodes_);
        describeColumn(file, t, "electrode", c, "VectorData", Space::kCommon,
                       "Column for storing the reference to the intracellular electrode.");
    }
    {
        Node t = table(file, recordings, "stimuli", "IntracellularStimuliTable",
                       "Table for storing intracellular stimulus related metadata.", {"stimulus"}, n);
        std::vector<h5::SeriesRange> rows = ranges(stimuli_, responses_);
        h5::Id c = h5::writeSeriesRanges(t.id, "stimulus", file.file(), rows);
        describeColumn(file, t, "stimulus", c, "TimeSeriesReferenceVectorData", Space::kCore,
                       "Column storing the reference to the recorded stimulus for the recording (rows).");
    }
    {
        Node t = table(file, recordings, "responses", "IntracellularResponsesTable",
                       "Table for storing intracellular response related metadata.", {"response"}, n);
        std::vector<h5::SeriesRange> rows = ranges(responses_, stimuli_);
        h5::Id c = h5::writeSeriesRanges(t.id, "response", file.file(), rows);
        describeColumn(file, t, "response", c, "TimeSeriesReferenceVectorData", Space::kCore,
                       "Column storing the reference to the recorded response for the recording (rows)");
    }
    if (simultaneous_.ends.empty()) return;
    Node simultaneous = table(file, parent, "simultaneous_recordings", "SimultaneousRecordingsTable",
                              "The recordings of one sweep: one row a sweep, its traces recorded at the same time",
                              {"recordings"}, simultaneous_.ends.size());
    regionColumn(file, simultaneous, "recordings", recordings, simultaneous_,
                 "A reference to one or more rows in the IntracellularRecordingsTable table.");
    if (sequential_.ends.empty()) return;
    Node sequential = table(file, parent, "sequential_recordings", "SequentialRecordingsTable",
                            "The sweeps of one series: one row a series, its sweeps in the order recorded",
                            {"simultaneous_recordings", "stimulus_type"}, sequential_.ends.size());
    regionColumn(file, sequential, "simultaneous_recordings", simultaneous, sequential_,
                 "A reference to one or more rows in the SimultaneousRecordingsTable table.");
    textColumn(file, sequential, "stimulus_type", stimulusTypes_,
               "The stimulation protocol of the series (its name in the recording)");
    if (repetitions_.ends.empty()) return;
    Node repetitions = table(file, parent, "repetitions", "RepetitionsTable",
                             "The series of one group: one row a group, its series in the order recorded",
                             {"sequential_recordings"}, repetitions_.ends.size());
    regionColumn(file, repetitions, "sequential_recordings", sequential, repetitions_,
                 "A reference to one or more rows in the SequentialRecordingsTable table.");
    if (conditions_.ends.empty()) return;
    Node conditions = table(file, parent, "experimental_conditions", "ExperimentalConditionsTable",
                            "One row a group of the recording (a cell or condition), with the group's label",
                            {"repetitions", "label"}, conditions_.ends.size());
    regionColumn(file, conditions, "repetitions", repetitions, conditions_,
                 "A reference to one or more rows in the RepetitionsTable table.");
    textColumn(file, conditions, "label", conditionLabels_, "The group's label in the recording");
}

}  // namespace nwb
