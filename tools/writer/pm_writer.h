// Writes PatchMaster recordings for tests, fuzz seeds, benchmarks and the demo: tree containers
// in either byte order, record sizes other than the known ones, bundles ("DAT2" with their item
// table) or separate tree files, and raw samples in the four formats, contiguous or interleaved.
//
// Records are encoded field by field from the module's own field tables (src/heka/pm/records.h):
// a field is named as in the tables ("dataPoints", "amplifierState.holdingPotential",
// "userParamName[2]"), unknown names throw std::invalid_argument, so a fixture cannot silently
// set nothing.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "src/heka/pm/records.h"

namespace pmwriter {

// The sample types of a trace's dataFormat.
enum : uint8_t { kInt16Samples = 0, kInt32Samples = 1, kFloat32Samples = 2, kFloat64Samples = 3 };

using Value = std::variant<int64_t, double, std::string>;

// One record of a tree and its subtree.
struct Node {
    std::map<std::string, Value> fields;
    std::vector<Node> children;
    // Written as the child count instead of children.size() (to build broken files).
    std::optional<int64_t> countOverride;
    // Trace level only: raw sample values (before the scaler), written in the trace's
    // dataFormat and in the byte order of its dataKind bit 0. dataPoints and dataOffset are
    // filled in by the writer unless set.
    std::vector<double> samples;
    // Sweep level only: > 0 interleaves the samples of the sweep's traces in blocks of this
    // many bytes (interleaveSize = block, interleaveSkip = block x traces).
    int32_t interleaveBlock = 0;

    Node& set(const std::string& name, Value v) {
        fields[name] = std::move(v);
        return *this;
    }
    Node& add(Node child) {
        children.push_back(std::move(child));
        return children.back();
    }
};

// One record's bytes at the layout's size, in the given byte order; fields not named are
// `fill` (zero by default) in parts the module does not read and zero elsewhere.
std::vector<unsigned char> recordBytes(const heka::Layout& layout,
                                       const std::map<std::string, Value>& fields, bool bigEndian,
                                       uint8_t fill = 0);

// A tree container: magic, level count, level sizes, records depth first with child counts.
// levelSizes gives the size written per level (empty or 0: the layout's size); a record is cut
// or padded with `fill` to it.
std::vector<unsigned char> treeBytes(const Node& root, const std::vector<const heka::Layout*>& levels,
                                     bool bigEndian, const std::vector<int32_t>& levelSizes = {},
                                     uint8_t fill = 0);

// The layouts of the four PatchMaster trees, root first.
std::vector<const heka::Layout*> pulseLevels();
std::vector<const heka::Layout*> stimLevels();
std::vector<const heka::Layout*> amplLevels();
std::vector<const heka::Layout*> solutionLevels();

struct Recording {
    Node pulse;                      // root > groups > series > sweeps > traces
    Node stim;                       // root > stimulations > channels > segments
    std::optional<Node> amplifier;   // root > amplifier series > amplifier states
    std::optional<Node> solutions;   // root > solutions > chemicals
    bool bigEndian = false;          // the trees' byte order
    bool bundle = true;              // one "DAT2" file, or .dat plus .pul/.pgf/.amp/.sol
    bool bundleBigEndian = false;    // the bundle header's byte order (isLittleEndian = 0)
    std::string dataSignature = "DAT1";  // first bytes of a separate .dat file
    // Written record sizes per tree and level (empty or 0: the known size).
    std::vector<int32_t> pulseSizes, stimSizes, amplSizes, solutionSizes;
    uint8_t unusedFill = 0;
};

// Gives every trace without an explicit dataOffset / dataPoints its place in the data region
// that begins at `dataStart`, and returns the region's bytes.
std::vector<unsigned char> layoutSamples(Recording& recording, int64_t dataStart);

struct Written {
    std::string dat, pul, pgf, amp, sol;  // paths written ("" when not written)
};

// Writes dir/base.dat, and for separate files base.pul, .pgf, .amp, .sol. Throws on I/O errors.
Written writeRecording(Recording recording, const std::string& dir, const std::string& base);
// The same in memory: the bundle or the .dat bytes, and each tree's bytes (for a bundle, the
// bytes of its items).
struct Images {
    std::vector<unsigned char> dat, pul, pgf, amp, sol;
};
Images recordingImages(Recording recording);

void writeFile(const std::string& path, const std::vector<unsigned char>& bytes);

// ---- ready-made recordings ------------------------------------------------------------------
// A small recording: 1 group, 2 series (2 and 3 sweeps), 2 traces per sweep ("Imon-1" int16 and
// "Vmon-1" float32), one stimulation per series with increments, an amplifier tree and a
// solutions tree.
Recording smallRecording(bool bigEndian = false);

// The demo: several series (IV steps, a ramp, a sine protocol), increments over sweeps, two
// traces per sweep, samples from a simple cell model.
Recording demoRecording(bool bigEndian = false);

// The bytes of a pulse tree with `traces` traces (2 per sweep, 10 sweeps per series, 10 series
// per group) and no samples, for the benchmarks: each level's record is encoded once from the
// field tables and repeated, with dataOffset and stimSweepNumber set per record.
std::vector<unsigned char> bigPulseTreeBytes(int64_t traces, bool bigEndian = false);

// A bundle of `traces` int16 traces of `points` samples (two traces a sweep, 500 sweeps a
// series, one group, one protocol), its samples ahead of its trees, for the dialog's
// benchmarks. Only the first `filled` traces' samples are written; the rest of the sample
// region is left a hole of the file, so a recording of 1 GB takes little disk. Throws on I/O
// errors.
void writeBigBundle(const std::string& path, int64_t traces, int64_t points, int64_t filled);

// Seeds for the fuzz targets pm_tree and pm_bundle: 1 when the name is ours (files written),
// 0 when it is not, -1 on a write failure.
int writeFuzzSeeds(const std::string& target, const std::string& dir);

// Writes dir/demo.dat (bundle, little-endian), dir/demo_big.dat (big-endian bundle) and
// dir/demo_files.dat with its .pul, .pgf, .amp and .sol; 0 on success.
int writeDemo(const std::string& dir);

}  // namespace pmwriter
