// PULSE tree records as the module keeps them, and the layouts they are copied from.
// PULSE trees are not size-adjusted: each file record lands in a zero-filled scratch buffer and
// only the fields below are copied out, converted to the machine's byte order on the way.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace pulse {

// Known layout lengths; a shorter file record leaves the missing fields zero.
constexpr size_t kRootSize = 438;
constexpr size_t kGroupSize = 106;
constexpr size_t kSeriesSize = 440;
constexpr size_t kSweepSize = 200;
constexpr size_t kStimRootSize = 74;
constexpr size_t kStimulationSize = 376;
constexpr size_t kSegmentSize = 50;
constexpr size_t kAmplifierStateOffset = 202;  // inside the series record

struct PulseRoot {
    char versionName[15];
    double startTime;
    bool operator==(const PulseRoot&) const = default;
};

struct PulseGroup {
    char label[15];
    char text[81];
    bool operator==(const PulseGroup&) const = default;
};

struct PulseAmplifierState {
    uint8_t lagMode;
    uint8_t stimFilterModel;
    uint8_t filterType;
    uint8_t rsOn;
    float rsFraction;
    float cFastAmp1;
    float cFastAmp2;
    uint8_t cSlowCompOn;
    uint8_t tenMicroStage862;  // block byte 47: the 10-us stage of the "862" amplifier type
    uint8_t tenMicroStage;     // block byte 50
    float vOffset;
    float liquidJunction;
    float filterFrequency;
    bool operator==(const PulseAmplifierState&) const = default;
};

struct PulseSeries {
    double time;
    double bandwidth;
    double holdingPotential;
    double cellPotential;
    double pipetteResistance;
    double sealResistance;
    double temperature;
    double userParamValue1;
    char userParamName1[15];
    char userParamUnit1[3];
    double userParamValue2;
    char userParamName2[15];
    char userParamUnit2[3];
    uint8_t recordingMode;
    char comment[81];
    PulseAmplifierState amplifierState;
    uint8_t amplifierModel;
    char amplifierType[5];
    int32_t internalSolution;
    int32_t externalSolution;
    char yUnit[3];
    double furaKEff;
    double furaRMin;
    double furaRMax;
    double phase;
    double extCalPhase;
    double extCalAttenuation;
    uint8_t extCalValid;
    bool operator==(const PulseSeries&) const = default;
};

struct PulseSweep {
    double time;
    int32_t stimulusIndex;
    int32_t stimSweepNumber;
    int32_t averageCount;
    uint8_t hasLeak;
    uint8_t hasSecondTrace;
    char label[15];
    int32_t dataPoints;
    int32_t dataOffset;
    double dataScaler;
    double secondDataScaler;
    double cSlow;
    double seriesConductance;
    double rsValue;
    uint16_t dataKind;
    uint8_t dataFormat;
    double timer;
    bool operator==(const PulseSweep&) const = default;
};

struct PulseAuxBlock {
    double offsetTime;
    uint8_t channelCode;
    bool operator==(const PulseAuxBlock&) const = default;
};

struct PulseStimulation {
    char name[15];
    double sampleInterval;
    int32_t sweepCount;
    int32_t numLeaks;
    double leakSize;
    double leakHolding;
    double leakDelay;
    PulseAuxBlock auxBlocks[3];
    int16_t auxBlockCount;
    uint8_t sweepOrderMode;
    int32_t totalPoints;
    int16_t calibRatioP;
    uint8_t relativeToHolding;
    uint8_t useTotalPoints;
    uint8_t incrementMode;
    char leakUnit[3];
    char secondUnit[3];
    float holdingIncrement;
    double sineCycle;
    double sineAmplitude;
    uint8_t hasFura;
    uint8_t holdingSource;
    double furaInterval;
    double furaTimeOffset;
    int16_t furaPoints;
    int32_t lockInSkipCycles;
    double lockInReversal;
    int16_t calibRatioNum;
    int16_t calibRatioDen;
    bool operator==(const PulseStimulation&) const = default;
};

