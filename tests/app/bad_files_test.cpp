// A recording's file that cannot be read ends with the module's own error text and, on the line
// below it, the file and the reason the readers found: through the velmora program (VELMORA_BIN)
// for every loader and for `velmora tree`, and through hostRunCommandLine's message. `velmora
// convert` names the same file and reason, exits 1 and writes nothing.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "host/interp.h"
#include "host/runtime.h"
#include "src/frame/module.h"
#include "src/pm/bundle.h"
#include "tools/writer/pm_writer.h"
#include "tools/writer/pulse_writer.h"
#include "tools/writer/xchart_writer.h"

namespace {

const std::string kDatText = "Cannot open DAT file. Check, if you have the rights for this file.";
const std::string kPgfText = "Cannot open PGF file. Check, if this file exists.";
const std::string kPulText = "Cannot open PUL file. Check, if this file exists.";
const std::string kSweepText = "Error while reading the sweep.";

struct Outcome {
    int status = -1;
    std::string out, err;
};

std::string slurp(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

std::vector<unsigned char> bytesOf(const std::string& path) {
    std::string text = slurp(path);
    return {text.begin(), text.end()};
}

void writeText(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

struct Case {
    const char* what;
    std::function<std::string()> make;  // writes the bad file, returns the name given to the loader
    const char* op;                     // the loader, or "tree" for `velmora tree`
    std::string text;                   // the module's text
    std::function<std::string(const std::string&)> detail;  // of the name given
};

class BadFiles : public ::testing::Test {
protected:
    void SetUp() override {
        const char* bin = std::getenv("VELMORA_BIN");
        if (!bin || !*bin) GTEST_SKIP() << "VELMORA_BIN not set";
        binary = bin;
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        dir = std::filesystem::temp_directory_path() /
              ("velmora_bad_" + std::to_string(getpid()) + "_" + info->name());
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
    }
    void TearDown() override { std::filesystem::remove_all(dir); }

    std::string at(const std::string& name) const { return (dir / name).string(); }

    // The program with these arguments; stdin empty, the preferences in the scratch folder.
    Outcome velmora(const std::vector<std::string>& args) const {
        const std::string out = at("run.out"), err = at("run.err");
        pid_t pid = fork();
        if (pid == 0) {
            setenv("XDG_CONFIG_HOME", dir.c_str(), 1);
            int in = open("/dev/null", O_RDONLY);
            int o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            int e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            dup2(in, STDIN_FILENO);
            dup2(o, STDOUT_FILENO);
            dup2(e, STDERR_FILENO);
            std::vector<char*> argv = {const_cast<char*>(binary.c_str())};
            for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
            argv.push_back(nullptr);
            execv(binary.c_str(), argv.data());
            _exit(127);
        }
        Outcome r;
        int status = 0;
        if (pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status))
            r.status = WEXITSTATUS(status);
        r.out = slurp(out);
        r.err = slurp(err);
        return r;
    }

    // A PatchMaster recording of separate files: rec.dat, .pul, .pgf, .amp, .sol.
    pmwriter::Written separate(const std::string& base = "rec") const {
        pmwriter::Recording rec = pmwriter::smallRecording(false);
        rec.bundle = false;
        return pmwriter::writeRecording(rec, dir.string(), base);
    }
    std::string bundle(const std::string& base = "bundle") const {
        return pmwriter::writeRecording(pmwriter::smallRecording(false), dir.string(), base).dat;
    }
    std::string pulseRecording(const std::string& base = "pulse") const {
        return pulsewriter::writeRecording(pulsewriter::sampleRecording(true), dir.string(), base);
    }

    // Runs each case in a folder of its own making; `velmora -c 'OP "name"'` fails with the
    // module's text and the detail line, `velmora tree name` ends with the same two lines after its
    // own prefix.
    void check(const std::vector<Case>& cases) const {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.what) + " / " + c.op);
            std::filesystem::remove_all(dir);
            std::filesystem::create_directories(dir);
            const std::string name = c.make();
            const std::string detail = c.detail(name);
            if (std::strcmp(c.op, "tree") == 0) {
                Outcome r = velmora({"tree", name});
                EXPECT_EQ(r.status, 1);
                const std::string tail = "velmora tree: " + name + ": " + c.text + "\n  " + detail + "\n";
                EXPECT_TRUE(r.err.size() >= tail.size() && r.err.substr(r.err.size() - tail.size()) == tail)
                    << r.err;
                EXPECT_EQ(r.out, "");
            } else {
                Outcome r = velmora({"-c", std::string(c.op) + " \"" + name + "\""});
                EXPECT_EQ(r.status, 1);
                EXPECT_EQ(r.err, "error: " + c.text + "\n  " + detail + "\n");
            }
            if (std::strcmp(c.op, "vlm_LoadPM") == 0) expectConvertFails(name, detail);
        }
    }

    // `velmora convert` of the file fails with the reader's "FILE: reason" alone and writes nothing.
    void expectConvertFails(const std::string& name, const std::string& detail) const {
        const std::string out = at("nwb-out");
        std::filesystem::remove_all(out);
        Outcome r = velmora({"convert", "--out", out, name});
        EXPECT_EQ(r.status, 1) << r.err;
        EXPECT_EQ(r.err, detail + "\n");
        EXPECT_TRUE(std::filesystem::is_empty(out)) << "convert left a file";
    }

    std::string binary;
    std::filesystem::path dir;
};

