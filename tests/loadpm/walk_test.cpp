// vlm_LoadPM end to end: selection, ranges, filters, folders, history lines and errors.
#include <cmath>
#include <fstream>

#include "src/frame/errors.h"
#include "src/frame/helpers.h"
#include "tests/loadpm/loadpm_fixture.h"

namespace {

// groups x series x sweeps x traces; every sample names its trace (g*1000 + s*100 + w*10 + t),
// series s of every group runs the protocol protocols[s-1] (stimulation s).
Recording Grid(int groups, int series, int sweeps, int traces,
               std::vector<std::string> protocols = {"IV", "Ramp", "IV"}) {
    Recording rec;
    rec.pulse.set("versionName", std::string("v2x90")).set("startTime", 0.0);
    for (int g = 1; g <= groups; ++g) {
        Node& group = rec.pulse.add(Node{});
        for (int s = 1; s <= series; ++s) {
            Node& ser = group.add(Node{});
            for (int w = 1; w <= sweeps; ++w) {
                Node& sweep = ser.add(SweepNode(s, w, 10.0 * w));
                for (int t = 1; t <= traces; ++t) {
                    double id = g * 1000 + s * 100 + w * 10 + t;
                    sweep.add(TraceNode(t == 1 ? "Imon-1" : "T" + std::to_string(t), {id, id}));
                }
            }
        }
    }
    for (int s = 1; s <= series; ++s)
        rec.stim.add(StimulationNode(protocols[size_t(s - 1) % protocols.size()],
                                     {ChannelNode({SegmentNode(0, -0.07, 0.001)})}, sweeps));
    return rec;
}

std::string Name(int g, int s, int w, int t) {
    char text[64];
    std::snprintf(text, sizeof text, "P_%d_%d_%03d_%d_%s", g, s, w, t,
                  t == 1 ? "I1" : ("T" + std::to_string(t)).c_str());
    return text;
}

TEST_F(LoadPMTest, SelectionsAndRanges) {
    std::string dat = write(Grid(2, 3, 2, 3));
    auto all = [](std::initializer_list<int> gs, std::initializer_list<int> ss,
                  std::initializer_list<int> ws, std::initializer_list<int> ts) {
        std::vector<std::string> names;
        for (int g : gs)
            for (int s : ss)
                for (int w : ws)
                    for (int t : ts) names.push_back(Name(g, s, w, t));
        return names;
    };
    struct Case {
        const char* flags;
        std::vector<std::string> names;
    } cases[] = {
        {"", all({1, 2}, {1, 2, 3}, {1, 2}, {1, 2, 3})},
        {"/B=2", all({1, 2}, {1, 2, 3}, {1, 2}, {1, 2, 3})},  // no group: everything
        {"/A=2", all({2}, {1, 2, 3}, {1, 2}, {1, 2, 3})},
        {"/A=1/R=5", all({1, 2}, {1, 2, 3}, {1, 2}, {1, 2, 3})},
        {"/A=1/B=2/R=3", all({1}, {2, 3}, {1, 2}, {1, 2, 3})},  // runs past the last series
        {"/A=2/B=3/C=2", all({2}, {3}, {2}, {1, 2, 3})},
        {"/A=2/B=3/C=1/R=2", all({2}, {3}, {1, 2}, {1, 2, 3})},
        {"/A=1/B=1/C=1/D=2/R=2", all({1}, {1}, {1}, {2, 3})},
        {"/A=1/B=1/C=2/D=3", all({1}, {1}, {2}, {3})},
        {"/A=3", {}},
        {"/A=1/B=4", {}},
        {"/A=1/B=1/C=1/D=4", {}},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(load(c.flags, dat), 0) << c.flags << history();
        EXPECT_EQ(waveNames(), c.names) << c.flags;
        for (const std::string& name : waveNames()) {
            int g, s, w, t;
            ASSERT_EQ(std::sscanf(name.c_str(), "P_%d_%d_%d_%d", &g, &s, &w, &t), 4);
            EXPECT_EQ(values(wave(name)), std::vector<double>(2, static_cast<float>((g * 1000 + s * 100 + w * 10 + t) * 1e-12)))
                << name;
        }
        ASSERT_EQ(hostRunCommandLine("KillWaves/A"), 0);
    }
}

TEST_F(LoadPMTest, StimulusNamesOfTheSelection) {
    std::string dat = write(Grid(2, 3, 2, 1, {"IV", "Ramp", "IV"}));
    struct Case {
        const char* flags;
        const char* names;
    } cases[] = {
        {"", ""},
        {"/A=1", "IV,Ramp"},
        {"/A=1/B=2", "Ramp"},
        {"/A=1/B=3/C=2", "IV"},
        {"/A=1/B=2/C=1/D=1", "Ramp"},
        {"/A=1/B=2/C=1/D=5", ""},  // no such trace
        {"/A=1/B=1/R=3", "IV"},    // the range does not widen the collection
        {"/A=9", ""},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(load(c.flags + std::string("/O"), dat), 0) << c.flags;
        EXPECT_EQ(strVar("S_HekaStimString"), c.names) << c.flags;
    }
}

TEST_F(LoadPMTest, StimulusFilter) {
    std::string dat = write(Grid(1, 3, 1, 1, {"IV", "Ramp", "Step"}));
    ASSERT_EQ(hostRunCommandLine("String/G two = \"Ramp,Step\""), 0);
    ASSERT_EQ(hostRunCommandLine("String/G every = \"Step,IV,Ramp\""), 0);
    struct Case {
        const char* flags;
        std::vector<std::string> names;
    } cases[] = {
        {"/J=Ramp", {Name(1, 2, 1, 1)}},
        {"/K=Ramp", {Name(1, 1, 1, 1), Name(1, 3, 1, 1)}},
        {"/J=$two", {Name(1, 2, 1, 1), Name(1, 3, 1, 1)}},
        {"/K=$two", {Name(1, 1, 1, 1)}},
        {"/K=$every", {}},
        {"/J=ramp", {}},
        {"/J", {Name(1, 1, 1, 1), Name(1, 2, 1, 1), Name(1, 3, 1, 1)}},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(load(c.flags, dat), 0) << c.flags << history();
        EXPECT_EQ(waveNames(), c.names) << c.flags;
        ASSERT_EQ(hostRunCommandLine("KillWaves/A"), 0);
    }
}

// A filter skips a sweep whose protocol is missing; without a filter its trace fails the walk.
TEST_F(LoadPMTest, SweepWithoutProtocolFailsTheFilterAndTheLoad) {
    Recording rec = Grid(1, 3, 1, 1);
    rec.pulse.children[0].children[1].children[0].set("stimulusIndex", I(9));
    std::string dat = write(std::move(rec));
    ASSERT_EQ(load("/K=Ramp", dat), 0);
    EXPECT_EQ(waveNames(), (std::vector<std::string>{Name(1, 1, 1, 1), Name(1, 3, 1, 1)}));
    ASSERT_EQ(hostRunCommandLine("KillWaves/A"), 0);
    EXPECT_EQ(load("", dat), kErrReadTrace);
    EXPECT_EQ(waveNames(), std::vector<std::string>{Name(1, 1, 1, 1)});
    EXPECT_EQ(history(), "Raw Data \"" + Name(1, 1, 1, 1) + "\" loaded,     2 samples\r");
}

TEST_F(LoadPMTest, DataFoldersPerSeriesAndTheCurrentFolderComesBack) {
    std::string dat = write(Grid(2, 2, 1, 1));
    ASSERT_EQ(hostRunCommandLine("NewDataFolder/S root:work"), 0);
    HostFolder* work = hostExperiment().current;
    ASSERT_EQ(load("/Y/A=2", dat), 0) << history();
    EXPECT_EQ(hostExperiment().current, work);
    HostFolder* root = hostExperiment().root.get();
    for (int s = 1; s <= 2; ++s) {
        HostFolder* folder = root->child("grp2srs" + std::to_string(s));
        ASSERT_NE(folder, nullptr) << s;
        EXPECT_EQ(waveNames(folder), std::vector<std::string>{Name(2, s, 1, 1)});
        EXPECT_EQ(strVar("tkrLastPulseWave", folder), Name(2, s, 1, 1));
    }
    EXPECT_EQ(root->child("grp1srs1"), nullptr);
    EXPECT_TRUE(waveNames(work).empty());
    EXPECT_EQ(strVar("S_HekaStimString", work), "IV,Ramp");
    // Without /Y the waves land in the current folder.
    ASSERT_EQ(load("/A=1/B=1", dat), 0);
    EXPECT_EQ(waveNames(work), std::vector<std::string>{Name(1, 1, 1, 1)});
}

TEST_F(LoadPMTest, HistoryLinesAndLastWave) {
    std::string dat = write(Grid(1, 1, 2, 1));
    ASSERT_EQ(load("", dat), 0);
    EXPECT_EQ(history(),
              "Raw Data \"P_1_1_001_1_I1\" loaded,     2 samples\r"
              "Raw Data \"P_1_1_002_1_I1\" loaded,     2 samples\r");
    EXPECT_EQ(strVar("tkrLastPulseWave"), "P_1_1_002_1_I1");
    ASSERT_EQ(hostRunCommandLine("KillStrings/A"), 0);
    ASSERT_EQ(load("/Q/O/N=Q", dat), 0);
    EXPECT_EQ(history(), "");
    EXPECT_EQ(strVar("tkrLastPulseWave"), "<none>");
    EXPECT_EQ(waveNames().size(), 4u);
}

TEST_F(LoadPMTest, LongNames) {
    std::string dat = write(Grid(1, 1, 1, 2));
    // 22 characters: P..._1_1_001_1_I1 has 35.
    ASSERT_EQ(load("/N=abcdefghijklmnopqrstuv", dat), 0);
    ASSERT_EQ(ui_.messageBoxes.size(), 2u);
    EXPECT_EQ(ui_.messageBoxes[0].caption, "TKR Error");
    EXPECT_EQ(ui_.messageBoxes[0].text,
              "The wavename \"abcdefghijklmnopqrstuv_1_1_001_1_I1\" excceeds the Igor wavename lenght");
    EXPECT_TRUE(waveNames().empty());
    // 17 + 14 = 31 fits; with /G the "_Gm" suffix makes it too long.
    ASSERT_EQ(load("/N=abcdefghijklmnopq/D=0", dat), 0);
    EXPECT_TRUE(ui_.messageBoxes.empty());
    EXPECT_EQ(waveNames(), (std::vector<std::string>{"abcdefghijklmnopq_1_1_001_1_I1",
                                                     "abcdefghijklmnopq_1_1_001_2_T2"}));
    ASSERT_EQ(load("/N=abcdefghijklmnopq/G/O", dat), 0);
    ASSERT_EQ(ui_.messageBoxes.size(), 2u);
    EXPECT_EQ(ui_.messageBoxes[1].text,
              "The wavename \"abcdefghijklmnopq_1_1_001_2_T2_Gm\" excceeds the Igor wavename lenght");
    // A base name over 31 characters fails the walk.
    EXPECT_EQ(load("/N=abcdefghijklmnopqrstuvwxyz012345", dat), kErrNameTooLong);
}

TEST_F(LoadPMTest, SamplesScalingUnitsAndTime) {
    Node sweep = SweepNode(1, 1, 125.5);
    Node trace = TraceNode("Imon-1", {-1000, 0, 32767});
    trace.set("zeroOffset", 2e-12).set("timeOffset", 0.002).set("xInterval", 2e-5).set("yUnit", std::string("A"));
    sweep.add(trace);
    Recording rec = OneSeries({sweep});
    rec.pulse.set("startTime", 0.0);
    std::string dat = write(std::move(rec));

    ASSERT_EQ(load("", dat), 0);
    HostWave* w = wave("P_1_1_001_1_I1");
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->type, NT_FP32);
    EXPECT_EQ(values(w), (std::vector<double>{static_cast<float>(-1e-9), 0.0, static_cast<float>(32767e-12)}));
    EXPECT_DOUBLE_EQ(w->xStart, 0.002);
    EXPECT_DOUBLE_EQ(w->xStep, 2e-5);
    EXPECT_EQ(w->xUnits, "s");
    EXPECT_EQ(w->dataUnits, "A");

