// The reader library's face: opening recordings of every family and layout, their trees, their
// samples, and what an open or a read that cannot succeed says.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "src/heka/core/paths.h"
#include "src/heka/core/status.h"
#include "src/heka/pm/trees.h"
#include "src/heka/pulse/trees.h"
#include "src/heka/recording.h"
#include "src/heka/xchart/recording.h"
#include "tests/heka/fixture.h"

namespace {

using heka::Family;
using heka::Recording;
using heka::TraceRef;
using heka::TraceRole;
using hekatest::opened;
using hekatest::Scratch;

// ---- every family and layout ------------------------------------------------------------------

struct LayoutCase {
    const char* name;
    Family family;
    const char* version;
    heka::ByteOrder order;
    int32_t groups;
    std::vector<int32_t> seriesOfGroup1;  // sweeps per series
    int32_t tracesOfFirstSweep;
};

std::string writeCase(const Scratch& dir, const std::string& name) {
    if (name == "pm bundle" || name == "pm bundle big-endian" || name == "pm files") {
        pmwriter::Recording rec = pmwriter::smallRecording(name == "pm bundle big-endian");
        rec.bundle = name != "pm files";
        return pmwriter::writeRecording(rec, dir.path().string(), "small").dat;
    }
    if (name == "pulse big-endian" || name == "pulse little-endian")
        return pulsewriter::writeRecording(pulsewriter::sampleRecording(name == "pulse big-endian"),
                                           dir.path().string(), "pulse");
    const std::string stem = dir.file("chart");
    EXPECT_TRUE(WriteXcRecording(stem, XcDemoRecording()));
    return stem + ".tree";
}

TEST(RecordingOpen, EveryFamilyAndLayoutOpensToItsTree) {
    const std::vector<LayoutCase> cases = {
        {"pm bundle", Family::kPatchMaster, "v2x91 velmora demo", heka::ByteOrder::kLittleEndian, 1, {2, 3}, 2},
        {"pm bundle big-endian", Family::kPatchMaster, "v2x91 velmora demo", heka::ByteOrder::kBigEndian, 1, {2, 3}, 2},
        {"pm files", Family::kPatchMaster, "v2x91 velmora demo", heka::ByteOrder::kLittleEndian, 1, {2, 3}, 2},
        {"pulse big-endian", Family::kPulse, "v8.31", heka::ByteOrder::kBigEndian, 2, {3, 1}, 2},
        {"pulse little-endian", Family::kPulse, "v8.31", heka::ByteOrder::kLittleEndian, 2, {3, 1}, 2},
        {"xchart", Family::kXChart, "v2.0.1 demo", heka::ByteOrder::kLittleEndian, 2, {1}, 3},
    };
    for (const LayoutCase& c : cases) {
        SCOPED_TRACE(c.name);
        Scratch dir;
        const Recording rec = opened(writeCase(dir, c.name));
        EXPECT_EQ(rec.family(), c.family);
        EXPECT_EQ(rec.version(), c.version);
        EXPECT_EQ(rec.byteOrder(), c.order);
        EXPECT_EQ(rec.groupCount(), c.groups);
        ASSERT_EQ(rec.seriesCount(1), int32_t(c.seriesOfGroup1.size()));
        for (size_t s = 0; s < c.seriesOfGroup1.size(); ++s)
            EXPECT_EQ(rec.sweepCount(1, int32_t(s + 1)), c.seriesOfGroup1[s]) << s;
        EXPECT_EQ(rec.traceCount(1, 1, 1), c.tracesOfFirstSweep);
        EXPECT_EQ(rec.seriesCount(c.groups + 1), 0);
        EXPECT_EQ(rec.traceCount(1, 99, 1), 0);
        EXPECT_FALSE(rec.trace(TraceRef{1, 1, 1, c.tracesOfFirstSweep + 1}));
        EXPECT_EQ(rec.patchMaster() != nullptr, c.family == Family::kPatchMaster);
        EXPECT_EQ(rec.pulse() != nullptr, c.family == Family::kPulse);
        EXPECT_EQ(rec.xchart() != nullptr, c.family == Family::kXChart);
        EXPECT_TRUE(rec.dataStatus().ok());
        EXPECT_TRUE(rec.notices().empty());
    }
}

TEST(RecordingOpen, AnyFileOfARecordingNamesIt) {
    Scratch dir;
    pmwriter::Recording pm = pmwriter::smallRecording();
    pm.bundle = false;
    pmwriter::Written files = pmwriter::writeRecording(pm, dir.path().string(), "cell");
    const std::string pulse =
        pulsewriter::writeRecording(pulsewriter::sampleRecording(), dir.path().string(), "pulse");
    ASSERT_TRUE(WriteXcRecording(dir.file("chart"), XcDemoRecording()));
    for (const std::string& path : {files.pul, files.pgf, files.dat})
        EXPECT_EQ(opened(path).path(), files.dat) << path;
    for (const std::string ext : {".pgf", ".pul"})
        EXPECT_EQ(opened(heka::withExtension(pulse, ext)).family(), Family::kPulse) << ext;
    for (const std::string ext : {".tree", ".grp", ".GRP"}) {
        const Recording rec = opened(dir.file("chart" + ext));
        EXPECT_EQ(rec.family(), Family::kXChart) << ext;
        EXPECT_EQ(rec.path(), dir.file("chart.grp"));
    }
}

// ---- traces and samples -----------------------------------------------------------------------

TEST(RecordingSamples, PatchMasterTracesReadAsTheWriterStoredThem) {
    for (bool big : {false, true}) {
        Scratch dir;
        pmwriter::Recording written = pmwriter::demoRecording(big);
        const Recording rec = opened(pmwriter::writeRecording(written, dir.path().string(), "demo").dat);
        ASSERT_EQ(rec.groupCount(), int32_t(written.pulse.children.size()));
        int interleaved = 0;
        for (int g = 1; g <= rec.groupCount(); ++g) {
            const pmwriter::Node& group = written.pulse.children[size_t(g - 1)];
            for (int s = 1; s <= rec.seriesCount(g); ++s)
                for (int w = 1; w <= rec.sweepCount(g, s); ++w)
                    for (int t = 1; t <= rec.traceCount(g, s, w); ++t) {
                        const pmwriter::Node& node =
                            group.children[size_t(s - 1)].children[size_t(w - 1)].children[size_t(t - 1)];
                        const TraceRef ref{g, s, w, t};
                        const std::optional<heka::TraceInfo> info = rec.trace(ref);
                        ASSERT_TRUE(info);
                        const int64_t format = int64_t(hekatest::number(node, "dataFormat"));
                        const double scale = hekatest::number(node, "dataScaler");
                        EXPECT_EQ(info->points, int64_t(node.samples.size()));
                        EXPECT_EQ(int(info->format), format);
                        EXPECT_EQ(info->scale, scale);
                        EXPECT_EQ(info->byteOrder, (int64_t(hekatest::number(node, "dataKind")) & 1)
                                                       ? heka::ByteOrder::kLittleEndian
                                                       : heka::ByteOrder::kBigEndian);
                        EXPECT_EQ(info->clamp, heka::ClampMode::kVoltageClamp);
                        interleaved += rec.patchMaster()->trace(g, s, w, t)->record.interleaveSize > 0;
                        std::vector<double> values(size_t(info->points));
                        ASSERT_TRUE(rec.read(ref, 0, std::span<double>(values)).ok());
                        std::vector<float> floats(size_t(info->points));
                        ASSERT_TRUE(rec.read(ref, 0, std::span<float>(floats)).ok());
                        for (size_t i = 0; i < values.size(); ++i) {
                            const double expected = hekatest::storedPM(node.samples[i], format) * scale;
                            ASSERT_EQ(values[i], expected) << g << s << w << t << " " << i;
                            ASSERT_EQ(floats[i], float(expected));
                        }
                    }
        }
        EXPECT_GT(interleaved, 0);  // the demo interleaves a series' traces in blocks
    }
}

TEST(RecordingSamples, RangesRawAndTheZeroOffsetReadAsTheWholeTrace) {
    Scratch dir;
    const Recording rec = opened(pmwriter::writeRecording(pmwriter::demoRecording(true),
                                                          dir.path().string(), "demo").dat);
    const TraceRef ref{1, 1, 1, 1};
    const heka::TraceInfo info = *rec.trace(ref);
    ASSERT_GT(info.points, 10);
    ASSERT_EQ(info.format, heka::SampleFormat::kInt16);
    std::vector<double> whole(size_t(info.points));
    ASSERT_TRUE(rec.read(ref, 0, std::span<double>(whole)).ok());
    std::vector<double> part(5);
    ASSERT_TRUE(rec.read(ref, 3, std::span<double>(part), 0.25).ok());
    std::vector<std::byte> raw(5 * 2);
    ASSERT_TRUE(rec.readRaw(ref, 3, raw).ok());
    for (size_t i = 0; i < part.size(); ++i) {
        int16_t stored;
        std::memcpy(&stored, raw.data() + 2 * i, 2);
        EXPECT_EQ(part[i], double(stored) * info.scale - 0.25) << i;
        EXPECT_EQ(whole[3 + i] - 0.25, part[i]);
    }
}

TEST(RecordingSamples, PulseSweepsListTheirLeakSecondAndFuraTraces) {
    for (bool big : {true, false}) {
        SCOPED_TRACE(big ? "big-endian" : "little-endian");
        Scratch dir;
        pulsewriter::Recording written = pulsewriter::sampleRecording(big);
        const Recording rec = opened(pulsewriter::writeRecording(written, dir.path().string(), "p"));
        // Sweep 1.1.1: its trace and a leak trace; 1.2.1: a second trace and three Fura traces.
        ASSERT_EQ(rec.traceCount(1, 1, 1), 2);
        ASSERT_EQ(rec.traceCount(1, 2, 1), 5);
        struct Expected {
            TraceRef ref;
            TraceRole role;
            const char* label;
            const char* unit;
            std::vector<double> values;
        };
        const pulsewriter::Sweep& w111 = written.groups[0].series[0].sweeps[0];
        const pulsewriter::Sweep& w112 = written.groups[0].series[0].sweeps[1];  // big-endian samples
        const pulsewriter::Sweep& w121 = written.groups[0].series[1].sweeps[0];
        auto scaled = [](const std::vector<double>& raw, double scale) {
            std::vector<double> v;
            for (double x : raw) v.push_back(x * scale);
            return v;
        };
        const std::vector<Expected> cases = {
            {{1, 1, 1, 1}, TraceRole::kData, "trace", "A", scaled(w111.trace, w111.dataScaler)},
            {{1, 1, 1, 2}, TraceRole::kLeak, "leak", "A", scaled(w111.leak, w111.dataScaler)},
            {{1, 1, 2, 1}, TraceRole::kData, "trace", "A", scaled(w112.trace, w112.dataScaler)},
            {{1, 2, 1, 1}, TraceRole::kData, "trace", "A", scaled(w121.trace, w121.dataScaler)},
            {{1, 2, 1, 2}, TraceRole::kSecond, "2nd", "V", scaled(w121.second, w121.secondDataScaler)},
            {{1, 2, 1, 4}, TraceRole::kFura, "F2", "V", {5, 6, 7, 8}},
        };
        for (const Expected& c : cases) {
            SCOPED_TRACE(c.label);
            const std::optional<heka::TraceInfo> info = rec.trace(c.ref);
            ASSERT_TRUE(info);
            EXPECT_EQ(info->role, c.role);
            EXPECT_EQ(info->label, c.label);
            EXPECT_EQ(info->unit, c.unit);
            ASSERT_EQ(info->points, int64_t(c.values.size()));
            std::vector<double> got(c.values.size());
            ASSERT_TRUE(rec.read(c.ref, 0, std::span<double>(got)).ok());
            for (size_t i = 0; i < got.size(); ++i) EXPECT_DOUBLE_EQ(got[i], c.values[i]) << i;
        }
        EXPECT_EQ(rec.trace({1, 2, 1, 3})->furaIndex, 1);
        EXPECT_EQ(rec.trace({1, 2, 1, 3})->interval, 0.5);
        EXPECT_EQ(rec.trace({1, 2, 1, 3})->timeOffset, 0.25);
        EXPECT_EQ(rec.trace({1, 1, 2, 1})->byteOrder, heka::ByteOrder::kBigEndian);
        EXPECT_EQ(rec.trace({2, 1, 1, 1})->clamp, heka::ClampMode::kCurrentClamp);
    }
}

TEST(RecordingSamples, XChartTracesAreTheGroupsTracesWithSamplesGapsAsNaN) {
    Scratch dir;
    XcRecordingPlan plan = XcDemoRecording();
    plan.groups[0].traces[1].dataFlag = 0;  // V-mon has no samples in group 1
    ASSERT_TRUE(WriteXcRecording(dir.file("chart"), plan));
    const Recording rec = opened(dir.file("chart.tree"));
    ASSERT_EQ(rec.traceCount(1, 1, 1), 2);
    ASSERT_EQ(rec.traceCount(2, 1, 1), 3);
    EXPECT_EQ(rec.trace({1, 1, 1, 2})->label, "t");
    const heka::TraceInfo vmon = *rec.trace({2, 1, 1, 2});
    EXPECT_EQ(vmon.label, "V-mon");
    EXPECT_EQ(vmon.unit, "V");  // "mV" without its prefix: the samples are not rescaled
    EXPECT_TRUE(vmon.gapsAreNaN);
    EXPECT_EQ(vmon.byteOrder, heka::ByteOrder::kBigEndian);
    std::vector<float> got(size_t(vmon.points));
    ASSERT_TRUE(rec.read({2, 1, 1, 2}, 0, got).ok());
    for (size_t k = 0; k < got.size(); ++k) {
        if (k == 10) {
            EXPECT_TRUE(std::isnan(got[k]));
        } else {
            EXPECT_EQ(got[k], plan.groups[1].traces[1].samples[k]) << k;
        }
    }
    std::vector<std::byte> raw(4);
    ASSERT_TRUE(rec.readRaw({2, 1, 1, 2}, 10, raw).ok());
    uint32_t bits = 0;
    std::memcpy(&bits, raw.data(), 4);
    EXPECT_EQ(bits, 0x72FC6F6Cu);  // raw keeps the gap's pattern
    EXPECT_DOUBLE_EQ(rec.seriesTime(2, 1), plan.groups[1].startTime);
}

TEST(RecordingSamples, ReadsOutsideATraceOrTheFileFailWithTheFamilysCode) {
    Scratch dir;
    const Recording pm = opened(pmwriter::writeRecording(pmwriter::smallRecording(),
                                                         dir.path().string(), "small").dat);
    const Recording pulse = opened(
        pulsewriter::writeRecording(pulsewriter::sampleRecording(), dir.path().string(), "p"));
    const int64_t points = pm.trace({1, 1, 1, 1})->points;
    std::vector<float> two(2);
    struct Case {
        const Recording* rec;
        TraceRef ref;
        int64_t first;
        int code;
    };
    const std::vector<Case> cases = {
        {&pm, {1, 1, 1, 3}, 0, heka::kErrReadTrace},
        {&pm, {1, 1, 1, 1}, points - 1, heka::kErrReadTrace},
        {&pm, {1, 1, 1, 1}, -1, heka::kErrReadTrace},
        {&pulse, {1, 1, 1, 3}, 0, heka::kErrReadSweep},
        {&pulse, {3, 1, 1, 1}, 0, heka::kErrReadSweep},
    };
    for (const Case& c : cases) {
        const heka::Status s = c.rec->read(c.ref, c.first, two);
        EXPECT_EQ(s.code, c.code) << c.ref.trace << " " << c.first;
    }
    std::vector<float> all(static_cast<size_t>(points));
    EXPECT_TRUE(pm.read({1, 1, 1, 1}, 0, all).ok());
    std::vector<std::byte> odd(3);
    EXPECT_EQ(pm.readRaw({1, 1, 1, 1}, 0, odd).code, heka::kErrReadTrace);  // 1.5 int16 samples
}

TEST(RecordingSamples, AShortDataFileFailsTheReadNotTheOpen) {
    Scratch dir;
    pmwriter::Recording written = pmwriter::smallRecording();
    written.bundle = false;
    const std::string dat = pmwriter::writeRecording(written, dir.path().string(), "cut").dat;
    std::filesystem::resize_file(dat, 8);
    const Recording rec = opened(dat);
    std::vector<float> samples(size_t(rec.trace({1, 1, 1, 1})->points));
    const heka::Status s = rec.read({1, 1, 1, 1}, 0, samples);
    EXPECT_EQ(s.code, heka::kErrReadTrace);
    EXPECT_EQ(s.detail, dat + ": the samples lie beyond its end");
}

// ---- what an open that fails says ---------------------------------------------------------

TEST(RecordingOpen, FailuresSayWhichFileAndWhy) {
    Scratch dir;
    pmwriter::Recording separate = pmwriter::smallRecording();
    separate.bundle = false;
    const pmwriter::Written files = pmwriter::writeRecording(separate, dir.path().string(), "files");
    const std::string bundle =
        pmwriter::writeRecording(pmwriter::smallRecording(), dir.path().string(), "bundle").dat;
    // The writer puts the samples first, then the pulse, stimulation, amplifier and solutions
    // trees: a cut inside the stimulation tree.
    std::filesystem::copy_file(bundle, dir.file("cut.dat"));
    std::filesystem::resize_file(dir.file("cut.dat"), 10000);
    std::ofstream(dir.file("empty.dat")).close();
    std::ofstream(dir.file("lonely.dat")) << "DAT1 and nothing beside it";
    std::filesystem::copy_file(files.pgf, dir.file("nopul.pgf"));
    std::ofstream(dir.file("nopul.dat")) << "DAT1";
    std::ofstream(dir.file("odd.dat")) << "DATX";
    std::filesystem::create_directory(dir.file("folder.dat"));

    struct Case {
        std::string path;
        int code;
        std::string detail;
    };
    const std::vector<Case> cases = {
        {dir.file("none.dat"), heka::kErrOpenDat, dir.file("none.dat") + ": no such file"},
        {dir.file("empty.dat"), heka::kErrOpenDat, dir.file("empty.dat") + ": is empty"},
        {dir.file("folder.dat"), heka::kErrOpenDat, dir.file("folder.dat") + ": is a directory"},
        {dir.file("odd.dat"), heka::kErrOpenDat, dir.file("odd.dat") + ": unknown signature \"DATX\""},
        {dir.file("lonely.dat"), heka::kErrOpenPgf,
         dir.file("lonely.dat") + ": not a bundle and no .pgf beside it"},
        {dir.file("nopul.dat"), heka::kErrOpenPul, dir.file("nopul.pul") + ": no such file"},
        {dir.file("cut.dat"), heka::kErrOpenPgf,
         dir.file("cut.dat") + ": stimulation tree (bundle item 2 at byte 9064): tree cut short "
                               "at byte 10000 of 11492"},
        {dir.file("none.tree"), heka::kErrOpenPgf, dir.file("none.tree") + ": no such file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        heka::Result<Recording> rec = heka::open(c.path);
        ASSERT_FALSE(rec);
        EXPECT_EQ(rec.status().code, c.code);
        if (!c.detail.empty()) {
            EXPECT_EQ(rec.status().detail, c.detail);
        }
    }
    // A data file that cannot be opened is the one notice of the probe.
    const heka::Status none = heka::open(dir.file("none.dat")).status();
    ASSERT_EQ(none.notices.size(), 1u);
    EXPECT_EQ(none.notices[0].kind, heka::Notice::Kind::kCannotOpen);
    EXPECT_EQ(none.notices[0].path, dir.file("none.dat"));
}

TEST(RecordingOpen, TwoCaseVariantsOfAMissingNameAreANotice) {
    Scratch dir;
    pmwriter::writeRecording(pmwriter::smallRecording(), dir.path().string(), "EXP1");
    const std::string upper = dir.file("EXP1.DAT");
    std::filesystem::rename(dir.file("EXP1.dat"), upper);
    // One variant stands for the name as it would on Windows.
    EXPECT_EQ(opened(dir.file("EXP1.dat")).dataStatus().ok(), true);
    std::filesystem::copy_file(upper, dir.file("EXP1.Dat"));
    const heka::Status s = heka::open(dir.file("EXP1.dat")).status();
    EXPECT_EQ(s.code, heka::kErrOpenDat);
    EXPECT_EQ(s.detail, dir.file("EXP1.dat") +
                            ": no such file, and both EXP1.DAT and EXP1.Dat could stand for it");
    ASSERT_GE(s.notices.size(), 1u);
    EXPECT_EQ(s.notices[0].kind, heka::Notice::Kind::kAmbiguousName);
    EXPECT_EQ(s.notices[0].alternatives, (std::vector<std::string>{upper, dir.file("EXP1.Dat")}));
}

TEST(RecordingOpen, APulseTreeOfAnotherFamilyFailsTheDialogsCheckOnly) {
    Scratch dir;
    const std::string dat =
        pulsewriter::writeRecording(pulsewriter::sampleRecording(), dir.path().string(), "mixed");
    pmwriter::Recording pm = pmwriter::smallRecording();
    pm.bundle = false;
    const pmwriter::Written other = pmwriter::writeRecording(pm, dir.path().string(), "other");
    std::filesystem::copy_file(other.pul, heka::withExtension(dat, ".pul"),
                               std::filesystem::copy_options::overwrite_existing);
    heka::OpenOptions dialog;
    dialog.matchTreeFamilies = true;
    EXPECT_EQ(heka::open(dat, dialog).status().code, heka::kErrPgfPulMismatch);
    std::filesystem::remove(heka::withExtension(dat, ".pul"));
    EXPECT_EQ(heka::open(dat, dialog).status().code, heka::kErrPgfPulMismatch);
    EXPECT_EQ(heka::open(dat).status().code, heka::kErrOpenPul);
}

TEST(RecordingOpen, PulseBesideReadsTheNamedFileAsData) {
    Scratch dir;
    const std::string dat =
        pulsewriter::writeRecording(pulsewriter::sampleRecording(), dir.path().string(), "named");
    heka::OpenOptions beside;
    beside.pulseBeside = true;
    const Recording rec = opened(dat, beside);
    EXPECT_EQ(rec.family(), Family::kPulse);
    EXPECT_EQ(rec.path(), dat);
    // Without its data file the trees still open; the reads say why they cannot.
    std::filesystem::remove(dat);
    const Recording lonely = opened(dat, beside);
    EXPECT_EQ(lonely.dataStatus().detail, dat + ": no such file");
    std::vector<float> samples(4);
    EXPECT_EQ(lonely.read({1, 1, 1, 1}, 0, samples).code, heka::kErrReadSweep);
    EXPECT_EQ(heka::open(dat).status().code, heka::kErrOpenDat);
}

TEST(RecordingOpen, AnAmplifierTreeThatCannotBeReadLeavesTheRecordingWhole) {
    Scratch dir;
    pmwriter::Recording written = pmwriter::smallRecording();
    written.bundle = false;
    const pmwriter::Written files = pmwriter::writeRecording(written, dir.path().string(), "amp");
    std::ofstream(files.amp, std::ios::trunc) << "not a tree";
    const Recording rec = opened(files.dat);
    EXPECT_EQ(rec.patchMaster()->amplSeriesTotal(), 0);
    EXPECT_EQ(rec.patchMaster()->solutionTotal(), 2);
    // The series record's own amplifier blocks stand in.
    EXPECT_EQ(rec.patchMaster()->amplifierBlocks(1, 1, 1, 1).state,
              &rec.patchMaster()->series(1, 1)->record.amplifierState);
}

// An amplifier tree whose image would pass the budget is not read, and says so; the recording
// opens all the same.
TEST(RecordingOpen, AnAmplifierTreeOverTheBudgetIsANoticeOfTheOpen) {
    Scratch dir;
    pmwriter::Recording written = pmwriter::smallRecording();
    written.bundle = false;
    const pmwriter::Written files = pmwriter::writeRecording(written, dir.path().string(), "big");
    // 200,000 amplifier states of no bytes: 800 KB of child counts for some 110 MB of image.
    std::vector<unsigned char> tree;
    auto put = [&](int32_t v) {
        const auto* b = reinterpret_cast<const unsigned char*>(&v);
        tree.insert(tree.end(), b, b + 4);
    };
    tree = {'e', 'e', 'r', 'T'};
    for (int32_t v : {3, 0, 0, 0, 1, 200000}) put(v);
    for (int i = 0; i < 200000; ++i) put(0);
    pmwriter::writeFile(files.amp, tree);
    const Recording rec = opened(files.dat);
    ASSERT_EQ(rec.notices().size(), 1u);
    const heka::Notice& n = rec.notices()[0];
    EXPECT_EQ(n.kind, heka::Notice::Kind::kOverBudget);
    EXPECT_EQ(n.path, files.amp);
    EXPECT_EQ(n.fileBytes, tree.size());
    EXPECT_EQ(n.budgetMB, ((uint64_t(64) << 20) + 16 * tree.size()) >> 20);
    EXPECT_EQ(rec.patchMaster()->amplStateTotal(), 0);
}

}  // namespace