struct PulseSegment {
    uint8_t segmentClass;
    uint8_t voltageSource;
    double voltage;
    double duration;
    double deltaVFactor;
    double deltaVIncrement;
    double deltaTFactor;
    double deltaTIncrement;
    bool operator==(const PulseSegment&) const = default;
};

// ---- layouts -----------------------------------------------------------------------------------
// A text field of width w is copied up to its first zero byte into a buffer of w + 1 bytes.
enum class FieldType : uint8_t { kText, kByte, kInt16, kUInt16, kInt32, kFloat32, kFloat64 };

struct Field {
    uint16_t fileOffset;   // inside the file record
    uint16_t width;        // bytes in the file
    FieldType type;
    uint16_t memberOffset; // inside the in-memory record
};

constexpr uint16_t numericWidth(FieldType t) {
    switch (t) {
        case FieldType::kByte: return 1;
        case FieldType::kInt16:
        case FieldType::kUInt16: return 2;
        case FieldType::kInt32:
        case FieldType::kFloat32: return 4;
        case FieldType::kFloat64: return 8;
        case FieldType::kText: return 0;
    }
    return 0;
}

#define PULSE_FIELD(rec, member, off, type) \
    Field{off, numericWidth(FieldType::type), FieldType::type, uint16_t(offsetof(rec, member))}
#define PULSE_TEXT(rec, member, off, width) \
    Field{off, width, FieldType::kText, uint16_t(offsetof(rec, member))}
#define PULSE_AMP(member, off, type)                                                        \
    Field{uint16_t(kAmplifierStateOffset + off), numericWidth(FieldType::type), FieldType::type, \
          uint16_t(offsetof(PulseSeries, amplifierState) + offsetof(PulseAmplifierState, member))}
#define PULSE_AUX(i, member, off, type)                                                         \
    Field{uint16_t(120 + 28 * i + off), numericWidth(FieldType::type), FieldType::type,         \
          uint16_t(offsetof(PulseStimulation, auxBlocks) + i * sizeof(PulseAuxBlock) +           \
                   offsetof(PulseAuxBlock, member))}

inline constexpr Field kRootFields[] = {
    PULSE_TEXT(PulseRoot, versionName, 2, 14),
    PULSE_FIELD(PulseRoot, startTime, 430, kFloat64),
};

inline constexpr Field kGroupFields[] = {
    PULSE_TEXT(PulseGroup, label, 0, 14),
    PULSE_TEXT(PulseGroup, text, 14, 80),
};

inline constexpr Field kSeriesFields[] = {
    PULSE_FIELD(PulseSeries, time, 0, kFloat64),
    PULSE_FIELD(PulseSeries, bandwidth, 8, kFloat64),
    PULSE_FIELD(PulseSeries, holdingPotential, 16, kFloat64),
    PULSE_FIELD(PulseSeries, cellPotential, 24, kFloat64),
    PULSE_FIELD(PulseSeries, pipetteResistance, 32, kFloat64),
    PULSE_FIELD(PulseSeries, sealResistance, 40, kFloat64),
    PULSE_FIELD(PulseSeries, temperature, 56, kFloat64),
    PULSE_FIELD(PulseSeries, userParamValue1, 72, kFloat64),
    PULSE_TEXT(PulseSeries, userParamName1, 80, 14),
    PULSE_TEXT(PulseSeries, userParamUnit1, 94, 2),
    PULSE_FIELD(PulseSeries, userParamValue2, 96, kFloat64),
    PULSE_TEXT(PulseSeries, userParamName2, 104, 14),
    PULSE_TEXT(PulseSeries, userParamUnit2, 118, 2),
    PULSE_FIELD(PulseSeries, recordingMode, 120, kByte),
    PULSE_TEXT(PulseSeries, comment, 122, 80),
    PULSE_AMP(lagMode, 1, kByte),
    PULSE_AMP(stimFilterModel, 3, kByte),
    PULSE_AMP(filterType, 5, kByte),
    PULSE_AMP(rsOn, 10, kByte),
    PULSE_AMP(rsFraction, 16, kFloat32),
    PULSE_AMP(cFastAmp1, 24, kFloat32),
    PULSE_AMP(cFastAmp2, 28, kFloat32),
    PULSE_AMP(cSlowCompOn, 36, kByte),
    PULSE_AMP(tenMicroStage862, 47, kByte),
    PULSE_AMP(tenMicroStage, 50, kByte),
    PULSE_AMP(vOffset, 58, kFloat32),
    PULSE_AMP(liquidJunction, 62, kFloat32),
    PULSE_AMP(filterFrequency, 80, kFloat32),
    PULSE_FIELD(PulseSeries, amplifierModel, 300, kByte),
    PULSE_TEXT(PulseSeries, amplifierType, 302, 4),
    PULSE_FIELD(PulseSeries, internalSolution, 306, kInt32),
    PULSE_FIELD(PulseSeries, externalSolution, 310, kInt32),
    PULSE_TEXT(PulseSeries, yUnit, 314, 2),
    PULSE_FIELD(PulseSeries, furaKEff, 326, kFloat64),
    PULSE_FIELD(PulseSeries, furaRMin, 334, kFloat64),
    PULSE_FIELD(PulseSeries, furaRMax, 342, kFloat64),
    PULSE_FIELD(PulseSeries, phase, 350, kFloat64),
    PULSE_FIELD(PulseSeries, extCalPhase, 398, kFloat64),
    PULSE_FIELD(PulseSeries, extCalAttenuation, 406, kFloat64),
    PULSE_FIELD(PulseSeries, extCalValid, 438, kByte),
};

