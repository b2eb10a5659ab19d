#include "src/nwb/series.h"

#include <algorithm>
#include <vector>

namespace nwb {

namespace {
// Pieces this large are read without the library's lock, for writers on other threads to go
// on meanwhile; letting it go for a short read costs more than the read.
constexpr size_t kReadFreely = 256 * 1024;
// `length` times read through `read`, as the dataset `timestamps` of the series.
void writeTimestamps(const Node& series, uint64_t length, bool compress,
                     const std::function<void(uint64_t, std::span<double>)>& read) {
    ChunkedData times(series, "timestamps", h5::Type::kFloat64, length, compress);
    h5::setAttribute(times.dataset(), "interval", 1, h5::Type::kInt32);
    h5::setAttribute(times.dataset(), "unit", "seconds");
    std::vector<double> buffer(static_cast<size_t>(std::min<uint64_t>(length, times.chunkLength())));
    for (uint64_t first = 0; first < length;) {
        const size_t n = static_cast<size_t>(std::min<uint64_t>(length - first, times.chunkLength()));
        std::span<double> piece(buffer.data(), n);
        if (piece.size_bytes() >= kReadFreely) {
            h5::Unlock readFreely;
            read(first, piece);
        } else {
            read(first, piece);
        }
        times.append(std::as_bytes(piece));
        first += n;
    }
    times.finish();
}

}  // namespace

Node writeSeries(const NwbFile& file, const Node& parent, std::string_view name, const SeriesFields& fields,
                 h5::Type type, uint64_t length, bool compress, const SampleReader& read) {
    h5::Lock batch;  // the series' metadata in one go
    Node series = file.typedGroup(parent, name, fields.type);
    h5::setAttribute(series.id, "description", fields.description);
    h5::setAttribute(series.id, "comments", fields.comments);
    if (fields.stimulusDescription) h5::setAttribute(series.id, "stimulus_description", *fields.stimulusDescription);
    if (fields.sweepNumber) h5::setAttribute(series.id, "sweep_number", *fields.sweepNumber, h5::Type::kUInt32);

    {
        ChunkedData data(series, "data", type, length, compress);
        // Conversion, offset and rate in double precision: a float32 would round the scale of
        // the stored integers, and with it every value a reader computes.
        h5::setAttribute(data.dataset(), "unit", fields.unit);
        h5::setAttribute(data.dataset(), "conversion", fields.conversion, h5::Type::kFloat64);
        h5::setAttribute(data.dataset(), "offset", fields.offset, h5::Type::kFloat64);
        h5::setAttribute(data.dataset(), "resolution", fields.resolution, h5::Type::kFloat32);
        const size_t size = h5::sizeOf(type);
        std::vector<std::byte> buffer(static_cast<size_t>(std::min<uint64_t>(length, data.chunkLength())) * size);
        for (uint64_t first = 0; first < length;) {
            uint64_t n = std::min<uint64_t>(length - first, data.chunkLength());
            std::span<std::byte> piece(buffer.data(), static_cast<size_t>(n) * size);
            if (piece.size() >= kReadFreely) {
                h5::Unlock readFreely;
                read(first, piece);
            } else {
                read(first, piece);
            }
            data.append(piece);
            first += n;
        }
        data.finish();
    }
    if (!fields.timestampsOf.empty()) {
        h5::softLink(series.id, "timestamps", fields.timestampsOf + "/timestamps");
    } else if (fields.timestamps) {
        writeTimestamps(series, length, compress, fields.timestamps);
    } else {
        h5::Id start = h5::writeScalar(series.id, "starting_time", fields.startingTime, h5::Type::kFloat64);
        h5::setAttribute(start, "rate", fields.rate, h5::Type::kFloat64);
        h5::setAttribute(start, "unit", "seconds");
    }
    if (fields.gain) h5::writeScalar(series.id, "gain", *fields.gain, h5::Type::kFloat32);
    for (const SeriesFields::Setting& s : fields.settings) {
        h5::Id d = h5::writeScalar(series.id, s.name, s.value, h5::Type::kFloat32);
        if (!s.unit.empty()) h5::setAttribute(d, "unit", s.unit);
    }
    if (!fields.electrode.empty()) h5::softLink(series.id, "electrode", fields.electrode);
    return series;
}

}  // namespace nwb
