// The NWB writer on recordings of every family and byte order: files the validator passes with
// --strict, series that hold what the Igor loaders load (values, scaling, units, times), the
// clamp kinds, electrodes and stimuli a pynwb user expects, times in the rig's zone, the same
// bytes for the same input, and failures that leave no file.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>

#include "host/interp.h"
#include "host/runtime.h"
#include "host/ui.h"
#include "host/xop.h"
#include "src/frame/module.h"
#include "src/nwb/writer.h"
#include "tests/nwb/nwb_support.h"
#include "tests/nwb/recordings.h"
#include "tools/writer/xchart_writer.h"

namespace {

namespace fs = std::filesystem;

nwb::Options fixed(std::string zone = "UTC") {
    nwb::Options o;
    o.timeZone = std::move(zone);
    o.creationTime = 1767225600;  // 2026-01-01 00:00:00 UTC
    return o;
}

heka::Result<nwb::Summary> convert(const std::string& input, const std::string& output, const nwb::Options& o = fixed()) {
    heka::Result<heka::Recording> r = heka::open(input);
    if (!r) return r.status();
    return nwb::write(*r, output, o);
}

std::vector<std::string> folderEntries(const std::string& dir) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// ---- what the Igor loaders make of a recording, for the comparison -------------------------------
class IgorLoad {
public:
    IgorLoad() {
        hostUnloadModule();
        hostResetExperiment();
        hostSetUi(&ui_);
        loaded_ = hostLoadModule(VelmoraModule()) == 0;
    }
    ~IgorLoad() {
        hostResetExperiment();
        hostSetUi(nullptr);
        hostUnloadModule();
    }

    // Loads the recording as a user would to see everything: absolute times, stimulus templates,
    // lock-in; PULSE's leak, second and Fura traces; every X-Chart group and trace.
    bool load(const nwbtest::Input& in, std::string* why) {
        if (!loaded_) return *why = "the module did not load", false;
        std::string file = "\"" + in.path + "\"";
        std::vector<std::string> lines;
        using F = nwbtest::Input::Family;
        if (in.family == F::kPatchMaster) lines.push_back("vlm_LoadPM/T/I/G " + file);
        if (in.family == F::kPulse) lines.push_back("vlm_LoadPM/T/I/G/L/S/F " + file);
        if (in.family == F::kXChart) {
            heka::Result<heka::Recording> r = heka::open(in.path);
            for (int g = 1; r && g <= r->groupCount(); ++g)
                lines.push_back("NewDataFolder/O/S root:grp" + std::to_string(g) + "; vlm_LoadXChart/A/G=" +
                                std::to_string(g) + " " + file + "; SetDataFolder root:");
        }
        for (const std::string& line : lines) {
            std::string message;
            if (hostRunCommandLine(line, &message) != 0) return *why = line + ": " + message, false;
        }
        return true;
    }

    // Every wave: a line of the index and its values, as compare_igor.py reads them.
    void dump(const std::string& index, const std::string& values) const {
        std::ofstream ix(index), vs(values, std::ios::binary);
        dumpFolder(*hostExperiment().root, ix, vs);
    }

private:
    static void dumpFolder(const HostFolder& folder, std::ofstream& ix, std::ofstream& vs) {
        for (const auto& w : folder.waves) {
            std::string hex;
            for (unsigned char c : w->dataUnits) {
                char h[3];
                std::snprintf(h, sizeof h, "%02x", c);
                hex += h;
            }
            char x0[40], dx[40];
            std::snprintf(x0, sizeof x0, "%.17g", w->xStart);
            std::snprintf(dx, sizeof dx, "%.17g", w->xStep);
            ix << folder.name << "\t" << w->name << "\t" << x0 << "\t" << dx << "\t" << hex << "\t" << w->points << "\n";
            for (int64_t i = 0; i < w->points; ++i) {
                double v = w->type == NT_FP64 ? static_cast<const double*>(w->storage.data())[i]
                                              : static_cast<const float*>(w->storage.data())[i];
                vs.write(reinterpret_cast<const char*>(&v), sizeof v);
            }
        }
        for (const auto& child : folder.children) dumpFolder(*child, ix, vs);
    }

