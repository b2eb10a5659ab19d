// `velmora tree`: what it says about a bundle, a separate-file recording, a PULSE recording and
// unreadable files. Runs the velmora program that CTest names in VELMORA_BIN.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include "src/heka/pm/bundle.h"
#include "tests/pm/fixture.h"
#include "tools/writer/pulse_writer.h"

namespace {

struct TreeRun {
    int status;
    std::string out, err;
};

std::string quoted(const std::string& s) {
    std::string q = "'";
    for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

std::string slurp(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

TreeRun runProgram(const std::vector<std::string>& args) {
    const char* bin = std::getenv("VELMORA_BIN");
    if (!bin || !*bin) return {-1, "", "VELMORA_BIN not set"};
    // CTest runs the tests in parallel: each writes its output files under its own name.
    const testing::TestInfo* info = testing::UnitTest::GetInstance()->current_test_info();
    std::filesystem::path dir = std::filesystem::path(VELMORA_BINARY_DIR) / "scratch" / "pm" /
                                (std::string("run_") + info->name());
    std::filesystem::create_directories(dir);
    std::string cmd = quoted(bin);
    for (const std::string& a : args) cmd += " " + quoted(a);
    cmd += " >" + quoted((dir / "tree.out").string()) + " 2>" + quoted((dir / "tree.err").string());
    int raw = std::system(cmd.c_str());
    int status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    return {status, slurp(dir / "tree.out"), slurp(dir / "tree.err")};
}

TreeRun runTree(std::vector<std::string> args) {
    args.insert(args.begin(), "tree");
    return runProgram(args);
}

class TreeCommand : public pmtest::PMTest {};

TEST_F(TreeCommand, DescribesABundle) {
    std::string dat =
        pmwriter::writeRecording(pmwriter::demoRecording(true), pmtest::scratchDir().string(), "demo").dat;
    TreeRun r = runTree({dat});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_NE(r.out.find("demo.dat: PatchMaster v2x91 velmora demo, bundle, big-endian tree\n"
                         "2 groups, 5 series, 29 sweeps, 58 traces\n"),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("  Series 1  IV  \"steps from -80 mV by 10 mV\"\n    10 sweeps, stimulus IV\n"
                         "    trace 1  Imon-1     [A]  800 points, every 100 us (10 kHz), int16"
                         " -> P_1_1_001_1_I1 .. P_1_1_010_1_I1\n"
                         "    trace 2  Vmon-1     [V]  800 points, every 100 us (10 kHz), float32"
                         " -> P_1_1_001_2_V1 .. P_1_1_010_2_V1\n"),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("  Series 3  Sine"), std::string::npos);
    EXPECT_NE(r.out.find("every 20 us (50 kHz)"), std::string::npos);
    EXPECT_NE(r.out.find("Group 2  Cell 2\n"), std::string::npos);
}

TEST_F(TreeCommand, DescribesSeparateFilesAsJson) {
    pmwriter::Recording rec = pmwriter::smallRecording(false);
    rec.bundle = false;
    pmwriter::Written w = pmwriter::writeRecording(rec, pmtest::scratchDir().string(), "rec");
    for (const std::string& path : {w.dat, w.pul, w.pgf}) {
        TreeRun r = runTree({path, "--json"});
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out.rfind("{\"family\":\"PatchMaster\",\"file\":\"rec.pul\",\"version\":\"v2x91 "
                              "velmora demo\",\"layout\":\"files\",\"bigEndian\":false,",
                              0),
                  0u)
            << r.out;
        EXPECT_NE(r.out.find("{\"series\":2,\"label\":\"Steps\",\"comment\":\"second series\","
                             "\"stimulus\":\"Steps\",\"sweeps\":3,\"traces\":[{\"trace\":1,"
                             "\"label\":\"Imon-1\",\"unit\":\"A\",\"points\":16,"
                             "\"interval\":0.0001,\"format\":\"int32\",\"wave\":\"P_1_2_001_1_I1\","
                             "\"lastWave\":\"P_1_2_003_1_I1\"},"),
                  std::string::npos)
            << r.out;
        EXPECT_EQ(r.out.back(), '\n');
    }
}

TEST_F(TreeCommand, UnreadableFilesGiveTheModulesMessage) {
    std::filesystem::path dir = pmtest::scratchDir();
    pmwriter::Recording rec = pmwriter::smallRecording(false);
    rec.bundle = false;
    pmwriter::Written w = pmwriter::writeRecording(rec, dir.string(), "rec");
    std::string broken = (dir / "broken.dat").string();
    std::vector<unsigned char> bytes = pmwriter::recordingImages(pmwriter::smallRecording(false)).dat;
    const int32_t cut = 600;  // the pulse item ends inside its first group
    std::memcpy(&bytes[64 + 16 * pm::kBundleItemPulse + 4], &cut, 4);
    int32_t pulseStart = 0;
    std::memcpy(&pulseStart, &bytes[64 + 16 * pm::kBundleItemPulse], 4);
    pmwriter::writeFile(broken, bytes);
    const std::string itemEnd = std::to_string(pulseStart + cut);
    struct Case {
        std::string path;
        const char* message;
        std::string detail;  // the line below it, up to its end or to a figure the tree gives
    };
    const Case cases[] = {
        {(dir / "missing.dat").string(),
         "Cannot open DAT file. Check, if you have the rights for this file.",
         (dir / "missing.dat").string() + ": no such file\n"},
        {broken, "Cannot open PUL file. Check, if this file exists.",
         broken + ": pulse tree (bundle item 1 at byte " + std::to_string(pulseStart) +
             "): tree cut short at byte " + itemEnd + " of at least "},
    };
    for (const Case& c : cases) {
        TreeRun r = runTree({c.path});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err.substr(0, r.err.find('\n') + 1), "velmora tree: " + c.path + ": " + c.message + "\n");
        EXPECT_EQ(r.err.substr(r.err.find('\n') + 1, c.detail.size() + 2), "  " + c.detail);
        EXPECT_EQ(r.out, "");
    }
    std::filesystem::remove(w.pgf);
    TreeRun r = runTree({w.dat});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "velmora tree: " + w.dat + ": Cannot open PGF file. Check, if this file exists.\n  " +
                         w.dat + ": not a bundle and no .pgf beside it\n");
    EXPECT_EQ(runTree({}).status, 2);
    EXPECT_EQ(runTree({w.dat, w.pul}).status, 2);
}

}  // namespace

