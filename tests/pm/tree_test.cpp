// The tree container reader: byte orders, record sizes, empty trees, and bad input of every kind.
#include <cstring>
#include <functional>

#include "src/heka/core/tree.h"
#include "src/heka/pm/records.h"
#include "tests/pm/fixture.h"

namespace {

using pmtest::PMTest;
using pmwriter::Images;
using pmwriter::Recording;

// A byte-exact picture of an image: each element's record and its bookkeeping, with pointers
// written as positions so that two loads can be compared.
template <class Level, class Children>
void picture(std::string& out, const Level& level, const Children* children) {
    for (const auto& e : level) {
        out.append(reinterpret_cast<const char*>(&e.record), sizeof e.record);
        out += "|" + std::to_string(e.index);
        if constexpr (requires { e.childCount; }) {
            out += "," + std::to_string(e.childCount);
            out += "," + std::to_string(e.firstChild ? e.firstChild - children->data() : -1);
        }
        out += "," + std::to_string(e.next ? e.next - level.data() : -1) + ";";
    }
}

using pmtest::read;

std::string pulsePicture(const pm::Trees& trees) {
    const pm::Trees::PulseLevels l = trees.pulseLevels();
    std::string out(reinterpret_cast<const char*>(&trees.rootRecord()), sizeof trees.rootRecord());
    picture(out, l.groups, &l.series);
    picture(out, l.series, &l.sweeps);
    picture(out, l.sweeps, &l.traces);
    picture(out, l.traces, static_cast<std::span<const int>*>(nullptr));
    for (const auto& t : l.traces)
        out += std::to_string(t.ancestors[0]) + std::to_string(t.ancestors[1]) + std::to_string(t.ancestors[2]);
    return out;
}

std::string stimPicture(const pm::Trees& trees) {
    const pm::Trees::StimLevels l = trees.stimLevels();
    std::string out;
    picture(out, l.stimulations, &l.channels);
    picture(out, l.channels, &l.segments);
    picture(out, l.segments, static_cast<std::span<const int>*>(nullptr));
    return out;
}

std::string amplPicture(const pm::Trees& trees) {
    const pm::Trees::AmplLevels l = trees.amplLevels();
    std::string out;
    picture(out, l.series, &l.states);
    picture(out, l.states, static_cast<std::span<const int>*>(nullptr));
    return out;
}

std::string solPicture(const pm::Trees& trees) {
    const pm::Trees::SolutionLevels l = trees.solutionLevels();
    std::string out;
    picture(out, l.solutions, &l.chemicals);
    picture(out, l.chemicals, static_cast<std::span<const int>*>(nullptr));
    return out;
}

bool allEmpty(const pm::Trees& trees) {
    const pm::Trees::PulseLevels p = trees.pulseLevels();
    const pm::Trees::StimLevels st = trees.stimLevels();
    const pm::Trees::AmplLevels a = trees.amplLevels();
    const pm::Trees::SolutionLevels so = trees.solutionLevels();
    return p.groups.empty() && p.series.empty() && p.sweeps.empty() && p.traces.empty() &&
           trees.groupTotal() == 0 && trees.traceTotal() == 0 && st.stimulations.empty() &&
           st.channels.empty() && st.segments.empty() && trees.stimulationTotal() == 0 &&
           a.series.empty() && a.states.empty() && so.solutions.empty() && so.chemicals.empty();
}

int readPulse(pm::Trees& t, std::span<const unsigned char> b, size_t start) { return read(t.readPulseBytes(b, start)); }
int readStim(pm::Trees& t, std::span<const unsigned char> b, size_t start) { return read(t.readStimBytes(b, start)); }
int readAmpl(pm::Trees& t, std::span<const unsigned char> b, size_t start) { return read(t.readAmplBytes(b, start)); }
int readSolutions(pm::Trees& t, std::span<const unsigned char> b, size_t start) {
    return read(t.readSolutionsBytes(b, start));
}

struct Kind {
    const char* name;
    pm::TreeKind kind;
    std::vector<unsigned char> Images::*bytes;
    int (*read)(pm::Trees&, std::span<const unsigned char>, size_t);
    std::string (*picture)(const pm::Trees&);
};
const Kind kKinds[] = {
    {"pulse", pm::TreeKind::kPulse, &Images::pul, &readPulse, &pulsePicture},
    {"stimulation", pm::TreeKind::kStim, &Images::pgf, &readStim, &stimPicture},
    {"amplifier", pm::TreeKind::kAmpl, &Images::amp, &readAmpl, &amplPicture},
    {"solutions", pm::TreeKind::kSolutions, &Images::sol, &readSolutions, &solPicture},
};

TEST_F(PMTest, BothByteOrdersLoadIdenticalImages) {
    Recording little = pmwriter::smallRecording(false);
    Recording big = pmwriter::smallRecording(true);
    little.unusedFill = big.unusedFill = 0x5A;
    Images li = pmwriter::recordingImages(little), bi = pmwriter::recordingImages(big);
    for (const Kind& k : kKinds) {
        SCOPED_TRACE(k.name);
        ASSERT_NE(li.*k.bytes, bi.*k.bytes);
        ASSERT_EQ(k.read(trees, li.*k.bytes, 0), 1);
        EXPECT_EQ(trees.bigEndian(k.kind), false);
        std::string a = k.picture(trees);
        ASSERT_EQ(k.read(trees, bi.*k.bytes, 0), 1);
        EXPECT_EQ(trees.bigEndian(k.kind), true);
        EXPECT_EQ(a, k.picture(trees));
        EXPECT_GT(a.size(), 100u);
    }
    // And the values are the ones written, not merely equal to each other.
    ASSERT_EQ(readPulse(trees, bi.pul, 0), 1);
    EXPECT_EQ(trees.groupTotal(), 1);
    EXPECT_EQ(trees.seriesTotal(), 2);
    EXPECT_EQ(trees.sweepTotal(), 5);
    EXPECT_EQ(trees.traceTotal(), 10);
    const pm::SeriesElement* s = trees.series(1, 2);
    ASSERT_NE(s, nullptr);
    EXPECT_STREQ(s->record.label, "Steps");
    EXPECT_EQ(s->record.amplifierState.holdingPotential, -0.07);
    EXPECT_EQ(s->record.lockInParams.phase, 8.0);
    EXPECT_EQ(s->record.userParamValue[0], 1.5);
    EXPECT_STREQ(s->record.userParam[0].unit, "kPa");
    const pm::TraceElement* t = trees.trace(1, 2, 3, 2);
    ASSERT_NE(t, nullptr);
    EXPECT_STREQ(t->record.label, "Vmon-1");
    EXPECT_EQ(t->record.dataFormat, pmwriter::kFloat64Samples);
    EXPECT_EQ(t->record.dataPoints, 16);
    EXPECT_EQ(t->record.xInterval, 1e-4);
    EXPECT_EQ(t->record.amplifierIndex, 1);
    EXPECT_EQ(t->ancestors[0] * 100 + t->ancestors[1] * 10 + t->ancestors[2], 123);
    ASSERT_EQ(readStim(trees, bi.pgf, 0), 1);
    const pm::SegmentElement* seg = trees.segment(2, 1, 2);
    ASSERT_NE(seg, nullptr);
    EXPECT_EQ(double(seg->record.deltaTIncrement), 0.005);
    EXPECT_EQ(seg->record.durationIncMode, 5);
    ASSERT_EQ(readSolutions(trees, bi.sol, 0), 1);
    ASSERT_NE(trees.solution(2), nullptr);
    EXPECT_STREQ(trees.solution(2)->solutionName, "Ringer bath");
}

TEST_F(PMTest, LongerRecordsLoadWithTheSurplusSkipped) {
    Recording known = pmwriter::smallRecording(true);
    Recording longer = known;
    known.unusedFill = longer.unusedFill = 0xEE;  // the surplus is 0xEE too: it must be skipped
    longer.pulseSizes = {600, 200, 1400, 170, 400};
    longer.stimSizes = {600, 300, 401, 100};
    longer.amplSizes = {81, 20, 600};
    longer.solutionSizes = {100, 170, 41};
    Images ki = pmwriter::recordingImages(known), li = pmwriter::recordingImages(longer);
    for (const Kind& k : kKinds) {
        SCOPED_TRACE(k.name);
        ASSERT_EQ(k.read(trees, ki.*k.bytes, 0), 1);
        std::string a = k.picture(trees);
        ASSERT_EQ(k.read(trees, li.*k.bytes, 0), 1);
        EXPECT_EQ(a, k.picture(trees));
    }
}

TEST_F(PMTest, ShorterRecordsLoadWithTheMissingTailZero) {
    Recording rec = pmwriter::smallRecording(false);
    rec.pulseSizes = {544, 36, 300, 160, 100};
    rec.stimSizes = {584, 248, 400, 30};
    Images im = pmwriter::recordingImages(rec);
    ASSERT_EQ(readPulse(trees, im.pul, 0), 1);
    const pm::GroupElement* g = trees.group(1);
    ASSERT_NE(g, nullptr);
    EXPECT_STREQ(g->record.label, "Cell 1");
    EXPECT_EQ(g->record.text[0], 0);
    const pm::SeriesElement* s = trees.series(1, 1);
    ASSERT_NE(s, nullptr);
    EXPECT_STREQ(s->record.label, "IV");
    EXPECT_EQ(s->record.time, 1140861600.0);                 // at 136, inside 300
    EXPECT_EQ(s->record.userParamValue[0], 0.0);             // at 344, cut
    EXPECT_EQ(s->record.amplifierState.holdingPotential, 0.0);
    EXPECT_EQ(s->record.userParam[0].name[0], 0);
    const pm::TraceElement* t = trees.trace(1, 1, 1, 1);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->record.dataScaler, 1e-12 / 16);  // at 72, inside 100
    EXPECT_EQ(t->record.xInterval, 0.0);          // at 104, cut
    EXPECT_EQ(trees.traceTotal(), 10);
    ASSERT_EQ(readStim(trees, im.pgf, 0), 1);
    const pm::SegmentElement* seg = trees.segment(1, 1, 2);
    ASSERT_NE(seg, nullptr);
    // Segment doubles may be misaligned: compared by value.
    EXPECT_EQ(double(seg->record.voltage), -0.08);     // at 8, inside 30
    EXPECT_EQ(double(seg->record.deltaVFactor), 1.0);  // at 20, inside 30
    EXPECT_EQ(double(seg->record.duration), 0.0);      // at 36, cut
}