    HeadlessUi ui_;
    bool loaded_ = false;
};

TEST(NwbWriter, EveryFamilyAndByteOrderGivesFilesTheValidatorPassesStrictly) {
    NwbScratch dir;
    std::vector<std::string> outputs;
    for (const nwbtest::Input& in : nwbtest::everyFamily(dir.file("in"))) {
        std::string out = dir.file(fs::path(in.path).stem().string() + ".nwb");
        heka::Result<nwb::Summary> s = convert(in.path, out);
        ASSERT_TRUE(s) << in.what << ": " << s.status().detail;
        EXPECT_GT(s->traces, 0) << in.what;
        EXPECT_EQ(s->timeZone, "UTC");
        outputs.push_back(out);
    }
    CommandResult v = validateNwb(outputs, true);
    EXPECT_EQ(v.status, 0) << v.output;
    EXPECT_NE(v.output.find("validate: 9 files, 0 problems"), std::string::npos) << v.output;
}

TEST(NwbWriter, EverySeriesHoldsWhatTheIgorLoadersLoad) {
    NwbScratch dir;
    for (const nwbtest::Input& in : nwbtest::everyFamily(dir.file("in"))) {
        SCOPED_TRACE(in.what);
        std::string out = dir.file(fs::path(in.path).stem().string() + ".nwb");
        heka::Result<nwb::Summary> s = convert(in.path, out);
        ASSERT_TRUE(s) << s.status().detail;
        std::string why;
        IgorLoad igor;
        ASSERT_TRUE(igor.load(in, &why)) << why;
        igor.dump(dir.file("index.txt"), dir.file("values.bin"));
        const char* family = in.family == nwbtest::Input::Family::kPatchMaster ? "patchmaster"
                             : in.family == nwbtest::Input::Family::kPulse      ? "pulse"
                                                                                : "xchart";
        CommandResult r = runH5pyFile("compare_igor.py", {out, dir.file("index.txt"), dir.file("values.bin"), family});
        EXPECT_EQ(r.status, 0) << r.output;
    }
}

TEST(NwbWriter, ClampKindsElectrodesAndStimuliAsAPynwbUserSeesThem) {
    NwbScratch dir;
    std::string in = pmwriter::writeRecording(nwbtest::richRecording(), dir.path, "rich").dat;
    ASSERT_TRUE(convert(in, dir.file("rich.nwb")));
    CommandResult r = runH5py(R"(
import sys, h5py, numpy as np
f = h5py.File(sys.argv[1], "r")
def t(v): return v.decode() if isinstance(v, bytes) else v
def kind(p): return t(f[p].attrs["neurodata_type"])
a = "acquisition/"
assert kind(a + "P_1_1_001_1_I1") == "VoltageClampSeries"
assert kind(a + "P_1_1_001_2_V1") == "PatchClampSeries", "a voltage monitor in voltage clamp"
assert kind(a + "P_1_1_001_3_Temp") == "TimeSeries", "an auxiliary trace in a unit of its own"
assert t(f[a + "P_1_1_001_3_Temp/data"].attrs["unit"]) == "\u00b0C"
assert kind(a + "P_1_1_001_4_Leak") == "VoltageClampSeries"
assert "leak trace" in t(f[a + "P_1_1_001_4_Leak"].attrs["description"])
cc = f[a + "P_1_2_001_1_V1"]
assert t(cc.attrs["neurodata_type"]) == "CurrentClampSeries"
assert abs(cc["bias_current"][()] - (-8.90949e-10)) < 1e-16, cc["bias_current"][()]
vc = f[a + "P_1_1_001_1_I1"]
for name, unit in [("capacitance_fast", "farads"), ("capacitance_slow", "farads"),
                   ("resistance_comp_correction", "percent"), ("whole_cell_capacitance_comp", "farads"),
                   ("whole_cell_series_resistance_comp", "ohms")]:
    assert t(vc[name].attrs["unit"]) == unit, name
assert abs(vc["resistance_comp_correction"][()] - 65) < 1e-4
assert abs(vc["whole_cell_series_resistance_comp"][()] - 1e7) < 1
assert abs(vc["gain"][()] - 1e9) < 1, vc["gain"][()]
assert vc.attrs["sweep_number"] == 1 and f[a + "P_1_1_002_1_I1"].attrs["sweep_number"] == 2
assert "Holding: -70 mV" in t(vc.attrs["comments"])
assert vc["starting_time"][()] == 1.0 + 2e-4, vc["starting_time"][()]
# The current command in SI: holding segments at the holding current, the relative step above it.
st = f["stimulus/presentation/P_1_2_001_1_DA0"]
assert t(st.attrs["neurodata_type"]) == "CurrentClampStimulusSeries"
v = st["data"][()]
assert abs(v[50] - (-8.90949e-10)) < 1e-15 and abs(v[150] - (2.0 - 0.890949) * 1e-9) < 1e-15, (v[50], v[150])
assert t(st["data"].attrs["unit"]) == "amperes"
assert v.dtype == np.float32, "a command of no common step stays float32"
ivd = f["stimulus/presentation/P_1_1_002_1_DA0/data"]
assert ivd.dtype == np.int16, "steps of whole millivolts: int16 steps of their quantum"
iv = ivd[()] * ivd.attrs["conversion"]
assert abs(iv[0] + 0.07) < 1e-15 and abs(iv[150] + 0.1) < 1e-15, (iv[0], iv[150])
# One electrode per amplifier, each on its amplifier's device.
ie = f["general/intracellular_ephys"]
assert sorted(k for k in ie if k.startswith("electrode")) == ["electrode_1", "electrode_2"]
assert cc.get("electrode", getlink=True).path.endswith("electrode_2")
assert f["acquisition/P_2_1_001_2_I2"].get("electrode", getlink=True).path.endswith("electrode_2")
assert sorted(f["general/devices"]) == ["amplifier_553170", "amplifier_553171"]
assert "553171" in t(f["general/devices/amplifier_553171"].attrs["description"])
e1 = ie["electrode_1"]
assert "K-gluconate internal" in t(e1["description"][()]) and "ACSF" in t(e1["slice"][()])
assert t(e1["seal"][()]) == "2.250 GOhm" and t(e1["resistance"][()]) == "4.500 MOhm"
# The tables: a row per patch-clamp trace, its sweep's rows together, series and groups.
ir = ie["intracellular_recordings"]
assert len(ir["id"]) == 2 * 3 + 1 + 2, len(ir["id"])
resp = ir["responses/response"][()]
stim = ir["stimuli/stimulus"][()]
names = [f[r["timeseries"]].name for r in resp]
row = names.index("/acquisition/P_1_1_001_1_I1")
assert f[stim[row]["timeseries"]].name == "/stimulus/presentation/P_1_1_001_1_DA0" and stim[row]["count"] == 300
row = names.index("/acquisition/P_1_1_001_2_V1")
assert stim[row]["idx_start"] == -1 and stim[row]["count"] == -1, "a monitor has no command of its own"
seq = ie["sequential_recordings"]
assert [t(x) for x in seq["stimulus_type"][()]] == ["IV", "CC step", "Pair"]
cond = ie["experimental_conditions"]
assert [t(x) for x in cond["label"][()]] == ["Cell A", "Cell B"]
print("ok")
)",
                              {dir.file("rich.nwb")});
    EXPECT_EQ(r.status, 0) << r.output;
}

