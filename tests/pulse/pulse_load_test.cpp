// Loading PULSE recordings end to end through vlm_LoadPulse and vlm_LoadPulseNew.
#include <cmath>
#include <cstring>

#include "src/frame/errors.h"
#include "src/frame/helpers.h"
#include "tests/pulse/pulse_host_fixture.h"

using pulsewriter::Recording;
using pulsewriter::sampleRecording;

namespace {

using LoadPulse = PulseHostTest;

std::vector<double> scaled(const std::vector<double>& raw, double scaler) {
    std::vector<double> v;
    for (double x : raw) v.push_back(double(float(x * scaler)));
    return v;
}

TEST_F(LoadPulse, LoadsTracesOfEverySampleTypeAndOrderInBothTreeOrders) {
    for (bool big : {true, false}) {
        SCOPED_TRACE(big ? "big-endian trees" : "little-endian trees");
        hostResetExperiment();
        Recording rec = sampleRecording(big);
        std::string dat = write(rec);
        ASSERT_EQ(loadPulse("/L/S", dat), 0) << history();
        const auto& s1 = rec.groups[0].series[0];
        for (int k = 0; k < 3; ++k) {  // int16, little- and big-endian samples
            std::string w = "P_1_1_00" + std::to_string(k + 1);
            EXPECT_EQ(values(wave(w)), scaled(s1.sweeps[size_t(k)].trace, 1e-12)) << w;
            EXPECT_EQ(values(wave(w + "_leak")), scaled(s1.sweeps[size_t(k)].leak, 1e-12)) << w;
        }
        const auto& s2 = rec.groups[0].series[1].sweeps[0];  // float32, second trace, no leak
        EXPECT_EQ(values(wave("P_1_2_001")), scaled(s2.trace, 1e-12));
        EXPECT_EQ(values(wave("P_1_2_001_2nd")), scaled(s2.second, 1e-3));
        EXPECT_EQ(wave("P_1_2_001_leak"), nullptr);
        EXPECT_EQ(values(wave("P_2_1_001")),  // int32, big-endian samples
                  scaled(rec.groups[1].series[0].sweeps[0].trace, 1e-12));
        EXPECT_EQ(values(wave("P_2_2_001")),  // float64
                  scaled(rec.groups[1].series[1].sweeps[0].trace, 1e-12));
        HostWave* w = wave("P_1_1_001");
        ASSERT_NE(w, nullptr);
        EXPECT_EQ(w->type, NT_FP32);
        EXPECT_EQ(w->xStart, 0.0);
        EXPECT_EQ(w->xStep, 1e-4);
        EXPECT_EQ(w->xUnits, "s");
        EXPECT_EQ(w->dataUnits, "A");
        EXPECT_EQ(wave("P_1_1_001_leak")->dataUnits, "A");
        EXPECT_EQ(wave("P_1_2_001_2nd")->dataUnits, "V");
        EXPECT_EQ(wave("P_2_1_001")->dataUnits, "V");
        EXPECT_EQ(strVar("tkrLastPulseWave"), "P_2_2_001");
    }
}

TEST_F(LoadPulse, PrintsOneLinePerWave) {
    std::string dat = write(sampleRecording());
    ASSERT_EQ(loadPulse("/A=1/B=2/L/S/F", dat), 0);
    EXPECT_EQ(history(),
              "Raw Data P_1_2_001 loaded,    30 samples\r"
              "Second Trace P_1_2_001_2nd loaded\r"
              "Fura P_1_2_001_F1, P_1_2_001_F2, P_1_2_001_F3 loaded, KEff = 1.50, RMin = 0.25, "
              "RMax = 7.75\r");
    ASSERT_EQ(loadPulse("/A=1/B=1/C=1/L/O", dat), 0);
    EXPECT_EQ(history(),
              "Raw Data P_1_1_001 loaded,    40 samples\r"
              "Leak Data P_1_1_001_leak loaded\r");
    ASSERT_EQ(loadPulse("/A=1/B=1/C=1/L/O/Q", dat), 0);
    EXPECT_EQ(history(), "");
}

TEST_F(LoadPulse, TheNoteCarriesTheSweepsMetadata) {
    for (bool big : {true, false}) {
        SCOPED_TRACE(big ? "big-endian" : "little-endian");
        hostResetExperiment();
        std::string dat = write(sampleRecording(big));
        ASSERT_EQ(loadPulse("/A=1/B=1/C=1", dat), 0);
        EXPECT_EQ(note(wave("P_1_1_001")),
                  "Filename: rec.dat;\rVersion: Pulse v8.31;\r"
                  "Sweep time: Mon Jan 01 1990 00:16:52.250;\rTimer: 00:00:06.500;\r"
                  "Group: 1 of 2;\rSeries: 1 of 2;\rSweep: 1 of 3;\rMode: Whole Cell;\r"
                  "Bandwidth: 2873 Hz;\rHolding: -70 mV;\rComment: IV series;\rData points: 40;\r"
                  "CSlow: 12.50 pF;\rRSeries: 10.000 MOhm;\rRSValue: 8.000 MOhm;\r"
                  "rsFraction: 0.5;\rrsOn: 1;\rcFastAmp1: 2.50 pF;\rcFastAmp2: 1.25 pF;\r"
                  "LJ: 5.000 mV;\rVOffset: -1.500 mV;\rGain: 3.125e-10 mv/pA;\rTemperature: 22 C;\r"
                  "No. Leaks: 4;\rLeak delay: 100 ms;\rLeak size: 0.25;\rLeak hold: -100 mV;\r"
                  "int. Solution: 2;\rStimulation: IV;\r");
    }
}

// The other branches of the note in one text: mode 1, infinite series resistance, no leak
// lines for a stimulation without leaks, both solutions.
TEST_F(LoadPulse, TheNoteOfASweepWithoutLeaksOrSeriesConductance) {
    Recording rec = sampleRecording(false);
    rec.groups[0].series[1].externalSolution = 5;
    std::string dat = write(rec);
    ASSERT_EQ(loadPulse("/A=1/B=2", dat), 0);
    EXPECT_EQ(note(wave("P_1_2_001")),
              "Filename: rec.dat;\rVersion: Pulse v8.31;\r"
              "Sweep time: Mon Jan 01 1990 00:16:52.250;\rTimer: 00:00:06.500;\r"
              "Group: 1 of 2;\rSeries: 2 of 2;\rSweep: 1 of 1;\rMode: On Cell   ;\r"
              "Bandwidth: 2873 Hz;\rHolding: -60 mV;\rComment: second;\rData points: 30;\r"
              "CSlow: 12.50 pF;\rRSeries: inf;\rRSValue: 8.000 MOhm;\r"
              "rsFraction: 0.5;\rrsOn: 1;\rcFastAmp1: 2.50 pF;\rcFastAmp2: 1.25 pF;\r"
              "LJ: 5.000 mV;\rVOffset: -1.500 mV;\rGain: 3.125e-10 mv/pA;\rTemperature: 22 C;\r"
              "int. Solution: 2;\rext. Solution: 5;\rStimulation: Ramp;\r");
}

TEST_F(LoadPulse, NoteVariants) {
    struct Case {
        const char* what;
        uint8_t mode;
        double holding;
        double conductance;
        double leakDelay;
        double leakHolding;
        std::vector<std::string> lines;
    } cases[] = {
        {"on cell reverses the sign", 1, 0.06, 1e-7, 0.1, -0.1, {"Mode: On Cell   ;\r", "Holding: -60 mV;\r", "Leak hold: 100 mV;\r"}},
        {"no negative zero", 1, -0.0000001, 1e-7, 0.1, -0.1, {"Holding: 0 mV;\r"}},
        // Only magnitudes below a microvolt are cleared; the rest print as they round.
        {"a fraction of a millivolt keeps its sign", 3, -0.0004, 1e-7, 0.1, -0.1, {"Holding: -0 mV;\r"}},
        {"rounding away from zero keeps the sign", 3, -0.0006, 1e-7, 0.1, -0.1, {"Holding: -1 mV;\r"}},
        {"the leak hold is negated without a zero rule", 0, -0.07, 1e-7, 0.1, 0.0, {"Holding: 70 mV;\r", "Leak hold: -0 mV;\r"}},
        {"infinite series resistance", 3, -0.07, 0, 2.5, -0.1, {"RSeries: inf;\rRSValue: 8.000 MOhm;\r", "Leak delay: 2.500 s;\r"}},
        {"mode without a name", 9, -0.07, 1e-7, 0.1, -0.1, {"Mode: Unknown  9;\r"}},
        {"current clamp", 4, 0.01, 1e-7, 0.1, -0.1, {"Mode: C-Clamp   ;\r", "Holding: 10 mV;\r"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        hostResetExperiment();
        Recording rec = sampleRecording();
        rec.groups[0].series[0].recordingMode = c.mode;
        rec.groups[0].series[0].holdingPotential = c.holding;
        rec.groups[0].series[0].sweeps[0].seriesConductance = c.conductance;
        rec.stimulations[0].leakDelay = c.leakDelay;
        rec.stimulations[0].leakHolding = c.leakHolding;
        std::string dat = write(rec);
        ASSERT_EQ(loadPulse("/A=1/B=1/C=1", dat), 0);
        std::string text = note(wave("P_1_1_001"));
        for (const std::string& line : c.lines) EXPECT_NE(text.find(line), std::string::npos) << line << "\n" << text;
    }
}

TEST_F(LoadPulse, LeakAndSecondTraceLieWhereTheSweepSays) {
    Recording rec = sampleRecording(false);
    auto& w = rec.groups[0].series[0].sweeps[0];
    w.second = std::vector<double>(40, 11);
    std::string dat = write(rec);
    ASSERT_EQ(loadPulse("/A=1/B=1/C=1/S", dat), 0);
    // With a leak block the second trace follows it.
    EXPECT_EQ(values(wave("P_1_1_001_2nd")), std::vector<double>(40, double(float(11 * 1e-3))));
    EXPECT_EQ(wave("P_1_1_001_leak"), nullptr);
    EXPECT_EQ(note(wave("P_1_1_001_2nd")), "FILENAME:" + dat + ";");
}

// The Fura samples are in the sweep's sample order (bit 4 of its dataKind), not the tree's.
TEST_F(LoadPulse, FuraWavesAreScaledByTheirOwnClock) {
    struct Case {
        bool bigTree;
        uint16_t dataKind;
    } cases[] = {{true, 0x19}, {false, 0x19}, {true, 0x09}, {false, 0x09}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << (c.bigTree ? "big" : "little") << "-endian tree, "
                                        << (c.dataKind & 0x10 ? "little" : "big") << "-endian samples");
        hostResetExperiment();
        Recording rec = sampleRecording(c.bigTree);
        rec.groups[0].series[1].sweeps[0].dataKind = c.dataKind;
        std::string dat = write(rec);
        ASSERT_EQ(loadPulse("/A=1/B=2/F/T", dat), 0);
        for (int k = 1; k <= 3; ++k) {
            HostWave* f = wave("P_1_2_001_F" + std::to_string(k));
            ASSERT_NE(f, nullptr);
            std::vector<double> expect;
            for (int i = 1; i <= 4; ++i) expect.push_back(4 * (k - 1) + i);
            EXPECT_EQ(values(f), expect);
            EXPECT_DOUBLE_EQ(f->xStart, 1011.25 + 1 - 1000.0 + 0.25);
            EXPECT_EQ(f->xStep, 0.5);
            EXPECT_EQ(f->dataUnits, "V");
        }
        EXPECT_DOUBLE_EQ(wave("P_1_2_001")->xStart, 12.25);
    }
}

TEST_F(LoadPulse, TypeBitsDecideTheSampleType) {
    Recording rec = sampleRecording(false);
    auto& w = rec.groups[0].series[1].sweeps[0];
    w.dataKind = 0x11;  // only bit 0: int16 whatever the format says
    w.dataFormat = 3;
    std::string dat = write(rec);
    ASSERT_EQ(loadPulse("/A=1/B=2", dat), 0);
    std::vector<double> rounded;
    for (double x : w.trace) rounded.push_back(double(std::lround(x)));
    EXPECT_EQ(values(wave("P_1_2_001")), scaled(rounded, 1e-12));
    EXPECT_EQ(wave("P_1_2_001")->points, 30);
    hostResetExperiment();
    Recording bad = sampleRecording(false);
    bad.groups[0].series[1].sweeps[0].dataFormat = 7;
    dat = write(bad, "bad");
    EXPECT_EQ(loadPulse("/A=1/B=2", dat), kErrReadSweep);
    EXPECT_EQ(history(), "Error in LoadPMTrace(): unknown data format.\r");
}

TEST_F(LoadPulse, ADataFileThatEndsEarlyFailsTheSweep) {
    Recording rec = sampleRecording(true);
    std::string dat = write(rec);
    std::filesystem::resize_file(dat, 40 * 2 + 30);  // inside the second sweep
    EXPECT_EQ(loadPulse("/A=1/B=1", dat), kErrReadSweep);
    EXPECT_NE(wave("P_1_1_001"), nullptr);
    EXPECT_EQ(wave("P_1_1_002"), nullptr);
    EXPECT_TRUE(historyHas("Error: the data file ends before the samples of P_1_1_002.\r"));
    // The leak block of the first sweep is missing too.
    std::filesystem::resize_file(dat, 40 * 2 + 10);
    hostResetExperiment();
    EXPECT_EQ(loadPulse("/A=1/B=1/C=1/L", dat), kErrReadSweep);
    EXPECT_TRUE(historyHas("Error: the data file ends before the leak trace of P_1_1_001.\r"));
    EXPECT_EQ(wave("P_1_1_001_leak"), nullptr);
}

TEST_F(LoadPulse, SampleCountsBeyondTheFileAreRefusedBeforeAllocating) {
    Recording rec = sampleRecording(true);
    rec.groups[0].series[0].sweeps[0].dataPoints = 0x7fffffff;
    rec.groups[0].series[0].sweeps[1].trace.clear();  // nothing written out there
    rec.groups[0].series[0].sweeps[1].leak.clear();
    rec.groups[0].series[0].sweeps[1].hasLeak = 1;
    rec.groups[0].series[0].sweeps[1].dataPoints = 40;
    rec.groups[0].series[0].sweeps[1].dataOffset = 0x7ffffff0;
    std::string dat = write(rec);
    EXPECT_EQ(loadPulse("/A=1/B=1/C=1", dat), kErrReadSweep);
    EXPECT_EQ(loadPulse("/A=1/B=1/C=2", dat), kErrReadSweep);
    EXPECT_EQ(wave("P_1_1_002"), nullptr);
}

TEST_F(LoadPulse, SelectionAndRange) {
    Recording rec = sampleRecording();
    rec.groups.push_back(rec.groups[1]);
    rec.groups.push_back(rec.groups[1]);
    std::string dat = write(rec);
    struct Case {
        const char* flags;
        std::vector<const char*> present, absent;
    } cases[] = {
        {"/A=2/R=3", {"P_2_1_001", "P_3_2_001", "P_4_1_001"}, {"P_1_1_001"}},
        {"/A=3/R=9", {"P_3_1_001", "P_4_2_001"}, {"P_2_1_001"}},
        {"/A=1/B=1/R=2", {"P_1_1_001", "P_1_2_001"}, {"P_2_1_001"}},
        {"/A=1/B=1/C=2/R=5", {"P_1_1_002", "P_1_1_003"}, {"P_1_1_001", "P_1_2_001"}},
        {"/B=2", {"P_1_1_001", "P_4_2_001"}, {}},
        {"/A=2/B=1/R=3", {"P_2_1_001", "P_2_2_001"}, {"P_3_1_001"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.flags);
        hostResetExperiment();
        ASSERT_EQ(loadPulse(c.flags, dat), 0);
        for (const char* n : c.present) EXPECT_NE(wave(n), nullptr) << n;
        for (const char* n : c.absent) EXPECT_EQ(wave(n), nullptr) << n;
    }
    EXPECT_EQ(loadPulse("/A=5", dat), kErrReadGroup);
    EXPECT_EQ(loadPulse("/A=1/B=3", dat), kErrReadSeries);
    EXPECT_EQ(loadPulse("/A=1/B=1/C=4", dat), kErrReadSweep);
}

TEST_F(LoadPulse, StimulusNamesOfTheSelection) {
    Recording rec = sampleRecording();
    rec.groups[0].series.push_back(rec.groups[0].series[0]);  // IV again
    std::string dat = write(rec);
    struct Case {
        const char* flags;
        const char* names;
    } cases[] = {
        {"/A=1", "IV,Ramp"},
        {"/A=1/B=2", "Ramp"},
        {"/A=1/B=1/C=3", "IV"},
        {"/A=2", "Sine"},
        {"", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.flags);
        hostResetExperiment();
        ASSERT_EQ(loadPulse(c.flags, dat), 0);
        EXPECT_EQ(strVar("S_HekaStimString"), c.names);
    }
    hostResetExperiment();
    EXPECT_EQ(loadPulse("/A=7", dat), kErrReadGroup);
    EXPECT_EQ(strVar("S_HekaStimString"), "");
}

TEST_F(LoadPulse, IncludeAndExcludeFilters) {
    std::string dat = write(sampleRecording());
    hostExperiment().root->strVars.clear();
    ASSERT_EQ(hostRunCommandLine("String/G names = \"Ramp,,Sine\""), 0);
    struct Case {
        const char* flags;
        std::vector<const char*> present, absent;
    } cases[] = {
        {"/J=IV", {"P_1_1_001", "P_1_1_003"}, {"P_1_2_001", "P_2_1_001"}},
        {"/K=IV", {"P_1_2_001", "P_2_1_001"}, {"P_1_1_001"}},
        {"/J=$names", {"P_1_2_001", "P_2_2_001"}, {"P_1_1_002"}},
        {"/K=$names", {"P_1_1_002"}, {"P_1_2_001", "P_2_1_001"}},
        {"/J=iv", {}, {"P_1_1_001", "P_1_2_001"}},
        {"/J", {"P_1_1_001", "P_2_1_001"}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.flags);
        for (HostFolder* f = hostExperiment().root.get(); f; f = nullptr) f->waves.clear();
        ASSERT_EQ(loadPulse(c.flags, dat), 0) << history();
        for (const char* n : c.present) EXPECT_NE(wave(n), nullptr) << n;
        for (const char* n : c.absent) EXPECT_EQ(wave(n), nullptr) << n;
    }
    for (HostFolder* f = hostExperiment().root.get(); f; f = nullptr) f->waves.clear();
    ASSERT_EQ(loadPulse("/J=IV/Q", dat), 0);
    EXPECT_EQ(history(), "IV\r");  // the single name is echoed, even when quiet
}

TEST_F(LoadPulse, DataFoldersPerSeries) {
    std::string dat = write(sampleRecording());
    ASSERT_EQ(loadPulse("/Y/A=1", dat), 0);
    EXPECT_NE(waveIn("root:grp1srs1", "P_1_1_002"), nullptr);
    EXPECT_NE(waveIn("root:grp1srs2", "P_1_2_001"), nullptr);
    EXPECT_EQ(wave("P_1_1_001"), nullptr);
    EXPECT_EQ(hostExperiment().current, hostExperiment().root.get());
}

TEST_F(LoadPulse, NamesThatDoNotFitAreRefused) {
    std::string dat = write(sampleRecording());
    const std::string base(23, 'b');  // + "_1_1_001" = 31 characters
    struct Case {
        std::string flags;
        int result;
    } cases[] = {
        {"/N=" + base, 0},
        {"/N=" + base + "c", kErrNameTooLong},
        {"/I/N=" + base.substr(0, 18), 0},  // 26 + "_stim"
        {"/I/N=" + base.substr(0, 19), kErrNameTooLong},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.flags);
        hostResetExperiment();
        EXPECT_EQ(loadPulse("/A=1/B=1/C=1" + c.flags, dat), c.result);
    }
}

// Every operation that loads PULSE recordings fails without the .pul, keeps no tree, and loads
// once the file is back.
TEST_F(LoadPulse, AMissingPulFileFailsAndTheNextCallLoads) {
    std::string dat = write(sampleRecording());
    std::string pul = dat.substr(0, dat.size() - 4) + ".pul";
    struct Case {
        const char* op;
        const char* flags;
        const char* wave;
    } cases[] = {
        {"vlm_LoadPulse", "/A=1/B=1/C=1", "P_1_1_001"},
        {"vlm_LoadPulseNew", "/A=1/B=2", "P_1_2_001"},
        {"vlm_LoadPM", "/A=2/B=1", "P_2_1_001"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.op);
        hostResetExperiment();
        std::filesystem::rename(pul, pul + ".away");
        EXPECT_EQ(run(c.op, "", dat), kErrOpenPul);
        EXPECT_TRUE(!moduleState().loading);
        std::filesystem::rename(pul + ".away", pul);
        EXPECT_EQ(run(c.op, c.flags, dat), 0) << history();
        EXPECT_NE(wave(c.wave), nullptr);
    }
    std::filesystem::remove(dat.substr(0, dat.size() - 4) + ".pgf");
    EXPECT_EQ(loadPulse("", dat), kErrOpenPgf);
    EXPECT_TRUE(!moduleState().loading);
}

// An abort asked for before the load: the walk stops after the first sweep; with a group given,
// the stimulus-name walk sees it first and nothing is loaded.
TEST_F(LoadPulse, AnAbortStopsTheWalkAfterTheCurrentSweep) {
    std::string dat = write(sampleRecording());
    struct Case {
        const char* flags;
        bool firstLoaded;
    } cases[] = {{"", true}, {"/A=1", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.flags);
        hostExperiment().root->waves.clear();
        resetAbortThrottle();
        hostExperiment().abortRequest = true;
        ASSERT_EQ(loadPulse(c.flags, dat), kHostAborted);  // the command ends as aborted
        EXPECT_EQ(wave("P_1_1_001") != nullptr, c.firstLoaded);
        EXPECT_EQ(wave("P_1_1_002"), nullptr);
        EXPECT_TRUE(!moduleState().loading) << "trees released after an abort too";
    }
}

TEST_F(LoadPulse, NoFileNameOrOneThatDoesNotFit) {
    hostExperiment().history.clear();
    EXPECT_NE(hostRunCommandLine("vlm_LoadPulse/A=1"), 0);
    EXPECT_TRUE(historyHas("Error: no Pulse filename specified\r"));
    // Cut to 259 characters the name would be that of another file: refused instead.
    std::string dat = write(sampleRecording(), std::string(200, 'r'));
    std::string longer = dat + std::string(300, 'x');
    EXPECT_EQ(loadPulse("", longer), kErrPgfName);
    EXPECT_EQ(loadPulse("", ""), kErrOpenPgf);
}

}  // namespace