TEST_F(PMTest, EmptyRootLoadsAsAnEmptyTree) {
    for (const Kind& k : kKinds) {
        SCOPED_TRACE(k.name);
        std::vector<const heka::Layout*> levels = k.kind == pm::TreeKind::kPulse ? pmwriter::pulseLevels()
                                                : k.kind == pm::TreeKind::kStim  ? pmwriter::stimLevels()
                                                : k.kind == pm::TreeKind::kAmpl  ? pmwriter::amplLevels()
                                                                                 : pmwriter::solutionLevels();
        std::vector<unsigned char> bytes = pmwriter::treeBytes(pmwriter::Node{}, levels, true);
        EXPECT_EQ(k.read(trees, bytes, 0), 1);
    }
    EXPECT_EQ(trees.groupTotal(), 0);
    EXPECT_EQ(trees.root(), nullptr);
    EXPECT_EQ(trees.group(1), nullptr);
    EXPECT_EQ(trees.stimulation(1), nullptr);
    EXPECT_EQ(trees.amplifierSeries(1), nullptr);
    EXPECT_EQ(trees.solution(1), nullptr);
}

TEST_F(PMTest, EveryTruncationFailsAndLeavesNoArrays) {
    Images im = pmwriter::recordingImages(pmwriter::smallRecording(true));
    for (const Kind& k : kKinds) {
        SCOPED_TRACE(k.name);
        const std::vector<unsigned char>& full = im.*k.bytes;
        ASSERT_EQ(k.read(trees, full, 0), 1);
        for (size_t n = 0; n < full.size(); ++n) {
            // A loaded image first, so that a failure must also clear what was there.
            std::span<const unsigned char> cut(full.data(), n);
            ASSERT_EQ(k.read(trees, cut, 0), 0) << "length " << n;
            ASSERT_TRUE(allEmpty(trees)) << "length " << n;
            if (n % 97 == 0) {
                ASSERT_EQ(k.read(trees, full, 0), 1);
            }
        }
    }
}

