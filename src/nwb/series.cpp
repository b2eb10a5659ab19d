#include "src/nwb/series.h"

#include <algorithm>
#include <memory>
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


// What a series' template fixes, as exact bytes: everything but what each copy rewrites (the
// texts that name the series, its sweep number, timing, and the scaling of its data).
std::string templateKey(const SeriesFields& f, h5::Type type, uint64_t length, bool compress) {
    std::string key;
    auto text = [&](std::string_view s) {
        key += std::to_string(s.size());
        key += ':';
        key += s;
    };
    auto number = [&](double v) { key.append(reinterpret_cast<const char*>(&v), sizeof v); };
    text(f.type);
    text(f.unit);
    text(f.electrode);
    key += f.stimulusDescription ? '1' : '0';
    if (f.stimulusDescription) text(*f.stimulusDescription);
    key += f.sweepNumber ? '1' : '0';
    key += f.gain ? '1' : '0';
    if (f.gain) number(*f.gain);
    number(f.resolution);
    text(std::to_string(f.settings.size()));
    for (const SeriesFields::Setting& s : f.settings) {
        text(s.name);
        number(s.value);
        text(s.unit);
    }
    key += static_cast<char>(type);
    text(std::to_string(length));
    key += compress ? 'z' : '-';
    return key;
}

// The series' objects, all but its samples. A template leaves the texts that name the series
// null, for each copy to write.
h5::Id writeObjects(const NwbFile& file, const Node& series, const SeriesFields& fields, h5::Type type,
                    uint64_t length, bool compress, bool asTemplate) {
    if (asTemplate) {
        file.markTemplate(series.id, fields.type);
        h5::reserveTextAttribute(series.id, "description");
        h5::reserveTextAttribute(series.id, "comments");
    } else {
        file.markType(series.id, series.path, fields.type);
        h5::setAttribute(series.id, "description", fields.description);
        h5::setAttribute(series.id, "comments", fields.comments);
    }
    if (fields.stimulusDescription) h5::setAttribute(series.id, "stimulus_description", *fields.stimulusDescription);
    if (fields.sweepNumber) h5::setAttribute(series.id, "sweep_number", *fields.sweepNumber, h5::Type::kUInt32);

    h5::Id data = ChunkedData::create(series, "data", type, length, compress);
    // Conversion, offset and rate in double precision: a float32 would round the scale of the
    // stored integers, and with it every value a reader computes.
    h5::setAttribute(data, "unit", fields.unit);
    h5::setAttribute(data, "conversion", fields.conversion, h5::Type::kFloat64);
    h5::setAttribute(data, "offset", fields.offset, h5::Type::kFloat64);
    h5::setAttribute(data, "resolution", fields.resolution, h5::Type::kFloat32);
    if (!fields.timestampsOf.empty()) {
        h5::softLink(series.id, "timestamps", fields.timestampsOf + "/timestamps");
    } else if (!fields.timestamps) {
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
    return data;
}

// A copy of a template made a series of its own: what the template left open or fixed for the
// series it was made from.
h5::Id completeCopy(const NwbFile& file, const Node& series, const SeriesFields& fields) {
    file.setObjectId(series.id, series.path);
    h5::rewriteAttribute(series.id, "description", fields.description);
    h5::rewriteAttribute(series.id, "comments", fields.comments);
    if (fields.sweepNumber) h5::rewriteAttribute(series.id, "sweep_number", *fields.sweepNumber, h5::Type::kUInt32);
    {
        h5::Id start = h5::openDataset(series.id, "starting_time");
        h5::rewriteScalar(start, fields.startingTime, h5::Type::kFloat64);
        h5::rewriteAttribute(start, "rate", fields.rate, h5::Type::kFloat64);
    }
    h5::Id data = h5::openDataset(series.id, "data");
    h5::rewriteAttribute(data, "conversion", fields.conversion, h5::Type::kFloat64);
    h5::rewriteAttribute(data, "offset", fields.offset, h5::Type::kFloat64);
    return data;
}

struct Made {
    Node series;
    h5::Id data;
};

// The series' objects: copied from the template of its kind from the second series of a kind
// on, else made one by one.
Made makeSeries(const NwbFile& file, const Node& parent, std::string_view name, const SeriesFields& fields,
                h5::Type type, uint64_t length, bool compress) {
    TemplateShelf& shelf = file.templates();
    const std::string key = templateKey(fields, type, length, compress);
    // A copy rewrites starting_time and rate; times of a series' own stay made one by one.
    const bool ownTimes = fields.timestamps || !fields.timestampsOf.empty();
    const std::string* source = ownTimes ? nullptr : shelf.find(key);
    if (!source && !ownTimes && shelf.askedBefore(key)) {
        std::string t = shelf.nextName();
        Node model{h5::createGroup(shelf.root().id, t), childPath(shelf.root(), t)};
        writeObjects(file, model, fields, type, length, compress, true);
        model.id.close();
        shelf.keep(key, std::move(t));
        source = shelf.find(key);
    }
    Made made;
    if (!source) {
        made.series = file.group(parent, name);
        made.data = writeObjects(file, made.series, fields, type, length, compress, false);
        return made;
    }
    h5::copyObject(shelf.root().id, *source, parent.id, name);
    made.series = Node{h5::openGroup(parent.id, name), childPath(parent, name)};
    made.data = completeCopy(file, made.series, fields);
    return made;
}

}  // namespace

Node writeSeries(const NwbFile& file, const Node& parent, std::string_view name, const SeriesFields& fields,
                 h5::Type type, uint64_t length, bool compress, const SampleReader& read) {
    h5::Lock batch;  // the series' metadata in one go
    Made made = makeSeries(file, parent, name, fields, type, length, compress);
    ChunkedData data(std::move(made.data), type, length, compress);
    const size_t size = h5::sizeOf(type);
    // Not zeroed: every byte is read into before it is written, and zeroing a chunk a series showed.
    auto buffer = std::make_unique_for_overwrite<std::byte[]>(static_cast<size_t>(std::min<uint64_t>(length, data.chunkLength())) * size);
    for (uint64_t first = 0; first < length;) {
        uint64_t n = std::min<uint64_t>(length - first, data.chunkLength());
        std::span<std::byte> piece(buffer.get(), static_cast<size_t>(n) * size);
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
    if (fields.timestamps && fields.timestampsOf.empty())
        writeTimestamps(made.series, length, compress, fields.timestamps);
    return std::move(made.series);
}

}  // namespace nwb