TEST(NwbWriter, TimesAreStatedInTheNamedZone) {
    NwbScratch dir;
    std::string in = pmwriter::writeRecording(nwbtest::richRecording(), dir.path, "rich").dat;
    const struct {
        const char* zone;
        const char* start;
        const char* created;
    } cases[] = {{"Europe/Berlin", "2026-02-25T10:00:00+01:00", "2026-01-01T01:00:00+01:00"},
                 {"America/New_York", "2026-02-25T10:00:00-05:00", "2025-12-31T19:00:00-05:00"},
                 {"UTC", "2026-02-25T10:00:00+00:00", "2026-01-01T00:00:00+00:00"}};
    for (const auto& c : cases) {
        std::string out = dir.file(std::string("z") + std::to_string(&c - cases) + ".nwb");
        heka::Result<nwb::Summary> s = convert(in, out, fixed(c.zone));
        ASSERT_TRUE(s) << s.status().detail;
        EXPECT_EQ(s->timeZone, c.zone);
        CommandResult r = runH5py(R"(
import sys, h5py
f = h5py.File(sys.argv[1], "r")
t = lambda v: v.decode() if isinstance(v, bytes) else v
print(t(f["session_start_time"][()]), t(f["timestamps_reference_time"][()]), t(f["file_create_date"][0]))
)",
                                  {out});
        EXPECT_EQ(r.output, std::string(c.start) + " " + c.start + " " + c.created + "\n") << c.zone;
    }
    heka::Result<nwb::Summary> bad = convert(in, dir.file("bad.nwb"), fixed("Mars/Olympus"));
    ASSERT_FALSE(bad);
    EXPECT_NE(bad.status().detail.find("Mars/Olympus"), std::string::npos);
    EXPECT_FALSE(fs::exists(dir.file("bad.nwb")));
}

