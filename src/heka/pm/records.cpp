// The checks that tie each PatchMaster record struct to its table.
#include "src/heka/pm/records.h"

#include "src/heka/pm/bundle.h"

namespace heka::pm {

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
HEKA_CHECK_FIELD(AmplifierStateBlock, kAmplifierStateLayout, filterFrequency);
HEKA_CHECK_FIELD(AmplifierStateBlock, kAmplifierStateLayout, rsFraction);
HEKA_CHECK_FIELD(AmplifierStateBlock, kAmplifierStateLayout, cFastAmp1);
HEKA_CHECK_FIELD(AmplifierStateBlock, kAmplifierStateLayout, cFastAmp2);
HEKA_CHECK_FIELD(AmplifierStateBlock, kAmplifierStateLayout, holdingPotential);
HEKA_CHECK_FIELD(AmplifierStateBlock, kAmplifierStateLayout, vOffset);
HEKA_CHECK_FIELD(AmplifierStateBlock, kAmplifierStateLayout, liquidJunction);
HEKA_CHECK_FIELD(AmplifierStateBlock, kAmplifierStateLayout, ccHolding);
HEKA_CHECK_FIELD(AmplifierStateBlock, kAmplifierStateLayout, serialNumber);
HEKA_CHECK_FIELD(AmplifierStateBlock, kAmplifierStateLayout, useAmplifierHolding);
HEKA_CHECK_FIELD(AmplifierStateBlock, kAmplifierStateLayout, amplifierKind);
HEKA_CHECK_FIELD(AmplifierStateBlock, kAmplifierStateLayout, lagMode);
HEKA_CHECK_FIELD(AmplifierStateBlock, kAmplifierStateLayout, filterType);
HEKA_CHECK_FIELD(AmplifierStateBlock, kAmplifierStateLayout, rsOn);
HEKA_CHECK_FIELD(AmplifierStateBlock, kAmplifierStateLayout, cSlowCompOn);
HEKA_CHECK_FIELD(AmplifierStateBlock, kAmplifierStateLayout, stimFilterModel);
HEKA_CHECK_FIELD(AmplifierStateBlock, kAmplifierStateLayout, tenMicroStage);

HEKA_CHECK_FIELD(LockInParams, kLockInLayout, extCalPhase);
HEKA_CHECK_FIELD(LockInParams, kLockInLayout, extCalAttenuation);
HEKA_CHECK_FIELD(LockInParams, kLockInLayout, phase);
HEKA_CHECK_FIELD(LockInParams, kLockInLayout, extCalValid);

HEKA_CHECK_FIELD(RootRecord, kRootLayout, versionName);
HEKA_CHECK_FIELD(RootRecord, kRootLayout, startTime);

HEKA_CHECK_FIELD(GroupRecord, kGroupLayout, label);
HEKA_CHECK_FIELD(GroupRecord, kGroupLayout, text);

HEKA_CHECK_FIELD(SeriesRecord, kSeriesLayout, label);
HEKA_CHECK_FIELD(SeriesRecord, kSeriesLayout, comment);
HEKA_CHECK_FIELD(SeriesRecord, kSeriesLayout, time);
HEKA_CHECK_FIELD(SeriesRecord, kSeriesLayout, userParamValue);
HEKA_CHECK_FIELD(SeriesRecord, kSeriesLayout, lockInParams);
HEKA_CHECK_FIELD(SeriesRecord, kSeriesLayout, amplifierState);
static_assert(offsetof(SeriesRecord, userParam) + offsetof(UserParamText, name) ==
                  fieldNamed(kSeriesLayout, "userParamName").offset &&
              offsetof(SeriesRecord, userParam) + offsetof(UserParamText, unit) ==
                  fieldNamed(kSeriesLayout, "userParamUnit").offset &&
              sizeof(UserParamText) == fieldNamed(kSeriesLayout, "userParamName").stride &&
              sizeof(UserParamText::name) == fieldNamed(kSeriesLayout, "userParamName").width &&
              sizeof(UserParamText::unit) == fieldNamed(kSeriesLayout, "userParamUnit").width);

HEKA_CHECK_FIELD(SweepRecord, kSweepLayout, label);
HEKA_CHECK_FIELD(SweepRecord, kSweepLayout, stimulusIndex);
HEKA_CHECK_FIELD(SweepRecord, kSweepLayout, stimSweepNumber);
HEKA_CHECK_FIELD(SweepRecord, kSweepLayout, time);
HEKA_CHECK_FIELD(SweepRecord, kSweepLayout, timer);
HEKA_CHECK_FIELD(SweepRecord, kSweepLayout, temperature);
HEKA_CHECK_FIELD(SweepRecord, kSweepLayout, digitalIn);
HEKA_CHECK_FIELD(SweepRecord, kSweepLayout, digitalOut);

HEKA_CHECK_FIELD(TraceRecord, kTraceLayout, label);
HEKA_CHECK_FIELD(TraceRecord, kTraceLayout, traceCount);
HEKA_CHECK_FIELD(TraceRecord, kTraceLayout, dataOffset);
HEKA_CHECK_FIELD(TraceRecord, kTraceLayout, dataPoints);
HEKA_CHECK_FIELD(TraceRecord, kTraceLayout, internalSolution);
HEKA_CHECK_FIELD(TraceRecord, kTraceLayout, averageCount);
HEKA_CHECK_FIELD(TraceRecord, kTraceLayout, leakCount);
HEKA_CHECK_FIELD(TraceRecord, kTraceLayout, dataKind);
HEKA_CHECK_FIELD(TraceRecord, kTraceLayout, recordingMode);
HEKA_CHECK_FIELD(TraceRecord, kTraceLayout, amplifierIndex);
HEKA_CHECK_FIELD(TraceRecord, kTraceLayout, dataFormat);
HEKA_CHECK_FIELD(TraceRecord, kTraceLayout, dataScaler);
HEKA_CHECK_FIELD(TraceRecord, kTraceLayout, timeOffset);
HEKA_CHECK_FIELD(TraceRecord, kTraceLayout, zeroOffset);
HEKA_CHECK_FIELD(TraceRecord, kTraceLayout, yUnit);
HEKA_CHECK_FIELD(TraceRecord, kTraceLayout, xInterval);
HEKA_CHECK_FIELD(TraceRecord, kTraceLayout, bandwidth);
HEKA_CHECK_FIELD(TraceRecord, kTraceLayout, pipetteResistance);
HEKA_CHECK_FIELD(TraceRecord, kTraceLayout, sealResistance);
HEKA_CHECK_FIELD(TraceRecord, kTraceLayout, cSlow);
HEKA_CHECK_FIELD(TraceRecord, kTraceLayout, seriesConductance);
HEKA_CHECK_FIELD(TraceRecord, kTraceLayout, rsValue);
HEKA_CHECK_FIELD(TraceRecord, kTraceLayout, linkedStimChannel);
HEKA_CHECK_FIELD(TraceRecord, kTraceLayout, externalSolution);
HEKA_CHECK_FIELD(TraceRecord, kTraceLayout, interleaveSize);
HEKA_CHECK_FIELD(TraceRecord, kTraceLayout, interleaveSkip);

HEKA_CHECK_FIELD(StimulationRecord, kStimulationLayout, name);
HEKA_CHECK_FIELD(StimulationRecord, kStimulationLayout, dataStartSegment);
HEKA_CHECK_FIELD(StimulationRecord, kStimulationLayout, dataStartTime);
HEKA_CHECK_FIELD(StimulationRecord, kStimulationLayout, sampleInterval);
HEKA_CHECK_FIELD(StimulationRecord, kStimulationLayout, leakDelay);
HEKA_CHECK_FIELD(StimulationRecord, kStimulationLayout, sweepCount);
HEKA_CHECK_FIELD(StimulationRecord, kStimulationLayout, numLeaks);
HEKA_CHECK_FIELD(StimulationRecord, kStimulationLayout, lockInFlag);

HEKA_CHECK_FIELD(ChannelRecord, kChannelLayout, linkedTrace);
HEKA_CHECK_FIELD(ChannelRecord, kChannelLayout, linkFlag);
HEKA_CHECK_FIELD(ChannelRecord, kChannelLayout, holdFromLastSegment);
HEKA_CHECK_FIELD(ChannelRecord, kChannelLayout, daNumber);
HEKA_CHECK_FIELD(ChannelRecord, kChannelLayout, outputKind);
HEKA_CHECK_FIELD(ChannelRecord, kChannelLayout, holding);
HEKA_CHECK_FIELD(ChannelRecord, kChannelLayout, leakHolding);
HEKA_CHECK_FIELD(ChannelRecord, kChannelLayout, leakSize);
HEKA_CHECK_FIELD(ChannelRecord, kChannelLayout, digitalBit);
HEKA_CHECK_FIELD(ChannelRecord, kChannelLayout, sineCycle);
HEKA_CHECK_FIELD(ChannelRecord, kChannelLayout, sineAmplitude);
HEKA_CHECK_FIELD(ChannelRecord, kChannelLayout, lockInReversal);
HEKA_CHECK_FIELD(ChannelRecord, kChannelLayout, lockInSkipCycles);
HEKA_CHECK_FIELD(ChannelRecord, kChannelLayout, dacUnit);
HEKA_CHECK_FIELD(ChannelRecord, kChannelLayout, stimToDac);

HEKA_CHECK_FIELD(SegmentRecord, kSegmentLayout, segmentClass);
HEKA_CHECK_FIELD(SegmentRecord, kSegmentLayout, storeFlag);
HEKA_CHECK_FIELD(SegmentRecord, kSegmentLayout, voltageIncMode);
HEKA_CHECK_FIELD(SegmentRecord, kSegmentLayout, durationIncMode);
HEKA_CHECK_FIELD(SegmentRecord, kSegmentLayout, voltage);
HEKA_CHECK_FIELD(SegmentRecord, kSegmentLayout, voltageSource);
HEKA_CHECK_FIELD(SegmentRecord, kSegmentLayout, deltaVFactor);
HEKA_CHECK_FIELD(SegmentRecord, kSegmentLayout, deltaVIncrement);
HEKA_CHECK_FIELD(SegmentRecord, kSegmentLayout, duration);
HEKA_CHECK_FIELD(SegmentRecord, kSegmentLayout, deltaTFactor);
HEKA_CHECK_FIELD(SegmentRecord, kSegmentLayout, deltaTIncrement);

HEKA_CHECK_FIELD(AmplStateRecord, kAmplStateLayout, lockInParams);
HEKA_CHECK_FIELD(AmplStateRecord, kAmplStateLayout, amplifierState);

HEKA_CHECK_FIELD(SolutionRecord, kSolutionLayout, solutionName);

HEKA_CHECK_FIELD(BundleHeader, kBundleHeaderLayout, signature);
HEKA_CHECK_FIELD(BundleHeader, kBundleHeaderLayout, versionText);
HEKA_CHECK_FIELD(BundleHeader, kBundleHeaderLayout, headerTime);
HEKA_CHECK_FIELD(BundleHeader, kBundleHeaderLayout, itemCount);
HEKA_CHECK_FIELD(BundleHeader, kBundleHeaderLayout, isLittleEndian);
HEKA_CHECK_FIELD(BundleItem, kBundleItemLayout, start);
HEKA_CHECK_FIELD(BundleItem, kBundleItemLayout, length);
HEKA_CHECK_FIELD(BundleItem, kBundleItemLayout, extension);
HEKA_CHECK_FIELD(BundleHeader, kBundleHeaderLayout, items);

}  // namespace heka::pm
