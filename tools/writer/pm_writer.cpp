#include "tools/writer/pm_writer.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <tuple>

#include "src/heka/pm/bundle.h"
#include "src/heka/pm/records.h"

namespace pm = heka::pm;

namespace pmwriter {
namespace {

using heka::Field;
using heka::FieldType;
using heka::Layout;

// Where a named field lands: its absolute offset, width and type.
struct Slot {
    size_t offset;
    uint16_t width;
    FieldType type;
};

Slot resolve(const Layout& layout, const std::string& name, size_t base = 0) {
    std::string head = name, rest;
    if (size_t dot = name.find('.'); dot != std::string::npos) {
        head = name.substr(0, dot);
        rest = name.substr(dot + 1);
    }
    size_t instance = 0;
    if (size_t br = head.find('['); br != std::string::npos) {
        instance = std::stoul(head.substr(br + 1));
        head = head.substr(0, br);
    }
    for (const Field& f : layout.fields) {
        if (f.name.empty() || f.name != head) continue;
        if (instance >= f.count)
            throw std::invalid_argument(std::string(layout.name) + ": " + name + " out of range");
        size_t at = base + f.offset + instance * heka::fieldStride(f);
        if (f.type == FieldType::kBlock) {
            if (rest.empty())
                throw std::invalid_argument(std::string(layout.name) + ": " + name + " is a block");
            return resolve(*f.block, rest, at);
        }
        if (!rest.empty())
            throw std::invalid_argument(std::string(layout.name) + ": " + name + " is no block");
        return Slot{at, f.width, f.type};
    }
    throw std::invalid_argument(std::string(layout.name) + " has no field " + name);
}

// Fills every part of a layout that the module does not read.
void fillUnused(std::vector<unsigned char>& out, const Layout& layout, size_t base, uint8_t fill) {
    for (const Field& f : layout.fields) {
        for (uint16_t i = 0; i < f.count; ++i) {
            size_t at = base + f.offset + i * heka::fieldStride(f);
            if (f.type == FieldType::kBlock)
                fillUnused(out, *f.block, at, fill);
            else if (f.name.empty())
                std::memset(out.data() + at, fill, f.width);
        }
    }
}

double asDouble(const Value& v) {
    if (auto* i = std::get_if<int64_t>(&v)) return double(*i);
    if (auto* d = std::get_if<double>(&v)) return *d;
    throw std::invalid_argument("a number was expected");
}

int64_t asInt(const Value& v) {
    if (auto* i = std::get_if<int64_t>(&v)) return *i;
    if (auto* d = std::get_if<double>(&v)) return int64_t(std::llround(*d));
    throw std::invalid_argument("an integer was expected");
}

void putBytes(unsigned char* at, const void* value, size_t n, bool bigEndian) {
    std::memcpy(at, value, n);
    if (bigEndian) std::reverse(at, at + n);
}

template <class T>
void putNumber(unsigned char* at, T value, bool bigEndian) {
    putBytes(at, &value, sizeof value, bigEndian);
}

void appendInt32(std::vector<unsigned char>& out, int64_t v, bool bigEndian) {
    unsigned char b[4];
    putNumber(b, int32_t(v), bigEndian);
    out.insert(out.end(), b, b + 4);
}

void writeNode(std::vector<unsigned char>& out, const Node& node,
               const std::vector<const Layout*>& levels, size_t level,
               const std::vector<int32_t>& sizes, bool bigEndian, uint8_t fill) {
    std::vector<unsigned char> record = recordBytes(*levels[level], node.fields, bigEndian, fill);
    record.resize(size_t(sizes[level]), fill);  // surplus bytes the reader must skip
    out.insert(out.end(), record.begin(), record.end());
    appendInt32(out, node.countOverride ? *node.countOverride : int64_t(node.children.size()),
                bigEndian);
    if (level + 1 < levels.size())
        for (const Node& child : node.children)
            writeNode(out, child, levels, level + 1, sizes, bigEndian, fill);
}

int sampleBytes(int64_t format) {
    switch (format) {
        case kInt32Samples:
        case kFloat32Samples: return 4;
        case kFloat64Samples: return 8;
        default: return 2;
    }
}

int64_t fieldInt(const Node& n, const std::string& name, int64_t otherwise) {
    auto it = n.fields.find(name);
    return it == n.fields.end() ? otherwise : asInt(it->second);
}

std::vector<unsigned char> encodeSamples(const Node& trace) {
    int64_t format = fieldInt(trace, "dataFormat", 0);
    bool big = (fieldInt(trace, "dataKind", pm::kDataLittleEndian) & pm::kDataLittleEndian) == 0;
    std::vector<unsigned char> out(trace.samples.size() * size_t(sampleBytes(format)));
    unsigned char* at = out.data();
    for (double x : trace.samples) {
        switch (format) {
            case kInt32Samples: putNumber(at, int32_t(std::lround(x)), big); at += 4; break;
            case kFloat32Samples: putNumber(at, float(x), big); at += 4; break;
            case kFloat64Samples: putNumber(at, x, big); at += 8; break;
            default: {
                double c = std::clamp(std::round(x), -32768.0, 32767.0);
                putNumber(at, int16_t(c), big);
                at += 2;
            }
        }
    }
    return out;
}

std::vector<int32_t> sizesFor(const std::vector<const Layout*>& levels,
                              const std::vector<int32_t>& given) {
    std::vector<int32_t> sizes;
    for (size_t k = 0; k < levels.size(); ++k)
        sizes.push_back(k < given.size() && given[k] > 0 ? given[k] : int32_t(levels[k]->size));
    return sizes;
}

}  // namespace

std::vector<unsigned char> recordBytes(const Layout& layout,
                                       const std::map<std::string, Value>& fields, bool bigEndian,
                                       uint8_t fill) {
    std::vector<unsigned char> out(layout.size, 0);
    if (fill) fillUnused(out, layout, 0, fill);
    for (const auto& [name, value] : fields) {
        Slot s = resolve(layout, name);
        unsigned char* at = out.data() + s.offset;
        switch (s.type) {
            case FieldType::kInt8:
            case FieldType::kUInt8: *at = uint8_t(asInt(value)); break;
            case FieldType::kInt16:
            case FieldType::kUInt16: putNumber(at, uint16_t(asInt(value)), bigEndian); break;
            case FieldType::kInt32: putNumber(at, int32_t(asInt(value)), bigEndian); break;
            case FieldType::kFloat32: putNumber(at, float(asDouble(value)), bigEndian); break;
            case FieldType::kFloat64: putNumber(at, asDouble(value), bigEndian); break;
            case FieldType::kText:
            case FieldType::kRaw: {
                const std::string* text = std::get_if<std::string>(&value);
                if (!text) throw std::invalid_argument(name + ": a text was expected");
                std::memset(at, 0, s.width);
                std::memcpy(at, text->data(), std::min<size_t>(text->size(), s.width));
                break;
            }
            case FieldType::kBlock: throw std::invalid_argument(name + " is a block");
        }
    }
    return out;
}

std::vector<unsigned char> treeBytes(const Node& root, const std::vector<const Layout*>& levels,
                                     bool bigEndian, const std::vector<int32_t>& levelSizes,
                                     uint8_t fill) {
    std::vector<int32_t> sizes = sizesFor(levels, levelSizes);
    std::vector<unsigned char> out(4);
    std::memcpy(out.data(), bigEndian ? "Tree" : "eerT", 4);
    appendInt32(out, int64_t(levels.size()), bigEndian);
    for (int32_t s : sizes) appendInt32(out, s, bigEndian);
    writeNode(out, root, levels, 0, sizes, bigEndian, fill);
    return out;
}

std::vector<const Layout*> pulseLevels() {
    return {&pm::kRootLayout, &pm::kGroupLayout, &pm::kSeriesLayout, &pm::kSweepLayout,
            &pm::kTraceLayout};
}
std::vector<const Layout*> stimLevels() {
    return {&pm::kStimRootLayout, &pm::kStimulationLayout, &pm::kChannelLayout,
            &pm::kSegmentLayout};
}
std::vector<const Layout*> amplLevels() {
    return {&pm::kAmplRootLayout, &pm::kAmplSeriesLayout, &pm::kAmplStateLayout};
}
std::vector<const Layout*> solutionLevels() {
    return {&pm::kSolRootLayout, &pm::kSolutionLayout, &pm::kChemicalLayout};
}

std::vector<unsigned char> layoutSamples(Recording& rec, int64_t dataStart) {
    std::vector<unsigned char> region;
    auto place = [&](int64_t at, const std::vector<unsigned char>& bytes) {
        size_t end = size_t(at - dataStart) + bytes.size();
        if (region.size() < end) region.resize(end, 0);
        std::copy(bytes.begin(), bytes.end(), region.begin() + (at - dataStart));
    };
    for (Node& group : rec.pulse.children)
        for (Node& series : group.children)
            for (Node& sweep : series.children) {
                int64_t block = sweep.interleaveBlock;
                int64_t traces = int64_t(sweep.children.size());
                int64_t base = dataStart + int64_t(region.size());
                int64_t blocksMax = 0;
                for (int64_t t = 0; t < traces; ++t) {
                    Node& trace = sweep.children[size_t(t)];
                    if (!trace.fields.count("dataPoints"))
                        trace.set("dataPoints", int64_t(trace.samples.size()));
                    std::vector<unsigned char> bytes = encodeSamples(trace);
                    if (block <= 0) {
                        int64_t at = dataStart + int64_t(region.size());
                        if (!trace.fields.count("dataOffset")) trace.set("dataOffset", at);
                        place(fieldInt(trace, "dataOffset", at), bytes);
                        continue;
                    }
                    // Block i of trace t lies at base + (i * traces + t) * block.
                    trace.set("interleaveSize", block);
                    trace.set("interleaveSkip", block * traces);
                    trace.set("dataOffset", base + t * block);
                    int64_t blocks = (int64_t(bytes.size()) + block - 1) / block;
                    blocksMax = std::max(blocksMax, blocks);
                    for (int64_t i = 0; i < blocks; ++i) {
                        size_t from = size_t(i * block);
                        size_t to = std::min(bytes.size(), size_t((i + 1) * block));
                        place(base + (i * traces + t) * block,
                              std::vector<unsigned char>(bytes.begin() + from, bytes.begin() + to));
                    }
                }
                if (block > 0 && region.size() < size_t(base - dataStart + blocksMax * traces * block))
                    region.resize(size_t(base - dataStart + blocksMax * traces * block), 0);
            }
    return region;
}

Images recordingImages(Recording rec) {
    Images out;
    const bool big = rec.bigEndian;
    auto trees = [&](Images& im) {
        im.pul = treeBytes(rec.pulse, pulseLevels(), big, rec.pulseSizes, rec.unusedFill);
        im.pgf = treeBytes(rec.stim, stimLevels(), big, rec.stimSizes, rec.unusedFill);
        if (rec.amplifier)
            im.amp = treeBytes(*rec.amplifier, amplLevels(), big, rec.amplSizes, rec.unusedFill);
        if (rec.solutions)
            im.sol = treeBytes(*rec.solutions, solutionLevels(), big, rec.solutionSizes,
                               rec.unusedFill);
    };
    if (!rec.bundle) {
        int64_t start = rec.dataSignature.empty() ? 0 : 16;
        std::vector<unsigned char> data = layoutSamples(rec, start);
        out.dat.assign(size_t(start), 0);
        if (start > 0)  // a file without a signature has no header to fill
            std::memcpy(out.dat.data(), rec.dataSignature.data(), std::min<size_t>(rec.dataSignature.size(), 16));
        out.dat.insert(out.dat.end(), data.begin(), data.end());
        trees(out);
        return out;
    }
    constexpr int64_t kHeader = sizeof(pm::BundleHeader);
    std::vector<unsigned char> data = layoutSamples(rec, kHeader);
    Images t;
    trees(t);
    std::vector<unsigned char> header(kHeader, 0);
    const bool hb = rec.bundleBigEndian;
    std::memcpy(header.data(), "DAT2\0\0\0\0", 8);
    std::memcpy(header.data() + 8, "velmora hekawrite", 17);
    putNumber(header.data() + 40, 0.0, hb);
    header[52] = hb ? 0 : 1;
    out.dat = header;
    out.dat.insert(out.dat.end(), data.begin(), data.end());
    int items = 0;
    if (!data.empty()) {  // the samples are item 0, right after the header
        putNumber(out.dat.data() + 64, int32_t(kHeader), hb);
        putNumber(out.dat.data() + 68, int32_t(data.size()), hb);
        std::memcpy(out.dat.data() + 72, ".dat", 4);
        ++items;
    }
    for (auto [i, bytes, ext] : {std::tuple{1, &t.pul, ".pul"}, std::tuple{2, &t.pgf, ".pgf"},
                                 std::tuple{3, &t.amp, ".amp"}, std::tuple{4, &t.sol, ".sol"}}) {
        if (bytes->empty()) continue;
        unsigned char* e = out.dat.data() + 64 + 16 * i;
        putNumber(e, int32_t(out.dat.size()), hb);
        putNumber(e + 4, int32_t(bytes->size()), hb);
        std::memcpy(e + 8, ext, std::strlen(ext));
        out.dat.insert(out.dat.end(), bytes->begin(), bytes->end());
        ++items;
    }
    putNumber(out.dat.data() + 48, int32_t(items), hb);
    out.pul = std::move(t.pul);
    out.pgf = std::move(t.pgf);
    out.amp = std::move(t.amp);
    out.sol = std::move(t.sol);
    return out;
}

void writeFile(const std::string& path, const std::vector<unsigned char>& bytes) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) throw std::runtime_error("cannot write " + path);
    bool ok = bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    ok = std::fclose(f) == 0 && ok;
    if (!ok) throw std::runtime_error("cannot write " + path);
}

Written writeRecording(Recording rec, const std::string& dir, const std::string& base) {
    bool bundle = rec.bundle;
    Images im = recordingImages(std::move(rec));
    std::filesystem::create_directories(dir);
    std::string stem = (std::filesystem::path(dir) / base).string();
    Written w;
    w.dat = stem + ".dat";
    writeFile(w.dat, im.dat);
    if (!bundle) {
        writeFile(w.pul = stem + ".pul", im.pul);
        writeFile(w.pgf = stem + ".pgf", im.pgf);
        if (!im.amp.empty()) writeFile(w.amp = stem + ".amp", im.amp);
        if (!im.sol.empty()) writeFile(w.sol = stem + ".sol", im.sol);
    }
    return w;
}

}  // namespace pmwriter
