// The byte-order conversion of every record, and the checks that tie each struct to its table.
#include "src/pm/records.h"

#include "src/frame/helpers.h"
#include "src/pm/bundle.h"

namespace pm {

void swapRecord(void* record, const Layout& layout) {
    auto* bytes = static_cast<unsigned char*>(record);
    for (uint16_t o : layout.swap.s16) swap2(bytes + o);
    for (uint16_t o : layout.swap.s32) swap4(bytes + o);
    for (uint16_t o : layout.swap.s64) swap8(bytes + o);
    for (const BlockRef& b : layout.swap.blocks) swapRecord(bytes + b.offset, *b.layout);
}

// ---- every table covers its record and its swap list names exactly its numbers --------------
static_assert(layoutIsSound(kAmplifierStateLayout));
static_assert(layoutIsSound(kLockInLayout));
static_assert(layoutIsSound(kRootLayout));
static_assert(layoutIsSound(kGroupLayout));
static_assert(layoutIsSound(kSeriesLayout));
static_assert(layoutIsSound(kSweepLayout));
static_assert(layoutIsSound(kTraceLayout));
static_assert(layoutIsSound(kStimRootLayout));
static_assert(layoutIsSound(kStimulationLayout));
static_assert(layoutIsSound(kChannelLayout));
static_assert(layoutIsSound(kSegmentLayout));
static_assert(layoutIsSound(kAmplRootLayout));
static_assert(layoutIsSound(kAmplSeriesLayout));
static_assert(layoutIsSound(kAmplStateLayout));
static_assert(layoutIsSound(kSolRootLayout));
static_assert(layoutIsSound(kSolutionLayout));
static_assert(layoutIsSound(kChemicalLayout));
static_assert(layoutIsSound(kBundleItemLayout));
static_assert(layoutIsSound(kBundleHeaderLayout));

// ---- struct sizes are the known sizes --------------------------------------------------------
static_assert(sizeof(AmplifierStateBlock) == kAmplifierStateLayout.size);
static_assert(sizeof(LockInParams) == kLockInLayout.size);
static_assert(sizeof(RootRecord) == kRootLayout.size);
static_assert(sizeof(GroupRecord) == kGroupLayout.size);
static_assert(sizeof(SeriesRecord) == kSeriesLayout.size);
static_assert(sizeof(SweepRecord) == kSweepLayout.size);
static_assert(sizeof(TraceRecord) == kTraceLayout.size);
static_assert(sizeof(StimRootRecord) == kStimRootLayout.size);
static_assert(sizeof(StimulationRecord) == kStimulationLayout.size);
static_assert(sizeof(ChannelRecord) == kChannelLayout.size);
static_assert(sizeof(SegmentRecord) == kSegmentLayout.size);
static_assert(sizeof(AmplRootRecord) == kAmplRootLayout.size);
static_assert(sizeof(AmplSeriesRecord) == kAmplSeriesLayout.size);
static_assert(sizeof(AmplStateRecord) == kAmplStateLayout.size);
static_assert(sizeof(SolRootRecord) == kSolRootLayout.size);
static_assert(sizeof(SolutionRecord) == kSolutionLayout.size);
static_assert(sizeof(ChemicalRecord) == kChemicalLayout.size);

// ---- every named member sits where its table row says -----------------------------------------
PM_CHECK_FIELD(AmplifierStateBlock, kAmplifierStateLayout, filterFrequency);
PM_CHECK_FIELD(AmplifierStateBlock, kAmplifierStateLayout, rsFraction);
PM_CHECK_FIELD(AmplifierStateBlock, kAmplifierStateLayout, cFastAmp1);
PM_CHECK_FIELD(AmplifierStateBlock, kAmplifierStateLayout, cFastAmp2);
PM_CHECK_FIELD(AmplifierStateBlock, kAmplifierStateLayout, holdingPotential);
PM_CHECK_FIELD(AmplifierStateBlock, kAmplifierStateLayout, vOffset);
PM_CHECK_FIELD(AmplifierStateBlock, kAmplifierStateLayout, liquidJunction);
PM_CHECK_FIELD(AmplifierStateBlock, kAmplifierStateLayout, useAmplifierHolding);
PM_CHECK_FIELD(AmplifierStateBlock, kAmplifierStateLayout, amplifierKind);
PM_CHECK_FIELD(AmplifierStateBlock, kAmplifierStateLayout, lagMode);
PM_CHECK_FIELD(AmplifierStateBlock, kAmplifierStateLayout, filterType);
PM_CHECK_FIELD(AmplifierStateBlock, kAmplifierStateLayout, rsOn);
PM_CHECK_FIELD(AmplifierStateBlock, kAmplifierStateLayout, cSlowCompOn);
PM_CHECK_FIELD(AmplifierStateBlock, kAmplifierStateLayout, stimFilterModel);
PM_CHECK_FIELD(AmplifierStateBlock, kAmplifierStateLayout, tenMicroStage);

PM_CHECK_FIELD(LockInParams, kLockInLayout, extCalPhase);
PM_CHECK_FIELD(LockInParams, kLockInLayout, extCalAttenuation);
PM_CHECK_FIELD(LockInParams, kLockInLayout, phase);
PM_CHECK_FIELD(LockInParams, kLockInLayout, extCalValid);

PM_CHECK_FIELD(RootRecord, kRootLayout, versionName);
PM_CHECK_FIELD(RootRecord, kRootLayout, startTime);

PM_CHECK_FIELD(GroupRecord, kGroupLayout, label);
PM_CHECK_FIELD(GroupRecord, kGroupLayout, text);

PM_CHECK_FIELD(SeriesRecord, kSeriesLayout, label);
PM_CHECK_FIELD(SeriesRecord, kSeriesLayout, comment);
PM_CHECK_FIELD(SeriesRecord, kSeriesLayout, time);
PM_CHECK_FIELD(SeriesRecord, kSeriesLayout, userParamValue);
PM_CHECK_FIELD(SeriesRecord, kSeriesLayout, lockInParams);
PM_CHECK_FIELD(SeriesRecord, kSeriesLayout, amplifierState);
static_assert(offsetof(SeriesRecord, userParam) + offsetof(UserParamText, name) ==
                  fieldNamed(kSeriesLayout, "userParamName").offset &&
              offsetof(SeriesRecord, userParam) + offsetof(UserParamText, unit) ==
                  fieldNamed(kSeriesLayout, "userParamUnit").offset &&
              sizeof(UserParamText) == fieldNamed(kSeriesLayout, "userParamName").stride &&
              sizeof(UserParamText::name) == fieldNamed(kSeriesLayout, "userParamName").width &&
              sizeof(UserParamText::unit) == fieldNamed(kSeriesLayout, "userParamUnit").width);

PM_CHECK_FIELD(SweepRecord, kSweepLayout, label);
PM_CHECK_FIELD(SweepRecord, kSweepLayout, stimulusIndex);
PM_CHECK_FIELD(SweepRecord, kSweepLayout, stimSweepNumber);
PM_CHECK_FIELD(SweepRecord, kSweepLayout, time);
PM_CHECK_FIELD(SweepRecord, kSweepLayout, timer);
PM_CHECK_FIELD(SweepRecord, kSweepLayout, temperature);
PM_CHECK_FIELD(SweepRecord, kSweepLayout, digitalIn);
PM_CHECK_FIELD(SweepRecord, kSweepLayout, digitalOut);

PM_CHECK_FIELD(TraceRecord, kTraceLayout, label);
PM_CHECK_FIELD(TraceRecord, kTraceLayout, traceCount);
PM_CHECK_FIELD(TraceRecord, kTraceLayout, dataOffset);
PM_CHECK_FIELD(TraceRecord, kTraceLayout, dataPoints);
PM_CHECK_FIELD(TraceRecord, kTraceLayout, internalSolution);
PM_CHECK_FIELD(TraceRecord, kTraceLayout, averageCount);
PM_CHECK_FIELD(TraceRecord, kTraceLayout, leakCount);
PM_CHECK_FIELD(TraceRecord, kTraceLayout, dataKind);
PM_CHECK_FIELD(TraceRecord, kTraceLayout, recordingMode);
PM_CHECK_FIELD(TraceRecord, kTraceLayout, amplifierIndex);
PM_CHECK_FIELD(TraceRecord, kTraceLayout, dataFormat);
PM_CHECK_FIELD(TraceRecord, kTraceLayout, dataScaler);
PM_CHECK_FIELD(TraceRecord, kTraceLayout, timeOffset);
PM_CHECK_FIELD(TraceRecord, kTraceLayout, zeroOffset);
PM_CHECK_FIELD(TraceRecord, kTraceLayout, yUnit);
PM_CHECK_FIELD(TraceRecord, kTraceLayout, xInterval);
PM_CHECK_FIELD(TraceRecord, kTraceLayout, bandwidth);
PM_CHECK_FIELD(TraceRecord, kTraceLayout, cSlow);
PM_CHECK_FIELD(TraceRecord, kTraceLayout, seriesConductance);
PM_CHECK_FIELD(TraceRecord, kTraceLayout, rsValue);
PM_CHECK_FIELD(TraceRecord, kTraceLayout, linkedStimChannel);
PM_CHECK_FIELD(TraceRecord, kTraceLayout, externalSolution);
PM_CHECK_FIELD(TraceRecord, kTraceLayout, interleaveSize);
PM_CHECK_FIELD(TraceRecord, kTraceLayout, interleaveSkip);

PM_CHECK_FIELD(StimulationRecord, kStimulationLayout, name);
PM_CHECK_FIELD(StimulationRecord, kStimulationLayout, dataStartSegment);
PM_CHECK_FIELD(StimulationRecord, kStimulationLayout, dataStartTime);
PM_CHECK_FIELD(StimulationRecord, kStimulationLayout, sampleInterval);
PM_CHECK_FIELD(StimulationRecord, kStimulationLayout, leakDelay);
PM_CHECK_FIELD(StimulationRecord, kStimulationLayout, sweepCount);
PM_CHECK_FIELD(StimulationRecord, kStimulationLayout, numLeaks);
PM_CHECK_FIELD(StimulationRecord, kStimulationLayout, lockInFlag);

PM_CHECK_FIELD(ChannelRecord, kChannelLayout, linkedTrace);
PM_CHECK_FIELD(ChannelRecord, kChannelLayout, linkFlag);
PM_CHECK_FIELD(ChannelRecord, kChannelLayout, holdFromLastSegment);
PM_CHECK_FIELD(ChannelRecord, kChannelLayout, daNumber);
PM_CHECK_FIELD(ChannelRecord, kChannelLayout, outputKind);
PM_CHECK_FIELD(ChannelRecord, kChannelLayout, holding);
PM_CHECK_FIELD(ChannelRecord, kChannelLayout, leakHolding);
PM_CHECK_FIELD(ChannelRecord, kChannelLayout, leakSize);
PM_CHECK_FIELD(ChannelRecord, kChannelLayout, digitalBit);
PM_CHECK_FIELD(ChannelRecord, kChannelLayout, sineCycle);
PM_CHECK_FIELD(ChannelRecord, kChannelLayout, sineAmplitude);
PM_CHECK_FIELD(ChannelRecord, kChannelLayout, lockInReversal);
PM_CHECK_FIELD(ChannelRecord, kChannelLayout, lockInSkipCycles);

PM_CHECK_FIELD(SegmentRecord, kSegmentLayout, segmentClass);
PM_CHECK_FIELD(SegmentRecord, kSegmentLayout, storeFlag);
PM_CHECK_FIELD(SegmentRecord, kSegmentLayout, voltageIncMode);
PM_CHECK_FIELD(SegmentRecord, kSegmentLayout, durationIncMode);
PM_CHECK_FIELD(SegmentRecord, kSegmentLayout, voltage);
PM_CHECK_FIELD(SegmentRecord, kSegmentLayout, voltageSource);
PM_CHECK_FIELD(SegmentRecord, kSegmentLayout, deltaVFactor);
PM_CHECK_FIELD(SegmentRecord, kSegmentLayout, deltaVIncrement);
PM_CHECK_FIELD(SegmentRecord, kSegmentLayout, duration);
PM_CHECK_FIELD(SegmentRecord, kSegmentLayout, deltaTFactor);
PM_CHECK_FIELD(SegmentRecord, kSegmentLayout, deltaTIncrement);

PM_CHECK_FIELD(AmplStateRecord, kAmplStateLayout, lockInParams);
PM_CHECK_FIELD(AmplStateRecord, kAmplStateLayout, amplifierState);

PM_CHECK_FIELD(SolutionRecord, kSolutionLayout, solutionName);

PM_CHECK_FIELD(BundleHeader, kBundleHeaderLayout, signature);
PM_CHECK_FIELD(BundleHeader, kBundleHeaderLayout, versionText);
PM_CHECK_FIELD(BundleHeader, kBundleHeaderLayout, headerTime);
PM_CHECK_FIELD(BundleHeader, kBundleHeaderLayout, itemCount);
PM_CHECK_FIELD(BundleHeader, kBundleHeaderLayout, isLittleEndian);
PM_CHECK_FIELD(BundleItem, kBundleItemLayout, start);
PM_CHECK_FIELD(BundleItem, kBundleItemLayout, length);
PM_CHECK_FIELD(BundleItem, kBundleItemLayout, extension);
static_assert(offsetof(BundleHeader, items) == fieldNamed(kBundleHeaderLayout, "items").offset);

}  // namespace pm
