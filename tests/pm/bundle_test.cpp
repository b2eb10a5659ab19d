// The .dat probe and bundle header, and reading the trees from files: bundles, separate files,
// and bundles without amplifier and solutions items.
#include <cstring>

#include "host/runtime.h"
#include "src/pm/bundle.h"
#include "tests/pm/fixture.h"

namespace {

using pmtest::PMTest;
using pmwriter::Recording;

TEST_F(PMTest, BundleHeaderInEitherByteOrderGivesTheSameItems) {
    std::filesystem::path dir = pmtest::scratchDir();
    Recording little = pmwriter::smallRecording(false);
    Recording big = little;
    big.bundleBigEndian = true;
    pmwriter::Written a = pmwriter::writeRecording(little, dir.string(), "little");
    pmwriter::Written b = pmwriter::writeRecording(big, dir.string(), "big");
    int kind = -1;
    uint32_t mask = 99;
    ASSERT_EQ(pm::ProbeDataFile(a.dat.c_str(), &kind, &mask, 0), 0);
    EXPECT_EQ(kind, pm::kDatBundle);
    EXPECT_EQ(mask, 0x1Fu);
    pm::BundleHeader first = pm::gBundleHeader;
    ASSERT_EQ(pm::ProbeDataFile(b.dat.c_str(), &kind, &mask, 0), 0);
    EXPECT_EQ(mask, 0x1Fu);
    EXPECT_EQ(pm::gBundleHeader.isLittleEndian, 0);
    EXPECT_EQ(first.isLittleEndian, 1);
    EXPECT_EQ(pm::gBundleHeader.itemCount, 5);
    for (int i = 0; i < pm::kBundleItemCount; ++i) {
        EXPECT_EQ(pm::gBundleHeader.items[i].start, first.items[i].start) << i;
        EXPECT_EQ(pm::gBundleHeader.items[i].length, first.items[i].length) << i;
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
        EXPECT_EQ(pm::ProbeDataFile(path.c_str(), &kind, &mask, 1), c.result) << c.bytes;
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
    EXPECT_EQ(pm::ProbeDataFile(empty.c_str(), &kind, &mask, 0), -1);
    EXPECT_EQ(hostExperiment().history, "");  // the message is only for files that cannot be opened
    std::string missing = (dir / "missing.dat").string();
    EXPECT_EQ(pm::ProbeDataFile(missing.c_str(), &kind, &mask, 1), -1);
    EXPECT_EQ(hostExperiment().history, "");
    EXPECT_EQ(pm::ProbeDataFile(missing.c_str(), &kind, &mask, 0), -1);
    EXPECT_EQ(hostExperiment().history, "Error: could not open '" + missing + "'.\r");
    EXPECT_EQ(pm::ProbeDataFile("", &kind, &mask, 0), -1);
    EXPECT_EQ(pm::ProbeDataFile(nullptr, &kind, &mask, 0), -1);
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
        ASSERT_EQ(pm::ReadPMPulseTree(dat.c_str()), 1) << dat;
        ASSERT_EQ(pm::ReadPMStimTree(dat.c_str()), 1);
        ASSERT_EQ(pm::ReadPMAmplTree(dat.c_str()), 1);
        ASSERT_EQ(pm::ReadPMSolutionsTree(dat.c_str()), 1);
    }
    EXPECT_EQ(pm::traceTotal, 10);
    EXPECT_EQ(pm::segmentTotal, 6);
    EXPECT_EQ(pm::amplStateTotal, 2);
    pm::TraceRecord fromBundle = pm::trace(1, 2, 3, 1)->record;
    ASSERT_EQ(pm::ReadPMPulseTree(files.pul.c_str()), 1);
    ASSERT_EQ(pm::ReadPMStimTree(files.pgf.c_str()), 1);
    ASSERT_EQ(pm::ReadPMAmplTree(files.amp.c_str()), 1);
    ASSERT_EQ(pm::ReadPMSolutionsTree(files.sol.c_str()), 1);
    pm::TraceRecord fromFiles = pm::trace(1, 2, 3, 1)->record;
    // The samples follow the 256-byte bundle header, or the 16 bytes of the "DAT1" signature.
    EXPECT_EQ(fromBundle.dataOffset - fromFiles.dataOffset, 256 - 16);
    fromBundle.dataOffset = fromFiles.dataOffset = 0;
    EXPECT_EQ(std::memcmp(&fromBundle, &fromFiles, sizeof fromBundle), 0);
    // A separate-file recording's .dat is no bundle: no tree in it.
    EXPECT_EQ(pm::ReadPMPulseTree(files.dat.c_str()), 0);
    EXPECT_EQ(pm::traceTotal, 0);
}

TEST_F(PMTest, BundleWithoutAmplifierAndSolutions) {
    std::filesystem::path dir = pmtest::scratchDir();
    Recording rec = pmwriter::smallRecording(false);
    rec.amplifier.reset();
    rec.solutions.reset();
    std::string dat = pmwriter::writeRecording(rec, dir.string(), "bare").dat;
    int kind;
    uint32_t mask;
    ASSERT_EQ(pm::ProbeDataFile(dat.c_str(), &kind, &mask, 0), 0);
    EXPECT_EQ(mask, 0x07u);  // no bits 3 and 4
    EXPECT_EQ(pm::ReadPMStimTree(dat.c_str()), 1);
    EXPECT_EQ(pm::ReadPMPulseTree(dat.c_str()), 1);
    EXPECT_EQ(pm::ReadPMAmplTree(dat.c_str()), 0);
    EXPECT_EQ(pm::ReadPMSolutionsTree(dat.c_str()), 0);
    EXPECT_EQ(pm::traceTotal, 10);
    EXPECT_TRUE(pm::gAmplSeries.empty());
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
            ASSERT_EQ(pm::ReadPMPulseTree(pul.c_str()), 1);
            EXPECT_EQ(pm::groupTotal, 0);
            EXPECT_EQ(pm::root(), nullptr);
            EXPECT_EQ(pm::group(1), nullptr);
            EXPECT_EQ(pm::ReadPMStimTree((bundle ? w.dat : w.pgf).c_str()), 1);
            EXPECT_EQ(pm::stimulationTotal, 2);
        }
}

TEST_F(PMTest, BadPathsAndItemsFail) {
    std::filesystem::path dir = pmtest::scratchDir();
    std::string dat = pmwriter::writeRecording(pmwriter::smallRecording(false), dir.string(), "r").dat;
    EXPECT_EQ(pm::ReadPMPulseTree(nullptr), 0);
    EXPECT_EQ(pm::ReadPMPulseTree(""), 0);
    std::string noExtension = (dir / "r").string();
    std::filesystem::copy_file(dat, noExtension);
    EXPECT_EQ(pm::ReadPMPulseTree(noExtension.c_str()), 0);
    EXPECT_EQ(pm::ReadPMPulseTree((dir / "nothing.pul").string().c_str()), 0);
    // Item starts outside the file, or negative, fail without reading.
    for (int32_t start : {-4, 0x7ffffff0}) {
        std::vector<unsigned char> bytes = pmwriter::recordingImages(pmwriter::smallRecording(false)).dat;
        std::memcpy(&bytes[64 + 16 * pm::kBundleItemPulse], &start, 4);
        std::string bad = (dir / "bad.dat").string();
        pmwriter::writeFile(bad, bytes);
        EXPECT_EQ(pm::ReadPMPulseTree(bad.c_str()), 0) << start;
        EXPECT_EQ(pm::ReadPMStimTree(bad.c_str()), 1);
    }
}

}  // namespace
