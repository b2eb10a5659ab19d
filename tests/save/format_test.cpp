// The parts of Igor's formats the python reader does not check: the header checksum, the
// record sequence Igor reads strictly, file names, the variables text, and that waves stream.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <set>
#include <sstream>
#include <vector>

#include "host/save/igorformat.h"
#include "host/save/output.h"
#include "host/save/recreation.h"
#include "tests/save/save_support.h"
#include "tests/save/save_support.h"

namespace {

template <typename T>
T get(const std::string& bytes, size_t at) {
    T v;
    std::memcpy(&v, bytes.data() + at, sizeof v);
    return v;
}

struct Record {
    uint16_t type;
    int16_t version;
    std::string data;
};

std::vector<Record> records(const std::string& file) {
    std::vector<Record> out;
    size_t at = 0;
    while (at + kRecordHeaderSize <= file.size()) {
        Record r{get<uint16_t>(file, at), get<int16_t>(file, at + 2), {}};
        auto size = static_cast<size_t>(get<int32_t>(file, at + 4));
        r.data = file.substr(at + kRecordHeaderSize, size);
        at += kRecordHeaderSize + size;
        out.push_back(r);
    }
    EXPECT_EQ(at, file.size());
    return out;
}

// Igor's rule, computed here on its own: the 16-bit words of BinHeader5 and WaveHeader5 sum
// to zero.
int wordSum(const std::string& header) {
    int sum = 0;
    for (size_t i = 0; i + 1 < kIbwHeaderSize; i += 2) sum += get<int16_t>(header, i);
    return sum & 0xffff;
}

TEST(SaveFormat, BinaryWaveHeadersSumToZeroAsIgorChecks) {
    std::vector<float> f(5, 1.5f);
    std::vector<double> d{1e300, -2, 3};
    struct Case {
        const char* name;
        int type;
        const void* data;
        int64_t points;
        const char* xUnits;
        const char* units;
        double x0, dx;
    } cases[] = {
        {"w", 2, f.data(), 5, "", "", 0, 1},
        {"Pulse_12_3_45_6", 2, f.data(), 5, "s", "A", 1e-3, 2e-5},
        {"liberal name #1", 4, d.data(), 3, "seconds", "V/mA", -7.5, 1e-9},
        {"empty", 4, nullptr, 0, "Hz", "pF", 0, 0},
        {"\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF"
         "\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF", 4, d.data(), 3, "\xFF\xFF\xFF", "\xFF\xFF\xFF", -1, -1},
    };
    for (const auto& c : cases) {
        WaveToSave w;
        w.name = c.name;
        w.type = c.type;
        w.data = c.data;
        w.points = c.points;
        w.xUnits = c.xUnits;
        w.dataUnits = c.units;
        w.xStart = c.x0;
        w.xStep = c.dx;
        w.note = "note\r";
        ASSERT_EQ(checkWave(w), "") << c.name;
        MemoryOutput out;
        ASSERT_TRUE(writeIbw(out, w, 0xC0FFEE00u) && out.flush());
        const std::string& file = out.bytes;
        ASSERT_EQ(file.size(), ibwSize(w));
        EXPECT_EQ(wordSum(file), 0) << c.name;
        EXPECT_EQ(get<int16_t>(file, bh5::version), 5);
        EXPECT_EQ(get<int32_t>(file, bh5::wfmSize),
                  static_cast<int32_t>(kWaveHeader5Size + c.points * (c.type == 4 ? 8 : 4)));
        EXPECT_EQ(get<uint32_t>(file, kBinHeader5Size + wh5::creationDate), 0xC0FFEE00u);
        EXPECT_EQ(get<int16_t>(file, kBinHeader5Size + wh5::whVersion), 1);
        // Changing any word of the header breaks the sum, so Igor would refuse it.
        std::string broken = file;
        broken[kBinHeader5Size + wh5::npnts] ^= 1;
        EXPECT_NE(wordSum(broken), 0);
    }
}

TEST(SaveFormat, PackedRecordsNestFoldersAsIgorReadsThem) {
    float f[2] = {1, 2};
    WaveToSave w;
    w.name = "a";
    w.points = 2;
    w.data = f;
    FolderToSave root;
    root.name = "root";
    root.waves = {w, w};
    root.waves[1].name = "b";
    FolderToSave s1;
    s1.name = "grp1srs1";
    s1.waves = {w};
    s1.variables.numbers = {{"V_x", 1}};
    FolderToSave inner;
    inner.name = "inner";
    s1.folders = {inner};
    FolderToSave s2;
    s2.name = "grp1srs2";
    root.folders = {s1, s2};

    MemoryOutput out;
    ASSERT_EQ(checkExperiment(root), "");
    ASSERT_TRUE(writePackedExperiment(out, root, "h\r", "", 0));
    std::vector<Record> recs = records(out.bytes);
    std::vector<uint16_t> types;
    for (const auto& r : recs) {
        types.push_back(r.type);
        EXPECT_EQ(r.version, 0);
    }
    EXPECT_EQ(types, (std::vector<uint16_t>{1, 2, 3, 3, 9, 1, 3, 9, 1, 10, 10, 9, 1, 10, 4, 7}));

    // The root's variables record carries K0..K19 as zeros and K20 (veclen) as 128; the others
    // no system variables.
    ASSERT_GE(recs[0].data.size(), 12u);
    EXPECT_EQ(get<int16_t>(recs[0].data, 0), kVariablesVersion);
    EXPECT_EQ(get<int16_t>(recs[0].data, 2), kPackedSystemVariables);
    EXPECT_EQ(recs[0].data.size(), 12u + 4 * kPackedSystemVariables);
    for (int k = 0; k < kPackedSystemVariables; ++k)
        EXPECT_EQ(get<float>(recs[0].data, 12 + 4 * k), k == 20 ? 128.0f : 0.0f) << "K" << k;
    EXPECT_EQ(get<int16_t>(recs[5].data, 2), 0);
    EXPECT_EQ(get<int16_t>(recs[5].data, 4), 1);
    EXPECT_EQ(recs[5].data.size(), 12u + kNumVarRecordSize);
    EXPECT_EQ(recs[1].data, "h\r");
    EXPECT_EQ(recs[4].data, std::string("grp1srs1") + std::string(24, '\0'));
    EXPECT_EQ(recs[7].data.substr(0, 6), std::string("inner\0", 6));
    for (size_t i : {2, 3, 6}) EXPECT_EQ(wordSum(recs[i].data), 0);
}

TEST(SaveFormat, IgorsLimitsAreRefusedBeforeAnythingIsWritten) {
    float f[1] = {0};
    struct Case {
        const char* what;
        std::string name;
        int type;
        int64_t points;
        const void* data;
    } cases[] = {
        {"name of 32 bytes", std::string(32, 'w'), 2, 1, f},
        {"empty name", "", 2, 1, f},
        {"integer type", "w", 0x20, 1, f},
        {"more points than a 32-bit count", "w", 2, int64_t(1) << 31, f},
        {"2 GiB of doubles", "w", 4, int64_t(1) << 28, f},
        {"points without data", "w", 2, 5, nullptr},
        {"negative points", "w", 2, -1, f},
    };
    for (const auto& c : cases) {
        WaveToSave w;
        w.name = c.name;
        w.type = c.type;
        w.points = c.points;
        w.data = c.data;
        EXPECT_NE(checkWave(w), "") << c.what;
        FolderToSave root;
        root.waves = {w};
        EXPECT_NE(checkExperiment(root), "") << c.what;
    }
    std::string name31(31, 'w');
    WaveToSave longest;
    longest.name = name31;
    EXPECT_EQ(checkWave(longest), "");

    FolderToSave root;
    std::string name32(32, 'f');
    FolderToSave sub;
    sub.name = name32;
    root.folders = {sub};
    EXPECT_NE(checkExperiment(root), "");
    root.folders[0].name = "f";
    root.folders[0].variables.numbers = {{std::string_view(), 1}};
    EXPECT_NE(checkExperiment(root), "");
}

TEST(SaveFormat, FileNamesAreSafeAndDistinct) {
    struct Case {
        const char* igor;
        bool folder;
        const char* file;
    } cases[] = {
        {"Pulse_1_1_1_1", false, "Pulse_1_1_1_1"},
        {"grp1srs2", true, "grp1srs2"},
        {"a/b", false, "a%2Fb"},
        {"a%2Fb", false, "a%252Fb"},
        {"..", false, "%2E."},
        {"..", true, "%2E%2E"},
        {"fit 2.x", true, "fit 2%2Ex"},
        {"fit 2.x", false, "fit 2.x"},
        {"w<>|?*\\", false, "w%3C%3E%7C%3F%2A%5C"},
        {"\xB5" "A", false, "%B5A"},
        {"tab\there", false, "tab%09here"},
    };
    for (const auto& c : cases) EXPECT_EQ(fileNameFor(c.igor, c.folder), c.file) << c.igor;
}

TEST(SaveFormat, VariablesTextIsIgorCommands) {
    VariablesToSave v;
    v.numbers = {{"tkrXChartTime", 3700000000.125}, {"V_third", 1.0 / 3.0}, {"V_nan", NAN}, {"V_inf", -INFINITY}};
    v.numbers.push_back({"n m", 3});
    v.numbers.push_back({"2nd", 2});
    v.strings = {{"S_HekaStimString", "ramp;\xB5step;"},
                 {"S_x", std::string_view("q\"b\\s\rr\nn\tt\x01\x7F", 13)},
                 {"S_empty", ""},
                 {"\xE9t\xE9 \x80", "\x80"}};
    // UTF-8, and liberal names quoted, so that the lines run again as commands.
    EXPECT_EQ(variablesText(v),
              "Variable/G tkrXChartTime=3700000000.125\n"
              "Variable/G V_third=0.33333333333333331\n"
              "Variable/G V_nan=NaN\n"
              "Variable/G V_inf=-Inf\n"
              "Variable/G 'n m'=3\n"
              "Variable/G '2nd'=2\n"
              "String/G S_HekaStimString=\"ramp;\xC2\xB5step;\"\n"
              "String/G S_x=\"q\\\"b\\\\s\\rr\\nn\\tt\\001\\177\"\n"
              "String/G S_empty=\"\"\n"
              "String/G '\xC3\xA9t\xC3\xA9 \xE2\x82\xAC'=\"\xE2\x82\xAC\"\n");
}

// ---- Igor's reading of the recreation procedures, done here on its own ----------------------
using namespace igorpath;

TEST(SaveFormat, RecreationProceduresFollowTheDataAndNameOnlyWavesTheFileHolds) {
    float f[2] = {1, 2};
    auto wave = [&](std::string_view name) {
        WaveToSave w;
        w.name = name;
        w.points = 2;
        w.data = f;
        return w;
    };
    std::vector<std::string> many;
    for (int i = 0; i < 60; ++i) many.push_back("Sweep_" + std::to_string(i) + "_of_the_series");
    FolderToSave root;
    root.name = "root";
    root.waves = {wave("w0"), wave("my wave")};
    FolderToSave s1, fit, s2;
    s1.name = "grp1srs1";
    s1.waves = {wave("Pulse_1"), wave("Pulse 2")};
    fit.name = "fit 2.x";
    fit.waves = {wave("w")};
    s1.folders = {fit};
    s2.name = "grp1srs2";
    for (const auto& n : many) s2.waves.push_back(wave(n));
    root.folders = {s1, s2};

    auto graph = [](std::string_view name, std::string_view title, std::vector<WaveInGraph> waves) {
        GraphToSave g;
        g.name = name;
        g.title = title;
        g.traces = tracesOf(waves);
        return g;
    };
    GraphToSave inRoot = graph("Graph0", "Graph0", {{{}, "w0"}, {{}, "my wave"}, {{"grp1srs1"}, "Pulse 2"}});
    GraphToSave deep = graph("Graph1", "fit", {{{"grp1srs1", "fit 2.x"}, "w"}, {{}, "my wave"}, {{"grp1srs1"}, "Pulse_1"}});
    deep.killMode = 1;
    axisOf(deep.axes, AxisSide::kLeft).style.zero = 2;
    std::vector<WaveInGraph> wideWaves{{{"grp1srs1"}, "Pulse_1"}};
    for (const auto& n : many) wideWaves.push_back({{"grp1srs2"}, n});
    GraphToSave wide = graph("Graph2", "Graph2", wideWaves);
    std::vector<GraphToSave> graphs{inRoot, deep, wide};
    for (const auto& g : graphs) ASSERT_EQ(checkGraph(g), "") << g.name;

    MemoryOutput out;
    std::string procedures = recreationProcedures(graphs);
    ASSERT_EQ(checkExperiment(root, procedures), "");
    ASSERT_TRUE(writePackedExperiment(out, root, "h\r", procedures, 0));
    std::vector<Record> recs = records(out.bytes);

    // The records: the waves the file holds, and where the recreation record sits.
    std::set<std::string> held;
    std::vector<std::string> folders;
    int recreation = -1, history = -1, lastData = -1, depthAtRecreation = -1;
    for (int i = 0; i < static_cast<int>(recs.size()); ++i) {
        const Record& r = recs[i];
        if (r.type == kRecordFolderStart) folders.push_back(lower(r.data.substr(0, r.data.find('\0'))));
        if (r.type == kRecordFolderEnd) folders.pop_back();
        if (r.type == kRecordWave) {
            std::string bname = r.data.substr(kBinHeader5Size + wh5::bname, 32);
            held.insert(key(folders, lower(bname.substr(0, bname.find('\0')))));
        }
        if (r.type == kRecordHistory) history = i;
        if (r.type == kRecordVariables || r.type == kRecordWave || r.type == kRecordFolderStart ||
            r.type == kRecordFolderEnd)
            lastData = i;
        if (r.type == kRecordRecreation) {
            EXPECT_EQ(recreation, -1) << "a second recreation record";
            recreation = i;
            depthAtRecreation = static_cast<int>(folders.size());
        }
    }
    ASSERT_GE(recreation, 0);
    EXPECT_GT(recreation, lastData) << "Igor would run the macros before their waves are loaded";
    EXPECT_EQ(depthAtRecreation, 0);
    ASSERT_GE(history, 0);
    EXPECT_EQ(recs.back().type, kRecordGetHistory);
    EXPECT_TRUE(recs.back().data.empty());
    EXPECT_GT(static_cast<int>(recs.size()) - 1, recreation);
    const std::string& text = recs[recreation].data;
    EXPECT_EQ(text, procedures);
    EXPECT_EQ(text.find('\n'), std::string::npos) << "Igor's line end is CR";

    // Run the text as Igor would, but only to see which waves it names.
    std::vector<std::string> called, defined, current;
    bool inMacro = false;
    int resolved = 0;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line, '\r');) {
        EXPECT_LE(line.size(), 400u) << line;
        std::string_view l = line;
        while (l.starts_with('\t')) l.remove_prefix(1);
        if (!inMacro) {
            if (l.starts_with("Window ")) {
                size_t paren = l.find("() : Graph");
                ASSERT_NE(paren, std::string_view::npos) << line;
                ASSERT_EQ(paren + 10, l.size()) << line;
                defined.emplace_back(l.substr(7, paren - 7));
                inMacro = true;
                current.clear();  // window macros run in the root data folder
            } else if (l.ends_with("()")) {
                EXPECT_TRUE(defined.empty()) << "a call after the macros: " << line;
                called.emplace_back(l.substr(0, l.size() - 2));
            }
            continue;
        }
        if (l == "EndMacro") {
            inMacro = false;
        } else if (l.starts_with("SetDataFolder ")) {
            std::string_view target = l.substr(14);
            if (target == "fldrSav0") {
                current.clear();
            } else {
                IgorPath p = parsePath(target);
                ASSERT_TRUE(p.absolute) << line;
                ASSERT_TRUE(walk(p, current, p.names.size(), &current)) << line;
            }
        } else if (l.starts_with("Display") || l.starts_with("AppendToGraph ")) {
            std::string_view rest = l.substr(l.find(' ') + 1);
            if (rest.starts_with('/')) rest = rest.substr(std::min(rest.find(' '), rest.size()) + 1);
            if (size_t as = rest.find(" as \""); as != std::string_view::npos) rest = rest.substr(0, as);
            if (rest.empty()) continue;
            for (const auto& item : items(rest)) {
                IgorPath p = parsePath(item);
                std::vector<std::string> folder;
                ASSERT_TRUE(walk(p, current, p.names.size() - 1, &folder)) << item;
                EXPECT_EQ(held.count(key(folder, p.names.back())), 1u) << item << " in " << line;
                ++resolved;
            }
        }
    }
    EXPECT_FALSE(inMacro) << "a macro without EndMacro";
    EXPECT_EQ(called, defined);
    EXPECT_EQ(called, (std::vector<std::string>{"Graph0", "Graph1", "Graph2"}));
    EXPECT_EQ(resolved, 3 + 3 + 61);
}