    ASSERT_EQ(load("/X/Z/T/O", dat), 0);
    EXPECT_EQ(w->type, NT_FP64);
    EXPECT_EQ(values(w), (std::vector<double>{-1000 * 1e-12 - 2e-12, -2e-12, 32767 * 1e-12 - 2e-12}));
    EXPECT_DOUBLE_EQ(w->xStart, 125.5 + 0.002);
}

TEST_F(LoadPMTest, SampleFormatsAndByteOrders) {
    for (bool bigTree : {false, true}) {
        for (bool bigSamples : {false, true}) {
            Node sweep = SweepNode(1, 1, 1.0);
            for (int format = 0; format < 4; ++format) {
                Node trace = TraceNode("F" + std::to_string(format), {-7, 3, format > 0 ? 100000.0 : 0.0}, format);
                trace.set("dataScaler", 0.5).set("dataKind", I(bigSamples ? 0 : pm::kDataLittleEndian));
                sweep.add(trace);
            }
            Recording rec = OneSeries({sweep});
            rec.bigEndian = bigTree;
            rec.bundleBigEndian = bigTree;
            std::string dat = write(std::move(rec));
            ASSERT_EQ(load("/O/X", dat), 0) << history();
            EXPECT_EQ(values(wave("P_1_1_001_1_F0")), (std::vector<double>{-3.5, 1.5, 0}));
            for (int format = 1; format < 4; ++format)
                EXPECT_EQ(values(wave("P_1_1_001_" + std::to_string(format + 1) + "_F" + std::to_string(format))),
                          (std::vector<double>{-3.5, 1.5, 50000}))
                    << format << bigTree << bigSamples;
        }
    }
}