TEST(NwbWriter, TheSameRecordingGivesTheSameBytesWhateverThreadsDo) {
    NwbScratch dir;
    std::string in = pmwriter::writeRecording(pmwriter::demoRecording(), dir.path, "demo").dat;
    for (bool compress : {false, true}) {
        nwb::Options o = fixed();
        o.compress = compress;
        ASSERT_TRUE(convert(in, dir.file("a.nwb"), o));
        // Two at once on threads of this process, as --jobs runs them.
        std::atomic<int> failed{0};
        std::thread other([&] { failed += !convert(in, dir.file("b.nwb"), o); });
        failed += !convert(in, dir.file("c.nwb"), o);
        other.join();
        ASSERT_EQ(failed, 0);
        const std::string a = readBytes(dir.file("a.nwb"));
        EXPECT_TRUE(a == readBytes(dir.file("b.nwb")) && a == readBytes(dir.file("c.nwb"))) << "compress " << compress;
        for (const char* f : {"a.nwb", "b.nwb", "c.nwb"}) fs::remove(dir.file(f));
    }
}

TEST(NwbWriter, CompressionShufflesAndDeflatesAndKeepsTheValues) {
    NwbScratch dir;
    std::string in = pmwriter::writeRecording(pmwriter::demoRecording(), dir.path, "demo").dat;
    nwb::Options packed = fixed();
    packed.compress = true;
    ASSERT_TRUE(convert(in, dir.file("plain.nwb")));
    ASSERT_TRUE(convert(in, dir.file("packed.nwb"), packed));
    EXPECT_LT(fs::file_size(dir.file("packed.nwb")), fs::file_size(dir.file("plain.nwb")));
    CommandResult r = runH5py(R"(
import sys, h5py, numpy as np
a, b = h5py.File(sys.argv[1], "r"), h5py.File(sys.argv[2], "r")
n = 0
def same(name, obj):
    global n
    if isinstance(obj, h5py.Dataset) and name.endswith("/data"):
        other = b[obj.name]
        assert other.compression == "gzip" and other.shuffle and obj.compression is None, name
        assert obj.chunks is not None and other.chunks == obj.chunks, name
        assert np.array_equal(obj[()], other[()], equal_nan=True), name
        n += 1
a["acquisition"].visititems(same)
a["stimulus"].visititems(same)
assert n > 50, n
print("ok", n)
)",
                              {dir.file("plain.nwb"), dir.file("packed.nwb")});
    EXPECT_EQ(r.status, 0) << r.output;
}

