#include <cstring>
#include <string>
#include <vector>

#include "tests/pulse/pulse_fixture.h"

using namespace pulse;
using pulsewriter::Recording;
using pulsewriter::sampleRecording;

namespace {

// Everything the images hold, copied out so that two loads can be compared.
struct Snapshot {
    PulseRoot root{};
    int32_t totals[5] = {};
    std::vector<GroupElement> groups;
    std::vector<SeriesElement> series;
    std::vector<SweepElement> sweeps;
    std::vector<StimulationElement> stims;
    std::vector<PulseSegment> segments;
};

Snapshot snapshot(const Trees& trees) {
    Snapshot s;
    const RootImage& root = trees.rootImage();
    s.root = root.record;
    int32_t t[5] = {root.groupTotal, root.seriesTotal, root.sweepTotal, trees.stimulationTotal(),
                    trees.segmentTotal()};
    std::memcpy(s.totals, t, sizeof t);
    Trees::PulseLevels pul = trees.pulseLevels();
    s.groups.assign(pul.groups.begin(), pul.groups.end());
    s.series.assign(pul.series.begin(), pul.series.end());
    s.sweeps.assign(pul.sweeps.begin(), pul.sweeps.end());
    Trees::StimLevels pgf = trees.stimLevels();
    s.stims.assign(pgf.stimulations.begin(), pgf.stimulations.end());
    for (const SegmentElement& e : pgf.segments) s.segments.push_back(e.record);
    return s;
}

bool pulseEmpty(const Trees& trees) {
    Trees::PulseLevels pul = trees.pulseLevels();
    return pul.groups.empty() && pul.series.empty() && pul.sweeps.empty();
}
bool stimEmpty(const Trees& trees) {
    Trees::StimLevels pgf = trees.stimLevels();
    return pgf.stimulations.empty() && pgf.segments.empty();
}

// What a probe tells the families: a .pgf of 3 levels is PULSE's (1), of 4 PatchMaster's (2);
// a .pul of 4 levels PULSE's (1), of 5 PatchMaster's (2), plus 4 when big-endian; 0 otherwise.
int stimKind(const std::string& path) {
    heka::Result<heka::TreeProbe> p = probe(path);
    if (!p) return 0;
    return p->levels == 3 ? 1 : p->levels == 4 ? 2 : 0;
}
int treeKind(const std::string& path) {
    heka::Result<heka::TreeProbe> p = probe(path);
    if (!p) return 0;
    int kind = p->levels == 4 ? 1 : p->levels == 5 ? 2 : 0;
    return kind != 0 && p->bigEndian ? kind + 4 : kind;
}

void expectSameImages(const Snapshot& a, const Snapshot& b) {
    EXPECT_TRUE(a.root == b.root);
    EXPECT_EQ(0, std::memcmp(a.totals, b.totals, sizeof a.totals));
    ASSERT_EQ(a.groups.size(), b.groups.size());
    for (size_t i = 0; i < a.groups.size(); ++i) {
        EXPECT_TRUE(a.groups[i].record == b.groups[i].record) << "group " << i;
        EXPECT_EQ(a.groups[i].childCount, b.groups[i].childCount);
    }
    ASSERT_EQ(a.series.size(), b.series.size());
    for (size_t i = 0; i < a.series.size(); ++i)
        EXPECT_TRUE(a.series[i].record == b.series[i].record) << "series " << i;
    ASSERT_EQ(a.sweeps.size(), b.sweeps.size());
    for (size_t i = 0; i < a.sweeps.size(); ++i)
        EXPECT_TRUE(a.sweeps[i].record == b.sweeps[i].record) << "sweep " << i;
    ASSERT_EQ(a.stims.size(), b.stims.size());
    for (size_t i = 0; i < a.stims.size(); ++i) {
        EXPECT_TRUE(a.stims[i].record == b.stims[i].record) << "stimulation " << i;
        EXPECT_EQ(a.stims[i].childCount, b.stims[i].childCount);
    }
    ASSERT_EQ(a.segments.size(), b.segments.size());
    for (size_t i = 0; i < a.segments.size(); ++i)
        EXPECT_TRUE(a.segments[i] == b.segments[i]) << "segment " << i;
}

// A recording whose every field the module reads holds a distinct value.
Recording distinctRecording(bool bigEndian) {
    Recording rec = sampleRecording(bigEndian);
    rec.versionName = "PULSE v8.31xyz";  // all 14 bytes
    rec.startTime = 12345.678;
    auto& s = rec.groups[0].series[0];
    s.time = 1.5; s.bandwidth = 2.5; s.holdingPotential = 3.5; s.cellPotential = 4.5;
    s.pipetteResistance = 5.5; s.sealResistance = 6.5; s.temperature = 7.5;
    s.userParamValue1 = 8.5; s.userParamName1 = "param one"; s.userParamUnit1 = "mV";
    s.userParamValue2 = 9.5; s.userParamName2 = "param two"; s.userParamUnit2 = "pA";
    s.recordingMode = 7; s.comment = std::string(80, 'c');
    auto& a = s.amplifierState;
    a.lagMode = 11; a.stimFilterModel = 12; a.filterType = 13; a.rsOn = 14; a.rsFraction = 0.75f;
    a.cFastAmp1 = 15.5f; a.cFastAmp2 = 16.5f; a.cSlowCompOn = 17; a.tenMicroStage862 = 18;
    a.tenMicroStage = 19; a.vOffset = 20.5f; a.liquidJunction = 21.5f; a.filterFrequency = 22.5f;
    s.amplifierModel = 'E'; s.amplifierType = "862"; s.internalSolution = 23;
    s.externalSolution = 24; s.yUnit = "pA"; s.furaKEff = 25.5; s.furaRMin = 26.5;
    s.furaRMax = 27.5; s.phase = 28.5; s.extCalPhase = 29.5; s.extCalAttenuation = 30.5;
    s.extCalValid = 31;
    auto& w = s.sweeps[0];
    w.time = 32.5; w.stimulusIndex = 2; w.stimSweepNumber = 33; w.averageCount = 34;
    w.label = "sweep label 14"; w.dataScaler = 35.5; w.secondDataScaler = 36.5;
    w.cSlow = 37.5; w.seriesConductance = 38.5; w.rsValue = 39.5; w.dataFormat = 1; w.timer = 40.5;
    w.dataKind = 0x0019;
    auto& st = rec.stimulations[0];
    st.name = "fourteen chars"; st.sampleInterval = 41.5; st.sweepCount = 42; st.numLeaks = 43;
    st.leakSize = 44.5; st.leakHolding = 45.5; st.leakDelay = 46.5;
    st.auxBlocks[0] = {47.5, 48}; st.auxBlocks[1] = {49.5, 50}; st.auxBlocks[2] = {51.5, 52};
    st.auxBlockCount = 53; st.sweepOrderMode = 54; st.totalPoints = 55; st.calibRatioP = 56;
    st.relativeToHolding = 57; st.useTotalPoints = 58; st.incrementMode = 59;
    st.leakUnit = "nA"; st.secondUnit = "mV"; st.holdingIncrement = 60.5f; st.sineCycle = 61.5;
    st.sineAmplitude = 62.5; st.hasFura = 63; st.holdingSource = 64; st.furaInterval = 65.5;
    st.furaTimeOffset = 66.5; st.furaPoints = 67; st.lockInSkipCycles = 68;
    st.lockInReversal = 69.5; st.calibRatioNum = 70; st.calibRatioDen = 71;
    st.segments[1] = {5, 72, 73.5, 74.5, 75.5, 76.5, 77.5, 78.5};
    return rec;
}

TEST_F(PulseTreeTest, EveryFieldReadsBackInBothByteOrders) {
    for (bool big : {true, false}) {
        SCOPED_TRACE(big ? "big-endian" : "little-endian");
        trees = Trees{};
        load(distinctRecording(big));
        EXPECT_EQ(trees.bigEndian(), big);
        ASSERT_NE(trees.root(), nullptr);
        EXPECT_STREQ(trees.rootImage().record.versionName, "PULSE v8.31xyz");
        EXPECT_EQ(trees.rootImage().record.startTime, 12345.678);
        EXPECT_EQ(trees.rootImage().groupTotal, 2);
        EXPECT_EQ(trees.rootImage().seriesTotal, 4);
        EXPECT_EQ(trees.rootImage().sweepTotal, 6);
        EXPECT_STREQ(trees.group(1)->record.label, "Cell 1");
        EXPECT_STREQ(trees.group(1)->record.text, "first cell");
        const PulseSeries& s = trees.series(1, 1)->record;
        EXPECT_EQ(s.time, 1.5); EXPECT_EQ(s.bandwidth, 2.5); EXPECT_EQ(s.holdingPotential, 3.5);
        EXPECT_EQ(s.cellPotential, 4.5); EXPECT_EQ(s.pipetteResistance, 5.5);
        EXPECT_EQ(s.sealResistance, 6.5); EXPECT_EQ(s.temperature, 7.5);
        EXPECT_EQ(s.userParamValue1, 8.5); EXPECT_STREQ(s.userParamName1, "param one");
        EXPECT_STREQ(s.userParamUnit1, "mV"); EXPECT_EQ(s.userParamValue2, 9.5);
        EXPECT_STREQ(s.userParamName2, "param two"); EXPECT_STREQ(s.userParamUnit2, "pA");
        EXPECT_EQ(s.recordingMode, 7); EXPECT_EQ(std::string(s.comment), std::string(80, 'c'));
        const PulseAmplifierState& a = s.amplifierState;
        EXPECT_EQ(a.lagMode, 11); EXPECT_EQ(a.stimFilterModel, 12); EXPECT_EQ(a.filterType, 13);
        EXPECT_EQ(a.rsOn, 14); EXPECT_EQ(a.rsFraction, 0.75f); EXPECT_EQ(a.cFastAmp1, 15.5f);
        EXPECT_EQ(a.cFastAmp2, 16.5f); EXPECT_EQ(a.cSlowCompOn, 17);
        EXPECT_EQ(a.tenMicroStage862, 18); EXPECT_EQ(a.tenMicroStage, 19);
        EXPECT_EQ(a.vOffset, 20.5f); EXPECT_EQ(a.liquidJunction, 21.5f);
        EXPECT_EQ(a.filterFrequency, 22.5f);
        EXPECT_EQ(s.amplifierModel, 'E'); EXPECT_STREQ(s.amplifierType, "862");
        EXPECT_EQ(s.internalSolution, 23); EXPECT_EQ(s.externalSolution, 24);
        EXPECT_STREQ(s.yUnit, "pA"); EXPECT_EQ(s.furaKEff, 25.5); EXPECT_EQ(s.furaRMin, 26.5);
        EXPECT_EQ(s.furaRMax, 27.5); EXPECT_EQ(s.phase, 28.5); EXPECT_EQ(s.extCalPhase, 29.5);
        EXPECT_EQ(s.extCalAttenuation, 30.5); EXPECT_EQ(s.extCalValid, 31);
        const PulseSweep& w = trees.sweep(1, 1, 1)->record;
        EXPECT_EQ(w.time, 32.5); EXPECT_EQ(w.stimulusIndex, 2); EXPECT_EQ(w.stimSweepNumber, 33);
        EXPECT_EQ(w.averageCount, 34); EXPECT_EQ(w.hasLeak, 1); EXPECT_EQ(w.hasSecondTrace, 0);
        EXPECT_STREQ(w.label, "sweep label 14"); EXPECT_EQ(w.dataPoints, 40);
        EXPECT_EQ(w.dataOffset, 0); EXPECT_EQ(w.dataScaler, 35.5);
        EXPECT_EQ(w.secondDataScaler, 36.5); EXPECT_EQ(w.cSlow, 37.5);
        EXPECT_EQ(w.seriesConductance, 38.5); EXPECT_EQ(w.rsValue, 39.5);
        EXPECT_EQ(w.dataKind, 0x19); EXPECT_EQ(w.dataFormat, 1); EXPECT_EQ(w.timer, 40.5);
        EXPECT_GT(trees.sweep(1, 1, 2)->record.dataOffset, 0);
        const PulseStimulation& st = trees.stimulation(1)->record;
        EXPECT_STREQ(st.name, "fourteen chars"); EXPECT_EQ(st.sampleInterval, 41.5);
        EXPECT_EQ(st.sweepCount, 42); EXPECT_EQ(st.numLeaks, 43); EXPECT_EQ(st.leakSize, 44.5);
        EXPECT_EQ(st.leakHolding, 45.5); EXPECT_EQ(st.leakDelay, 46.5);
        EXPECT_EQ(st.auxBlocks[0].offsetTime, 47.5); EXPECT_EQ(st.auxBlocks[0].channelCode, 48);
        EXPECT_EQ(st.auxBlocks[1].offsetTime, 49.5); EXPECT_EQ(st.auxBlocks[1].channelCode, 50);
        EXPECT_EQ(st.auxBlocks[2].offsetTime, 51.5); EXPECT_EQ(st.auxBlocks[2].channelCode, 52);
        EXPECT_EQ(st.auxBlockCount, 53); EXPECT_EQ(st.sweepOrderMode, 54);
        EXPECT_EQ(st.totalPoints, 55); EXPECT_EQ(st.calibRatioP, 56);
        EXPECT_EQ(st.relativeToHolding, 57); EXPECT_EQ(st.useTotalPoints, 58);
        EXPECT_EQ(st.incrementMode, 59); EXPECT_STREQ(st.leakUnit, "nA");
        EXPECT_STREQ(st.secondUnit, "mV"); EXPECT_EQ(st.holdingIncrement, 60.5f);
        EXPECT_EQ(st.sineCycle, 61.5); EXPECT_EQ(st.sineAmplitude, 62.5); EXPECT_EQ(st.hasFura, 63);
        EXPECT_EQ(st.holdingSource, 64); EXPECT_EQ(st.furaInterval, 65.5);
        EXPECT_EQ(st.furaTimeOffset, 66.5); EXPECT_EQ(st.furaPoints, 67);
        EXPECT_EQ(st.lockInSkipCycles, 68); EXPECT_EQ(st.lockInReversal, 69.5);
        EXPECT_EQ(st.calibRatioNum, 70); EXPECT_EQ(st.calibRatioDen, 71);
        const PulseSegment& sg = *trees.segment(1, 2);
        EXPECT_EQ(sg.segmentClass, 5); EXPECT_EQ(sg.voltageSource, 72); EXPECT_EQ(sg.voltage, 73.5);
        EXPECT_EQ(sg.duration, 74.5); EXPECT_EQ(sg.deltaVFactor, 75.5);
        EXPECT_EQ(sg.deltaVIncrement, 76.5); EXPECT_EQ(sg.deltaTFactor, 77.5);
        EXPECT_EQ(sg.deltaTIncrement, 78.5);
    }
}

TEST_F(PulseTreeTest, ByteOrderFillAndRecordSizeDoNotChangeTheImage) {
    load(distinctRecording(false));
    Snapshot reference = snapshot(trees);
    struct Case {
        const char* what;
        bool big;
        uint8_t fill;
        int32_t pulExtra, pgfExtra;
    } cases[] = {
        {"big-endian", true, 0, 0, 0},
        {"unread bytes filled", true, 0xA5, 0, 0},
        {"longer records, little-endian", false, 0x5A, 16, 9},
        {"longer records, big-endian", true, 0xFF, 3, 100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        trees = Trees{};
        Recording rec = distinctRecording(c.big);
        rec.unusedFill = c.fill;
        if (c.pulExtra) {
            int32_t known[4] = {438, 106, 440, 200};
            for (int i = 0; i < 4; ++i) rec.pulSizes[i] = known[i] + c.pulExtra;
        }
        if (c.pgfExtra) {
            int32_t known[3] = {74, 376, 50};
            for (int i = 0; i < 3; ++i) rec.pgfSizes[i] = known[i] + c.pgfExtra;
        }
        load(rec, std::string("case") + std::to_string(&c - cases));
        expectSameImages(reference, snapshot(trees));
    }
}

TEST_F(PulseTreeTest, ShortRecordsReadTheMissingFieldsAsZero) {
    Recording rec = distinctRecording(true);
    rec.unusedFill = 0xEE;
    rec.pulSizes[2] = 300;  // the series record ends before amplifierModel
    rec.pgfSizes[1] = 236;  // the stimulation record ends before holdingIncrement
    rec.pgfSizes[2] = 18;   // segments keep class, source, voltage, duration
    load(rec);
    const PulseSeries& s = trees.series(1, 1)->record;
    EXPECT_EQ(s.amplifierState.filterFrequency, 22.5f);  // block ends at 300
    EXPECT_EQ(s.amplifierModel, 0);
    EXPECT_STREQ(s.yUnit, "");
    EXPECT_EQ(s.extCalValid, 0);
    EXPECT_EQ(s.furaKEff, 0.0);
    const PulseStimulation& st = trees.stimulation(1)->record;
    EXPECT_STREQ(st.secondUnit, "mV");
    EXPECT_EQ(st.holdingIncrement, 0.0f);
    EXPECT_EQ(st.sineCycle, 0.0);
    EXPECT_EQ(st.calibRatioDen, 0);
    EXPECT_EQ(trees.segment(1, 2)->duration, 74.5);
    EXPECT_EQ(trees.segment(1, 2)->deltaVFactor, 0.0);
    // The sweep after the short series record is found where it belongs.
    EXPECT_STREQ(trees.sweep(1, 2, 1)->record.label, "IV 1");
    EXPECT_EQ(trees.sweep(2, 2, 1)->record.dataFormat, 3);
}

TEST_F(PulseTreeTest, SampleSwapFollowsEachSweepNotTheTree) {
    for (bool big : {true, false}) {
        SCOPED_TRACE(big ? "big-endian tree" : "little-endian tree");
        trees = Trees{};
        load(sampleRecording(big));
        ASSERT_NE(trees.sweep(1, 1, 1), nullptr);  // bit 4 set: little-endian samples
        EXPECT_FALSE(samplesSwapped(trees.sweep(1, 1, 1)->record));
        ASSERT_NE(trees.sweep(1, 1, 2), nullptr);  // bit 4 clear
        EXPECT_TRUE(samplesSwapped(trees.sweep(1, 1, 2)->record));
        EXPECT_EQ(trees.sweep(1, 1, 4), nullptr);  // beyond the series
        ASSERT_NE(trees.sweep(1, 2, 1), nullptr);
        EXPECT_FALSE(samplesSwapped(trees.sweep(1, 2, 1)->record));
        EXPECT_EQ(trees.sweep(0, 1, 1), nullptr);
    }
}

TEST_F(PulseTreeTest, LookupsWalkTheTreeAndRefuseOutOfRange) {
    load(sampleRecording(true));
    EXPECT_EQ(trees.group(0), nullptr);
    EXPECT_EQ(trees.group(3), nullptr);
    EXPECT_EQ(trees.series(1, 0), nullptr);
    EXPECT_EQ(trees.series(1, 3), nullptr);
    EXPECT_EQ(trees.series(3, 1), nullptr);
    EXPECT_EQ(trees.sweep(1, 1, 0), nullptr);
    EXPECT_EQ(trees.sweep(1, 2, 2), nullptr);
    ASSERT_NE(trees.sweep(2, 2, 1), nullptr);
    EXPECT_EQ(trees.sweep(2, 2, 1)->ancestors[0], 2);
    EXPECT_EQ(trees.sweep(2, 2, 1)->ancestors[1], 2);
    EXPECT_EQ(trees.sweep(1, 1, 3)->index, 3);
    EXPECT_STREQ(trees.sweep(1, 1, 3)->record.label, "IV 3");
    EXPECT_EQ(trees.series(1, 2)->record.recordingMode, 1);
    EXPECT_EQ(trees.group(2)->childCount, 2);
    EXPECT_EQ(trees.stimulation(0), nullptr);
    EXPECT_EQ(trees.stimulation(4), nullptr);
    EXPECT_STREQ(trees.stimulation(2)->record.name, "Ramp");
    EXPECT_EQ(trees.stimulation(3)->childCount, 2);
    EXPECT_EQ(trees.segment(1, 0), nullptr);
    EXPECT_EQ(trees.segment(1, 4), nullptr);
    EXPECT_EQ(trees.segment(4, 1), nullptr);
    EXPECT_EQ(trees.segment(2, 2)->segmentClass, 1);
    EXPECT_EQ(trees.segment(2, 2)->voltage, 0.04);
    EXPECT_EQ(trees.segment(3, 1)->voltage, -0.06);
    EXPECT_FALSE(trees.hasSineSegments(1));
    EXPECT_TRUE(trees.hasSineSegments(3));
    EXPECT_FALSE(trees.hasSineSegments(9));
}

TEST_F(PulseTreeTest, SquareSegmentsCountAsSine) {
    Recording rec = sampleRecording(false);
    rec.stimulations[0].segments[1].segmentClass = 5;
    load(rec);
    EXPECT_TRUE(trees.hasSineSegments(1));
    EXPECT_FALSE(trees.hasSineSegments(2));
}

TEST_F(PulseTreeTest, EmptyRootsLoadAsEmptyTrees) {
    Recording rec = sampleRecording(true);
    rec.groups.clear();
    rec.stimulations.clear();
    load(rec);
    EXPECT_EQ(trees.root(), nullptr);
    EXPECT_EQ(trees.group(1), nullptr);
    EXPECT_EQ(trees.stimulationTotal(), 0);
    EXPECT_EQ(trees.stimulation(1), nullptr);
    EXPECT_EQ(trees.segment(1, 1), nullptr);
}

TEST_F(PulseTreeTest, AFreshValueIsEmptyAndReadsAgain) {
    std::string dat = load(sampleRecording(true));
    trees = Trees{};
    EXPECT_EQ(trees.root(), nullptr);
    EXPECT_EQ(trees.sweep(1, 1, 1), nullptr);
    EXPECT_EQ(trees.stimulation(1), nullptr);
    EXPECT_TRUE(trees.pulseLevels().sweeps.empty());
    EXPECT_TRUE(trees.stimLevels().segments.empty());
    std::string stem = dat.substr(0, dat.size() - 4);
    EXPECT_TRUE(trees.readPulse((stem + ".pul")).ok());
    EXPECT_NE(trees.sweep(1, 1, 1), nullptr);
}

TEST_F(PulseTreeTest, ReadingOverALoadedImageReplacesIt) {
    load(sampleRecording(true), "a");
    Recording other = sampleRecording(false);
    other.groups.resize(1);
    other.groups[0].series.resize(1);
    other.stimulations.resize(1);
    load(other, "b");
    EXPECT_EQ(trees.rootImage().groupTotal, 1);
    EXPECT_EQ(trees.pulseLevels().sweeps.size(), 3u);
    EXPECT_EQ(trees.stimulation(2), nullptr);
    EXPECT_EQ(trees.sweep(1, 2, 1), nullptr);
}

std::vector<unsigned char> treeHeader(const char* magic, int32_t levels, bool big) {
    std::vector<unsigned char> b(magic, magic + 4);
    for (int32_t v : {levels, 10, 10, 10, 10, 10}) {
        unsigned char x[4];
        std::memcpy(x, &v, 4);
        if (big) std::reverse(x, x + 4);
        b.insert(b.end(), x, x + 4);
    }
    return b;
}

TEST_F(PulseTreeTest, ProbesTellPulseFromPatchMasterAndByteOrder) {
    struct Case {
        const char* what;
        std::vector<unsigned char> bytes;
        int stim, tree;
    } cases[] = {
        {"big-endian PULSE .pul", treeHeader("Tree", 4, true), 2, 5},
        {"little-endian PULSE .pul", treeHeader("eerT", 4, false), 2, 1},
        {"little-endian PatchMaster .pul", treeHeader("eerT", 5, false), 0, 2},
        {"big-endian PatchMaster .pul", treeHeader("Tree", 5, true), 0, 6},
        {"PULSE .pgf", treeHeader("Tree", 3, true), 1, 0},
        {"little-endian PULSE .pgf", treeHeader("eerT", 3, false), 1, 0},
        {"byte order mismatch", treeHeader("Tree", 4, false), 0, 0},
        {"not a tree", treeHeader("Trex", 4, true), 0, 0},
        {"empty file", {}, 0, 0},
        {"only the magic", {'T', 'r', 'e', 'e'}, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string path = dir.file("probe.bin");
        ASSERT_TRUE(pulsewriter::writeFile(path, c.bytes));
        EXPECT_EQ(stimKind(path), c.stim);
        EXPECT_EQ(treeKind(path), c.tree);
    }
    EXPECT_EQ(treeKind(dir.file("missing.pul")), 0);
    EXPECT_EQ(stimKind(""), 0);
    EXPECT_EQ(treeKind(""), 0);
}

TEST_F(PulseTreeTest, EveryTruncationFailsAndLeavesNoArrays) {
    Recording rec = sampleRecording(true);
    pulsewriter::layoutData(rec);
    const std::vector<unsigned char> pul = pulsewriter::pulBytes(rec);
    const std::vector<unsigned char> pgf = pulsewriter::pgfBytes(rec);
    std::string path = dir.file("cut.bin");
    for (size_t n = 0; n < pul.size(); n += (n < 64 ? 1 : 37)) {
        ASSERT_TRUE(pulsewriter::writeFile(path, {pul.begin(), pul.begin() + std::ptrdiff_t(n)}));
        ASSERT_FALSE(trees.readPulse(path).ok()) << n;
        ASSERT_TRUE(pulseEmpty(trees)) << n;
        ASSERT_EQ(trees.root(), nullptr);
    }
    for (size_t n = 0; n < pgf.size(); n += (n < 64 ? 1 : 13)) {
        ASSERT_TRUE(pulsewriter::writeFile(path, {pgf.begin(), pgf.begin() + std::ptrdiff_t(n)}));
        ASSERT_FALSE(trees.readStim(path).ok()) << n;
        ASSERT_TRUE(stimEmpty(trees)) << n;
        ASSERT_EQ(trees.stimulation(1), nullptr);
    }
    // The whole files still read.
    ASSERT_TRUE(pulsewriter::writeFile(path, pul));
    EXPECT_TRUE(trees.readPulse(path).ok());
}

// Patches one 32-bit value of a big-endian tree.
void putBig(std::vector<unsigned char>& b, size_t at, int32_t v) {
    for (int i = 0; i < 4; ++i) b[at + size_t(i)] = uint8_t(uint32_t(v) >> (24 - 8 * i));
}

TEST_F(PulseTreeTest, CountsAndSizesBeyondTheFileAreRefused) {
    Recording rec = sampleRecording(true);
    pulsewriter::layoutData(rec);
    const std::vector<unsigned char> pul = pulsewriter::pulBytes(rec);
    const std::vector<unsigned char> pgf = pulsewriter::pgfBytes(rec);
    const size_t pulRootCount = 8 + 16 + 438, pgfRootCount = 8 + 12 + 74;
    struct Case {
        const char* what;
        bool isPul;
        size_t at;
        int32_t value;
    } cases[] = {
        {"huge group count", true, pulRootCount, 0x7fffffff},
        {"negative group count", true, pulRootCount, -1},
        {"huge series count", true, pulRootCount + 4 + 106, 100000000},
        {"negative level size", true, 8 + 8, -200},
        {"level size beyond the file", true, 8 + 4, 0x7ffffff0},
        {"huge stimulation count", false, pgfRootCount, 0x40000000},
        {"negative segment count", false, pgfRootCount + 4 + 376, -5},
        {"huge segment count", false, pgfRootCount + 4 + 376, 0x7fffffff},
        {"negative segment size", false, 8 + 8, -1},
    };
    std::string path = dir.file("bad.bin");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<unsigned char> b = c.isPul ? pul : pgf;
        putBig(b, c.at, c.value);
        ASSERT_TRUE(pulsewriter::writeFile(path, b));
        if (c.isPul) {
            EXPECT_FALSE(trees.readPulse(path).ok());
            EXPECT_TRUE(pulseEmpty(trees));
        } else {
            EXPECT_FALSE(trees.readStim(path).ok());
            EXPECT_TRUE(stimEmpty(trees));
        }
    }
}

// PULSE files rely on it: the readers take their level sizes whatever the count at 4 says.
TEST_F(PulseTreeTest, TheStoredLevelCountIsNotLookedAt) {
    Recording rec = sampleRecording(true);
    pulsewriter::layoutData(rec);
    const std::vector<unsigned char> pul = pulsewriter::pulBytes(rec), pgf = pulsewriter::pgfBytes(rec);
    std::string pulPath = dir.file("count.pul"), pgfPath = dir.file("count.pgf");
    for (int32_t levels : {0, 1, 3, 5, 9, -7}) {
        SCOPED_TRACE(levels);
        std::vector<unsigned char> a = pul, b = pgf;
        putBig(a, 4, levels);
        putBig(b, 4, levels);
        ASSERT_TRUE(pulsewriter::writeFile(pulPath, a) && pulsewriter::writeFile(pgfPath, b));
        ASSERT_TRUE(trees.readPulse(pulPath).ok());
        ASSERT_TRUE(trees.readStim(pgfPath).ok());
        EXPECT_STREQ(trees.sweep(2, 2, 1)->record.label, "sweep");
        EXPECT_EQ(trees.segment(2, 2)->voltage, 0.04);
    }
}

TEST_F(PulseTreeTest, MissingOrForeignFilesFail) {
    EXPECT_FALSE(trees.readPulse(dir.file("none.pul")).ok());
    EXPECT_FALSE(trees.readStim("").ok());
    std::string path = dir.file("text.pul");
    ASSERT_TRUE(pulsewriter::writeFile(path, {'h', 'e', 'l', 'l', 'o', ' ', 'w', 'o', 'r', 'l',
                                              'd', '!'}));
    EXPECT_FALSE(trees.readPulse(path).ok());
    EXPECT_FALSE(trees.readStim(path).ok());
}

}  // namespace
