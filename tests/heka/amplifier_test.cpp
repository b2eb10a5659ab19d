// What the NWB writer takes from the library beyond the wave note: which amplifier recorded a
// trace (its number and serial), the holding in SI (the holding current of current clamp), the
// pipette and seal, current commands in SI by the rules of current clamp, the unit prefix
// X-Chart's unit drops, and PULSE's command linked to its trace.
#include "tests/heka/fixture.h"

namespace {

using hekatest::opened;
using hekatest::Scratch;
using pmwriter::Node;

constexpr double kHoldingCurrent = -8.90949e-10;  // A, the amplifier's current-clamp holding
constexpr double kStoredHolding = -0.890949;      // the channel's holding, a number of nA

// One sweep of one trace recorded in `mode`, driven by a channel of DA unit `dacUnit` whose
// segments are: holding (10 ms), a step of 2.0 (10 ms), holding (10 ms). The amplifier holds
// -70 mV and says to use it, which current clamp must not.
pmwriter::Recording commandRecording(const std::string& dacUnit, bool relative, int mode) {
    pmwriter::Recording rec;
    rec.pulse.set("versionName", std::string("v2x90.5")).set("startTime", 1.0e9);
    Node& group = rec.pulse.add(Node{});
    group.set("label", std::string("Cell"));
    Node& series = group.add(Node{});
    Node& sweep = series.add(Node{});
    sweep.set("stimulusIndex", int64_t(1)).set("stimSweepNumber", int64_t(1)).set("time", 1.0e9 + 5);
    Node& trace = sweep.add(Node{});
    trace.set("label", std::string(mode == 4 ? "Vmon-1" : "Imon-1"))
        .set("dataFormat", int64_t(pmwriter::kInt16Samples))
        .set("dataKind", int64_t(heka::pm::kDataLittleEndian))
        .set("dataScaler", 1e-4)
        .set("yUnit", std::string(mode == 4 ? "V" : "A"))
        .set("xInterval", 1e-4)
        .set("recordingMode", int64_t(mode))
        .set("amplifierIndex", int64_t(2))
        .set("linkedStimChannel", int64_t(1))
        .set("pipetteResistance", 4.5e6)
        .set("sealResistance", 2.25e9);
    trace.samples.assign(300, 0.0);
    Node stimulation;
    stimulation.set("name", std::string("CC step"))
        .set("dataStartSegment", int64_t(1))
        .set("sampleInterval", 1e-4)
        .set("sweepCount", int64_t(1));
    Node& channel = stimulation.add(Node{});
    channel.set("linkedTrace", int64_t(1))
        .set("linkFlag", int64_t(1))
        .set("outputKind", int64_t(heka::pm::kOutputAnalog))
        .set("holding", kStoredHolding)
        .set("dacUnit", dacUnit)
        .set("stimToDac", int64_t(relative ? heka::pm::kStimToDacRelative : 0));
    for (int k = 0; k < 3; ++k)
        channel.add(Node{})
            .set("segmentClass", int64_t(heka::pm::kSegmentConstant))
            .set("storeFlag", int64_t(1))
            .set("voltage", k == 1 ? 2.0 : 0.0)
            .set("voltageSource", int64_t(k == 1 ? 0 : 1))
            .set("deltaVFactor", 1.0)
            .set("deltaTFactor", 1.0)
            .set("duration", 0.01);
    rec.stim.add(std::move(stimulation));
    Node amp;
    Node& ampSeries = amp.add(Node{});
    for (int a = 1; a <= 2; ++a)
        ampSeries.add(Node{})
            .set("amplifierState.ccHolding", a == 2 ? kHoldingCurrent : 0.0)
            .set("amplifierState.holdingPotential", -0.07)
            .set("amplifierState.useAmplifierHolding", int64_t(1))
            .set("amplifierState.serialNumber", std::string(a == 2 ? "553171" : "553170"));
    rec.amplifier = amp;
    return rec;
}

TEST(RecordingAmplifier, NamesItsAmplifierSerialPipetteSealAndTheHoldingInSI) {
    Scratch dir;
    const struct {
        int mode;
        bool amplifierHolding;  // the block's useAmplifierHolding
        double holding;
        const char* why;
    } cases[] = {
        {3, true, -0.07, "voltage clamp: the amplifier's holding potential, V"},
        {3, false, kStoredHolding, "voltage clamp: the channel's holding, V"},
        {4, true, kHoldingCurrent, "current clamp: the amplifier's holding current, A, not its holding potential"},
        {4, false, kHoldingCurrent, "current clamp: the amplifier's holding current, A, not the channel's nA number"},
    };
    for (const auto& c : cases) {
        pmwriter::Recording plan = commandRecording("pA", false, c.mode);
        plan.amplifier->children[0].children[1].set("amplifierState.useAmplifierHolding", int64_t(c.amplifierHolding));
        const heka::Recording rec = opened(pmwriter::writeRecording(plan, dir.path().string(),
                                                                    "m" + std::to_string(c.mode) + std::to_string(c.amplifierHolding)).dat);
        std::optional<heka::AmplifierInfo> a = rec.amplifier({1, 1, 1, 1});
        ASSERT_TRUE(a) << c.why;
        EXPECT_EQ(a->clamp, c.mode == 4 ? heka::ClampMode::kCurrentClamp : heka::ClampMode::kVoltageClamp);
        EXPECT_EQ(a->channel, 2);
        EXPECT_EQ(a->serial, "553171");
        EXPECT_EQ(a->pipetteResistance, 4.5e6);
        EXPECT_EQ(a->sealResistance, 2.25e9);
        ASSERT_TRUE(a->holding) << c.why;
        EXPECT_DOUBLE_EQ(*a->holding, c.holding) << c.why;
    }
}

// PULSE keeps the holding potential of its series and no holding current.
TEST(RecordingAmplifier, PulseHasAHoldingPotentialAndNoHoldingCurrent) {
    Scratch dir;
    for (int mode : {3, 4}) {
        pulsewriter::Recording plan = pulsewriter::sampleRecording(true);
        plan.groups[0].series[0].recordingMode = mode;
        plan.groups[0].series[0].holdingPotential = -0.065;
        const heka::Recording rec =
            opened(pulsewriter::writeRecording(plan, dir.path().string(), "p" + std::to_string(mode)));
        std::optional<heka::AmplifierInfo> a = rec.amplifier({1, 1, 1, 1});
        ASSERT_TRUE(a);
        if (mode == 4) {
            EXPECT_EQ(a->clamp, heka::ClampMode::kCurrentClamp);
            EXPECT_FALSE(a->holding) << "the stored holding potential is no current";
        } else {
            ASSERT_TRUE(a->holding);
            EXPECT_DOUBLE_EQ(*a->holding, -0.065);
        }
    }
}

struct CommandCase {
    const char* dacUnit;
    bool relative;
    int mode;
    bool current;      // a current command in SI
    double holding;    // the SI level of the holding segments
    double step;       // the SI level of the step
    const char* why;
};

class CurrentCommands : public testing::TestWithParam<CommandCase> {};

TEST_P(CurrentCommands, InSIFollowTheRulesOfCurrentClamp) {
    const CommandCase& c = GetParam();
    Scratch dir;
    const heka::Recording rec =
        opened(pmwriter::writeRecording(commandRecording(c.dacUnit, c.relative, c.mode), dir.path().string(), "c").dat);
    heka::Result<std::vector<heka::StimulusChannel>> si = rec.stimulus(1, 1, 1, heka::StimulusUnits::kSI);
    ASSERT_TRUE(si) << si.status().detail;
    ASSERT_EQ(si->size(), 1u);
    const heka::StimulusChannel& ch = si->front();
    EXPECT_EQ(ch.kind, c.current ? heka::ClampMode::kCurrentClamp : heka::ClampMode::kVoltageClamp) << c.why;
    EXPECT_EQ(ch.unit, c.current ? "A" : "V") << c.why;
    ASSERT_EQ(ch.values.size(), 300u);
    for (size_t i : {size_t(0), size_t(99), size_t(200), size_t(299)}) EXPECT_NEAR(ch.values[i], c.holding, 1e-21) << c.why << " at " << i;
    for (size_t i : {size_t(100), size_t(199)}) EXPECT_NEAR(ch.values[i], c.step, 1e-21) << c.why << " at " << i;
}

INSTANTIATE_TEST_SUITE_P(
    PatchMaster, CurrentCommands,
    testing::Values(
        CommandCase{"pA", true, 4, true, kHoldingCurrent, (2.0 + kStoredHolding) * 1e-9,
                    "relative steps add the holding current"},
        CommandCase{"pA", false, 4, true, kHoldingCurrent, 2.0e-9, "absolute steps are the stored nA"},
        CommandCase{"A", false, 3, true, kHoldingCurrent, 2.0e-9, "the DA unit, not the trace's mode, makes a current"},
        CommandCase{"", false, 4, true, kHoldingCurrent, 2.0e-9, "no DA unit: the trace's mode decides"},
        CommandCase{"mV", false, 4, false, -0.07, 2.0, "a voltage command stays in volts"}));

TEST(RecordingStimulus, StoredLevelsOfACurrentCommandStayAsTheTemplatesHaveThem) {
    Scratch dir;
    const heka::Recording rec =
        opened(pmwriter::writeRecording(commandRecording("pA", true, 4), dir.path().string(), "s").dat);
    heka::Result<std::vector<heka::StimulusChannel>> stored = rec.stimulus(1, 1, 1, heka::StimulusUnits::kStored);
    ASSERT_TRUE(stored);
    const std::vector<double>& v = stored->front().values;
    EXPECT_EQ(stored->front().unit, "A");
    EXPECT_DOUBLE_EQ(v[150], 2.0);
    EXPECT_DOUBLE_EQ(v[50], -0.07) << "the Igor templates keep the module's holding rule";
}

TEST(RecordingXChart, TheUnitsDroppedPrefixIsKept) {
    Scratch dir;
    XcRecordingPlan plan;
    XcGroupPlan group;
    group.points = 4;
    for (const char* unit : {"mV", "\xB5" "A", "degC", "V"}) {
        XcTracePlan t = XcTrace(1, std::string("T") + unit, unit, 1);
        t.samples = {1, 2, 3, 4};
        group.traces.push_back(t);
    }
    plan.groups.push_back(group);
    ASSERT_TRUE(WriteXcRecording(dir.file("x"), plan));
    const heka::Recording rec = opened(dir.file("x.tree"));
    const struct {
        const char* unit;
        double prefix;
    } want[] = {{"V", 1e-3}, {"A", 1e-6}, {"degC", 1}, {"V", 1}};
    ASSERT_EQ(rec.traceCount(1, 1, 1), 4);
    for (int t = 1; t <= 4; ++t) {
        std::optional<heka::TraceInfo> info = rec.trace({1, 1, 1, t});
        ASSERT_TRUE(info);
        EXPECT_EQ(info->unit, want[t - 1].unit) << t;
        EXPECT_EQ(info->unitPrefix, want[t - 1].prefix) << t;
        std::vector<float> v(4);
        ASSERT_TRUE(rec.read({1, 1, 1, t}, 0, std::span<float>(v)).ok());
        EXPECT_EQ(v[1], 2.0f) << "the values are not scaled by the prefix";
    }
}

TEST(RecordingStimulus, APulseCommandDrivesItsSweepsFirstTrace) {
    Scratch dir;
    const heka::Recording rec =
        opened(pulsewriter::writeRecording(pulsewriter::sampleRecording(), dir.path().string(), "p"));
    heka::Result<std::vector<heka::StimulusChannel>> stim = rec.stimulus(1, 1, 1, heka::StimulusUnits::kSI);
    ASSERT_TRUE(stim);
    EXPECT_EQ(stim->front().linkedTrace, 1);
}

}  // namespace