// Offsets in the small pulse tree (known sizes, 5 levels).
constexpr size_t kLevelCountAt = 4;
constexpr size_t kSizesAt = 8;
constexpr size_t kRootCountAt = 8 + 4 * 5 + 544;
constexpr size_t kGroupCountAt = kRootCountAt + 4 + 128;
constexpr size_t kSeriesCountAt = kGroupCountAt + 4 + 1312;
constexpr size_t kFirstTraceCountAt = kSeriesCountAt + 4 + 160 + 4 + 384;

void putInt32(std::vector<unsigned char>& b, size_t at, int32_t v) { std::memcpy(&b[at], &v, 4); }

TEST_F(PMTest, CorruptedHeadersAndCountsFail) {
    const std::vector<unsigned char> good = pmwriter::recordingImages(pmwriter::smallRecording(false)).pul;
    int32_t probe;
    std::memcpy(&probe, &good[kSeriesCountAt], 4);
    ASSERT_EQ(probe, 2);  // the offsets above point where they should
    const uint64_t end = good.size();
    const size_t lastSweepCountAt = good.size() - 2 * (384 + 4) - 4;
    auto cut = [&](uint64_t need) {
        return "tree cut short at byte " + std::to_string(end) + " of at least " + std::to_string(need);
    };
    auto count = [](int32_t n, size_t at) {
        return "a count of " + std::to_string(n) + " at byte " + std::to_string(at) + " that contradicts the tree";
    };
    struct Case {
        const char* what;
        size_t at;
        int32_t value;
        std::string reason;  // what the reader says of the file
    };
    const Case cases[] = {
        {"no magic", 0, 0x12345678, "not a tree file"},
        {"level count of a PULSE tree", kLevelCountAt, 4, "a tree of 4 levels where 5 are expected"},
        {"negative level count", kLevelCountAt, -5, "a tree of -5 levels where 5 are expected"},
        {"absurd level count", kLevelCountAt, 0x7fffffff, "a tree of 2147483647 levels where 5 are expected"},
        {"negative level size", kSizesAt + 8, -1, "a record size of -1 bytes at byte 16"},
        {"level size beyond the file", kSizesAt + 16, 0x7fffffff, "a record size of 2147483647 bytes at byte 24"},
        {"negative root count", kRootCountAt, -1, count(-1, kRootCountAt)},
        // A count needs a group record and its count (132 bytes) per group.
        {"root count beyond the file", kRootCountAt, 0x7fffffff, cut(kRootCountAt + 4 + 0x7fffffffull * 132)},
        {"one group too many", kRootCountAt, 2, cut(end + 132)},
        {"negative group count", kGroupCountAt, -2, count(-2, kGroupCountAt)},
        {"group count beyond the file", kGroupCountAt, 100000000, cut(kGroupCountAt + 4 + 100000000ull * 1316)},
        {"series count beyond the file", kSeriesCountAt, 0x40000000, cut(kSeriesCountAt + 4 + 0x40000000ull * 164)},
        {"last sweep claims one trace more", lastSweepCountAt, 3, cut(lastSweepCountAt + 4 + 3 * 388)},
    };
    const std::string path = (pmtest::scratchDir() / "corrupt.pul").string();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<unsigned char> bad = good;
        putInt32(bad, c.at, c.value);
        ASSERT_EQ(readPulse(trees, good, 0), 1);
        EXPECT_EQ(readPulse(trees, bad, 0), 0);
        EXPECT_TRUE(allEmpty(trees));
        pmwriter::writeFile(path, bad);
        const heka::Status status = pmtest::readTreeFile(trees, path, pm::TreeKind::kPulse);
        EXPECT_FALSE(status.ok());
        EXPECT_EQ(status.detail, path + ": " + c.reason);
    }
}