TEST_F(LoadPMTest, InterleavedSamples) {
    Node sweep = SweepNode(1, 1, 1.0);
    std::vector<double> a, b;
    for (int i = 0; i < 3000; ++i) {
        a.push_back(i);
        b.push_back(-i);
    }
    sweep.add(TraceNode("Imon-1", a));
    sweep.add(TraceNode("Vmon-1", b));
    sweep.interleaveBlock = 4096;  // skip 8192: blocks of 4096 and 1904 bytes
    std::string dat = write(OneSeries({sweep}));
    ASSERT_EQ(load("", dat), 0) << history();
    std::vector<double> va = values(wave("P_1_1_001_1_I1")), vb = values(wave("P_1_1_001_2_V1"));
    ASSERT_EQ(va.size(), 3000u);
    ASSERT_EQ(vb.size(), 3000u);
    for (int i = 0; i < 3000; ++i) {
        ASSERT_EQ(va[size_t(i)], static_cast<float>(i * 1e-12)) << i;
        ASSERT_EQ(vb[size_t(i)], static_cast<float>(-i * 1e-12)) << i;
    }
}

TEST_F(LoadPMTest, SeparateTreeFilesAndOtherExtensions) {
    for (const char* signature : {"DAT1", "DATA", ""}) {
        Recording rec = Grid(1, 1, 1, 1);
        rec.bundle = false;
        rec.dataSignature = signature;
        std::string dat = write(std::move(rec), std::string("files") + signature);
        ASSERT_EQ(load("/O", dat), 0) << signature << history();
        EXPECT_EQ(values(wave(Name(1, 1, 1, 1))), std::vector<double>(2, static_cast<float>(1111e-12))) << signature;
        // The .pul name finds the same recording; the samples come from the .dat file.
        std::string pul = dat.substr(0, dat.size() - 4) + ".pul";
        ASSERT_EQ(load("/O/N=Other", pul), 0) << history();
        EXPECT_NE(wave("Other_1_1_001_1_I1"), nullptr);
    }
    // No extension: ".dat" is appended.
    std::string dat = write(Grid(1, 1, 1, 1), "noext");
    ASSERT_EQ(load("/N=X", dat.substr(0, dat.size() - 4)), 0);
    EXPECT_NE(wave("X_1_1_001_1_I1"), nullptr);
}

