// The checks that tie each PULSE record struct to its table.
#include "src/heka/pulse/records.h"

namespace heka::pulse {

static_assert(heka::layoutIsSound(kRootLayout));
static_assert(heka::layoutIsSound(kGroupLayout));
static_assert(heka::layoutIsSound(kAmplifierLayout));
static_assert(heka::layoutIsSound(kSeriesLayout));
static_assert(heka::layoutIsSound(kSweepLayout));
static_assert(heka::layoutIsSound(kStimRootLayout));
static_assert(heka::layoutIsSound(kAuxBlockLayout));
static_assert(heka::layoutIsSound(kStimulationLayout));
static_assert(heka::layoutIsSound(kSegmentLayout));

HEKA_CHECK_KEPT(PulseRoot, kRootLayout, versionName);
HEKA_CHECK_KEPT(PulseRoot, kRootLayout, startTime);

HEKA_CHECK_KEPT(PulseGroup, kGroupLayout, label);
HEKA_CHECK_KEPT(PulseGroup, kGroupLayout, text);

HEKA_CHECK_KEPT(PulseAmplifierState, kAmplifierLayout, lagMode);
HEKA_CHECK_KEPT(PulseAmplifierState, kAmplifierLayout, stimFilterModel);
HEKA_CHECK_KEPT(PulseAmplifierState, kAmplifierLayout, filterType);
HEKA_CHECK_KEPT(PulseAmplifierState, kAmplifierLayout, rsOn);
HEKA_CHECK_KEPT(PulseAmplifierState, kAmplifierLayout, rsFraction);
HEKA_CHECK_KEPT(PulseAmplifierState, kAmplifierLayout, cFastAmp1);
HEKA_CHECK_KEPT(PulseAmplifierState, kAmplifierLayout, cFastAmp2);
HEKA_CHECK_KEPT(PulseAmplifierState, kAmplifierLayout, cSlowCompOn);
HEKA_CHECK_KEPT(PulseAmplifierState, kAmplifierLayout, tenMicroStage862);
HEKA_CHECK_KEPT(PulseAmplifierState, kAmplifierLayout, tenMicroStage);
HEKA_CHECK_KEPT(PulseAmplifierState, kAmplifierLayout, vOffset);
HEKA_CHECK_KEPT(PulseAmplifierState, kAmplifierLayout, liquidJunction);
HEKA_CHECK_KEPT(PulseAmplifierState, kAmplifierLayout, filterFrequency);

HEKA_CHECK_KEPT(PulseSeries, kSeriesLayout, time);
HEKA_CHECK_KEPT(PulseSeries, kSeriesLayout, bandwidth);
HEKA_CHECK_KEPT(PulseSeries, kSeriesLayout, holdingPotential);
HEKA_CHECK_KEPT(PulseSeries, kSeriesLayout, cellPotential);
HEKA_CHECK_KEPT(PulseSeries, kSeriesLayout, pipetteResistance);
HEKA_CHECK_KEPT(PulseSeries, kSeriesLayout, sealResistance);
HEKA_CHECK_KEPT(PulseSeries, kSeriesLayout, temperature);
HEKA_CHECK_KEPT(PulseSeries, kSeriesLayout, userParamValue1);
HEKA_CHECK_KEPT(PulseSeries, kSeriesLayout, userParamName1);
HEKA_CHECK_KEPT(PulseSeries, kSeriesLayout, userParamUnit1);
HEKA_CHECK_KEPT(PulseSeries, kSeriesLayout, userParamValue2);
HEKA_CHECK_KEPT(PulseSeries, kSeriesLayout, userParamName2);
HEKA_CHECK_KEPT(PulseSeries, kSeriesLayout, userParamUnit2);
HEKA_CHECK_KEPT(PulseSeries, kSeriesLayout, recordingMode);
HEKA_CHECK_KEPT(PulseSeries, kSeriesLayout, comment);
HEKA_CHECK_KEPT(PulseSeries, kSeriesLayout, amplifierState);
HEKA_CHECK_KEPT(PulseSeries, kSeriesLayout, amplifierModel);
HEKA_CHECK_KEPT(PulseSeries, kSeriesLayout, amplifierType);
HEKA_CHECK_KEPT(PulseSeries, kSeriesLayout, internalSolution);
HEKA_CHECK_KEPT(PulseSeries, kSeriesLayout, externalSolution);
HEKA_CHECK_KEPT(PulseSeries, kSeriesLayout, yUnit);
HEKA_CHECK_KEPT(PulseSeries, kSeriesLayout, furaKEff);
HEKA_CHECK_KEPT(PulseSeries, kSeriesLayout, furaRMin);
HEKA_CHECK_KEPT(PulseSeries, kSeriesLayout, furaRMax);
HEKA_CHECK_KEPT(PulseSeries, kSeriesLayout, phase);
HEKA_CHECK_KEPT(PulseSeries, kSeriesLayout, extCalPhase);
HEKA_CHECK_KEPT(PulseSeries, kSeriesLayout, extCalAttenuation);
HEKA_CHECK_KEPT(PulseSeries, kSeriesLayout, extCalValid);

HEKA_CHECK_KEPT(PulseSweep, kSweepLayout, time);
HEKA_CHECK_KEPT(PulseSweep, kSweepLayout, stimulusIndex);
HEKA_CHECK_KEPT(PulseSweep, kSweepLayout, stimSweepNumber);
HEKA_CHECK_KEPT(PulseSweep, kSweepLayout, averageCount);
HEKA_CHECK_KEPT(PulseSweep, kSweepLayout, hasLeak);
HEKA_CHECK_KEPT(PulseSweep, kSweepLayout, hasSecondTrace);
HEKA_CHECK_KEPT(PulseSweep, kSweepLayout, label);
HEKA_CHECK_KEPT(PulseSweep, kSweepLayout, dataPoints);
HEKA_CHECK_KEPT(PulseSweep, kSweepLayout, dataOffset);
HEKA_CHECK_KEPT(PulseSweep, kSweepLayout, dataScaler);
HEKA_CHECK_KEPT(PulseSweep, kSweepLayout, secondDataScaler);
HEKA_CHECK_KEPT(PulseSweep, kSweepLayout, cSlow);
HEKA_CHECK_KEPT(PulseSweep, kSweepLayout, seriesConductance);
HEKA_CHECK_KEPT(PulseSweep, kSweepLayout, rsValue);
HEKA_CHECK_KEPT(PulseSweep, kSweepLayout, dataKind);
HEKA_CHECK_KEPT(PulseSweep, kSweepLayout, dataFormat);
HEKA_CHECK_KEPT(PulseSweep, kSweepLayout, timer);

HEKA_CHECK_KEPT(PulseAuxBlock, kAuxBlockLayout, offsetTime);
HEKA_CHECK_KEPT(PulseAuxBlock, kAuxBlockLayout, channelCode);

HEKA_CHECK_KEPT(PulseStimulation, kStimulationLayout, name);
HEKA_CHECK_KEPT(PulseStimulation, kStimulationLayout, sampleInterval);
HEKA_CHECK_KEPT(PulseStimulation, kStimulationLayout, sweepCount);
HEKA_CHECK_KEPT(PulseStimulation, kStimulationLayout, numLeaks);
HEKA_CHECK_KEPT(PulseStimulation, kStimulationLayout, leakSize);
HEKA_CHECK_KEPT(PulseStimulation, kStimulationLayout, leakHolding);
HEKA_CHECK_KEPT(PulseStimulation, kStimulationLayout, leakDelay);
HEKA_CHECK_KEPT(PulseStimulation, kStimulationLayout, auxBlocks);
HEKA_CHECK_KEPT(PulseStimulation, kStimulationLayout, auxBlockCount);
HEKA_CHECK_KEPT(PulseStimulation, kStimulationLayout, sweepOrderMode);
HEKA_CHECK_KEPT(PulseStimulation, kStimulationLayout, totalPoints);
HEKA_CHECK_KEPT(PulseStimulation, kStimulationLayout, calibRatioP);
HEKA_CHECK_KEPT(PulseStimulation, kStimulationLayout, relativeToHolding);
HEKA_CHECK_KEPT(PulseStimulation, kStimulationLayout, useTotalPoints);
HEKA_CHECK_KEPT(PulseStimulation, kStimulationLayout, incrementMode);
HEKA_CHECK_KEPT(PulseStimulation, kStimulationLayout, leakUnit);
HEKA_CHECK_KEPT(PulseStimulation, kStimulationLayout, secondUnit);
HEKA_CHECK_KEPT(PulseStimulation, kStimulationLayout, holdingIncrement);
HEKA_CHECK_KEPT(PulseStimulation, kStimulationLayout, sineCycle);
HEKA_CHECK_KEPT(PulseStimulation, kStimulationLayout, sineAmplitude);
HEKA_CHECK_KEPT(PulseStimulation, kStimulationLayout, hasFura);
HEKA_CHECK_KEPT(PulseStimulation, kStimulationLayout, holdingSource);
HEKA_CHECK_KEPT(PulseStimulation, kStimulationLayout, furaInterval);
HEKA_CHECK_KEPT(PulseStimulation, kStimulationLayout, furaTimeOffset);
HEKA_CHECK_KEPT(PulseStimulation, kStimulationLayout, furaPoints);
HEKA_CHECK_KEPT(PulseStimulation, kStimulationLayout, lockInSkipCycles);
HEKA_CHECK_KEPT(PulseStimulation, kStimulationLayout, lockInReversal);
HEKA_CHECK_KEPT(PulseStimulation, kStimulationLayout, calibRatioNum);
HEKA_CHECK_KEPT(PulseStimulation, kStimulationLayout, calibRatioDen);

HEKA_CHECK_KEPT(PulseSegment, kSegmentLayout, segmentClass);
HEKA_CHECK_KEPT(PulseSegment, kSegmentLayout, voltageSource);
HEKA_CHECK_KEPT(PulseSegment, kSegmentLayout, voltage);
HEKA_CHECK_KEPT(PulseSegment, kSegmentLayout, duration);
HEKA_CHECK_KEPT(PulseSegment, kSegmentLayout, deltaVFactor);
HEKA_CHECK_KEPT(PulseSegment, kSegmentLayout, deltaVIncrement);
HEKA_CHECK_KEPT(PulseSegment, kSegmentLayout, deltaTFactor);
HEKA_CHECK_KEPT(PulseSegment, kSegmentLayout, deltaTIncrement);

}  // namespace heka::pulse
