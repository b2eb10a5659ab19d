// The NWB object writer on its own, with data made here: a complete intracellular file (session,
// device, electrode, clamp series and their stimuli, the icephys tables, the cached schema) that
// the validator passes with --strict and h5py reads back value for value, chunked and
// compressed data that HDF5's own filters decode, and files that are the same bytes each time.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "src/nwb/icephys.h"
#include "src/nwb/objects.h"
#include "src/nwb/series.h"
#include "src/nwb/session.h"
#include "tests/nwb/nwb_support.h"

namespace {

using nwb::Node;
using nwb::NwbFile;
using nwb::SeriesFields;

// Sample i of the test series: a ramp that wraps, different per series.
int16_t sample(int series, uint64_t i) { return static_cast<int16_t>((i * 7 + series * 1000) % 20000 - 10000); }

nwb::SampleReader int16Reader(int series) {
    return [series](uint64_t first, std::span<std::byte> out) {
        for (size_t k = 0; k < out.size() / 2; ++k) {
            int16_t v = sample(series, first + k);
            std::memcpy(out.data() + 2 * k, &v, 2);
        }
    };
}

nwb::SampleReader floatReader(float level) {
    return [level](uint64_t first, std::span<std::byte> out) {
        for (size_t k = 0; k < out.size() / 4; ++k) {
            float v = (first + k) % 1000 < 500 ? level : 0.0f;
            std::memcpy(out.data() + 4 * k, &v, 4);
        }
    };
}

// Two series of two sweeps: voltage clamp (a long sweep, several chunks) and current clamp.
void buildFile(const std::string& path, const std::string& key, bool compress) {
    NwbFile file(path, key);
    nwb::SessionGroups g = nwb::writeSession(
        file, {"velmora-test-" + key, "group 1: cell 1", "2024-03-05T10:15:00+01:00", "2024-03-06T08:00:00+01:00",
               "PatchMaster v2x90.5", "velmora convert (Velmora test)", "velmora"});
    std::string device = nwb::writeDevice(file, g, {"EPC10", "EPC10 USB, serial 123456", "HEKA"});
    std::string electrode = nwb::writeElectrode(
        file, g, {"electrode_1", "amplifier channel 1 (EPC10)", device, "Bessel 2.9 kHz", "10.2 MOhm", "1.2 GOhm",
                  "bath: ACSF", ""});
    nwb::IcephysTables tables;
    std::vector<int64_t> sequential;
    const uint64_t lengths[2] = {700000, 4000};  // 1.4 MB: two chunks of about 1 MiB
    int number = 0;
    for (int s = 0; s < 2; ++s) {
        std::vector<int64_t> sweeps;
        for (int w = 0; w < 2; ++w, ++number) {
            bool vc = s == 0;
            SeriesFields r;
            r.type = vc ? "VoltageClampSeries" : "CurrentClampSeries";
            r.description = vc ? "Imon-1" : "Vmon-1";
            r.comments = "Sweep: " + std::to_string(w + 1) + "\nHolding: -70 mV";
            r.stimulusDescription = vc ? "IV" : "CC step";
            r.unit = vc ? "amperes" : "volts";
            r.conversion = vc ? 3.125e-13 : 1.0 / 3200;
            r.startingTime = number * 1.5 + 0.00025;
            r.rate = 20000;
            r.sweepNumber = static_cast<uint32_t>(number + 1);
            r.gain = vc ? 5e8 : 10;
            r.electrode = electrode;
            if (vc)
                r.settings = {{"capacitance_slow", 2.2e-11, "farads"}, {"whole_cell_series_resistance_comp", 8e6, "ohms"}};
            else
                r.settings = {{"bias_current", -8.90949e-10, ""}};
            std::string name = "P_1_" + std::to_string(s + 1) + "_00" + std::to_string(w + 1) + "_1_" + (vc ? "I1" : "V1");
            nwb::writeSeries(file, g.acquisition, name, r, nwb::h5::Type::kInt16, lengths[s], compress, int16Reader(number));
            SeriesFields st = r;
            st.type = vc ? "VoltageClampStimulusSeries" : "CurrentClampStimulusSeries";
            st.description = "DA0";
            st.unit = vc ? "volts" : "amperes";
            st.conversion = 1;
            st.gain.reset();
            st.settings.clear();
            std::string stimName = "P_1_" + std::to_string(s + 1) + "_" + std::to_string(w + 1) + "_1_DA0";
            nwb::writeSeries(file, g.presentation, stimName, st, nwb::h5::Type::kFloat32, lengths[s], compress,
                             floatReader(vc ? -0.08f : 2e-9f));
            int64_t row = tables.addRecording(electrode, {g.presentation.path + "/" + stimName, static_cast<int64_t>(lengths[s])},
                                              {g.acquisition.path + "/" + name, static_cast<int64_t>(lengths[s])});
            sweeps.push_back(tables.addSimultaneous({row}));
        }
        sequential.push_back(tables.addSequential(sweeps, s == 0 ? "IV" : "CC step"));
    }
    int64_t repetition = tables.addRepetition(sequential);
    tables.addCondition({repetition}, "cell 1");
    tables.write(file, g.intracellular);
    file.writeSchema();
    file.close();
}

TEST(NwbObjectsTest, ACompleteIntracellularFilePassesTheValidatorStrictly) {
    NwbScratch dir;
    for (bool compress : {false, true}) {
        std::string path = dir.file(compress ? "packed.nwb" : "plain.nwb");
        ASSERT_NO_THROW(buildFile(path, "k", compress));
        CommandResult v = validateNwb({path}, compress);  // uncompressed data over 1 MiB is only a warning
        EXPECT_EQ(v.status, 0) << v.output;
    }
}

TEST(NwbObjectsTest, H5pyReadsBackWhatWasWritten) {
    NwbScratch dir;
    for (bool compress : {false, true}) {
        std::string path = dir.file("f.nwb");
        std::remove(path.c_str());
        ASSERT_NO_THROW(buildFile(path, "k", compress));
        CommandResult r = runH5py(R"(
import sys, h5py, numpy as np
compress = sys.argv[2] == "1"
f = h5py.File(sys.argv[1], "r")
s = f["acquisition/P_1_1_001_1_I1"]
d = s["data"]
assert d.dtype == np.int16 and d.shape == (700000,), (d.dtype, d.shape)
i = np.arange(700000)
want = ((i * 7 + 0 * 1000) % 20000 - 10000).astype(np.int16)
assert (d[()] == want).all(), "int16 samples"
assert d.chunks == (524288,), d.chunks
assert (d.compression == "gzip" and d.shuffle) == compress, (d.compression, d.shuffle)
assert d.attrs["conversion"] == 3.125e-13 and d.attrs["conversion"].dtype == np.float64
assert d.attrs["unit"] == "amperes"
assert s.attrs["sweep_number"] == 1 and s.attrs["sweep_number"].dtype == np.uint32
assert s.attrs["stimulus_description"] == "IV"
assert s["starting_time"][()] == 0.00025 and s["starting_time"].attrs["rate"] == 20000.0
assert s["capacitance_slow"].attrs["unit"] == "farads"
assert abs(s["capacitance_slow"][()] - 2.2e-11) < 1e-17
assert s.get("electrode", getlink=True).path == "/general/intracellular_ephys/electrode_1"
c = f["acquisition/P_1_2_002_1_V1"]
assert "unit" not in c["bias_current"].attrs
st = f["stimulus/presentation/P_1_1_1_1_DA0/data"]
assert st.dtype == np.float32 and abs(st[10] + 0.08) < 1e-7 and st[600] == 0
assert f["file_create_date"].maxshape == (None,)
assert f.attrs["nwb_version"] == "2.7.0"
assert f[f.attrs[".specloc"]].name == "/specifications"
assert sorted(f["specifications"]) == ["core", "hdmf-common", "hdmf-experimental"], list(f["specifications"])
ids = []
f.visititems(lambda n, o: ids.append(o.attrs["object_id"]) if "object_id" in o.attrs else None)
ids.append(f.attrs["object_id"])
assert len(ids) == len(set(ids)) and len(ids) > 20, len(ids)
ir = f["general/intracellular_ephys/intracellular_recordings"]
assert list(ir.attrs["categories"]) == ["electrodes", "stimuli", "responses"]
resp = ir["responses/response"][()]
assert f[resp[3]["timeseries"]].name == "/acquisition/P_1_2_002_1_V1" and resp[3]["count"] == 4000
seq = f["general/intracellular_ephys/sequential_recordings"]
assert [x.decode() if isinstance(x, bytes) else x for x in seq["stimulus_type"][()]] == ["IV", "CC step"]
assert list(seq["simultaneous_recordings_index"][()]) == [2, 4]
print("ok")
)",
                                  {path, compress ? "1" : "0"});
        EXPECT_EQ(r.status, 0) << r.output;
        EXPECT_NE(r.output.find("ok"), std::string::npos) << r.output;
    }
}

