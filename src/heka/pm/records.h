// PatchMaster records: the pulse tree (root, group, series, sweep, trace), the stimulation tree
// (root, stimulation, channel, segment), the amplifier tree (root, amplifier series, amplifier
// state, with the amplifier state block and the lock-in parameter block) and the solutions tree
// (root, solution, chemical).
//
// Each struct is the record exactly as it lies in the file (packed, offsets as in the file), at
// the size the module knows. Members named `unusedNNN` sit at offset NNN and are not read by the
// module; they are there so that the struct, its field table and its swap list all cover the
// same bytes. Numbers are in the machine's byte order once a record is in an image.
//
// Text fields are fixed-width and not necessarily terminated: copy them with copyField
// (src/heka/core/bytes.h), never use them as C strings directly.
//
// Packed members may be misaligned: read and assign them by value, never take their address.
#pragma once

#include <cstddef>
#include <cstdint>

#include "src/heka/core/layout.h"

namespace heka::pm {


#pragma pack(push, 1)

// ---- blocks shared by the series record and the amplifier state record ----------------------

// Amplifier state block: 400 bytes, at 472 in a series record and at 112 in an amplifier state.
struct AmplifierStateBlock {
    uint8_t unused0[8];
    double unused8;
    double unused16;
    double filterFrequency;     // 24: corner frequency of the recording filter, Hz
    double unused32;
    double rsFraction;          // 40: series-resistance compensation fraction
    double unused48;
    double cFastAmp1;           // 56: F
    double cFastAmp2;           // 64: F
    double unused72[5];
    double holdingPotential;    // 112: V
    double unused120;
    double vOffset;             // 128: V
    double liquidJunction;      // 136: V
    double ccHolding;           // 144: A, the holding current of current clamp
    double unused152[6];
    char serialNumber[8];       // 200: the amplifier's serial number
    int16_t unused208[9];
    uint8_t unused226[6];
    uint8_t useAmplifierHolding;  // 232: non-zero: holding levels come from holdingPotential
    uint8_t unused233;
    uint8_t amplifierKind;      // 234: 2 and 3 have their own output-name tables
    uint8_t unused235[3];
    uint8_t lagMode;            // 238
    uint8_t filterType;         // 239: 0 Bessel, other Butterworth
    uint8_t rsOn;               // 240
    uint8_t cSlowCompOn;        // 241
    uint8_t unused242[22];
    double unused264;
    double unused272;
    uint8_t unused280;
    uint8_t stimFilterModel;    // 281: 0..3
    uint8_t tenMicroStage;      // 282
    uint8_t unused283[13];
    double unused296;
    double unused304;
    int16_t unused312;
    int16_t unused314;
    uint8_t unused316[44];
    double unused360;
    uint8_t unused368[32];
};

// Lock-in parameter block: 96 bytes, at 376 in a series record and at 16 in an amplifier state.
struct LockInParams {
    double extCalPhase;         // 0: degrees
    double extCalAttenuation;   // 8
    double phase;               // 16: degrees
    double unused24[4];
    uint8_t unused56[8];
    uint8_t extCalValid;        // 64
    uint8_t unused65[3];
    uint8_t unused68[28];
};

// ---- pulse tree ----------------------------------------------------------------------------

struct RootRecord {  // 544
    int32_t unused0;
    int32_t unused4;
    char versionName[32];       // 8
    char unused40[80];
    char unused120[400];
    double startTime;           // 520: origin of absolute times, s
    int32_t unused528;
    int32_t unused532;
    int16_t unused536;
    uint8_t unused538[6];
};

struct GroupRecord {  // 128
    int32_t unused0;
    char label[32];             // 4
    char text[80];              // 36
    int32_t unused116;
    int32_t unused120;
    int32_t unused124;
};

// Name and unit of one user parameter; the four lie 40 bytes apart from 952.
struct UserParamText {
    char name[32];
    char unit[8];
};

struct SeriesRecord {  // 1312
    int32_t unused0;
    char label[32];             // 4
    char comment[80];           // 36
    int32_t unused116[4];
    uint8_t unused132[4];
    double time;                // 136: s
    double unused144;
    uint8_t unused152[192];
    double userParamValue[4];   // 344
    LockInParams lockInParams;  // 376
    AmplifierStateBlock amplifierState;  // 472
    uint8_t unused872[80];
    UserParamText userParam[4]; // 952: userParamName at 952 + 40 i, userParamUnit at 984 + 40 i
    uint8_t unused1112[4];
    int32_t unused1116;
    uint8_t unused1120[192];
};

struct SweepRecord {  // 160
    int32_t unused0;
    char label[32];             // 4
    int32_t unused36;
    int32_t stimulusIndex;      // 40: 1-based stimulation number
    int32_t stimSweepNumber;    // 44: 1-based position in the stimulation's sweep sequence
    double time;                // 48: s since 1990 (see timeText)
    double timer;               // 56: s
    double unused64[4];
    double temperature;         // 96: degrees C
    int32_t unused104;
    int32_t unused108;
    uint16_t digitalIn;         // 112
    int16_t unused114;
    uint16_t digitalOut;        // 116
    uint8_t unused118[2];
    double unused120[4];
    uint8_t unused152[4];
    int32_t unused156;
};

// dataKind bits of a trace.
enum : uint16_t {
    kDataLittleEndian = 1 << 0,    // samples are little-endian
    kDataNoStimulus = 1 << 2,      // no lock-in and no stimulus template
};

struct TraceRecord {  // 384
    int32_t unused0;
    char label[32];             // 4
    int32_t traceCount;         // 36
    int32_t dataOffset;         // 40: first sample in the .dat file
    int32_t dataPoints;         // 44
    int32_t internalSolution;   // 48: 0 = none
    int32_t averageCount;       // 52
    int32_t leakCount;          // 56
    int32_t unused60;
    uint16_t dataKind;          // 64: kDataLittleEndian, kDataNoStimulus
    uint8_t unused66[2];
    uint8_t recordingMode;      // 68: 4 = current clamp
    int8_t amplifierIndex;      // 69: 1-based amplifier state, 0 = none
    uint8_t dataFormat;         // 70: SampleFormat 0..3
    uint8_t unused71;
    double dataScaler;          // 72
    double timeOffset;          // 80: s
    double zeroOffset;          // 88
    char yUnit[8];              // 96
    double xInterval;           // 104: s
    double unused112;
    uint8_t unused120[8];
    double unused128[2];
    double bandwidth;           // 144: Hz
    double pipetteResistance;   // 152: Ohm
    double unused160;
    double sealResistance;      // 168: Ohm
    double cSlow;               // 176: F
    double seriesConductance;   // 184: S
    double rsValue;             // 192: Ohm
    double unused200[2];
    int32_t linkedStimChannel;  // 216
    uint8_t unused220[2];
    int16_t unused222;
    double unused224[2];
    int32_t unused240;
    int32_t externalSolution;   // 244: 0 = none
    double unused248[2];
    double unused264;
    int32_t unused272;
    int32_t unused276;
    double unused280;
    int32_t unused288;
    int32_t interleaveSize;     // 292: bytes per contiguous block, 0 = all contiguous
    int32_t interleaveSkip;     // 296: from one block's start to the next
    uint8_t unused300[84];
};

// ---- stimulation tree ----------------------------------------------------------------------

struct StimRootRecord {  // 584, nothing read
    int32_t unused0;
    int32_t unused4;
    uint8_t unused8[32];
    int32_t unused40;
    uint8_t unused44[4];
    double unused48[10];
    uint8_t unused128[452];
    int32_t unused580;
};

struct StimulationRecord {  // 248
    int32_t unused0;
    char name[32];              // 4
    char unused36[32];
    char unused68[32];
    int32_t dataStartSegment;   // 100
    double dataStartTime;       // 104: s
    double sampleInterval;      // 112: s
    double unused120;
    double leakDelay;           // 128: s
    double unused136;
    int32_t sweepCount;         // 144
    int32_t numLeaks;           // 148
    int32_t unused152[3];
    uint8_t unused164[4];
    uint8_t lockInFlag;         // 168
    uint8_t unused169[4];
    uint8_t unused173[3];
    char unused176[32];
    char unused208[32];
    uint8_t unused240[4];
    int32_t unused244;
};

// outputKind of a channel.
enum : uint8_t { kOutputNone = 0, kOutputAnalog = 1, kOutputDigitalWord = 2, kOutputDigitalBit = 3 };

// stimToDac flags of a channel: its segment levels are steps from the holding level.
enum : uint16_t { kStimToDacRelative = 1 << 1 };

struct ChannelRecord {  // 400
    int32_t unused0;
    int32_t linkedTrace;        // 4
    int32_t unused8;
    uint8_t unused12[8];
    int16_t unused20;
    uint8_t linkFlag;           // 22
    uint8_t unused23[4];
    uint8_t holdFromLastSegment;  // 27
    int16_t daNumber;           // 28
    uint8_t outputKind;         // 30: kOutputNone .. kOutputDigitalBit
    uint8_t unused31;
    int32_t unused32;
    int32_t unused36;
    char dacUnit[8];            // 40: unit of the DA output: a voltage or a current command
    double holding;             // 48: V (A in current clamp)
    double leakHolding;         // 56
    double leakSize;            // 64
    uint8_t unused72[4];
    uint16_t stimToDac;         // 76: kStimToDac... flags
    int16_t unused78;
    int32_t unused80;
    int16_t digitalBit;         // 84
    uint8_t unused86[2];
    int32_t unused88;
    uint8_t unused92[4];
    double sineCycle;           // 96: s
    double sineAmplitude;       // 104
    double lockInReversal;      // 112: V
    double unused120[5];
    int32_t lockInSkipCycles;   // 160
    int32_t unused164[7];
    uint8_t unused192[8];
    double unused200;
    double unused208;
    uint8_t unused216[32];
    int32_t unused248;
    int32_t unused252;
    double unused256;
    uint8_t unused264[128];
    int32_t unused392;
    uint8_t unused396[4];
};

// segmentClass of a segment.
enum : uint8_t {
    kSegmentConstant = 0,
    kSegmentRamp = 1,
    kSegmentContinuous = 2,
    kSegmentConstSine = 3,
    kSegmentSquare = 4,
};

struct SegmentRecord {  // 80
    int32_t unused0;
    uint8_t segmentClass;       // 4
    uint8_t storeFlag;          // 5: 0 = not in the wave note
    uint8_t voltageIncMode;     // 6: 0..9
    uint8_t durationIncMode;    // 7: 0..9
    double voltage;             // 8
    int32_t voltageSource;      // 16: 1 = the holding level
    double deltaVFactor;        // 20
    double deltaVIncrement;     // 28
    double duration;            // 36: s
    int32_t unused44;
    double deltaTFactor;        // 48
    double deltaTIncrement;     // 56
    uint8_t unused64[4];
    int32_t unused68;
    uint8_t unused72[8];
};

// ---- amplifier tree ------------------------------------------------------------------------

struct AmplRootRecord {  // 80, nothing read
    int32_t unused0;
    int32_t unused4;
    uint8_t unused8[68];
    int32_t unused76;
};

struct AmplSeriesRecord {  // 16, only its children are read
    int32_t unused0;
    int32_t unused4;
    uint8_t unused8[4];
    int32_t unused12;
};

struct AmplStateRecord {  // 560
    int32_t unused0;
    int32_t unused4;
    uint8_t unused8[8];
    LockInParams lockInParams;           // 16
    AmplifierStateBlock amplifierState;  // 112
    int32_t unused512;
    int32_t unused516;
    uint8_t unused520[36];
    int32_t unused556;
};

// ---- solutions tree ------------------------------------------------------------------------

struct SolRootRecord {  // 88, nothing read
    int16_t unused0;
    uint8_t unused2[82];
    int32_t unused84;
};

struct SolutionRecord {  // 160
    int32_t unused0;
    char solutionName[80];      // 4
    int32_t unused84;
    uint8_t unused88[30];
    int32_t unused118;
    uint8_t unused122[30];
    int32_t unused152;
    int32_t unused156;
};

struct ChemicalRecord {  // 40, nothing read
    double unused0;
    uint8_t unused8[32];
};

#pragma pack(pop)

// ---- layouts: one row per field of the record tables -------------------------------------------
using FT = FieldType;

inline constexpr Field kAmplifierStateFields[] = {
    {"", 0, 8, FT::kRaw},
    {"", 8, 8, FT::kFloat64, 2},
    {"filterFrequency", 24, 8, FT::kFloat64},
    {"", 32, 8, FT::kFloat64},
    {"rsFraction", 40, 8, FT::kFloat64},
    {"", 48, 8, FT::kFloat64},
    {"cFastAmp1", 56, 8, FT::kFloat64},
    {"cFastAmp2", 64, 8, FT::kFloat64},
    {"", 72, 8, FT::kFloat64, 5},
    {"holdingPotential", 112, 8, FT::kFloat64},
    {"", 120, 8, FT::kFloat64},
    {"vOffset", 128, 8, FT::kFloat64},
    {"liquidJunction", 136, 8, FT::kFloat64},
    {"ccHolding", 144, 8, FT::kFloat64},
    {"", 152, 8, FT::kFloat64, 6},
    {"serialNumber", 200, 8, FT::kText},
    {"", 208, 2, FT::kInt16, 9},
    {"", 226, 6, FT::kRaw},
    {"useAmplifierHolding", 232, 1, FT::kUInt8},
    {"", 233, 1, FT::kRaw},
    {"amplifierKind", 234, 1, FT::kUInt8},
    {"", 235, 3, FT::kRaw},
    {"lagMode", 238, 1, FT::kUInt8},
    {"filterType", 239, 1, FT::kUInt8},
    {"rsOn", 240, 1, FT::kUInt8},
    {"cSlowCompOn", 241, 1, FT::kUInt8},
    {"", 242, 22, FT::kRaw},
    {"", 264, 8, FT::kFloat64, 2},
    {"", 280, 1, FT::kRaw},
    {"stimFilterModel", 281, 1, FT::kUInt8},
    {"tenMicroStage", 282, 1, FT::kUInt8},
    {"", 283, 13, FT::kRaw},
    {"", 296, 8, FT::kFloat64, 2},
    {"", 312, 2, FT::kInt16, 2},
    {"", 316, 44, FT::kRaw},
    {"", 360, 8, FT::kFloat64},
    {"", 368, 32, FT::kRaw},
};
inline constexpr uint16_t kAmplifierStateSwap16[] = {208, 210, 212, 214, 216, 218, 220, 222, 224,
                                                     312, 314};
inline constexpr uint16_t kAmplifierStateSwap64[] = {
    8,   16,  24,  32,  40,  48,  56,  64,  72,  80,  88,  96,  104, 112, 120,
    128, 136, 144, 152, 160, 168, 176, 184, 192, 264, 272, 296, 304, 360};
inline constexpr Layout kAmplifierStateLayout{
    "amplifier state block", 400, kAmplifierStateFields,
    SwapList{kAmplifierStateSwap16, {}, kAmplifierStateSwap64, {}}};

inline constexpr Field kLockInFields[] = {
    {"extCalPhase", 0, 8, FT::kFloat64},
    {"extCalAttenuation", 8, 8, FT::kFloat64},
    {"phase", 16, 8, FT::kFloat64},
    {"", 24, 8, FT::kFloat64, 4},
    {"", 56, 8, FT::kRaw},
    {"extCalValid", 64, 1, FT::kUInt8},
    {"", 65, 3, FT::kRaw},
    {"", 68, 28, FT::kRaw},
};
inline constexpr uint16_t kLockInSwap64[] = {0, 8, 16, 24, 32, 40, 48};
inline constexpr Layout kLockInLayout{"lock-in parameter block", 96, kLockInFields,
                                      SwapList{{}, {}, kLockInSwap64, {}}};

inline constexpr Field kRootFields[] = {
    {"", 0, 4, FT::kInt32},
    {"", 4, 4, FT::kInt32},
    {"versionName", 8, 32, FT::kText},
    {"", 40, 80, FT::kText},
    {"", 120, 400, FT::kText},
    {"startTime", 520, 8, FT::kFloat64},
    {"", 528, 4, FT::kInt32},
    {"", 532, 4, FT::kInt32},
    {"", 536, 2, FT::kInt16},
    {"", 538, 6, FT::kRaw},
};
inline constexpr uint16_t kRootSwap16[] = {536};
inline constexpr uint16_t kRootSwap32[] = {0, 4, 528, 532};
inline constexpr uint16_t kRootSwap64[] = {520};
inline constexpr Layout kRootLayout{"root", 544, kRootFields,
                                    SwapList{kRootSwap16, kRootSwap32, kRootSwap64, {}}};

inline constexpr Field kGroupFields[] = {
    {"", 0, 4, FT::kInt32},
    {"label", 4, 32, FT::kText},
    {"text", 36, 80, FT::kText},
    {"", 116, 4, FT::kInt32, 3},
};
inline constexpr uint16_t kGroupSwap32[] = {0, 116, 120, 124};
inline constexpr Layout kGroupLayout{"group", 128, kGroupFields,
                                     SwapList{{}, kGroupSwap32, {}, {}}};

inline constexpr Field kSeriesFields[] = {
    {"", 0, 4, FT::kInt32},
    {"label", 4, 32, FT::kText},
    {"comment", 36, 80, FT::kText},
    {"", 116, 4, FT::kInt32, 4},
    {"", 132, 4, FT::kRaw},
    {"time", 136, 8, FT::kFloat64},
    {"", 144, 8, FT::kFloat64},
    {"", 152, 192, FT::kRaw},
    {"userParamValue", 344, 8, FT::kFloat64, 4},
    {"lockInParams", 376, 96, FT::kBlock, 1, 0, &kLockInLayout},
    {"amplifierState", 472, 400, FT::kBlock, 1, 0, &kAmplifierStateLayout},
    {"", 872, 80, FT::kRaw},
    {"userParamName", 952, 32, FT::kText, 4, 40},
    {"userParamUnit", 984, 8, FT::kText, 4, 40},
    {"", 1112, 4, FT::kRaw},
    {"", 1116, 4, FT::kInt32},
    {"", 1120, 192, FT::kRaw},
};
inline constexpr uint16_t kSeriesSwap32[] = {0, 116, 120, 124, 128, 1116};
inline constexpr uint16_t kSeriesSwap64[] = {136, 144, 344, 352, 360, 368};
inline constexpr BlockRef kSeriesBlocks[] = {{376, &kLockInLayout}, {472, &kAmplifierStateLayout}};
inline constexpr Layout kSeriesLayout{"series", 1312, kSeriesFields,
                                      SwapList{{}, kSeriesSwap32, kSeriesSwap64, kSeriesBlocks}};

inline constexpr Field kSweepFields[] = {
    {"", 0, 4, FT::kInt32},
    {"label", 4, 32, FT::kText},
    {"", 36, 4, FT::kInt32},
    {"stimulusIndex", 40, 4, FT::kInt32},
    {"stimSweepNumber", 44, 4, FT::kInt32},
    {"time", 48, 8, FT::kFloat64},
    {"timer", 56, 8, FT::kFloat64},
    {"", 64, 8, FT::kFloat64, 4},
    {"temperature", 96, 8, FT::kFloat64},
    {"", 104, 4, FT::kInt32},
    {"", 108, 4, FT::kInt32},
    {"digitalIn", 112, 2, FT::kUInt16},
    {"", 114, 2, FT::kInt16},
    {"digitalOut", 116, 2, FT::kUInt16},
    {"", 118, 2, FT::kRaw},
    {"", 120, 8, FT::kFloat64, 4},
    {"", 152, 4, FT::kRaw},
    {"", 156, 4, FT::kInt32},
};
inline constexpr uint16_t kSweepSwap16[] = {112, 114, 116};
inline constexpr uint16_t kSweepSwap32[] = {0, 36, 40, 44, 104, 108, 156};
inline constexpr uint16_t kSweepSwap64[] = {48, 56, 64, 72, 80, 88, 96, 120, 128, 136, 144};
inline constexpr Layout kSweepLayout{"sweep", 160, kSweepFields,
                                     SwapList{kSweepSwap16, kSweepSwap32, kSweepSwap64, {}}};

inline constexpr Field kTraceFields[] = {
    {"", 0, 4, FT::kInt32},
    {"label", 4, 32, FT::kText},
    {"traceCount", 36, 4, FT::kInt32},
    {"dataOffset", 40, 4, FT::kInt32},
    {"dataPoints", 44, 4, FT::kInt32},
    {"internalSolution", 48, 4, FT::kInt32},
    {"averageCount", 52, 4, FT::kInt32},
    {"leakCount", 56, 4, FT::kInt32},
    {"", 60, 4, FT::kInt32},
    {"dataKind", 64, 2, FT::kUInt16},
    {"", 66, 2, FT::kRaw},
    {"recordingMode", 68, 1, FT::kUInt8},
    {"amplifierIndex", 69, 1, FT::kInt8},
    {"dataFormat", 70, 1, FT::kUInt8},
    {"", 71, 1, FT::kRaw},
    {"dataScaler", 72, 8, FT::kFloat64},
    {"timeOffset", 80, 8, FT::kFloat64},
    {"zeroOffset", 88, 8, FT::kFloat64},
    {"yUnit", 96, 8, FT::kText},
    {"xInterval", 104, 8, FT::kFloat64},
    {"", 112, 8, FT::kFloat64},
    {"", 120, 8, FT::kRaw},
    {"", 128, 8, FT::kFloat64, 2},
    {"bandwidth", 144, 8, FT::kFloat64},
    {"pipetteResistance", 152, 8, FT::kFloat64},
    {"", 160, 8, FT::kFloat64},
    {"sealResistance", 168, 8, FT::kFloat64},
    {"cSlow", 176, 8, FT::kFloat64},
    {"seriesConductance", 184, 8, FT::kFloat64},
    {"rsValue", 192, 8, FT::kFloat64},
    {"", 200, 8, FT::kFloat64, 2},
    {"linkedStimChannel", 216, 4, FT::kInt32},
    {"", 220, 2, FT::kRaw},
    {"", 222, 2, FT::kInt16},
    {"", 224, 8, FT::kFloat64, 2},
    {"", 240, 4, FT::kInt32},
    {"externalSolution", 244, 4, FT::kInt32},
    {"", 248, 8, FT::kFloat64, 2},
    {"", 264, 8, FT::kFloat64},
    {"", 272, 4, FT::kInt32},
    {"", 276, 4, FT::kInt32},
    {"", 280, 8, FT::kFloat64},
    {"", 288, 4, FT::kInt32},
    {"interleaveSize", 292, 4, FT::kInt32},
    {"interleaveSkip", 296, 4, FT::kInt32},
    {"", 300, 84, FT::kRaw},
};
inline constexpr uint16_t kTraceSwap16[] = {64, 222};
inline constexpr uint16_t kTraceSwap32[] = {0,   36,  40,  44,  48,  52,  56,  60,
                                            216, 240, 244, 272, 276, 288, 292, 296};
inline constexpr uint16_t kTraceSwap64[] = {72,  80,  88,  104, 112, 128, 136, 144,
                                            152, 160, 168, 176, 184, 192, 200, 208,
                                            224, 232, 248, 256, 264, 280};
inline constexpr Layout kTraceLayout{"trace", 384, kTraceFields,
                                     SwapList{kTraceSwap16, kTraceSwap32, kTraceSwap64, {}}};

inline constexpr Field kStimRootFields[] = {
    {"", 0, 4, FT::kInt32},
    {"", 4, 4, FT::kInt32},
    {"", 8, 32, FT::kRaw},
    {"", 40, 4, FT::kInt32},
    {"", 44, 4, FT::kRaw},
    {"", 48, 8, FT::kFloat64, 10},
    {"", 128, 452, FT::kRaw},
    {"", 580, 4, FT::kInt32},
};
inline constexpr uint16_t kStimRootSwap32[] = {0, 4, 40, 580};
inline constexpr uint16_t kStimRootSwap64[] = {48, 56, 64, 72, 80, 88, 96, 104, 112, 120};
inline constexpr Layout kStimRootLayout{"stimulation root", 584, kStimRootFields,
                                        SwapList{{}, kStimRootSwap32, kStimRootSwap64, {}}};

inline constexpr Field kStimulationFields[] = {
    {"", 0, 4, FT::kInt32},
    {"name", 4, 32, FT::kText},
    {"", 36, 32, FT::kText},
    {"", 68, 32, FT::kText},
    {"dataStartSegment", 100, 4, FT::kInt32},
    {"dataStartTime", 104, 8, FT::kFloat64},
    {"sampleInterval", 112, 8, FT::kFloat64},
    {"", 120, 8, FT::kFloat64},
    {"leakDelay", 128, 8, FT::kFloat64},
    {"", 136, 8, FT::kFloat64},
    {"sweepCount", 144, 4, FT::kInt32},
    {"numLeaks", 148, 4, FT::kInt32},
    {"", 152, 4, FT::kInt32, 3},
    {"", 164, 4, FT::kRaw},
    {"lockInFlag", 168, 1, FT::kUInt8},
    {"", 169, 4, FT::kRaw},
    {"", 173, 3, FT::kRaw},
    {"", 176, 32, FT::kText},
    {"", 208, 32, FT::kText},
    {"", 240, 4, FT::kRaw},
    {"", 244, 4, FT::kInt32},
};
inline constexpr uint16_t kStimulationSwap32[] = {0, 100, 144, 148, 152, 156, 160, 244};
inline constexpr uint16_t kStimulationSwap64[] = {104, 112, 120, 128, 136};
inline constexpr Layout kStimulationLayout{
    "stimulation", 248, kStimulationFields,
    SwapList{{}, kStimulationSwap32, kStimulationSwap64, {}}};

inline constexpr Field kChannelFields[] = {
    {"", 0, 4, FT::kInt32},
    {"linkedTrace", 4, 4, FT::kInt32},
    {"", 8, 4, FT::kInt32},
    {"", 12, 8, FT::kRaw},
    {"", 20, 2, FT::kInt16},
    {"linkFlag", 22, 1, FT::kUInt8},
    {"", 23, 4, FT::kRaw},
    {"holdFromLastSegment", 27, 1, FT::kUInt8},
    {"daNumber", 28, 2, FT::kInt16},
    {"outputKind", 30, 1, FT::kUInt8},
    {"", 31, 1, FT::kRaw},
    {"", 32, 4, FT::kInt32},
    {"", 36, 4, FT::kInt32},
    {"dacUnit", 40, 8, FT::kText},
    {"holding", 48, 8, FT::kFloat64},
    {"leakHolding", 56, 8, FT::kFloat64},
    {"leakSize", 64, 8, FT::kFloat64},
    {"", 72, 4, FT::kRaw},
    {"stimToDac", 76, 2, FT::kUInt16},
    {"", 78, 2, FT::kInt16},
    {"", 80, 4, FT::kInt32},
    {"digitalBit", 84, 2, FT::kInt16},
    {"", 86, 2, FT::kRaw},
    {"", 88, 4, FT::kInt32},
    {"", 92, 4, FT::kRaw},
    {"sineCycle", 96, 8, FT::kFloat64},
    {"sineAmplitude", 104, 8, FT::kFloat64},
    {"lockInReversal", 112, 8, FT::kFloat64},
    {"", 120, 8, FT::kFloat64, 5},
    {"lockInSkipCycles", 160, 4, FT::kInt32},
    {"", 164, 4, FT::kInt32, 7},
    {"", 192, 8, FT::kRaw},
    {"", 200, 8, FT::kFloat64},
    {"", 208, 8, FT::kFloat64},
    {"", 216, 32, FT::kRaw},
    {"", 248, 4, FT::kInt32},
    {"", 252, 4, FT::kInt32},
    {"", 256, 8, FT::kFloat64},
    {"", 264, 128, FT::kRaw},
    {"", 392, 4, FT::kInt32},
    {"", 396, 4, FT::kRaw},
};
inline constexpr uint16_t kChannelSwap16[] = {20, 28, 76, 78, 84};
inline constexpr uint16_t kChannelSwap32[] = {0,   4,   8,   32,  36,  80,  88,  160, 164,
                                              168, 172, 176, 180, 184, 188, 248, 252, 392};
inline constexpr uint16_t kChannelSwap64[] = {48,  56,  64,  96,  104, 112, 120,
                                              128, 136, 144, 152, 200, 208, 256};
inline constexpr Layout kChannelLayout{"channel", 400, kChannelFields,
                                       SwapList{kChannelSwap16, kChannelSwap32, kChannelSwap64, {}}};

inline constexpr Field kSegmentFields[] = {
    {"", 0, 4, FT::kInt32},
    {"segmentClass", 4, 1, FT::kUInt8},
    {"storeFlag", 5, 1, FT::kUInt8},
    {"voltageIncMode", 6, 1, FT::kUInt8},
    {"durationIncMode", 7, 1, FT::kUInt8},
    {"voltage", 8, 8, FT::kFloat64},
    {"voltageSource", 16, 4, FT::kInt32},
    {"deltaVFactor", 20, 8, FT::kFloat64},
    {"deltaVIncrement", 28, 8, FT::kFloat64},
    {"duration", 36, 8, FT::kFloat64},
    {"", 44, 4, FT::kInt32},
    {"deltaTFactor", 48, 8, FT::kFloat64},
    {"deltaTIncrement", 56, 8, FT::kFloat64},
    {"", 64, 4, FT::kRaw},
    {"", 68, 4, FT::kInt32},
    {"", 72, 8, FT::kRaw},
};
inline constexpr uint16_t kSegmentSwap32[] = {0, 16, 44, 68};
inline constexpr uint16_t kSegmentSwap64[] = {8, 20, 28, 36, 48, 56};
inline constexpr Layout kSegmentLayout{"segment", 80, kSegmentFields,
                                       SwapList{{}, kSegmentSwap32, kSegmentSwap64, {}}};

inline constexpr Field kAmplRootFields[] = {
    {"", 0, 4, FT::kInt32},
    {"", 4, 4, FT::kInt32},
    {"", 8, 68, FT::kRaw},
    {"", 76, 4, FT::kInt32},
};
inline constexpr uint16_t kAmplRootSwap32[] = {0, 4, 76};
inline constexpr Layout kAmplRootLayout{"amplifier root", 80, kAmplRootFields,
                                        SwapList{{}, kAmplRootSwap32, {}, {}}};

inline constexpr Field kAmplSeriesFields[] = {
    {"", 0, 4, FT::kInt32},
    {"", 4, 4, FT::kInt32},
    {"", 8, 4, FT::kRaw},
    {"", 12, 4, FT::kInt32},
};
inline constexpr uint16_t kAmplSeriesSwap32[] = {0, 4, 12};
inline constexpr Layout kAmplSeriesLayout{"amplifier series", 16, kAmplSeriesFields,
                                          SwapList{{}, kAmplSeriesSwap32, {}, {}}};

inline constexpr Field kAmplStateFields[] = {
    {"", 0, 4, FT::kInt32},
    {"", 4, 4, FT::kInt32},
    {"", 8, 8, FT::kRaw},
    {"lockInParams", 16, 96, FT::kBlock, 1, 0, &kLockInLayout},
    {"amplifierState", 112, 400, FT::kBlock, 1, 0, &kAmplifierStateLayout},
    {"", 512, 4, FT::kInt32},
    {"", 516, 4, FT::kInt32},
    {"", 520, 36, FT::kRaw},
    {"", 556, 4, FT::kInt32},
};
inline constexpr uint16_t kAmplStateSwap32[] = {0, 4, 512, 516, 556};
inline constexpr BlockRef kAmplStateBlocks[] = {{16, &kLockInLayout},
                                                {112, &kAmplifierStateLayout}};
inline constexpr Layout kAmplStateLayout{"amplifier state", 560, kAmplStateFields,
                                         SwapList{{}, kAmplStateSwap32, {}, kAmplStateBlocks}};

inline constexpr Field kSolRootFields[] = {
    {"", 0, 2, FT::kInt16},
    {"", 2, 82, FT::kRaw},
    {"", 84, 4, FT::kInt32},
};
inline constexpr uint16_t kSolRootSwap16[] = {0};
inline constexpr uint16_t kSolRootSwap32[] = {84};
inline constexpr Layout kSolRootLayout{"solutions root", 88, kSolRootFields,
                                       SwapList{kSolRootSwap16, kSolRootSwap32, {}, {}}};

inline constexpr Field kSolutionFields[] = {
    {"", 0, 4, FT::kInt32},
    {"solutionName", 4, 80, FT::kText},
    {"", 84, 4, FT::kInt32},
    {"", 88, 30, FT::kRaw},
    {"", 118, 4, FT::kInt32},
    {"", 122, 30, FT::kRaw},
    {"", 152, 4, FT::kInt32},
    {"", 156, 4, FT::kInt32},
};
inline constexpr uint16_t kSolutionSwap32[] = {0, 84, 118, 152, 156};
inline constexpr Layout kSolutionLayout{"solution", 160, kSolutionFields,
                                        SwapList{{}, kSolutionSwap32, {}, {}}};

inline constexpr Field kChemicalFields[] = {
    {"", 0, 8, FT::kFloat64},
    {"", 8, 32, FT::kRaw},
};
inline constexpr uint16_t kChemicalSwap64[] = {0};
inline constexpr Layout kChemicalLayout{"chemical", 40, kChemicalFields,
                                        SwapList{{}, {}, kChemicalSwap64, {}}};

}  // namespace heka::pm