TEST_F(LoadPMTest, FileErrors) {
    std::string missing = (dir_ / "missing.dat").string();
    EXPECT_EQ(load("", missing), kErrOpenDat);
    EXPECT_EQ(history(), "Error: could not open '" + missing + "'.\r");

    std::string bad = (dir_ / "bad.dat").string();
    pmwriter::writeFile(bad, {'D', 'A', 'T', 'X', 0, 0, 0, 0});
    EXPECT_EQ(load("", bad), kErrOpenDat);
    pmwriter::writeFile(bad, {});
    EXPECT_EQ(load("", bad), kErrOpenDat);

    // Separate files: missing .pgf, a .pgf that is no tree, a missing .pul.
    Recording rec = Grid(1, 1, 1, 1);
    rec.bundle = false;
    pmwriter::Written files = pmwriter::writeRecording(rec, dir_.string(), "sep");
    std::filesystem::rename(files.pgf, files.pgf + ".x");
    EXPECT_EQ(load("", files.dat), kErrOpenPgf);
    pmwriter::writeFile(files.pgf, {'n', 'o', 'p', 'e', 4, 0, 0, 0});
    EXPECT_EQ(load("", files.dat), kErrOpenPgf);
    std::filesystem::rename(files.pgf + ".x", files.pgf);
    std::filesystem::remove(files.pul);
    EXPECT_EQ(load("", files.dat), kErrOpenPul);
    // After every failure the next call loads normally: no tree stayed loaded.
    pmwriter::writeRecording(rec, dir_.string(), "sep");
    EXPECT_EQ(load("", files.dat), 0) << history();

    // A path that cannot take ".dat".
    EXPECT_EQ(load("", std::string(300, 'a')), kErrNotDat);
    // An empty name takes it: the file ".dat" is looked for.
    EXPECT_EQ(load("", ""), kErrOpenDat);
    EXPECT_EQ(history(), "Error: could not open '.dat'.\r");

    // No file name at all.
    hostExperiment().history.clear();
    EXPECT_NE(hostRunCommandLine("vlm_LoadPM/A=1"), 0);
    EXPECT_EQ(history(), "Error: no PM filename specified\r");
    // Junk after the file name.
    EXPECT_NE(hostRunCommandLine("vlm_LoadPM \"" + files.dat + "\" 12"), 0);
}