TEST(NwbObjectsTest, TheSameCallsGiveTheSameBytesAndAnotherKeyOnlyOtherIds) {
    NwbScratch dir;
    buildFile(dir.file("a.nwb"), "key-1", true);
    buildFile(dir.file("b.nwb"), "key-1", true);
    buildFile(dir.file("c.nwb"), "key-2", true);
    std::string a = readBytes(dir.file("a.nwb")), b = readBytes(dir.file("b.nwb")), c = readBytes(dir.file("c.nwb"));
    ASSERT_GT(a.size(), 100000u);
    EXPECT_TRUE(a == b) << "two writes of one recording differ";
    EXPECT_FALSE(a == c);
    CommandResult r = runH5py(R"(
import sys, h5py
def ids(p):
    out = {}
    with h5py.File(p, "r") as f:
        f.visititems(lambda n, o: out.__setitem__(n, o.attrs["object_id"]) if "object_id" in o.attrs else None)
    return out
a, c = ids(sys.argv[1]), ids(sys.argv[2])
assert a.keys() == c.keys() and all(a[k] != c[k] for k in a)
print("ok")
)",
                              {dir.file("a.nwb"), dir.file("c.nwb")});
    EXPECT_EQ(r.status, 0) << r.output;
}

// Series of a kind met before are copies of a template: each must still hold its own texts,
// sweep, timing, scaling, samples and id, with the attributes and types of one made afresh.
// First a few kinds, each copied many times; then more kinds than the templates kept, cycled
// through, so that templates are dropped and made again.
TEST(NwbObjectsTest, SeriesOfAKindMetBeforeHoldWhatIsTheirsAlone) {
    NwbScratch dir;
    const std::string path = dir.file("kinds.nwb");
    const int few = 40, kinds = 70, series = few + 3 * kinds;
    auto kindOf = [&](int i) { return i < few ? i % 4 : (i - few) % kinds; };
    {
        NwbFile file(path, "k");
        Node parent = file.group(file.root(), "acquisition");
        for (int i = 0; i < series; ++i) {
            const int k = kindOf(i);
            SeriesFields f;
            f.type = "VoltageClampSeries";
            f.description = "series " + std::to_string(i);
            f.comments = i % 3 == 0 ? "" : "note of " + std::to_string(i) + std::string(static_cast<size_t>(i), 'x');
            f.stimulusDescription = "IV";
            f.unit = "amperes";
            f.conversion = 1e-12 * (i + 1);
            f.offset = 0.5 * i;
            f.startingTime = 0.25 * i;
            f.rate = 1000 + i;
            f.sweepNumber = static_cast<uint32_t>(i + 1);
            f.gain = 1e9;
            f.electrode = "/e";
            f.settings = {{"capacitance_slow", 1e-12 * (k + 1), "farads"}};
            char name[8];
            std::snprintf(name, sizeof name, "s%03d", i);
            nwb::writeSeries(file, parent, name, f, nwb::h5::Type::kInt16, 16 + k % 4, false, int16Reader(i));
        }
        parent.id.reset();
        file.close();
    }
    CommandResult r = runH5py(R"(
import sys, h5py, numpy as np
few, kinds, n = int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4])
f = h5py.File(sys.argv[1], "r")
a = f["acquisition"]
def shape(g):
    out = {}
    g.visititems(lambda name, o: out.__setitem__(name, sorted((k, str(v.dtype) if hasattr(v, "dtype") else type(v).__name__) for k, v in o.attrs.items())))
    out["."] = sorted((k, str(v.dtype) if hasattr(v, "dtype") else type(v).__name__) for k, v in g.attrs.items())
    out["links"] = sorted(g.keys())
    return out