// A bundle item's place as the bundle's header gives it (the writer's headers are little-endian).
struct Item {
    int32_t start, length;
};
Item itemOf(const std::vector<unsigned char>& bundleBytes, int item) {
    Item it{};
    std::memcpy(&it.start, &bundleBytes[64 + 16 * size_t(item)], 4);
    std::memcpy(&it.length, &bundleBytes[64 + 16 * size_t(item) + 4], 4);
    return it;
}

// The first `size` bytes written to `to`.
std::string writeCut(std::vector<unsigned char> bytes, size_t size, const std::string& to) {
    bytes.resize(size);
    pmwriter::writeFile(to, bytes);
    return to;
}



TEST_F(BadFiles, PatchMasterFilesNameThePathAndTheReason) {
    auto same = [](const std::string& reason) {
        return [reason](const std::string& name) { return name + ": " + reason; };
    };
    auto beside = [](const char* ext, const std::string& reason) {
        return [ext, reason](const std::string& name) {
            return name.substr(0, name.size() - 4) + ext + ": " + reason;
        };
    };
    const std::vector<unsigned char> image = bytesOf(bundle());
    const Item pul = itemOf(image, pm::kBundleItemPulse), pgf = itemOf(image, pm::kBundleItemStim);
    ASSERT_LT(pul.start + pul.length, pgf.start + pgf.length / 2);  // the stimulation tree comes last
    const size_t inStim = size_t(pgf.start + pgf.length / 2), inPulse = size_t(pul.start + pul.length / 2);
    const std::string stimItem = "stimulation tree (bundle item 2 at byte " + std::to_string(pgf.start) + "): ";
    const std::string stimEnd = std::to_string(pgf.start + pgf.length);

    auto missing = [&] { return at("missing.dat"); };
    auto folder = [&] {
        std::filesystem::create_directories(at("folder.dat"));
        return at("folder.dat");
    };
    auto fifo = [&] {
        EXPECT_EQ(mkfifo(at("fifo.dat").c_str(), 0600), 0);
        return at("fifo.dat");
    };
    auto empty = [&] {
        writeText(at("empty.dat"), "");
        return at("empty.dat");
    };
    auto text = [&] {
        writeText(at("notes.dat"), "cell 3, bath ringer, 22 degC\n");
        return at("notes.dat");
    };
    auto noPgf = [&] {
        pmwriter::Written w = separate("nopgf");
        std::filesystem::remove(w.pgf);
        return w.dat;
    };
    auto header = [&] { return writeCut(image, 100, at("header.dat")); };
    auto unknown = [&] {
        std::vector<unsigned char> bytes = image;
        bytes[3] = '9';
        pmwriter::writeFile(at("dat9.dat"), bytes);
        return at("dat9.dat");
    };
    auto cutInStim = [&] { return writeCut(image, inStim, at("cut_stim.dat")); };
    auto cutInPulse = [&] { return writeCut(image, inPulse, at("cut_pulse.dat")); };
    auto twoCases = [&] {
        pmwriter::Written w = separate("TWO");
        std::filesystem::copy_file(w.dat, at("TWO.Dat"));
        std::filesystem::rename(w.dat, at("TWO.DAT"));
        return at("TWO.dat");
    };
    auto noPul = [&] {
        pmwriter::Written w = separate("nopul");
        std::filesystem::remove(w.pul);
        return w.dat;
    };
    auto pgfFolder = [&] {
        pmwriter::Written w = separate("pgfdir");
        std::filesystem::remove(w.pgf);
        std::filesystem::create_directories(w.pgf);
        return w.dat;
    };
    auto pgfOfFiveLevels = [&] {
        pmwriter::Written w = separate("five");
        std::filesystem::copy_file(w.pul, w.pgf, std::filesystem::copy_options::overwrite_existing);
        return w.dat;
    };
    auto pulText = [&] {
        pmwriter::Written w = separate("pultext");
        writeText(w.pul, "not a tree at all\n");
        return w.dat;
    };
    auto pulCut = [&] {
        pmwriter::Written w = separate("pulcut");
        writeCut(bytesOf(w.pul), 6, w.pul);  // the magic and half of the level count
        return w.dat;
    };

    const std::string notBeside = "not a bundle and no .pgf beside it";
    std::vector<Case> cases;
    for (const char* op : {"vlm_LoadPM", "tree"}) {
        std::vector<Case> more = {
            {"missing", missing, op, kDatText, same("no such file")},
            {"a directory", folder, op, kDatText, same("is a directory")},
            {"a FIFO", fifo, op, kDatText, same("not a regular file (FIFO)")},
            {"empty", empty, op, kDatText, same("is empty")},
            {"a text file", text, op, kPgfText, same(notBeside)},
            {"a data file without its .pgf", noPgf, op, kPgfText, same(notBeside)},
            {"a bundle header cut short", header, op, kDatText,
             same("bundle header cut short at byte 100 of 256")},
            {"an unknown signature", unknown, op, kDatText, same("unknown signature \"DAT9\"")},
            {"a bundle cut inside its stimulation tree", cutInStim, op, kPgfText,
             same(stimItem + "tree cut short at byte " + std::to_string(inStim) + " of " + stimEnd)},
            {"a bundle cut before its stimulation tree", cutInPulse, op, kPgfText,
             same(stimItem + "bundle cut short at byte " + std::to_string(inPulse) + " of " + stimEnd)},
            {"two upper-case candidates", twoCases, op, kDatText,
             same("no such file, and both TWO.DAT and TWO.Dat could stand for it")},
            {"no .pul", noPul, op, kPulText, beside(".pul", "no such file")},
            {"a directory as .pgf", pgfFolder, op, kPgfText, beside(".pgf", "is a directory")},
            {"a pulse tree as .pgf", pgfOfFiveLevels, op, kPgfText,
             beside(".pgf", "a tree of 5 levels: neither a PatchMaster (4) nor a PULSE (3) stimulation tree")},
            {"a text file as .pul", pulText, op, kPulText, beside(".pul", "not a tree file")},
            {"a .pul cut short", pulCut, op, kPulText, beside(".pul", "tree cut short at byte 6 of at least 8")},
        };
        cases.insert(cases.end(), more.begin(), more.end());
    }
    check(cases);
}