// A tree whose traces are empty records costs 4 bytes of file per trace but a whole element of
// image: such a tree is refused before the image is allocated, while the same count of records of
// a real size loads.
std::vector<unsigned char> manyTraces(int32_t traces, int32_t traceSize) {
    const std::vector<unsigned char> good = pmwriter::recordingImages(pmwriter::smallRecording(false)).pul;
    std::vector<unsigned char> b(good.begin(), good.begin() + kRootCountAt);
    putInt32(b, kSizesAt + 16, traceSize);
    auto count = [&](int32_t n) {
        size_t at = b.size();
        b.resize(at + 4);
        putInt32(b, at, n);
    };
    auto record = [&](size_t size) { b.resize(b.size() + size, 0); };
    count(1);
    record(128);
    count(1);
    record(1312);
    count(1);
    record(160);
    count(traces);
    for (int32_t i = 0; i < traces; ++i) {
        record(size_t(traceSize));
        count(0);
    }
    return b;
}

TEST_F(PMTest, EmptyRecordsCannotClaimAHugeImage) {
    EXPECT_EQ(readPulse(trees, manyTraces(400000, 0), 0), 0);
    EXPECT_TRUE(allEmpty(trees));
    ASSERT_EQ(readPulse(trees, manyTraces(400000, 384), 0), 1);
    EXPECT_EQ(trees.traceTotal(), 400000);
    ASSERT_EQ(readPulse(trees, manyTraces(1000, 0), 0), 1);  // small images always fit
    EXPECT_EQ(trees.traceTotal(), 1000);
}