first = shape(a["s000"])
ids = set()
for i in range(n):
    k = i % 4 if i < few else (i - few) % kinds
    s = a["s%03d" % i]
    assert shape(s) == first, (i, shape(s), first)
    assert s.attrs["description"] == "series %d" % i, (i, s.attrs["description"])
    want = "" if i % 3 == 0 else "note of %d" % i + "x" * i
    assert s.attrs["comments"] == want, (i, s.attrs["comments"])
    assert s.attrs["sweep_number"] == i + 1, i
    assert s.attrs["neurodata_type"] == "VoltageClampSeries" and s.attrs["stimulus_description"] == "IV"
    d = s["data"]
    assert d.shape == (16 + k % 4,), (i, d.shape)
    j = np.arange(d.shape[0])
    assert (d[()] == ((j * 7 + i * 1000) % 20000 - 10000).astype(np.int16)).all(), i
    assert (d.attrs["conversion"], d.attrs["offset"]) == (1e-12 * (i + 1), 0.5 * i), (i, dict(d.attrs))
    assert s["starting_time"][()] == 0.25 * i and s["starting_time"].attrs["rate"] == 1000 + i, i
    assert s["capacitance_slow"][()] == np.float32(1e-12 * (k + 1)), (i, s["capacitance_slow"][()])
    assert s["gain"][()] == 1e9, (i, s["gain"][()])
    assert s.get("electrode", getlink=True).path == "/e", i
    ids.add(s.attrs["object_id"])