TEST_F(BadFiles, PulseFilesNameThePathAndTheReason) {
    auto beside = [](const char* ext, const std::string& reason) {
        return [ext, reason](const std::string& name) {
            return name.substr(0, name.size() - 4) + ext + ": " + reason;
        };
    };
    auto noPgf = [&] {
        std::string dat = pulseRecording("nopgf");
        std::filesystem::remove(dat.substr(0, dat.size() - 4) + ".pgf");
        return dat;
    };
    auto noDat = [&] {
        std::string dat = pulseRecording("nodat");
        std::filesystem::remove(dat);
        return dat;
    };
    auto emptyPul = [&] {
        std::string dat = pulseRecording("emptypul");
        writeText(dat.substr(0, dat.size() - 4) + ".pul", "");
        return dat;
    };
    // 20 MiB of child counts of records of no bytes: each would become an element of the image.
    auto hugePgf = [&] {
        pulsewriter::Recording shape = pulsewriter::sampleRecording(true);
        for (int32_t& size : shape.pgfSizes) size = 0;
        std::string dat = pulseRecording("huge");
        pulsewriter::writeFile(dat.substr(0, dat.size() - 4) + ".pgf",
                               pulsewriter::repeatedPgfBytes(shape, (20 << 20) / 4, 0));
        return dat;
    };
    auto budget = [&](const std::string& name) {
        const uint64_t bytes = std::filesystem::file_size(name.substr(0, name.size() - 4) + ".pgf");
        const uint64_t megabytes = ((uint64_t(64) << 20) + 16 * bytes) >> 20;  // 64 MB + 16 a byte
        return name.substr(0, name.size() - 4) + ".pgf: over the memory budget: the tree would take more than " +
               std::to_string(megabytes) + " MB for " + std::to_string(bytes) + " bytes";
    };
    const std::string notBeside = ": not a bundle and no .pgf beside it";
    std::vector<Case> cases = {
        {"no .pgf", noPgf, "vlm_LoadPulse", kPgfText, beside(".pgf", "no such file")},
        {"no .pgf", noPgf, "vlm_LoadPulseNew", kPgfText, beside(".pgf", "no such file")},
        // vlm_LoadPM and the tree look at the .dat first: it is no bundle.
        {"no .pgf", noPgf, "vlm_LoadPM", kPgfText, [&](const std::string& n) { return n + notBeside; }},
        {"no .pgf", noPgf, "tree", kPgfText, [&](const std::string& n) { return n + notBeside; }},
        // The PULSE loaders read the trees first, the data file when they load the first sweep.
        {"no .dat", noDat, "vlm_LoadPulse", kSweepText, beside(".dat", "no such file")},
        {"no .dat", noDat, "vlm_LoadPulseNew", kSweepText, beside(".dat", "no such file")},
        {"no .dat", noDat, "vlm_LoadPM", kDatText, beside(".dat", "no such file")},
        {"an empty .pul", emptyPul, "vlm_LoadPulse", kPulText, beside(".pul", "is empty")},
        {"an empty .pul", emptyPul, "vlm_LoadPulseNew", kPulText, beside(".pul", "is empty")},
        {"an empty .pul", emptyPul, "vlm_LoadPM", kPulText, beside(".pul", "is empty")},
        {"an empty .pul", emptyPul, "tree", kPulText, beside(".pul", "is empty")},
        {"a .pgf over the memory budget", hugePgf, "vlm_LoadPulse", kPgfText, budget},
    };
    check(cases);
}