TEST_F(LoadPMTest, AbortBetweenSweeps) {
    std::string dat = write(Grid(1, 2, 3, 2));
    resetAbortThrottle();
    hostExperiment().abortRequest = true;
    // The module returns what it loaded so far; the host, which granted the abort, fails the
    // command as aborted.
    ASSERT_EQ(load("", dat), kHostAborted);
    // The first check comes after the first sweep.
    EXPECT_EQ(waveNames(), (std::vector<std::string>{Name(1, 1, 1, 1), Name(1, 1, 1, 2)}));
    hostExperiment().abortRequest = false;
}

TEST_F(LoadPMTest, AbortDuringTheStimulusNameWalk) {
    std::string dat = write(Grid(1, 2, 3, 2));
    resetAbortThrottle();
    hostExperiment().abortRequest = true;
    ASSERT_EQ(load("/A=1", dat), kHostAborted);  // the command ends as aborted
    EXPECT_TRUE(waveNames().empty()) << "the name walk stopped before any trace";
}

TEST_F(LoadPMTest, ExistingWavesNeedOverwrite) {
    std::string dat = write(Grid(1, 1, 1, 1));
    ASSERT_EQ(load("", dat), 0);
    EXPECT_EQ(load("", dat), kErrReadTrace);
    EXPECT_EQ(history(), "Error in MakePMWave(): could not make wave.\r");
    EXPECT_EQ(load("/O", dat), 0);
}

