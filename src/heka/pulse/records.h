// PULSE tree records as the module keeps them, and the layouts of the file records they are
// read from. A file record is read at the file's level size (a shorter one leaves the missing
// fields zero, the surplus of a longer one is skipped), converted to the machine's byte order
// by its swap list, and only the kept fields are copied out, texts terminated.
#pragma once

#include <cstddef>
#include <cstdint>

#include "src/heka/core/layout.h"

namespace heka::pulse {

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

// ---- layouts: one row per row of the format's tables --------------------------------------
// PULSE records are unpacked: the reader keeps only the rows with a member, texts terminated.
using heka::Field;
using heka::kept;
using heka::Layout;
using heka::SwapList;
using FT = heka::FieldType;

inline constexpr Field kRootFields[] = {
    {"", 0, 2, FT::kInt16},
    kept({"versionName", 2, 14, FT::kText}, offsetof(PulseRoot, versionName)),
    {"", 16, 14, FT::kText},
    {"", 30, 80, FT::kText, 5},
    kept({"startTime", 430, 8, FT::kFloat64}, offsetof(PulseRoot, startTime)),
};
inline constexpr uint16_t kRootSwap16[] = {0};
inline constexpr uint16_t kRootSwap64[] = {430};
inline constexpr Layout kRootLayout{"PULSE root", 438, kRootFields,
                                    SwapList{kRootSwap16, {}, kRootSwap64, {}}, sizeof(PulseRoot)};

inline constexpr Field kGroupFields[] = {
    kept({"label", 0, 14, FT::kText}, offsetof(PulseGroup, label)),
    kept({"text", 14, 80, FT::kText}, offsetof(PulseGroup, text)),
    {"", 94, 4, FT::kInt32},
    {"", 98, 8, FT::kFloat64},
};
inline constexpr uint16_t kGroupSwap32[] = {94};
inline constexpr uint16_t kGroupSwap64[] = {98};
inline constexpr Layout kGroupLayout{"PULSE group", 106, kGroupFields,
                                     SwapList{{}, kGroupSwap32, kGroupSwap64, {}},
                                     sizeof(PulseGroup)};

// The amplifier block of a series record (98 bytes at 202).
inline constexpr Field kAmplifierFields[] = {
    {"", 0, 1, FT::kUInt8},
    kept({"lagMode", 1, 1, FT::kUInt8}, offsetof(PulseAmplifierState, lagMode)),
    {"", 2, 1, FT::kUInt8},
    kept({"stimFilterModel", 3, 1, FT::kUInt8}, offsetof(PulseAmplifierState, stimFilterModel)),
    {"", 4, 1, FT::kUInt8},
    kept({"filterType", 5, 1, FT::kUInt8}, offsetof(PulseAmplifierState, filterType)),
    {"", 6, 4, FT::kInt32},
    kept({"rsOn", 10, 1, FT::kUInt8}, offsetof(PulseAmplifierState, rsOn)),
    {"", 11, 1, FT::kUInt8},
    {"", 12, 4, FT::kInt32},
    kept({"rsFraction", 16, 4, FT::kFloat32}, offsetof(PulseAmplifierState, rsFraction)),
    {"", 20, 4, FT::kInt32},
    kept({"cFastAmp1", 24, 4, FT::kFloat32}, offsetof(PulseAmplifierState, cFastAmp1)),
    kept({"cFastAmp2", 28, 4, FT::kFloat32}, offsetof(PulseAmplifierState, cFastAmp2)),
    {"", 32, 4, FT::kInt32},
    kept({"cSlowCompOn", 36, 1, FT::kUInt8}, offsetof(PulseAmplifierState, cSlowCompOn)),
    {"", 37, 1, FT::kUInt8},
    {"", 38, 4, FT::kInt32},
    {"", 42, 4, FT::kInt32},
    {"", 46, 1, FT::kRaw},
    kept({"tenMicroStage862", 47, 1, FT::kUInt8}, offsetof(PulseAmplifierState, tenMicroStage862)),
    {"", 48, 2, FT::kRaw},
    kept({"tenMicroStage", 50, 1, FT::kUInt8}, offsetof(PulseAmplifierState, tenMicroStage)),
    {"", 51, 3, FT::kRaw},
    {"", 54, 4, FT::kInt32},
    kept({"vOffset", 58, 4, FT::kFloat32}, offsetof(PulseAmplifierState, vOffset)),
    kept({"liquidJunction", 62, 4, FT::kFloat32}, offsetof(PulseAmplifierState, liquidJunction)),
    {"", 66, 2, FT::kRaw},
    {"", 68, 4, FT::kInt32},
    {"", 72, 4, FT::kInt32},
    {"", 76, 4, FT::kRaw},
    kept({"filterFrequency", 80, 4, FT::kFloat32}, offsetof(PulseAmplifierState, filterFrequency)),
    {"", 84, 4, FT::kRaw},
    {"", 88, 2, FT::kInt16},
    {"", 90, 4, FT::kInt32},
    {"", 94, 4, FT::kInt32},
};
inline constexpr uint16_t kAmplifierSwap16[] = {88};
inline constexpr uint16_t kAmplifierSwap32[] = {6,  12, 16, 20, 24, 28, 32, 38, 42,
                                                54, 58, 62, 68, 72, 80, 90, 94};
inline constexpr Layout kAmplifierLayout{"PULSE amplifier block", 98, kAmplifierFields,
                                         SwapList{kAmplifierSwap16, kAmplifierSwap32, {}, {}},
                                         sizeof(PulseAmplifierState)};

inline constexpr Field kSeriesFields[] = {
    kept({"time", 0, 8, FT::kFloat64}, offsetof(PulseSeries, time)),
    kept({"bandwidth", 8, 8, FT::kFloat64}, offsetof(PulseSeries, bandwidth)),
    kept({"holdingPotential", 16, 8, FT::kFloat64}, offsetof(PulseSeries, holdingPotential)),
    kept({"cellPotential", 24, 8, FT::kFloat64}, offsetof(PulseSeries, cellPotential)),
    kept({"pipetteResistance", 32, 8, FT::kFloat64}, offsetof(PulseSeries, pipetteResistance)),
    kept({"sealResistance", 40, 8, FT::kFloat64}, offsetof(PulseSeries, sealResistance)),
    {"", 48, 8, FT::kFloat64},
    kept({"temperature", 56, 8, FT::kFloat64}, offsetof(PulseSeries, temperature)),
    {"", 64, 8, FT::kFloat64},
    kept({"userParamValue1", 72, 8, FT::kFloat64}, offsetof(PulseSeries, userParamValue1)),
    kept({"userParamName1", 80, 14, FT::kText}, offsetof(PulseSeries, userParamName1)),
    kept({"userParamUnit1", 94, 2, FT::kText}, offsetof(PulseSeries, userParamUnit1)),
    kept({"userParamValue2", 96, 8, FT::kFloat64}, offsetof(PulseSeries, userParamValue2)),
    kept({"userParamName2", 104, 14, FT::kText}, offsetof(PulseSeries, userParamName2)),
    kept({"userParamUnit2", 118, 2, FT::kText}, offsetof(PulseSeries, userParamUnit2)),
    kept({"recordingMode", 120, 1, FT::kUInt8}, offsetof(PulseSeries, recordingMode)),
    {"", 121, 1, FT::kUInt8},
    kept({"comment", 122, 80, FT::kText}, offsetof(PulseSeries, comment)),
    kept({"amplifierState", 202, 98, FT::kBlock, 1, 0, &kAmplifierLayout},
         offsetof(PulseSeries, amplifierState)),
    kept({"amplifierModel", 300, 1, FT::kUInt8}, offsetof(PulseSeries, amplifierModel)),
    {"", 301, 1, FT::kUInt8},
    kept({"amplifierType", 302, 4, FT::kText}, offsetof(PulseSeries, amplifierType)),
    kept({"internalSolution", 306, 4, FT::kInt32}, offsetof(PulseSeries, internalSolution)),
    kept({"externalSolution", 310, 4, FT::kInt32}, offsetof(PulseSeries, externalSolution)),
    kept({"yUnit", 314, 2, FT::kText}, offsetof(PulseSeries, yUnit)),
    {"", 316, 2, FT::kText},
    {"", 318, 4, FT::kRaw},
    {"", 322, 4, FT::kRaw},
    kept({"furaKEff", 326, 8, FT::kFloat64}, offsetof(PulseSeries, furaKEff)),
    kept({"furaRMin", 334, 8, FT::kFloat64}, offsetof(PulseSeries, furaRMin)),
    kept({"furaRMax", 342, 8, FT::kFloat64}, offsetof(PulseSeries, furaRMax)),
    kept({"phase", 350, 8, FT::kFloat64}, offsetof(PulseSeries, phase)),
    {"", 358, 8, FT::kRaw},
    {"", 366, 8, FT::kFloat64, 4},
    kept({"extCalPhase", 398, 8, FT::kFloat64}, offsetof(PulseSeries, extCalPhase)),
    kept({"extCalAttenuation", 406, 8, FT::kFloat64}, offsetof(PulseSeries, extCalAttenuation)),
    {"", 414, 8, FT::kFloat64, 3},
    kept({"extCalValid", 438, 1, FT::kUInt8}, offsetof(PulseSeries, extCalValid)),
    {"", 439, 1, FT::kUInt8},
};
inline constexpr uint16_t kSeriesSwap32[] = {306, 310};
inline constexpr uint16_t kSeriesSwap64[] = {0,   8,   16,  24,  32,  40,  48,  56,
                                             64,  72,  96,  326, 334, 342, 350, 366,
                                             374, 382, 390, 398, 406, 414, 422, 430};
inline constexpr heka::BlockRef kSeriesBlocks[] = {{202, &kAmplifierLayout}};
inline constexpr Layout kSeriesLayout{"PULSE series", 440, kSeriesFields,
                                      SwapList{{}, kSeriesSwap32, kSeriesSwap64, kSeriesBlocks},
                                      sizeof(PulseSeries)};

inline constexpr Field kSweepFields[] = {
    kept({"time", 0, 8, FT::kFloat64}, offsetof(PulseSweep, time)),
    kept({"stimulusIndex", 8, 4, FT::kInt32}, offsetof(PulseSweep, stimulusIndex)),
    kept({"stimSweepNumber", 12, 4, FT::kInt32}, offsetof(PulseSweep, stimSweepNumber)),
    kept({"averageCount", 16, 4, FT::kInt32}, offsetof(PulseSweep, averageCount)),
    kept({"hasLeak", 20, 1, FT::kUInt8}, offsetof(PulseSweep, hasLeak)),
    kept({"hasSecondTrace", 21, 1, FT::kUInt8}, offsetof(PulseSweep, hasSecondTrace)),
    kept({"label", 22, 14, FT::kText}, offsetof(PulseSweep, label)),
    kept({"dataPoints", 36, 4, FT::kInt32}, offsetof(PulseSweep, dataPoints)),
    kept({"dataOffset", 40, 4, FT::kInt32}, offsetof(PulseSweep, dataOffset)),
    {"", 44, 4, FT::kInt32},
    kept({"dataScaler", 48, 8, FT::kFloat64}, offsetof(PulseSweep, dataScaler)),
    kept({"secondDataScaler", 56, 8, FT::kFloat64}, offsetof(PulseSweep, secondDataScaler)),
    kept({"cSlow", 64, 8, FT::kFloat64}, offsetof(PulseSweep, cSlow)),
    kept({"seriesConductance", 72, 8, FT::kFloat64}, offsetof(PulseSweep, seriesConductance)),
    kept({"rsValue", 80, 8, FT::kFloat64}, offsetof(PulseSweep, rsValue)),
    {"", 88, 8, FT::kFloat64, 4},
    {"", 120, 4, FT::kInt32},
    {"", 124, 4, FT::kInt32},
    kept({"dataKind", 128, 2, FT::kUInt16}, offsetof(PulseSweep, dataKind)),
    {"", 130, 4, FT::kInt32, 3},
    {"", 142, 8, FT::kFloat64, 4},
    kept({"dataFormat", 174, 1, FT::kUInt8}, offsetof(PulseSweep, dataFormat)),
    {"", 175, 1, FT::kUInt8},
    kept({"timer", 176, 8, FT::kFloat64}, offsetof(PulseSweep, timer)),
    {"", 184, 16, FT::kRaw},
};
inline constexpr uint16_t kSweepSwap16[] = {128};
inline constexpr uint16_t kSweepSwap32[] = {8, 12, 16, 36, 40, 44, 120, 124, 130, 134, 138};
inline constexpr uint16_t kSweepSwap64[] = {0,  48, 56,  64,  72,  80,  88, 96,
                                            104, 112, 142, 150, 158, 166, 176};
inline constexpr Layout kSweepLayout{"PULSE sweep", 200, kSweepFields,
                                     SwapList{kSweepSwap16, kSweepSwap32, kSweepSwap64, {}},
                                     sizeof(PulseSweep)};

// The .pgf root is kept as its first bytes only; nothing reads it.
inline constexpr Field kStimRootFields[] = {
    {"", 0, 2, FT::kInt16},
    {"", 2, 72, FT::kRaw},
};
inline constexpr uint16_t kStimRootSwap16[] = {0};
inline constexpr Layout kStimRootLayout{"PULSE stimulation root", 74, kStimRootFields,
                                        SwapList{kStimRootSwap16, {}, {}, {}}};

// One of the three blocks at 120 of a stimulation record.
inline constexpr Field kAuxBlockFields[] = {
    {"", 0, 2, FT::kInt16},
    kept({"offsetTime", 2, 8, FT::kFloat64}, offsetof(PulseAuxBlock, offsetTime)),
    {"", 10, 8, FT::kFloat64, 2},
    kept({"channelCode", 26, 1, FT::kUInt8}, offsetof(PulseAuxBlock, channelCode)),
    {"", 27, 1, FT::kUInt8},
};
inline constexpr uint16_t kAuxBlockSwap16[] = {0};
inline constexpr uint16_t kAuxBlockSwap64[] = {2, 10, 18};
inline constexpr Layout kAuxBlockLayout{"PULSE stimulation block", 28, kAuxBlockFields,
                                        SwapList{kAuxBlockSwap16, {}, kAuxBlockSwap64, {}},
                                        sizeof(PulseAuxBlock)};

inline constexpr Field kStimulationFields[] = {
    {"", 0, 14, FT::kText},
    kept({"name", 14, 14, FT::kText}, offsetof(PulseStimulation, name)),
    kept({"sampleInterval", 28, 8, FT::kFloat64}, offsetof(PulseStimulation, sampleInterval)),
    {"", 36, 8, FT::kFloat64, 2},
    kept({"sweepCount", 52, 4, FT::kInt32}, offsetof(PulseStimulation, sweepCount)),
    {"", 56, 4, FT::kInt32},
    {"", 60, 8, FT::kFloat64},
    {"", 68, 14, FT::kText},
    {"", 82, 8, FT::kFloat64},
    kept({"numLeaks", 90, 4, FT::kInt32}, offsetof(PulseStimulation, numLeaks)),
    kept({"leakSize", 94, 8, FT::kFloat64}, offsetof(PulseStimulation, leakSize)),
    kept({"leakHolding", 102, 8, FT::kFloat64}, offsetof(PulseStimulation, leakHolding)),
    {"", 110, 2, FT::kRaw},
    kept({"leakDelay", 112, 8, FT::kFloat64}, offsetof(PulseStimulation, leakDelay)),
    kept({"auxBlocks", 120, 28, FT::kBlock, 3, 0, &kAuxBlockLayout},
         offsetof(PulseStimulation, auxBlocks)),
    kept({"auxBlockCount", 204, 2, FT::kInt16}, offsetof(PulseStimulation, auxBlockCount)),
    {"", 206, 2, FT::kInt16, 2},
    {"", 210, 1, FT::kUInt8},
    kept({"sweepOrderMode", 211, 1, FT::kUInt8}, offsetof(PulseStimulation, sweepOrderMode)),
    kept({"totalPoints", 212, 4, FT::kInt32}, offsetof(PulseStimulation, totalPoints)),
    {"", 216, 4, FT::kInt32},
    kept({"calibRatioP", 220, 2, FT::kInt16}, offsetof(PulseStimulation, calibRatioP)),
    {"", 222, 1, FT::kUInt8},
    kept({"relativeToHolding", 223, 1, FT::kUInt8}, offsetof(PulseStimulation, relativeToHolding)),
    kept({"useTotalPoints", 224, 1, FT::kUInt8}, offsetof(PulseStimulation, useTotalPoints)),
    kept({"incrementMode", 225, 1, FT::kUInt8}, offsetof(PulseStimulation, incrementMode)),
    {"", 226, 2, FT::kInt16, 3},
    kept({"leakUnit", 232, 2, FT::kText}, offsetof(PulseStimulation, leakUnit)),
    kept({"secondUnit", 234, 2, FT::kText}, offsetof(PulseStimulation, secondUnit)),
    kept({"holdingIncrement", 236, 4, FT::kFloat32}, offsetof(PulseStimulation, holdingIncrement)),
    {"", 240, 2, FT::kRaw},
    {"", 242, 2, FT::kInt16},
    kept({"sineCycle", 244, 8, FT::kFloat64}, offsetof(PulseStimulation, sineCycle)),
    kept({"sineAmplitude", 252, 8, FT::kFloat64}, offsetof(PulseStimulation, sineAmplitude)),
    kept({"hasFura", 260, 1, FT::kUInt8}, offsetof(PulseStimulation, hasFura)),
    kept({"holdingSource", 261, 1, FT::kUInt8}, offsetof(PulseStimulation, holdingSource)),
    kept({"furaInterval", 262, 8, FT::kFloat64}, offsetof(PulseStimulation, furaInterval)),
    kept({"furaTimeOffset", 270, 8, FT::kFloat64}, offsetof(PulseStimulation, furaTimeOffset)),
    {"", 278, 8, FT::kFloat64, 5},
    kept({"furaPoints", 318, 2, FT::kInt16}, offsetof(PulseStimulation, furaPoints)),
    kept({"lockInSkipCycles", 320, 4, FT::kInt32}, offsetof(PulseStimulation, lockInSkipCycles)),
    kept({"lockInReversal", 324, 8, FT::kFloat64}, offsetof(PulseStimulation, lockInReversal)),
    {"", 332, 2, FT::kRaw},
    {"", 334, 16, FT::kText, 2},
    {"", 366, 2, FT::kRaw},
    kept({"calibRatioNum", 368, 2, FT::kInt16}, offsetof(PulseStimulation, calibRatioNum)),
    kept({"calibRatioDen", 370, 2, FT::kInt16}, offsetof(PulseStimulation, calibRatioDen)),
    {"", 372, 2, FT::kInt16, 2},
};
inline constexpr uint16_t kStimulationSwap16[] = {204, 206, 208, 220, 226, 228, 230,
                                                  242, 318, 368, 370, 372, 374};
inline constexpr uint16_t kStimulationSwap32[] = {52, 56, 90, 212, 216, 236, 320};
inline constexpr uint16_t kStimulationSwap64[] = {28,  36,  44,  60,  82,  94,  102, 112,
                                                  244, 252, 262, 270, 278, 286, 294, 302,
                                                  310, 324};
inline constexpr heka::BlockRef kStimulationBlocks[] = {
    {120, &kAuxBlockLayout}, {148, &kAuxBlockLayout}, {176, &kAuxBlockLayout}};
inline constexpr Layout kStimulationLayout{
    "PULSE stimulation", 376, kStimulationFields,
    SwapList{kStimulationSwap16, kStimulationSwap32, kStimulationSwap64, kStimulationBlocks},
    sizeof(PulseStimulation)};

inline constexpr Field kSegmentFields[] = {
    kept({"segmentClass", 0, 1, FT::kUInt8}, offsetof(PulseSegment, segmentClass)),
    kept({"voltageSource", 1, 1, FT::kUInt8}, offsetof(PulseSegment, voltageSource)),
    kept({"voltage", 2, 8, FT::kFloat64}, offsetof(PulseSegment, voltage)),
    kept({"duration", 10, 8, FT::kFloat64}, offsetof(PulseSegment, duration)),
    kept({"deltaVFactor", 18, 8, FT::kFloat64}, offsetof(PulseSegment, deltaVFactor)),
    kept({"deltaVIncrement", 26, 8, FT::kFloat64}, offsetof(PulseSegment, deltaVIncrement)),
    kept({"deltaTFactor", 34, 8, FT::kFloat64}, offsetof(PulseSegment, deltaTFactor)),
    kept({"deltaTIncrement", 42, 8, FT::kFloat64}, offsetof(PulseSegment, deltaTIncrement)),
};
inline constexpr uint16_t kSegmentSwap64[] = {2, 10, 18, 26, 34, 42};
inline constexpr Layout kSegmentLayout{"PULSE segment", 50, kSegmentFields,
                                       SwapList{{}, {}, kSegmentSwap64, {}}, sizeof(PulseSegment)};

}  // namespace heka::pulse