assert len(ids) == n, len(ids)
print("ok")
)",
                              {path, std::to_string(few), std::to_string(kinds), std::to_string(series)});
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_NE(r.output.find("ok"), std::string::npos) << r.output;
}

TEST(NwbObjectsTest, AnExistingFileIsNeverOverwritten) {
    NwbScratch dir;
    writeBytes(dir.file("taken.nwb"), "precious");
    EXPECT_THROW(NwbFile(dir.file("taken.nwb"), "k"), nwb::h5::Error);
    EXPECT_EQ(readBytes(dir.file("taken.nwb")), "precious");
    try {
        NwbFile f(dir.file("missing/dir/x.nwb"), "k");
        FAIL() << "created a file in a folder that does not exist";
    } catch (const nwb::h5::Error& e) {
        EXPECT_NE(std::string(e.what()).find("x.nwb"), std::string::npos) << e.what();
    }
}

TEST(NwbObjectsTest, ChunkedDataRefusesMoreOrFewerSamplesThanDeclared) {
    NwbScratch dir;
    NwbFile file(dir.file("c.nwb"), "k");
    nwb::ChunkedData d(file.root(), "d", nwb::h5::Type::kInt16, 3, false);
    std::vector<std::byte> two(4);
    d.append(two);
    EXPECT_THROW(d.append(two), std::logic_error);
    EXPECT_THROW(d.finish(), std::logic_error);
    nwb::ChunkedData empty(file.root(), "e", nwb::h5::Type::kFloat32, 0, true);
    EXPECT_NO_THROW(empty.finish());
}

}  // namespace