inline constexpr Field kSweepFields[] = {
    PULSE_FIELD(PulseSweep, time, 0, kFloat64),
    PULSE_FIELD(PulseSweep, stimulusIndex, 8, kInt32),
    PULSE_FIELD(PulseSweep, stimSweepNumber, 12, kInt32),
    PULSE_FIELD(PulseSweep, averageCount, 16, kInt32),
    PULSE_FIELD(PulseSweep, hasLeak, 20, kByte),
    PULSE_FIELD(PulseSweep, hasSecondTrace, 21, kByte),
    PULSE_TEXT(PulseSweep, label, 22, 14),
    PULSE_FIELD(PulseSweep, dataPoints, 36, kInt32),
    PULSE_FIELD(PulseSweep, dataOffset, 40, kInt32),
    PULSE_FIELD(PulseSweep, dataScaler, 48, kFloat64),
    PULSE_FIELD(PulseSweep, secondDataScaler, 56, kFloat64),
    PULSE_FIELD(PulseSweep, cSlow, 64, kFloat64),
    PULSE_FIELD(PulseSweep, seriesConductance, 72, kFloat64),
    PULSE_FIELD(PulseSweep, rsValue, 80, kFloat64),
    PULSE_FIELD(PulseSweep, dataKind, 128, kUInt16),
    PULSE_FIELD(PulseSweep, dataFormat, 174, kByte),
    PULSE_FIELD(PulseSweep, timer, 176, kFloat64),
};