// Overwrites 32-bit fields of the trace record labelled `label` in a written little-endian file.
void PatchTrace(const std::string& path, const std::string& label,
                std::initializer_list<std::pair<int, int32_t>> fields) {
    std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    size_t at = bytes.find(std::string(label) + '\0');
    ASSERT_NE(at, std::string::npos);
    ASSERT_EQ(bytes.find(std::string(label) + '\0', at + 1), std::string::npos);
    size_t record = at - 4;
    for (auto [offset, value] : fields) {
        f.seekp(std::streamoff(record + size_t(offset)));
        f.write(reinterpret_cast<const char*>(&value), 4);
    }
}

// Traces whose numbers point outside the file or make no sense fail with 10012 and a line
// saying why; nothing else is read or made for them.
TEST_F(LoadPMTest, BadTracesFailClearly) {
    constexpr int kOffset = 40, kPoints = 44, kFormat = 70, kSize = 292, kSkip = 296;
    const std::string beyond =
        "Error in LoadPMTrace(): the samples of \"P_1_1_001_1_I1\" lie beyond the end of the data file.\r";
    struct Case {
        const char* what;
        std::initializer_list<std::pair<int, int32_t>> fields;
        std::string line;
    } cases[] = {
        {"offset beyond the end", {{kOffset, 1 << 30}}, beyond},
        {"negative offset", {{kOffset, -4}}, beyond},
        {"last sample beyond the end", {{kOffset, 0}, {kPoints, 2000000000}}, beyond},
        {"count beyond the end", {{kPoints, 2000000000}}, beyond},
        {"negative count", {{kPoints, -5}},
         "Error in LoadPMTrace(): \"P_1_1_001_1_I1\" has a negative sample count (-5).\r"},
        {"zero skip", {{kSize, 2}, {kSkip, 0}},
         "Error in LoadPMTrace(): \"P_1_1_001_1_I1\" has invalid interleave values (block 2 bytes, skip 0 bytes).\r"},
        {"overlapping blocks", {{kSize, 4}, {kSkip, 2}},
         "Error in LoadPMTrace(): \"P_1_1_001_1_I1\" has invalid interleave values (block 4 bytes, skip 2 bytes).\r"},
        {"negative skip", {{kSize, 2}, {kSkip, -2}},
         "Error in LoadPMTrace(): \"P_1_1_001_1_I1\" has invalid interleave values (block 2 bytes, skip -2 bytes).\r"},
        {"negative block", {{kSize, -8}, {kSkip, 16}},
         "Error in LoadPMTrace(): \"P_1_1_001_1_I1\" has invalid interleave values (block -8 bytes, skip 16 bytes).\r"},
        {"huge skip", {{kSize, 2}, {kSkip, 2000000000}}, beyond},
        {"unknown format", {{kFormat, 7}}, "Error in LoadPMTrace(): unknown data format.\r"},
    };
    for (const Case& c : cases) {
        Node sweep = SweepNode(1, 1, 1.0);
        sweep.add(TraceNode("Imon-1", {1, 2, 3, 4}));
        sweep.add(TraceNode("Vmon-1", {5, 6}));
        std::string dat = write(OneSeries({sweep}), "bad");
        PatchTrace(dat, "Imon-1", c.fields);
        EXPECT_EQ(load("", dat), kErrReadTrace) << c.what;
        EXPECT_EQ(history(), c.line) << c.what;
        EXPECT_TRUE(waveNames().empty()) << c.what;
    }
}

