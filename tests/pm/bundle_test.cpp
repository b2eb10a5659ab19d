// The .dat probe and bundle header, and reading the trees from files: bundles, separate files,
// and bundles without amplifier and solutions items.
#include <cstring>

#include "host/runtime.h"
#include "src/frame/report.h"
#include "src/heka/pm/bundle.h"
#include "tests/pm/fixture.h"

namespace {

using pmtest::PMTest;
using pmtest::readFile;
using pmwriter::Recording;
using Kind = pm::TreeKind;

// The probe of a .dat file as the operations make it: 0 with its kind, item mask and header, or
// -1; unless quiet, a file that cannot be opened says so in the history.
pm::BundleHeader gBundleHeader;
int ProbeDataFile(const std::string& path, int* kind, uint32_t* mask, int quiet) {
    heka::ReadOnlyFile file;
    heka::Result<pm::DataProbe> probe = pm::probeDataFile(path, file);
    *kind = probe ? probe->kind : 0;
    *mask = probe ? probe->itemMask : 0;
    if (!probe) {
        printNotices(probe.status().notices, quiet == 0);
        return -1;
    }
    gBundleHeader = probe->header;
    return 0;
}

TEST_F(PMTest, BundleHeaderInEitherByteOrderGivesTheSameItems) {
    std::filesystem::path dir = pmtest::scratchDir();
    Recording little = pmwriter::smallRecording(false);
    Recording big = little;
    big.bundleBigEndian = true;
    pmwriter::Written a = pmwriter::writeRecording(little, dir.string(), "little");
    pmwriter::Written b = pmwriter::writeRecording(big, dir.string(), "big");
    int kind = -1;
    uint32_t mask = 99;
    ASSERT_EQ(ProbeDataFile(a.dat, &kind, &mask, 0), 0);
    EXPECT_EQ(kind, pm::kDatBundle);
    EXPECT_EQ(mask, 0x1Fu);
    pm::BundleHeader first = gBundleHeader;
    ASSERT_EQ(ProbeDataFile(b.dat, &kind, &mask, 0), 0);
    EXPECT_EQ(mask, 0x1Fu);
    EXPECT_EQ(gBundleHeader.isLittleEndian, 0);
    EXPECT_EQ(first.isLittleEndian, 1);
    EXPECT_EQ(gBundleHeader.itemCount, 5);
    for (int i = 0; i < pm::kBundleItemCount; ++i) {
        EXPECT_EQ(gBundleHeader.items[i].start, first.items[i].start) << i;
        EXPECT_EQ(gBundleHeader.items[i].length, first.items[i].length) << i;
    }
    EXPECT_EQ(first.items[0].start, 256);
    EXPECT_STREQ(first.items[pm::kBundleItemPulse].extension, ".pul");
}

TEST_F(PMTest, SignaturesOfDataFiles) {
    std::filesystem::path dir = pmtest::scratchDir();
    struct Case {
        std::string bytes;
        int result, kind;
    };
    const Case cases[] = {
        {"DAT1xxxx", 0, pm::kDatDat1},
        {"DATAxxxx", 0, pm::kDatData},
        {"DAT3xxxx", -1, 0},
        {"DAT2 but far too short for a bundle header", -1, 0},
        {"raw samples", 0, pm::kDatNoSignature},
        {"DA", 0, pm::kDatNoSignature},
    };
    for (const Case& c : cases) {
        std::string path = (dir / "x.dat").string();
        pmwriter::writeFile(path, std::vector<unsigned char>(c.bytes.begin(), c.bytes.end()));
        int kind = -1;
        uint32_t mask = 7;
        EXPECT_EQ(ProbeDataFile(path, &kind, &mask, 1), c.result) << c.bytes;
        EXPECT_EQ(kind, c.kind) << c.bytes;
        EXPECT_EQ(mask, 0u) << c.bytes;
    }
}

TEST_F(PMTest, ProbeFailuresAndTheirHistoryLine) {
    std::filesystem::path dir = pmtest::scratchDir();
    hostResetExperiment();
    std::string empty = (dir / "empty.dat").string();
    pmwriter::writeFile(empty, {});
    int kind;
    uint32_t mask;
    EXPECT_EQ(ProbeDataFile(empty, &kind, &mask, 0), -1);
    EXPECT_EQ(hostExperiment().history, "");  // the message is only for files that cannot be opened
    std::string missing = (dir / "missing.dat").string();
    EXPECT_EQ(ProbeDataFile(missing, &kind, &mask, 1), -1);
    EXPECT_EQ(hostExperiment().history, "");
    EXPECT_EQ(ProbeDataFile(missing, &kind, &mask, 0), -1);
    EXPECT_EQ(hostExperiment().history, "Error: could not open '" + missing + "'.\r");
    EXPECT_EQ(ProbeDataFile("", &kind, &mask, 0), -1);
}

TEST_F(PMTest, TreesFromABundleAndFromSeparateFilesAgree) {
    std::filesystem::path dir = pmtest::scratchDir();
    Recording rec = pmwriter::smallRecording(true);
    pmwriter::Written bundle = pmwriter::writeRecording(rec, dir.string(), "bundle");
    rec.bundle = false;
    pmwriter::Written files = pmwriter::writeRecording(rec, dir.string(), "files");
    std::string upper = (dir / "BUNDLE.DAT").string();
    std::filesystem::copy_file(bundle.dat, upper);
    for (const std::string& dat : {bundle.dat, upper}) {
        ASSERT_EQ(readFile(trees, dat, Kind::kPulse), 1) << dat;
        ASSERT_EQ(readFile(trees, dat, Kind::kStim), 1);
        ASSERT_EQ(readFile(trees, dat, Kind::kAmpl), 1);
        ASSERT_EQ(readFile(trees, dat, Kind::kSolutions), 1);
    }
    EXPECT_EQ(trees.traceTotal(), 10);
    EXPECT_EQ(trees.segmentTotal(), 6);
    EXPECT_EQ(trees.amplStateTotal(), 2);
    pm::TraceRecord fromBundle = trees.trace(1, 2, 3, 1)->record;
    ASSERT_EQ(readFile(trees, files.pul, Kind::kPulse), 1);
    ASSERT_EQ(readFile(trees, files.pgf, Kind::kStim), 1);
    ASSERT_EQ(readFile(trees, files.amp, Kind::kAmpl), 1);
    ASSERT_EQ(readFile(trees, files.sol, Kind::kSolutions), 1);
    pm::TraceRecord fromFiles = trees.trace(1, 2, 3, 1)->record;
    // The samples follow the 256-byte bundle header, or the 16 bytes of the "DAT1" signature.
    EXPECT_EQ(fromBundle.dataOffset - fromFiles.dataOffset, 256 - 16);
    fromBundle.dataOffset = fromFiles.dataOffset = 0;
    EXPECT_EQ(std::memcmp(&fromBundle, &fromFiles, sizeof fromBundle), 0);
    // A separate-file recording's .dat is no bundle: no tree in it.
    EXPECT_EQ(readFile(trees, files.dat, Kind::kPulse), 0);
    EXPECT_EQ(trees.traceTotal(), 0);
}

TEST_F(PMTest, BundleWithoutAmplifierAndSolutions) {
    std::filesystem::path dir = pmtest::scratchDir();
    Recording rec = pmwriter::smallRecording(false);
    rec.amplifier.reset();
    rec.solutions.reset();
    std::string dat = pmwriter::writeRecording(rec, dir.string(), "bare").dat;
    int kind;
    uint32_t mask;
    ASSERT_EQ(ProbeDataFile(dat, &kind, &mask, 0), 0);
    EXPECT_EQ(mask, 0x07u);  // no bits 3 and 4
    EXPECT_EQ(readFile(trees, dat, Kind::kStim), 1);
    EXPECT_EQ(readFile(trees, dat, Kind::kPulse), 1);
    EXPECT_EQ(readFile(trees, dat, Kind::kAmpl), 0);
    EXPECT_EQ(readFile(trees, dat, Kind::kSolutions), 0);
    EXPECT_EQ(trees.traceTotal(), 10);
    EXPECT_TRUE(trees.amplLevels().series.empty());
}

// A pulse tree whose root has no groups is a short item (header, root, count): its item must
// load as an empty tree, whatever the level sizes of the levels it does not hold.
TEST_F(PMTest, PulseTreeWithoutGroupsLoadsEmptyFromAFile) {
    std::filesystem::path dir = pmtest::scratchDir();
    for (bool big : {false, true})
        for (bool bundle : {true, false}) {
            SCOPED_TRACE(std::string(big ? "big" : "little") + (bundle ? " bundle" : " files"));
            Recording rec = pmwriter::smallRecording(big);
            rec.pulse.children.clear();
            rec.pulseSizes = {544, 128, 4000, 160, 384};  // beyond the item's own bytes
            rec.bundle = bundle;
            pmwriter::Written w = pmwriter::writeRecording(rec, dir.string(), big ? "big" : "little");
            const std::string& pul = bundle ? w.dat : w.pul;
            ASSERT_EQ(readFile(trees, pul, Kind::kPulse), 1);
            EXPECT_EQ(trees.groupTotal(), 0);
            EXPECT_EQ(trees.root(), nullptr);
            EXPECT_EQ(trees.group(1), nullptr);
            EXPECT_EQ(readFile(trees, (bundle ? w.dat : w.pgf), Kind::kStim), 1);
            EXPECT_EQ(trees.stimulationTotal(), 2);
        }
}

TEST_F(PMTest, BadPathsAndItemsFail) {
    std::filesystem::path dir = pmtest::scratchDir();
    std::string dat = pmwriter::writeRecording(pmwriter::smallRecording(false), dir.string(), "r").dat;
        EXPECT_EQ(readFile(trees, "", Kind::kPulse), 0);
    std::string noExtension = (dir / "r").string();
    std::filesystem::copy_file(dat, noExtension);
    EXPECT_EQ(readFile(trees, noExtension, Kind::kPulse), 0);
    EXPECT_EQ(readFile(trees, (dir / "nothing.pul").string(), Kind::kPulse), 0);
    // Item starts outside the file, or negative, fail without reading.
    for (int32_t start : {-4, 0x7ffffff0}) {
        std::vector<unsigned char> bytes = pmwriter::recordingImages(pmwriter::smallRecording(false)).dat;
        std::memcpy(&bytes[64 + 16 * pm::kBundleItemPulse], &start, 4);
        std::string bad = (dir / "bad.dat").string();
        pmwriter::writeFile(bad, bytes);
        EXPECT_EQ(readFile(trees, bad, Kind::kPulse), 0) << start;
        EXPECT_EQ(readFile(trees, bad, Kind::kStim), 1);
    }
}

}  // namespace