inline constexpr Field kStimulationFields[] = {
    PULSE_TEXT(PulseStimulation, name, 14, 14),
    PULSE_FIELD(PulseStimulation, sampleInterval, 28, kFloat64),
    PULSE_FIELD(PulseStimulation, sweepCount, 52, kInt32),
    PULSE_FIELD(PulseStimulation, numLeaks, 90, kInt32),
    PULSE_FIELD(PulseStimulation, leakSize, 94, kFloat64),
    PULSE_FIELD(PulseStimulation, leakHolding, 102, kFloat64),
    PULSE_FIELD(PulseStimulation, leakDelay, 112, kFloat64),
    PULSE_AUX(0, offsetTime, 2, kFloat64),
    PULSE_AUX(0, channelCode, 26, kByte),
    PULSE_AUX(1, offsetTime, 2, kFloat64),
    PULSE_AUX(1, channelCode, 26, kByte),
    PULSE_AUX(2, offsetTime, 2, kFloat64),
    PULSE_AUX(2, channelCode, 26, kByte),
    PULSE_FIELD(PulseStimulation, auxBlockCount, 204, kInt16),
    PULSE_FIELD(PulseStimulation, sweepOrderMode, 211, kByte),
    PULSE_FIELD(PulseStimulation, totalPoints, 212, kInt32),
    PULSE_FIELD(PulseStimulation, calibRatioP, 220, kInt16),
    PULSE_FIELD(PulseStimulation, relativeToHolding, 223, kByte),
    PULSE_FIELD(PulseStimulation, useTotalPoints, 224, kByte),
    PULSE_FIELD(PulseStimulation, incrementMode, 225, kByte),
    PULSE_TEXT(PulseStimulation, leakUnit, 232, 2),
    PULSE_TEXT(PulseStimulation, secondUnit, 234, 2),
    PULSE_FIELD(PulseStimulation, holdingIncrement, 236, kFloat32),
    PULSE_FIELD(PulseStimulation, sineCycle, 244, kFloat64),
    PULSE_FIELD(PulseStimulation, sineAmplitude, 252, kFloat64),
    PULSE_FIELD(PulseStimulation, hasFura, 260, kByte),
    PULSE_FIELD(PulseStimulation, holdingSource, 261, kByte),
    PULSE_FIELD(PulseStimulation, furaInterval, 262, kFloat64),
    PULSE_FIELD(PulseStimulation, furaTimeOffset, 270, kFloat64),
    PULSE_FIELD(PulseStimulation, furaPoints, 318, kInt16),
    PULSE_FIELD(PulseStimulation, lockInSkipCycles, 320, kInt32),
    PULSE_FIELD(PulseStimulation, lockInReversal, 324, kFloat64),
    PULSE_FIELD(PulseStimulation, calibRatioNum, 368, kInt16),
    PULSE_FIELD(PulseStimulation, calibRatioDen, 370, kInt16),
};

inline constexpr Field kSegmentFields[] = {
    PULSE_FIELD(PulseSegment, segmentClass, 0, kByte),
    PULSE_FIELD(PulseSegment, voltageSource, 1, kByte),
    PULSE_FIELD(PulseSegment, voltage, 2, kFloat64),
    PULSE_FIELD(PulseSegment, duration, 10, kFloat64),
    PULSE_FIELD(PulseSegment, deltaVFactor, 18, kFloat64),
    PULSE_FIELD(PulseSegment, deltaVIncrement, 26, kFloat64),
    PULSE_FIELD(PulseSegment, deltaTFactor, 34, kFloat64),
    PULSE_FIELD(PulseSegment, deltaTIncrement, 42, kFloat64),
};

#undef PULSE_FIELD
#undef PULSE_TEXT
#undef PULSE_AMP
#undef PULSE_AUX

// Every field must lie inside its known layout and, for numbers, fit its in-memory member.
template <size_t N>
constexpr bool fieldsInside(const Field (&fields)[N], size_t layoutSize, size_t recordSize) {
    for (const Field& f : fields) {
        if (f.fileOffset + f.width > layoutSize) return false;
        if (f.memberOffset + (f.type == FieldType::kText ? f.width + 1u : f.width) > recordSize)
            return false;
    }
    return true;
}
static_assert(fieldsInside(kRootFields, kRootSize, sizeof(PulseRoot)));
static_assert(fieldsInside(kGroupFields, kGroupSize, sizeof(PulseGroup)));
static_assert(fieldsInside(kSeriesFields, kSeriesSize, sizeof(PulseSeries)));
static_assert(fieldsInside(kSweepFields, kSweepSize, sizeof(PulseSweep)));
static_assert(fieldsInside(kStimulationFields, kStimulationSize, sizeof(PulseStimulation)));
static_assert(fieldsInside(kSegmentFields, kSegmentSize, sizeof(PulseSegment)));

// Copies the listed fields of a file record (at least the layout's length, zero-padded) into
// the in-memory record, reversing multi-byte numbers when the tree was written big-endian.
void copyRecordFields(std::span<const Field> fields, const unsigned char* fileRecord, void* record,
                      bool swap);

}  // namespace pulse