// A trace that fits in one block never moves by the skip, whatever the skip holds.
TEST_F(LoadPMTest, OneInterleaveBlockIgnoresTheSkip) {
    constexpr int kSize = 292, kSkip = 296;
    struct Case {
        const char* what;
        int32_t size, skip;
        std::vector<double> samples;
    } cases[] = {
        {"one block, no skip", 8, 0, {1, 2, 3, 4}},
        {"one block, backward skip", 16, -100, {1, 2, 3, 4}},
    };
    for (const Case& c : cases) {
        Node sweep = SweepNode(1, 1, 1.0);
        sweep.add(TraceNode("Imon-1", {1, 2, 3, 4}));
        sweep.add(TraceNode("Vmon-1", {5, 6}));
        std::string dat = write(OneSeries({sweep}), "blocks");
        PatchTrace(dat, "Imon-1", {{kSize, c.size}, {kSkip, c.skip}});
        ASSERT_EQ(load("/O", dat), 0) << c.what << history();
        std::vector<double> expected;
        for (double v : c.samples) expected.push_back(static_cast<float>(v * 1e-12));
        EXPECT_EQ(values(wave("P_1_1_001_1_I1")), expected) << c.what;
    }
}

TEST_F(LoadPMTest, TruncatedDataFile) {
    Node sweep = SweepNode(1, 1, 1.0);
    sweep.add(TraceNode("Imon-1", std::vector<double>(100, 1.0)));
    Recording rec = OneSeries({sweep});
    rec.bundle = false;
    pmwriter::Written files = pmwriter::writeRecording(std::move(rec), dir_.string(), "cut");
    std::filesystem::resize_file(files.dat, 16 + 150);  // 75 of the 100 samples
    EXPECT_EQ(load("", files.dat), kErrReadTrace);
    EXPECT_EQ(history(),
              "Error in LoadPMTrace(): the samples of \"P_1_1_001_1_I1\" lie beyond the end of the data file.\r");
    std::filesystem::resize_file(files.dat, 16 + 200);
    EXPECT_EQ(load("", files.dat), 0);
}

TEST_F(LoadPMTest, EmptyTraceBecomesAnEmptyWave) {
    Node sweep = SweepNode(1, 1, 1.0);
    Node empty = TraceNode("Imon-1", {});
    sweep.add(empty);
    sweep.add(TraceNode("Vmon-1", {5, 6}));
    std::string dat = write(OneSeries({sweep}));
    ASSERT_EQ(load("/I", dat), 0) << history();
    HostWave* w = wave("P_1_1_001_1_I1");
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->points, 0);
    EXPECT_NE(note(w).find("Data points: 0;\r"), std::string::npos);
    EXPECT_EQ(history().find("Raw Data \"P_1_1_001_1_I1\" loaded,     0 samples\r"), 0u);
    // No template for the empty trace, one for the other.
    EXPECT_EQ(wave("P_1_1_1_1_DA0") != nullptr, true);
    EXPECT_EQ(values(wave("P_1_1_1_1_DA0")).size(), 2u);
}

}  // namespace

#include "tools/writer/pulse_writer.h"

namespace {

// A three-level .pgf marks a PULSE recording: vlm_LoadPM loads it as vlm_LoadPulse does.
TEST_F(LoadPMTest, PulseRecordingsLoadAsWithLoadPulse) {
    std::string dat = pulsewriter::writeRecording(pulsewriter::sampleRecording(), dir_.string(), "pulse");
    ASSERT_FALSE(dat.empty());
    ASSERT_EQ(load("/A=1", dat), 0) << history();
    std::vector<std::string> names = waveNames();
    std::string stim = strVar("S_HekaStimString");
    std::string pmHistory = history();
    EXPECT_FALSE(names.empty());
    EXPECT_NE(stim, "");

    hostResetExperiment();
    hostExperiment().history.clear();
    std::string command = "vlm_LoadPulse/A=1 \"" + dat + "\"";
    ASSERT_EQ(hostRunCommandLine(command), 0) << history();
    EXPECT_EQ(waveNames(), names);
    EXPECT_EQ(strVar("S_HekaStimString"), stim);
    EXPECT_EQ(history(), pmHistory);

    // A missing .pul beside the PULSE .pgf.
    std::filesystem::remove(dir_ / "pulse.pul");
    EXPECT_EQ(load("/A=1/O", dat), kErrOpenPul);
}

}  // namespace