TEST(NwbWriter, XChartGapsAreNaNAndTheUnitsPrefixIsTheConversion) {
    NwbScratch dir;
    XcRecordingPlan plan = XcDemoRecording();
    ASSERT_TRUE(WriteXcRecording(dir.file("xc"), plan));
    heka::Result<nwb::Summary> s = convert(dir.file("xc.tree"), dir.file("xc.nwb"));
    ASSERT_TRUE(s) << s.status().detail;
    EXPECT_TRUE(s->warnings.empty()) << "each group's time trace gives its rate";
    CommandResult r = runH5py(R"(
import sys, h5py, numpy as np
f = h5py.File(sys.argv[1], "r")
t = lambda v: v.decode() if isinstance(v, bytes) else v
v = f["acquisition/XC_1_Vmon"]
assert t(v.attrs["neurodata_type"]) == "TimeSeries"
d = v["data"]
assert t(d.attrs["unit"]) == "volts" and d.attrs["conversion"] == 1e-3
x = d[()]
assert np.isnan(x[10]) and not np.isnan(x[9]) and abs(x[11] - (-70 + 11 * 0.5)) < 1e-6
assert t(f["acquisition/XC_1_Imon/data"].attrs["unit"]) == "amperes"
assert f["acquisition/XC_1_Imon/data"].attrs["conversion"] == 1e-12
assert f["acquisition/XC_2_Vmon/starting_time"][()] == 600.0
assert abs(f["acquisition/XC_2_Vmon/starting_time"].attrs["rate"] - 100) < 1e-4
assert "general/intracellular_ephys/intracellular_recordings" not in f
assert "AUTOZERO: -0.0125" in t(v.attrs["comments"])
print("ok")
)",
                              {dir.file("xc.nwb")});
    EXPECT_EQ(r.status, 0) << r.output;
}

// Group 1's time trace pauses half way: its series take their times from it, written once and
// linked from the others; group 2 has none, and counts samples.
TEST(NwbWriter, XChartTimesThatDoNotTickEvenlyAreTimestamps) {
    NwbScratch dir;
    const XcRecordingPlan plan = XcUnevenRecording();
    ASSERT_TRUE(WriteXcRecording(dir.file("uneven"), plan));
    heka::Result<nwb::Summary> s = convert(dir.file("uneven.tree"), dir.file("uneven.nwb"));
    ASSERT_TRUE(s) << s.status().detail;
    ASSERT_EQ(s->warnings.size(), 1u) << "the group without a time trace, said once";
    EXPECT_NE(s->warnings[0].find("without a time trace t"), std::string::npos) << s->warnings[0];
    CommandResult v = validateNwb({dir.file("uneven.nwb")}, true);
    EXPECT_EQ(v.status, 0) << v.output;

    IgorLoad igor;
    std::string why;
    ASSERT_TRUE(igor.load({"X-Chart, uneven", dir.file("uneven.tree"), nwbtest::Input::Family::kXChart}, &why)) << why;
    igor.dump(dir.file("index.txt"), dir.file("values.bin"));
    CommandResult c = runH5pyFile("compare_igor.py", {dir.file("uneven.nwb"), dir.file("index.txt"), dir.file("values.bin"), "xchart"});
    EXPECT_EQ(c.status, 0) << c.output;

    CommandResult r = runH5py(R"(
import sys, h5py, numpy as np
f = h5py.File(sys.argv[1], "r")
a = f["acquisition"]
t = a["XC_1_t/data"][()].astype(np.float64)
first = a["XC_1_Imon"]
assert "starting_time" not in first and first.get("timestamps", getlink=True).__class__ is h5py.HardLink
stamps = first["timestamps"]
assert stamps.dtype == np.float64 and stamps.attrs["unit"] in (b"seconds", "seconds") and stamps.attrs["interval"] == 1
assert np.array_equal(stamps[()], stamps[0] + t - t[0])
assert stamps[32] - stamps[31] > 2.5 and abs(stamps[1] - stamps[0] - 0.01) < 1e-6
for name in ("XC_1_Vmon", "XC_1_t"):
    link = a[name].get("timestamps", getlink=True)
    assert isinstance(link, h5py.SoftLink) and link.path == "/acquisition/XC_1_Imon/timestamps", (name, link)
    assert np.array_equal(a[name]["timestamps"][()], stamps[()])
    assert "does not tick evenly" in a[name].attrs["description"]
for name in ("XC_2_Imon", "XC_2_Vmon"):
    start = a[name]["starting_time"]
    assert start[()] == 600.0 and start.attrs["rate"] == 1.0 and "timestamps" not in a[name], name
    assert "sample numbers" in a[name].attrs["description"]
assert "XC_2_t" not in a
print("ok")
)",
                              {dir.file("uneven.nwb")});
    EXPECT_EQ(r.status, 0) << r.output;
}