namespace {

TEST_F(TreeCommand, DescribesAPulseRecording) {
    std::string dat = pulsewriter::writeRecording(pulsewriter::sampleRecording(true),
                                                  pmtest::scratchDir().string(), "pulse");
    ASSERT_FALSE(dat.empty());
    TreeRun r = runTree({dat});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out.rfind("pulse.pul: PULSE ", 0), 0u) << r.out;
    EXPECT_NE(r.out.find("separate tree files, big-endian tree\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("\nGroup 1  "), std::string::npos) << r.out;
    EXPECT_NE(r.out.find(", stimulus IV\n"), std::string::npos) << r.out;
    TreeRun j = runTree({dat, "--json"});
    EXPECT_EQ(j.out.rfind("{\"family\":\"PULSE\",\"file\":\"pulse.pul\"", 0), 0u) << j.out;
}

}  // namespace

namespace {

// The names a load without /N makes, from the loaders' own naming: written out by hand for a
// PatchMaster recording whose label needs fitting and whose last sweep is labelled otherwise, and for a
// PULSE recording of more than nine sweeps; the load itself makes the same names.
TEST_F(TreeCommand, ShowsTheWaveNamesALoadMakes) {
    pmwriter::Recording rec = pmwriter::smallRecording(false);
    pmwriter::Node& steps = rec.pulse.children[0].children[1];  // series 2: 3 sweeps
    for (pmwriter::Node& sweep : steps.children) sweep.children[0].set("label", std::string("I:mon 2"));
    steps.children[2].children[1].set("label", std::string("Vmon-2"));
    const std::string dat = pmwriter::writeRecording(rec, pmtest::scratchDir().string(), "names").dat;
    TreeRun r = runTree({dat});
    EXPECT_EQ(r.status, 0) << r.err;
    for (const char* line : {"int16 -> P_1_1_001_1_I1 .. P_1_1_002_1_I1\n",
                             "float32 -> P_1_1_001_2_V1 .. P_1_1_002_2_V1\n",
                             "    trace 1  I:mon 2", "int32 -> P_1_2_001_1_I_mon 2 .. P_1_2_003_1_I_mon 2\n",
                             "float64 -> P_1_2_001_2_V1 .. P_1_2_003_2_V2\n"})
        EXPECT_NE(r.out.find(line), std::string::npos) << line << "\n" << r.out;
    TreeRun j = runTree({dat, "--json"});
    EXPECT_NE(j.out.find("\"wave\":\"P_1_1_001_1_I1\",\"lastWave\":\"P_1_1_002_1_I1\"}"), std::string::npos) << j.out;
    EXPECT_NE(j.out.find("\"wave\":\"P_1_2_001_2_V1\",\"lastWave\":\"P_1_2_003_2_V2\"}"), std::string::npos) << j.out;
    TreeRun load = runProgram({"-c", "vlm_LoadPM \"" + dat + "\""});
    for (const char* wave : {"P_1_1_002_1_I1", "P_1_2_001_1_I_mon 2", "P_1_2_003_2_V2"})
        EXPECT_NE(load.out.find(std::string("Raw Data \"") + wave + "\" loaded"), std::string::npos)
            << wave << "\n" << load.out << load.err;

    pulsewriter::Recording pulse = pulsewriter::sampleRecording(true);
    std::vector<pulsewriter::Sweep>& iv = pulse.groups[0].series[0].sweeps;
    while (iv.size() < 12) iv.push_back(iv[0]);
    const std::string pulseDat = pulsewriter::writeRecording(pulse, pmtest::scratchDir().string(), "names");
    r = runTree({pulseDat});
    EXPECT_EQ(r.status, 0) << r.err;
    for (const char* line : {"with leak -> P_1_1_001 .. P_1_1_012\n", "with second trace -> P_1_2_001\n",
                             "int32 -> P_2_1_001\n", "float64 -> P_2_2_001\n"})
        EXPECT_NE(r.out.find(line), std::string::npos) << line << "\n" << r.out;
    j = runTree({pulseDat, "--json"});
    EXPECT_NE(j.out.find("\"wave\":\"P_1_1_001\",\"lastWave\":\"P_1_1_012\"}"), std::string::npos) << j.out;
    EXPECT_NE(j.out.find("\"wave\":\"P_2_2_001\",\"lastWave\":\"P_2_2_001\"}"), std::string::npos) << j.out;
    load = runProgram({"-c", "vlm_LoadPulse \"" + pulseDat + "\""});
    for (const char* wave : {"P_1_1_012", "P_2_2_001"})
        EXPECT_NE(load.out.find(std::string("Raw Data ") + wave + " loaded"), std::string::npos)
            << wave << "\n" << load.out << load.err;
}

}  // namespace

namespace {

// Each series says when it was recorded and what the amplifier did in its first sweep's first
// trace: a line after its traces, and keys after "traces" in the JSON (V, or A in current clamp;
// Ohm; F). Values exact in binary, so that the JSON's 17 digits are known.
TEST_F(TreeCommand, ShowsWhenAndHowEachSeriesWasRecorded) {
    constexpr double kHolding = -0.078125;               // -78 mV
    constexpr double kConductance = 1.0 / 4194304;       // Rs 4194304 Ohm
    constexpr double kCSlow = 1.0 / 68719476736.0;       // 2^-36 F: 14.55 pF
    constexpr double kCurrent = 1.0 / 17179869184.0;     // 2^-34 A: 58.2077 pA
    constexpr double kCSlow2 = 1.0 / 34359738368.0;      // 2^-35 F: 29.10 pF
    pmwriter::Recording rec = pmwriter::smallRecording(false);
    pmwriter::Node& first = rec.pulse.children[0].children[0];
    first.set("time", 90061.25);  // Tue Jan  2 01:01:01.250 1990
    first.children[0].children[0].set("seriesConductance", kConductance).set("cSlow", kCSlow);
    rec.amplifier->children[0].children[0]
        .set("amplifierState.useAmplifierHolding", int64_t(1))
        .set("amplifierState.holdingPotential", kHolding);
    pmwriter::Node& second = rec.pulse.children[0].children[1];
    second.set("time", 90121.75);
    second.children[0].children[0]
        .set("recordingMode", int64_t(4))  // current clamp
        .set("seriesConductance", 0.0)     // no Rs known
        .set("cSlow", kCSlow2);
    rec.amplifier->children[1].children[0]
        .set("amplifierState.useAmplifierHolding", int64_t(1))
        .set("amplifierState.holdingPotential", kHolding)  // voltage clamp's, not shown
        .set("amplifierState.ccHolding", kCurrent);
    const std::string dat = pmwriter::writeRecording(rec, pmtest::scratchDir().string(), "settings").dat;

    TreeRun r = runTree({dat});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find(" -> P_1_1_001_2_V1 .. P_1_1_002_2_V1\n"
                         "    recorded Tue Jan 02 1990 01:01:01.250, voltage clamp, holding -78 mV,"
                         " Rs 4.19 MOhm, Cslow 14.55 pF\n"),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("\n    recorded Tue Jan 02 1990 01:02:01.750, current clamp, holding 58.2077 pA,"
                         " Cslow 29.10 pF\n"),
              std::string::npos)
        << r.out;