TEST_F(PMTest, ChildCountOfALeafIsReadAndDiscarded) {
    std::vector<unsigned char> bytes = pmwriter::recordingImages(pmwriter::smallRecording(false)).pul;
    putInt32(bytes, kFirstTraceCountAt, 7);
    ASSERT_EQ(readPulse(trees, bytes, 0), 1);
    EXPECT_EQ(trees.traceTotal(), 10);
}

TEST_F(PMTest, TreeAtAnOffsetInsideLargerBytes) {
    std::vector<unsigned char> pul = pmwriter::recordingImages(pmwriter::smallRecording(true)).pul;
    std::vector<unsigned char> bytes(1000 + pul.size(), 0xAB);
    std::copy(pul.begin(), pul.end(), bytes.begin() + 1000);
    ASSERT_EQ(readPulse(trees, bytes, 1000), 1);
    EXPECT_EQ(trees.traceTotal(), 10);
    EXPECT_EQ(readPulse(trees, bytes, 999), 0);
    EXPECT_EQ(readPulse(trees, bytes, bytes.size() + 5), 0);
}

TEST_F(PMTest, ReadingAKindStillLoadedReplacesIt) {
    Recording a = pmwriter::smallRecording(false);
    Recording b = pmwriter::smallRecording(false);
    b.pulse.children[0].children.resize(1);
    ASSERT_EQ(readPulse(trees, pmwriter::recordingImages(a).pul, 0), 1);
    EXPECT_EQ(trees.traceTotal(), 10);
    ASSERT_EQ(readPulse(trees, pmwriter::recordingImages(b).pul, 0), 1);
    EXPECT_EQ(trees.traceTotal(), 4);
    EXPECT_EQ(trees.pulseLevels().traces.size(), 4u);
    EXPECT_EQ(trees.series(1, 2), nullptr);
}

TEST(PMTreeHeader, ByteOrderCheck) {
    const unsigned char le[] = {'e', 'e', 'r', 'T'}, be[] = {'T', 'r', 'e', 'e'}, no[] = {'T', 'R', 'E', 'E'};
    int swap = -1;
    EXPECT_EQ(heka::checkByteOrder(le, 0, &swap), 0);
    EXPECT_EQ(swap, 0);
    EXPECT_EQ(heka::checkByteOrder(be, 0, &swap), 0);
    EXPECT_EQ(swap, 1);
    EXPECT_EQ(heka::checkByteOrder(no, 0, &swap), -1);
    EXPECT_EQ(heka::checkByteOrder(std::span<const unsigned char>(be, 3), 0, &swap), -1);
    EXPECT_EQ(heka::checkByteOrder(be, 1, &swap), -1);
}

TEST(PMTreeHeader, SizedReadCutsAndPads) {
    const unsigned char src[] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
    unsigned char out[8];
    std::memset(out, 0xFF, sizeof out);
    heka::ByteCursor c(src);
    EXPECT_EQ(heka::readSized(out, 3, 2, c, 4), 2u);  // shorter: padded with zeros
    const unsigned char padded[] = {1, 2, 3, 0, 4, 5, 6, 0};
    EXPECT_EQ(std::memcmp(out, padded, 8), 0);
    heka::ByteCursor d(src);
    EXPECT_EQ(heka::readSized(out, 3, 4, d, 2), 3u);  // longer: cut; stops at the short read
    const unsigned char cut[] = {1, 2, 4, 5, 7, 8};
    EXPECT_EQ(std::memcmp(out, cut, 6), 0);
    EXPECT_EQ(d.position(), 9u);
}

}  // namespace