// Records the blocks handed to the file.
class RecordingOutput : public SaveOutput {
public:
    std::vector<std::pair<const void*, size_t>> blocks;
    size_t total = 0;

protected:
    bool sink(const void* data, size_t size) override {
        blocks.emplace_back(data, size);
        total += size;
        return true;
    }
};

TEST(SaveFormat, LargeWavesGoFromTheirStorageToTheFile) {
    std::vector<double> big(1 << 20);  // 8 MiB
    std::vector<float> small(100);
    WaveToSave w;
    w.name = "big";
    w.type = 4;
    w.points = static_cast<int64_t>(big.size());
    w.data = big.data();
    WaveToSave s;
    s.name = "small";
    s.points = 100;
    s.data = small.data();
    FolderToSave root;
    root.waves = {s, w};
    RecordingOutput out;
    ASSERT_TRUE(writePackedExperiment(out, root, "", "", 0));
    bool direct = false;
    for (const auto& [p, n] : out.blocks) direct |= (p == big.data() && n == big.size() * 8);
    EXPECT_TRUE(direct) << "the wave's data was copied on its way to the file";
    EXPECT_EQ(out.total, out.written());
    // root variables (header, K0..K20), history, two wave records, the (empty) recreation
    // procedures and the record that has Igor read the history
    EXPECT_EQ(out.total, 8 + 12 + 4 * kPackedSystemVariables + 8 + 8 + ibwSize(s) + 8 + ibwSize(w) + 8 + 8);
}

}  // namespace