#include "src/ops/loadoptions.h"
#include "src/ops/pm_trace.h"

namespace {

// The dialog's preview: the base name is the whole name; no note, no history, no templates.
TEST_F(LoadPMTest, PreviewLoadsQuietlyUnderTheGivenName) {
    Node sweep = SweepNode(1, 1, 1.0);
    sweep.add(TraceNode("Imon-1", {1, 2, 3}));
    std::string dat = write(OneSeries({sweep}));
    const heka::Recording rec = openRecording(dat);
    hostExperiment().history.clear();
    WaveRef w = LoadPMTrace(rec, dat.c_str(), "PulsePMPreviewWave", 1, 1, 1, 1,
                            kLoadData | kPreview | kStimTemplate | kOverwrite, {});
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w, wave("PulsePMPreviewWave"));
    EXPECT_EQ(values(w), (std::vector<double>{static_cast<float>(1e-12), static_cast<float>(2e-12),
                                              static_cast<float>(3e-12)}));
    EXPECT_EQ(note(w), "");
    EXPECT_EQ(history(), "");
    EXPECT_EQ(strVar("tkrLastPulseWave"), "<none>");
    EXPECT_EQ(waveNames(), std::vector<std::string>{"PulsePMPreviewWave"});
    // Again over the same wave; a trace that does not exist gives none.
    EXPECT_EQ(LoadPMTrace(rec, dat.c_str(), "PulsePMPreviewWave", 1, 1, 1, 1, kLoadData | kPreview | kOverwrite, {}), w);
    EXPECT_EQ(LoadPMTrace(rec, dat.c_str(), "PulsePMPreviewWave", 1, 1, 1, 2, kLoadData | kPreview | kOverwrite, {}), nullptr);
    // A recording whose data file is gone cannot be opened: no trace of it loads.
    EXPECT_FALSE(heka::open((dir_ / "gone.dat").string()));
    EXPECT_EQ(history(), "");
}

// The format is judged before any sample is read.
TEST_F(LoadPMTest, UnknownFormatIsNamedEvenWithoutTheDataFile) {
    Node sweep = SweepNode(1, 1, 1.0);
    sweep.add(TraceNode("Imon-1", {1, 2, 3}));
    sweep.children[0].set("dataFormat", I(7));
    std::string dat = write(OneSeries({sweep}));
    const heka::Recording rec = openRecording(dat);
    hostExperiment().history.clear();
    EXPECT_EQ(LoadPMTrace(rec, (dir_ / "gone.dat").c_str(), "X", 1, 1, 1, 1, kLoadData | kPreview, {}), nullptr);
    EXPECT_EQ(history(), "Error in LoadPMTrace(): unknown data format.\r");
}

}  // namespace

namespace {

// A data file that starts with "D" must carry one of the signatures.
TEST_F(LoadPMTest, DataFileStartingWithDNeedsASignature) {
    Recording rec = Grid(1, 1, 1, 1);
    rec.bundle = false;
    rec.dataSignature = "DXYZ";
    std::string dat = write(std::move(rec));
    EXPECT_EQ(load("", dat), kErrReadTrace);
    EXPECT_EQ(history(), "Error in LoadPMTrace(): the data file has no known signature.\r");
    EXPECT_TRUE(waveNames().empty());
}

}  // namespace