TEST(NwbWriter, LockInResultsOfSineSweepsAreTimeSeriesOfTheirOwn) {
    NwbScratch dir;
    std::string in = pmwriter::writeRecording(pmwriter::demoRecording(), dir.path, "demo").dat;
    ASSERT_TRUE(convert(in, dir.file("demo.nwb")));
    CommandResult r = runH5py(R"(
import sys, h5py, numpy as np
f = h5py.File(sys.argv[1], "r")
t = lambda v: v.decode() if isinstance(v, bytes) else v
m = f["processing/lockin"]
assert t(m.attrs["neurodata_type"]) == "ProcessingModule"
names = sorted(m)
assert "P_1_3_001_1_I1_Cm" in names and "P_1_3_002_1_I1_Gm" in names, names
assert not any(n.startswith("P_1_1_") for n in names), "only sine sweeps"
cm = m["P_1_3_001_1_I1_Cm"]
assert t(cm["data"].attrs["unit"]) == "farads" and t(m["P_1_3_001_1_I1_Gs/data"].attrs["unit"]) == "siemens"
assert abs(1 / cm["starting_time"].attrs["rate"] - 1e-3) < 1e-12
c = cm["data"][()]
assert np.nanmedian(c) > 1e-12 and np.nanmedian(c) < 1e-10, np.nanmedian(c)
print("ok")
)",
                              {dir.file("demo.nwb")});
    EXPECT_EQ(r.status, 0) << r.output;
}

TEST(NwbWriter, WhatTheOpeningWentOnFromIsAWarning) {
    NwbScratch dir;
    pmwriter::Recording written = pmwriter::smallRecording();
    written.bundle = false;
    const pmwriter::Written files = pmwriter::writeRecording(written, dir.path, "cell");
    // An amplifier tree of 200,000 states of no bytes: over the readers' memory budget.
    std::vector<unsigned char> tree = {'e', 'e', 'r', 'T'};
    auto put = [&](int32_t v) {
        const auto* b = reinterpret_cast<const unsigned char*>(&v);
        tree.insert(tree.end(), b, b + 4);
    };
    for (int32_t v : {3, 0, 0, 0, 1, 200000}) put(v);
    for (int i = 0; i < 200000; ++i) put(0);
    pmwriter::writeFile(files.amp, tree);
    heka::Result<nwb::Summary> s = convert(files.dat, dir.file("cell.nwb"));
    ASSERT_TRUE(s) << s.status().detail;
    ASSERT_EQ(s->warnings.size(), 1u);
    EXPECT_EQ(s->warnings[0].rfind(files.amp + ": not read, over the memory budget", 0), 0u) << s->warnings[0];
}