    TreeRun j = runTree({dat, "--json"});
    EXPECT_EQ(j.status, 0) << j.err;
    EXPECT_NE(j.out.find("\"lastWave\":\"P_1_1_002_2_V1\"}],\"start\":90061.25,"
                         "\"startText\":\"Tue Jan 02 1990 01:01:01\",\"clamp\":\"voltage clamp\","
                         "\"holding\":-0.078125,\"seriesResistance\":4194304,"
                         "\"cSlow\":1.4551915228366852e-11}"),
              std::string::npos)
        << j.out;
    EXPECT_NE(j.out.find("],\"start\":90121.75,\"startText\":\"Tue Jan 02 1990 01:02:01\","
                         "\"clamp\":\"current clamp\",\"holding\":5.8207660913467407e-11,"
                         "\"seriesResistance\":null,\"cSlow\":2.9103830456733704e-11}"),
              std::string::npos)
        << j.out;

    // PULSE keeps them in the series (holding, mode) and the sweep (Rs, Cslow).
    pulsewriter::Recording pulse = pulsewriter::sampleRecording(true);
    pulsewriter::Series& series = pulse.groups[0].series[0];
    series.time = 90061.25;
    series.recordingMode = 3;
    series.holdingPotential = kHolding;
    series.sweeps[0].seriesConductance = kConductance;
    series.sweeps[0].cSlow = kCSlow;
    const std::string pulseDat = pulsewriter::writeRecording(pulse, pmtest::scratchDir().string(), "settings");
    r = runTree({pulseDat});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find(" .. P_1_1_003\n    recorded Tue Jan 02 1990 01:01:01.250, voltage clamp,"
                         " holding -78 mV, Rs 4.19 MOhm, Cslow 14.55 pF\n"),
              std::string::npos)
        << r.out;
    j = runTree({pulseDat, "--json"});
    EXPECT_NE(j.out.find("\"lastWave\":\"P_1_1_003\"}],\"start\":90061.25,"
                         "\"startText\":\"Tue Jan 02 1990 01:01:01\",\"clamp\":\"voltage clamp\","
                         "\"holding\":-0.078125,\"seriesResistance\":4194304,"
                         "\"cSlow\":1.4551915228366852e-11}"),
              std::string::npos)
        << j.out;
}

}  // namespace