// vlm_LoadXChart succeeds by its contract, its history saying what it could not read; the
// program shows the file and the reason as a warning.
TEST_F(BadFiles, XChartFilesAreNamedInAWarning) {
    struct XCase {
        const char* what;
        const char* spoiled;  // the file of the recording made bad
        void (*spoil)(const std::string& path);
        std::string history;  // the module's line, unchanged
        std::string reason;
    } cases[] = {
        {"no .tree", ".tree", [](const std::string& p) { std::filesystem::remove(p); },
         "Cannot read X-Chart Tree\n", "no such file"},
        {"a .tree cut short", ".tree", [](const std::string& p) { writeCut(bytesOf(p), 10, p); },
         "Cannot read X-Chart Tree\n", "tree cut short at byte 10 of at least 20"},
        {"no .grp", ".grp", [](const std::string& p) { std::filesystem::remove(p); },
         "Error: cannot read the file: ", "no such file"},
    };
    int n = 0;
    for (const XCase& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string stem = at("xc" + std::to_string(n++));
        ASSERT_TRUE(WriteXcRecording(stem, XcDemoRecording()));
        c.spoil(stem + c.spoiled);
        const std::string detail = stem + c.spoiled + ": " + c.reason;
        Outcome r = velmora({"-c", "vlm_LoadXChart \"" + stem + ".tree\""});
        EXPECT_EQ(r.status, 0);
        EXPECT_NE(r.out.find(c.history), std::string::npos) << r.out;
        EXPECT_EQ(r.err, "warning: " + detail + "\n");
        expectConvertFails(stem + ".tree", detail);
        if (std::string(c.spoiled) == ".tree") {  // `velmora tree` reads the tree only
            r = velmora({"tree", stem + ".tree"});
            EXPECT_EQ(r.status, 1);
            EXPECT_EQ(r.err, "velmora tree: cannot read the X-Chart tree of " + stem + ".tree\n  " +
                                 detail + "\n");
        }
    }
}

// In the host itself: the message of hostRunCommandLine holds the same two lines, and a
// command that fails for another reason carries no stale detail.
TEST_F(BadFiles, TheHostsMessageCarriesTheDetailOfItsOwnCommandOnly) {
    hostUnloadModule();
    hostResetExperiment();
    ASSERT_EQ(hostLoadModule(VelmoraModule()), 0);
    const std::string dat = at("none.dat");
    std::string message;
    EXPECT_EQ(hostRunCommandLine("vlm_LoadPulseNew \"" + dat + "\"", &message), 10004);
    EXPECT_EQ(message, kPgfText + "\n  " + at("none.pgf") + ": no such file");
    EXPECT_NE(hostRunCommandLine("vlm_LoadPM/A=1/A", &message), 0);  // no file name
    EXPECT_EQ(message.find('\n'), std::string::npos) << message;
    EXPECT_EQ(hostRunCommandLine("Make/N=2 w", &message), 0);
    EXPECT_EQ(message, "");
    hostUnloadModule();
}

}  // namespace