TEST(NwbWriter, AFailedOrStoppedConversionLeavesNoFileAndKeepsTheOldOne) {
    NwbScratch dir;
    std::string in = pmwriter::writeRecording(pmwriter::demoRecording(), dir.path, "demo").dat;
    writeBytes(dir.file("out.nwb"), "the good old file");
    // Samples cut off: the trees read, the reads fail.
    std::string cut = dir.file("cut.dat");
    {
        std::string bytes = readBytes(in);
        pmwriter::Recording rec = pmwriter::demoRecording();
        rec.bundle = false;
        pmwriter::Written w = pmwriter::writeRecording(rec, dir.file("files"), "cut");
        std::string data = readBytes(w.dat);
        writeBytes(w.dat, data.substr(0, data.size() / 2));
        cut = w.dat;
    }
    heka::Result<nwb::Summary> s = convert(cut, dir.file("out.nwb"));
    ASSERT_FALSE(s);
    EXPECT_NE(s.status().code, 0);
    EXPECT_NE(s.status().detail.find("cut.dat"), std::string::npos) << s.status().detail;
    EXPECT_EQ(readBytes(dir.file("out.nwb")), "the good old file");

    std::atomic<bool> stop{true};
    nwb::Options o = fixed();
    o.cancel = &stop;
    heka::Result<nwb::Summary> stopped = convert(in, dir.file("out.nwb"), o);
    ASSERT_FALSE(stopped);
    EXPECT_EQ(stopped.status().code, nwb::kErrInterrupted);
    EXPECT_EQ(readBytes(dir.file("out.nwb")), "the good old file");
    EXPECT_EQ(folderEntries(dir.path), (std::vector<std::string>{"demo.dat", "files", "out.nwb"}))
        << "a hidden file was left";

    // What a killed conversion left beside the target goes with the next one.
    writeBytes(dir.file(".out.nwb.converting-999999999-abcdef"), "left by a dead process");
    ASSERT_TRUE(convert(in, dir.file("out.nwb")));
    EXPECT_EQ(folderEntries(dir.path), (std::vector<std::string>{"demo.dat", "files", "out.nwb"}));
    EXPECT_NE(readBytes(dir.file("out.nwb")), "the good old file");
}


// Every change of the process's mask in this program, counted while asked (the libraries' calls
// come here before the C library's).
std::atomic<bool> countingMasks{false};
std::atomic<int> maskChanges{0};

// A converted file gets a new file's mode (0666 less the mask), or the mode of the file it
// replaces, and never sets the mask to find it: files that other threads create meanwhile
// (another conversion of --jobs, a save) would get the modes of that mask.
TEST(NwbOutput, ANewFileTakesTheMasksModeAndAReplacedOneKeepsItsOwn) {
    NwbScratch dir;
    const mode_t old = ::umask(027);
    writeBytes(dir.file("kept.nwb"), "old");
    ASSERT_EQ(::chmod(dir.file("kept.nwb").c_str(), 0604), 0);
    countingMasks = true;
    for (const char* name : {"kept.nwb", "new.nwb"}) {
        heka::Result<nwb::PendingFile> p = nwb::PendingFile::beside(dir.file(name));
        ASSERT_TRUE(p) << p.status().detail;
        ASSERT_TRUE(p->commit().ok());
    }
    countingMasks = false;
    EXPECT_EQ(maskChanges.load(), 0);
    EXPECT_EQ(::umask(old), mode_t(027));
    for (const auto& [name, mode] : {std::pair{"kept.nwb", 0604u}, std::pair{"new.nwb", 0640u}}) {
        struct stat st {};
        ASSERT_EQ(::stat(dir.file(name).c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, mode) << name;
    }
    EXPECT_EQ(folderEntries(dir.path), (std::vector<std::string>{"kept.nwb", "new.nwb"})) << "a hidden file was left";
}

}  // namespace

extern "C" mode_t umask(mode_t mask) {
    if (countingMasks.load()) ++maskChanges;
    return static_cast<mode_t>(::syscall(SYS_umask, mask));
}
