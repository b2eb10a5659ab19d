// Every named field of every PatchMaster record kind, placed by hand at its offset in the
// format's record tables and read back through the tree readers, in both byte orders.
//
// The writer encodes records from the reader's own field tables, so an offset that is wrong
// there is wrong in both and every round trip passes. These rows are written out from the
// format's tables alone (offset, type, a value that only that type keeps), so a field that sits
// at the wrong offset, has the wrong width or signedness, or is missing from the byte-swap list
// fails here.
#include <cstring>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "src/heka/pm/records.h"
#include "tests/pm/fixture.h"

namespace {

using pmtest::PMTest;

using Value = std::variant<double, std::string>;
enum class Type { kInt8, kUInt8, kInt16, kUInt16, kInt32, kDouble, kText };

template <class Record>
struct Row {
    const char* field;
    uint16_t offset;
    Type type;
    Value value;
    uint16_t width;  // text only
    Value (*read)(const Record&);
};

std::string text(const char* field, size_t width) { return std::string(field, strnlen(field, width)); }

// Rows of the record type R in scope: a number of the given type, or a text of that width.
#define NUMBER(field, offset, type, value) \
    Row<R>{#field, offset, Type::type, double(value), 0, [](const R& r) -> Value { return double(r.field); }}
#define TEXT(field, offset, width, value)                         \
    Row<R>{#field, offset, Type::kText, std::string(value), width, \
           [](const R& r) -> Value { return text(r.field, sizeof r.field); }}

template <class T>
void putNumber(unsigned char* at, double value, bool big) {
    T v = static_cast<T>(value);
    unsigned char b[sizeof(T)];
    std::memcpy(b, &v, sizeof(T));
    for (size_t i = 0; i < sizeof(T); ++i) at[i] = big ? b[sizeof(T) - 1 - i] : b[i];
}

template <class R>
void place(std::vector<unsigned char>& record, size_t base, std::span<const Row<R>> rows, bool big) {
    for (const Row<R>& row : rows) {
        unsigned char* at = record.data() + base + row.offset;
        double n = row.type == Type::kText ? 0 : std::get<double>(row.value);
        switch (row.type) {
            case Type::kInt8: putNumber<int8_t>(at, n, big); break;
            case Type::kUInt8: putNumber<uint8_t>(at, n, big); break;
            case Type::kInt16: putNumber<int16_t>(at, n, big); break;
            case Type::kUInt16: putNumber<uint16_t>(at, n, big); break;
            case Type::kInt32: putNumber<int32_t>(at, n, big); break;
            case Type::kDouble: putNumber<double>(at, n, big); break;
            case Type::kText: {
                const std::string& s = std::get<std::string>(row.value);
                ASSERT_LE(s.size(), row.width) << row.field;
                std::memcpy(at, s.data(), s.size());
                break;
            }
        }
    }
}

template <class R>
void expectRows(const char* record, const R& got, std::span<const Row<R>> rows) {
    for (const Row<R>& row : rows) EXPECT_EQ(row.read(got), row.value) << record << "." << row.field;
}

// ---- the rows ------------------------------------------------------------------------------
// Values: texts that fill their width, bytes above 127, negative signed numbers, 16-bit words
// above 32767 and doubles whose bytes all differ, so that each survives only in its own type.

const std::vector<Row<pm::RootRecord>>& rootRows() {
    using R = pm::RootRecord;
    static const std::vector<Row<R>> rows = {
        TEXT(versionName, 8, 32, "PatchMaster v2x90.5, 64 bit ----"),
        NUMBER(startTime, 520, kDouble, 1140861600.125),
    };
    return rows;
}

const std::vector<Row<pm::GroupRecord>>& groupRows() {
    using R = pm::GroupRecord;
    static const std::vector<Row<R>> rows = {
        TEXT(label, 4, 32, "Cell 7 of the afternoon, slice 2"),
        TEXT(text, 36, 80, std::string(79, 'g') + "!"),
    };
    return rows;
}

const std::vector<Row<pm::AmplifierStateBlock>>& amplifierBlockRows() {
    using R = pm::AmplifierStateBlock;
    static const std::vector<Row<R>> rows = {
        NUMBER(filterFrequency, 24, kDouble, 2873.25),
        NUMBER(rsFraction, 40, kDouble, 0.6875),
        NUMBER(cFastAmp1, 56, kDouble, 2.5e-12),
        NUMBER(cFastAmp2, 64, kDouble, 1.25e-12),
        NUMBER(holdingPotential, 112, kDouble, -0.0725),
        NUMBER(vOffset, 128, kDouble, -0.0015),
        NUMBER(liquidJunction, 136, kDouble, 0.0105),
        NUMBER(useAmplifierHolding, 232, kUInt8, 201),
        NUMBER(amplifierKind, 234, kUInt8, 202),
        NUMBER(lagMode, 238, kUInt8, 203),
        NUMBER(filterType, 239, kUInt8, 204),
        NUMBER(rsOn, 240, kUInt8, 205),
        NUMBER(cSlowCompOn, 241, kUInt8, 206),
        NUMBER(stimFilterModel, 281, kUInt8, 207),
        NUMBER(tenMicroStage, 282, kUInt8, 208),
    };
    return rows;
}

const std::vector<Row<pm::LockInParams>>& lockInBlockRows() {
    using R = pm::LockInParams;
    static const std::vector<Row<R>> rows = {
        NUMBER(extCalPhase, 0, kDouble, 12.375),
        NUMBER(extCalAttenuation, 8, kDouble, 0.984375),
        NUMBER(phase, 16, kDouble, 33.5),
        NUMBER(extCalValid, 64, kUInt8, 211),
    };
    return rows;
}

const std::vector<Row<pm::SeriesRecord>>& seriesRows() {
    using R = pm::SeriesRecord;
    static const std::vector<Row<R>> rows = {
        TEXT(label, 4, 32, "IV from -80 mV in 10 mV steps..."),
        TEXT(comment, 36, 80, std::string(80, 'c')),
        NUMBER(time, 136, kDouble, 1140862000.5),
        NUMBER(userParamValue[0], 344, kDouble, 1.5),
        NUMBER(userParamValue[1], 352, kDouble, -2.25),
        NUMBER(userParamValue[2], 360, kDouble, 3.125),
        NUMBER(userParamValue[3], 368, kDouble, -4.0625),
        TEXT(userParam[0].name, 952, 32, "pressure of the puffer pipette.."),
        TEXT(userParam[0].unit, 984, 8, "kPa/s..."),
        TEXT(userParam[1].name, 992, 32, "second parameter"),
        TEXT(userParam[1].unit, 1024, 8, "mM"),
        TEXT(userParam[2].name, 1032, 32, "third"),
        TEXT(userParam[2].unit, 1064, 8, "degC"),
        TEXT(userParam[3].name, 1072, 32, "fourth parameter, the last one.."),
        TEXT(userParam[3].unit, 1104, 8, "units.8."),
    };
    return rows;
}

const std::vector<Row<pm::SweepRecord>>& sweepRows() {
    using R = pm::SweepRecord;
    static const std::vector<Row<R>> rows = {
        TEXT(label, 4, 32, "sweep label filling 32 bytes...."),
        NUMBER(stimulusIndex, 40, kInt32, 70001),
        NUMBER(stimSweepNumber, 44, kInt32, -70002),
        NUMBER(time, 48, kDouble, 1140862001.75),
        NUMBER(timer, 56, kDouble, 6.5),
        NUMBER(temperature, 96, kDouble, 22.5),
        NUMBER(digitalIn, 112, kUInt16, 0xFFF1),
        NUMBER(digitalOut, 116, kUInt16, 0x8002),
    };
    return rows;
}

const std::vector<Row<pm::TraceRecord>>& traceRows() {
    using R = pm::TraceRecord;
    static const std::vector<Row<R>> rows = {
        TEXT(label, 4, 32, "Imon-1 and then some more text.."),
        NUMBER(traceCount, 36, kInt32, 80001),
        NUMBER(dataOffset, 40, kInt32, 80002),
        NUMBER(dataPoints, 44, kInt32, 80003),
        NUMBER(internalSolution, 48, kInt32, -80004),
        NUMBER(averageCount, 52, kInt32, 80005),
        NUMBER(leakCount, 56, kInt32, -80006),
        NUMBER(dataKind, 64, kUInt16, 0xF00D),
        NUMBER(recordingMode, 68, kUInt8, 212),
        NUMBER(amplifierIndex, 69, kInt8, -3),
        NUMBER(dataFormat, 70, kUInt8, 213),
        NUMBER(dataScaler, 72, kDouble, 3.125e-13),
        NUMBER(timeOffset, 80, kDouble, 0.0015),
        NUMBER(zeroOffset, 88, kDouble, -2.5e-12),
        TEXT(yUnit, 96, 8, "Ampere.."),
        NUMBER(xInterval, 104, kDouble, 2e-5),
        NUMBER(bandwidth, 144, kDouble, 2873.4),
        NUMBER(cSlow, 176, kDouble, 12.5e-12),
        NUMBER(seriesConductance, 184, kDouble, 1e-7),
        NUMBER(rsValue, 192, kDouble, 8e6),
        NUMBER(linkedStimChannel, 216, kInt32, 80007),
        NUMBER(externalSolution, 244, kInt32, 80008),
        NUMBER(interleaveSize, 292, kInt32, 80009),
        NUMBER(interleaveSkip, 296, kInt32, 80010),
    };
    return rows;
}

const std::vector<Row<pm::StimulationRecord>>& stimulationRows() {
    using R = pm::StimulationRecord;
    static const std::vector<Row<R>> rows = {
        TEXT(name, 4, 32, "a protocol name of all 32 bytes."),
        NUMBER(dataStartSegment, 100, kInt32, 90001),
        NUMBER(dataStartTime, 104, kDouble, 0.005),
        NUMBER(sampleInterval, 112, kDouble, 1e-5),
        NUMBER(leakDelay, 128, kDouble, 0.125),
        NUMBER(sweepCount, 144, kInt32, 90002),
        NUMBER(numLeaks, 148, kInt32, -90003),
        NUMBER(lockInFlag, 168, kUInt8, 214),
    };
    return rows;
}

const std::vector<Row<pm::ChannelRecord>>& channelRows() {
    using R = pm::ChannelRecord;
    static const std::vector<Row<R>> rows = {
        NUMBER(linkedTrace, 4, kInt32, 100001),
        NUMBER(linkFlag, 22, kUInt8, 215),
        NUMBER(holdFromLastSegment, 27, kUInt8, 216),
        NUMBER(daNumber, 28, kInt16, -30001),
        NUMBER(outputKind, 30, kUInt8, 217),
        NUMBER(holding, 48, kDouble, -0.065),
        NUMBER(leakHolding, 56, kDouble, -0.1),
        NUMBER(leakSize, 64, kDouble, 0.25),
        NUMBER(digitalBit, 84, kInt16, -30002),
        NUMBER(sineCycle, 96, kDouble, 1e-3),
        NUMBER(sineAmplitude, 104, kDouble, 0.01),
        NUMBER(lockInReversal, 112, kDouble, -0.0035),
        NUMBER(lockInSkipCycles, 160, kInt32, -100002),
    };
    return rows;
}

const std::vector<Row<pm::SegmentRecord>>& segmentRows() {
    using R = pm::SegmentRecord;
    static const std::vector<Row<R>> rows = {
        NUMBER(segmentClass, 4, kUInt8, 218),
        NUMBER(storeFlag, 5, kUInt8, 219),
        NUMBER(voltageIncMode, 6, kUInt8, 220),
        NUMBER(durationIncMode, 7, kUInt8, 221),
        NUMBER(voltage, 8, kDouble, -0.045),
        NUMBER(voltageSource, 16, kInt32, -110001),
        NUMBER(deltaVFactor, 20, kDouble, 1.5),
        NUMBER(deltaVIncrement, 28, kDouble, 0.0125),
        NUMBER(duration, 36, kDouble, 0.0375),
        NUMBER(deltaTFactor, 48, kDouble, 2.5),
        NUMBER(deltaTIncrement, 56, kDouble, 0.004),
    };
    return rows;
}

const std::vector<Row<pm::SolutionRecord>>& solutionRows() {
    using R = pm::SolutionRecord;
    static const std::vector<Row<R>> rows = {
        TEXT(solutionName, 4, 80, std::string(79, 's') + "."),
    };
    return rows;
}

#undef NUMBER
#undef TEXT

// ---- a tree of one record per level, built byte by byte ------------------------------------

struct Level {
    std::vector<unsigned char> record;  // at the known size
    int32_t children;
};

std::vector<unsigned char> container(const std::vector<Level>& levels, bool big) {
    std::vector<unsigned char> out = big ? std::vector<unsigned char>{'T', 'r', 'e', 'e'}
                                         : std::vector<unsigned char>{'e', 'e', 'r', 'T'};
    auto int32 = [&](int32_t v) {
        out.resize(out.size() + 4);
        putNumber<int32_t>(&out[out.size() - 4], v, big);
    };
    int32(int32_t(levels.size()));
    for (const Level& l : levels) int32(int32_t(l.record.size()));
    for (const Level& l : levels) {
        out.insert(out.end(), l.record.begin(), l.record.end());
        int32(l.children);
    }
    return out;
}

template <class R>
std::vector<unsigned char> recordOf(size_t size, const std::vector<Row<R>>& rows, bool big) {
    std::vector<unsigned char> r(size, 0);
    place<R>(r, 0, rows, big);
    return r;
}

class PMRecordLayout : public PMTest, public testing::WithParamInterface<bool> {};

TEST_P(PMRecordLayout, PulseTreeFieldsSitWhereTheFormatPutsThem) {
    const bool big = GetParam();
    std::vector<unsigned char> series = recordOf<pm::SeriesRecord>(1312, seriesRows(), big);
    place<pm::LockInParams>(series, 376, lockInBlockRows(), big);
    place<pm::AmplifierStateBlock>(series, 472, amplifierBlockRows(), big);
    std::vector<unsigned char> bytes = container(
        {{recordOf<pm::RootRecord>(544, rootRows(), big), 1},
         {recordOf<pm::GroupRecord>(128, groupRows(), big), 1},
         {series, 1},
         {recordOf<pm::SweepRecord>(160, sweepRows(), big), 1},
         {recordOf<pm::TraceRecord>(384, traceRows(), big), 0}},
        big);
    ASSERT_EQ(pmtest::read(trees.readPulseBytes(bytes, 0)), 1);
    ASSERT_NE(trees.trace(1, 1, 1, 1), nullptr);
    expectRows<pm::RootRecord>("root", trees.rootRecord(), rootRows());
    expectRows<pm::GroupRecord>("group", trees.group(1)->record, groupRows());
    const pm::SeriesRecord& s = trees.series(1, 1)->record;
    expectRows<pm::SeriesRecord>("series", s, seriesRows());
    expectRows<pm::LockInParams>("series.lockInParams", s.lockInParams, lockInBlockRows());
    expectRows<pm::AmplifierStateBlock>("series.amplifierState", s.amplifierState, amplifierBlockRows());
    expectRows<pm::SweepRecord>("sweep", trees.sweep(1, 1, 1)->record, sweepRows());
    expectRows<pm::TraceRecord>("trace", trees.trace(1, 1, 1, 1)->record, traceRows());
}

TEST_P(PMRecordLayout, StimulationTreeFieldsSitWhereTheFormatPutsThem) {
    const bool big = GetParam();
    std::vector<unsigned char> bytes = container(
        {{std::vector<unsigned char>(584, 0), 1},
         {recordOf<pm::StimulationRecord>(248, stimulationRows(), big), 1},
         {recordOf<pm::ChannelRecord>(400, channelRows(), big), 1},
         {recordOf<pm::SegmentRecord>(80, segmentRows(), big), 0}},
        big);
    ASSERT_EQ(pmtest::read(trees.readStimBytes(bytes, 0)), 1);
    ASSERT_NE(trees.segment(1, 1, 1), nullptr);
    expectRows<pm::StimulationRecord>("stimulation", trees.stimulation(1)->record, stimulationRows());
    expectRows<pm::ChannelRecord>("channel", trees.channel(1, 1)->record, channelRows());
    expectRows<pm::SegmentRecord>("segment", trees.segment(1, 1, 1)->record, segmentRows());
}

TEST_P(PMRecordLayout, AmplifierAndSolutionFieldsSitWhereTheFormatPutsThem) {
    const bool big = GetParam();
    std::vector<unsigned char> state(560, 0);
    place<pm::LockInParams>(state, 16, lockInBlockRows(), big);
    place<pm::AmplifierStateBlock>(state, 112, amplifierBlockRows(), big);
    std::vector<unsigned char> amp = container(
        {{std::vector<unsigned char>(80, 0), 1}, {std::vector<unsigned char>(16, 0), 1}, {state, 0}}, big);
    ASSERT_EQ(pmtest::read(trees.readAmplBytes(amp, 0)), 1);
    ASSERT_NE(trees.amplifierState(1, 1), nullptr);
    const pm::AmplStateRecord& a = trees.amplifierState(1, 1)->record;
    expectRows<pm::LockInParams>("amplifier state.lockInParams", a.lockInParams, lockInBlockRows());
    expectRows<pm::AmplifierStateBlock>("amplifier state.amplifierState", a.amplifierState,
                                        amplifierBlockRows());

    std::vector<unsigned char> sol = container(
        {{std::vector<unsigned char>(88, 0), 1},
         {recordOf<pm::SolutionRecord>(160, solutionRows(), big), 1},
         {std::vector<unsigned char>(40, 0), 0}},
        big);
    ASSERT_EQ(pmtest::read(trees.readSolutionsBytes(sol, 0)), 1);
    ASSERT_NE(trees.solution(1), nullptr);
    expectRows<pm::SolutionRecord>("solution", *trees.solution(1), solutionRows());
}

INSTANTIATE_TEST_SUITE_P(ByteOrder, PMRecordLayout, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& info) {
                             return info.param ? "BigEndian" : "LittleEndian";
                         });

}  // namespace
