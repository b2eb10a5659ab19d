// The X-Chart reader: file names, offsets, byte orders, record sizes, the root and group reads
// and the group description the dialog shows.
#include <cstring>
#include <fstream>

#include "host/runner.h"
#include "src/heka/xchart/recording.h"
#include "src/ops/xchart_load.h"
#include "src/xchart/xchart_dialog.h"
#include "tests/xchart/xchart_fixture.h"

namespace {

namespace xc = heka::xchart;

class XChartReader : public XChartTest {
protected:
    // The recording that `path` names; the test fails when it cannot be opened.
    static xc::Recording opened(const std::string& path) {
        heka::Result<xc::Recording> rec = xc::Recording::open(path);
        EXPECT_TRUE(rec) << rec.status().detail;
        if (!rec) throw std::runtime_error(rec.status().detail);
        return std::move(rec).value();
    }
};

XcRecordingPlan threeGroups() {
    XcRecordingPlan recording = oneGroup({XcTrace(1, "Imon", "pA", 1)});
    recording.groups.push_back(recording.groups[0]);
    recording.groups.push_back(recording.groups[0]);
    recording.groups[1].points = 7;
    recording.groups[2].points = 9;
    return recording;
}

TEST(XChartNames, FileNamesFromAnyNameOfTheRecording) {
    struct Case {
        const char* path;
        const char* tree;  // null: rejected
    } cases[] = {
        {"/x/day1.grp", "/x/day1.tree"},
        {"/x/day1.tree", "/x/day1.tree"},
        {"C:\\x\\day1.dat", "C:\\x\\day1.tree"},
        {"/x/day1.2.grp", "/x/day1.2.tree"},
        {"/x/day1", nullptr},
        {"/x.y/day1", nullptr},  // the only dot belongs to a folder
        {"", nullptr},
    };
    for (const Case& c : cases) {
        std::optional<std::string> tree = xc::fileName(c.path, "tree");
        EXPECT_EQ(tree.has_value(), c.tree != nullptr) << c.path;
        if (c.tree && tree) {
            EXPECT_EQ(*tree, c.tree) << c.path;
        }
    }
}

// The module holds names of up to 259 characters: a name whose .tree would need more is refused
// before anything is opened, one that just fits is looked for.
TEST_F(XChartReader, TheOperationRefusesANameWhoseTreeNameDoesNotFit) {
    struct Case {
        size_t stem;
        bool refused;
    } cases[] = {{kXChartPathMax - 5, true}, {kXChartPathMax - 6, false}};
    for (const Case& c : cases) {
        const std::string name = (dir_ / std::string(c.stem - dir_.string().size() - 1, 'a')).string() + ".grp";
        ASSERT_EQ(name.size(), c.stem + 4);
        CommandLineError error;
        hostExperiment().history.clear();
        EXPECT_EQ(hostRunCommandLine("vlm_LoadXChart \"" + name + "\"", &error), 0);
        EXPECT_EQ(history(), "Cannot read X-Chart Tree\r");
        EXPECT_EQ(error.warnings.find("too long") != std::string::npos, c.refused) << error.warnings;
    }
}

TEST(XChartNames, DataUnitDropsOneDecimalPrefix) {
    struct Case {
        const char* unit;
        const char* data;
    } cases[] = {{"mV", "V"}, {"\xB5" "A", "A"}, {"uA", "A"}, {"pA", "A"}, {"nS", "S"},
                 {"GOhm", "Ohm"}, {"MOhm", "Ohm"}, {"kHz", "Hz"}, {"fF", "F"},
                 {"degC", "degC"}, {"V", "V"}, {"s", "s"}, {"", ""}};
    for (const Case& c : cases) EXPECT_STREQ(xc::dataUnit(c.unit), c.data) << c.unit;
}

TEST(XChartNames, WaveNameKeepsLettersAndDigitsOfTheTraceName) {
    EXPECT_EQ(MakeXChartWaveName("", "I-mon 1", ""), "XC_Imon1");
    EXPECT_EQ(MakeXChartWaveName("Cell", "Imon-1", "a"), "Cell_Imon1_a");
    EXPECT_EQ(MakeXChartWaveName(nullptr, "t", nullptr), "XC_t");
    // The field is 12 bytes wide and need not be terminated.
    const char field[14] = {'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h', 'i', 'j', 'k', 'l', 'Z', 'Z'};
    EXPECT_EQ(MakeXChartWaveName("", field, ""), "XC_abcdefghijkl");
}

TEST_F(XChartReader, OffsetsFollowTheRecordSizesOfTheHeader) {
    std::string stem = write(threeGroups());
    xc::Recording rec = opened(stem + ".tree");
    ASSERT_EQ(rec.groupCount(), 3);
    std::optional<xc::Offsets> g1 = rec.offsets(1), g2 = rec.offsets(2);
    ASSERT_TRUE(g1 && g2);
    EXPECT_EQ(g1->group, 1756);
    EXPECT_EQ(g1->firstTrace, 2894);
    EXPECT_EQ(g2->group, 2894 + 17 * 92);
    EXPECT_FALSE(rec.offsets(0));
    // Sizes no record has, whose offsets could not be represented, are refused with the tree.
    std::vector<unsigned char> bytes = XcTreeBytes(threeGroups());
    for (size_t at : {12, 16}) std::memcpy(bytes.data() + at, "\xff\xff\xff\x7f", 4);
    const std::string huge = (dir_ / "huge.tree").string();
    std::ofstream(huge, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    heka::Result<xc::Recording> refused = xc::Recording::open(huge);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.status().detail, huge + ": a record size of 2147483647 bytes at byte 12");
}

TEST_F(XChartReader, BothByteOrdersAndOtherRecordSizesReadTheSame) {
    struct Case {
        const char* label;
        bool big;
        int32_t r, g, t;
    } cases[] = {
        {"little", false, 1732, 1134, 88},
        {"big", true, 1732, 1134, 88},
        {"big, longer records", true, 1800, 1200, 100},
        {"little, longer records", false, 1760, 1138, 92},
    };
    for (const Case& c : cases) {
        XcRecordingPlan recording = threeGroups();
        recording.bigEndian = c.big;
        recording.rootSize = c.r;
        recording.groupSize = c.g;
        recording.traceSize = c.t;
        recording.groups[1].startTime = 12345.5;
        recording.groups[1].traces = {XcTrace(2, "Vmon", "mV", 3), XcTrace(0, "", "", 0),
                                 XcTrace(4, "t", "s", -1)};
        recording.groups[1].traces[0].autoZeroOn = true;
        recording.groups[1].traces[0].autoZero = -1.5f;
        std::string stem = write(recording, c.big ? "big" : "little");
        xc::Recording rec = opened(stem + ".tree");
        ASSERT_EQ(rec.groupCount(), 3) << c.label;
        EXPECT_STREQ(rec.root().xcVersion, "v2.0.1") << c.label;  // the dialog shows "X-Chart v2.0.1"
        EXPECT_EQ(rec.bigEndian(), c.big);

        heka::Result<xc::XChartGroup> group = rec.group(2);
        ASSERT_TRUE(group) << c.label;
        EXPECT_EQ(group->xcPoints, 7);
        EXPECT_EQ(group->xcStartTime, 12345.5);
        EXPECT_STREQ(group->xcComments[1], "second comment");
        EXPECT_EQ(group->xcSampleOrder, 1);
        const xc::Traces traces = rec.traces(2);
        ASSERT_EQ(traces.count, 17) << c.label;
        const auto& t = traces.records;
        EXPECT_EQ(t[0].xcSource, 2);
        EXPECT_EQ(t[0].xcDisplay, 3);
        EXPECT_STREQ(t[0].xcUnit, "mV");
        EXPECT_EQ(t[0].xcAutoZeroOn, 1);
        EXPECT_EQ(t[0].xcAutoZero, -1.5f);
        EXPECT_EQ(t[2].xcDisplay, -1);
        EXPECT_STREQ(t[2].xcParamName, "t");
        EXPECT_EQ(t[3].xcSource, 0);
    }
}

TEST_F(XChartReader, RootIsRefusedWhenItIsNotAnXChartTree) {
    std::string stem = write(threeGroups());
    std::string tree = stem + ".tree";
    EXPECT_FALSE(xc::Recording::open((dir_ / "missing.tree").string()));
    EXPECT_FALSE(xc::Recording::open((dir_ / "nodot").string()));
    {
        std::fstream f(tree, std::ios::in | std::ios::out | std::ios::binary);
        f.write("Junk", 4);  // not a HEKA tree in either byte order
    }
    heka::Result<xc::Recording> junk = xc::Recording::open(tree);
    ASSERT_FALSE(junk);
    EXPECT_EQ(junk.status().detail, tree + ": not a tree file");
    // A root cut short by the end of the file is not read.
    std::filesystem::resize_file(write(threeGroups(), "cut") + ".tree", 1000);
    EXPECT_FALSE(xc::Recording::open((dir_ / "cut.tree").string()));
}

TEST_F(XChartReader, ShortRecordsAreZeroFilledAndAShortRootHasNoGroupCount) {
    XcRecordingPlan recording = threeGroups();
    recording.rootSize = 500;  // ends before the group count
    std::string stem = write(recording);
    xc::Recording rec = opened(stem + ".tree");
    EXPECT_EQ(rec.groupCount(), 0);
    std::optional<xc::Offsets> g1 = rec.offsets(1);
    ASSERT_TRUE(g1);
    EXPECT_EQ(g1->group, 524);
}

TEST_F(XChartReader, TraceRecordsCutByTheEndOfTheFileLeaveNoStaleTraces) {
    XcRecordingPlan recording = oneGroup({XcTrace(1, "Imon", "pA", 1), XcTrace(1, "Vmon", "mV", 1),
                                     XcTrace(1, "Temp", "degC", 1)});
    std::string stem = write(recording);
    std::string tree = stem + ".tree";
    {
        xc::Recording rec = opened(tree);
        ASSERT_EQ(rec.groupCount(), 1);
        const xc::Traces traces = rec.traces(1);
        ASSERT_EQ(traces.count, 17);
        EXPECT_EQ(traces.records[2].xcSource, 1);
    }

    // Cut the file inside the third trace record: two records remain.
    std::filesystem::resize_file(tree, 2894 + 2 * 92 + 40);
    const xc::Traces cut = opened(tree).traces(1);
    EXPECT_EQ(cut.count, 2);
    EXPECT_STREQ(cut.records[1].xcParamName, "Vmon");
    EXPECT_EQ(cut.records[2].xcSource, 0);
    EXPECT_STREQ(cut.records[2].xcParamName, "");
}

TEST_F(XChartReader, GroupBeyondTheFileIsNotRead) {
    xc::Recording rec = opened(write(threeGroups()) + ".tree");
    ASSERT_EQ(rec.groupCount(), 3);
    EXPECT_TRUE(rec.group(3));
    EXPECT_FALSE(rec.group(4));
    EXPECT_FALSE(rec.group(1 << 30));
    EXPECT_EQ(rec.traces(4).count, 0);
}

// The tree's bytes alone (no data file beside them) read as the recording's.
TEST_F(XChartReader, TheTreeBytesAloneReadAsTheRecording) {
    XcRecordingPlan recording = threeGroups();
    recording.bigEndian = true;
    std::vector<unsigned char> bytes = XcTreeBytes(recording);
    const std::string tree = (dir_ / "bytes.tree").string();
    std::ofstream(tree, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    xc::Recording rec = opened(tree);
    EXPECT_EQ(rec.groupCount(), 3);
    heka::Result<xc::XChartGroup> group = rec.group(3);
    ASSERT_TRUE(group);
    EXPECT_EQ(group->xcPoints, 9);
    EXPECT_FALSE(rec.dataStatus().ok());
}

// ---- the group description ------------------------------------------------------------------

XcRecordingPlan describedGroup() {
    XcRecordingPlan recording = oneGroup({XcTrace(1, "Imon", "pA", 1), XcTrace(2, "Vmon", "mV", 0),
                                     XcTrace(0, "off", "V", 5), XcTrace(3, "t", "s", 2)},
                                    1000);
    recording.groups[0].comments = {"cell A", "", "bath ringer"};
    recording.groups[0].startTime = 86400 + 3600 + 61;  // Tue Jan  2 01:01:01 1990 (UTC)
    return recording;
}

TEST_F(XChartReader, DescriptionListsTimePointsCommentsAndExistingTraces) {
    xc::Recording rec = opened(write(describedGroup()) + ".tree");
    std::string text = "X-Chart v2.0.1\r";
    ASSERT_EQ(DescribeXChartGroup(rec, &text, 1023, 1), 1);
    EXPECT_EQ(text,
              "X-Chart v2.0.1\r"
              "Tue Jan  2 01:01:01 1990\n\rNumber of points 1000\r"
              "cell A\rbath ringer\r"
              " 1: Imon [pA]\r"
              " 0: Vmon [mV]\r"
              " 2: t [s]\r"
              "3 of 3 traces shown\r");
}

TEST_F(XChartReader, DescriptionKeepsWithinItsRoom) {
    xc::Recording rec = opened(write(describedGroup()) + ".tree");
    const std::string head = "Tue Jan  2 01:01:01 1990\n\rNumber of points 1000\r";
    const std::string comments = "cell A\rbath ringer\r";

    std::string text;
    ASSERT_EQ(DescribeXChartGroup(rec, &text, head.size() - 1, 1), 1);
    EXPECT_EQ(text, "");  // the head does not fit: nothing

    text.clear();
    ASSERT_EQ(DescribeXChartGroup(rec, &text, head.size() + 7, 1), 1);
    EXPECT_EQ(text, head + "cell A\r");  // stops at the first comment that does not fit

    // Room for the short trace line and the total, but not for the longer line before it:
    // that one is left out while the later, shorter one is shown.
    XcRecordingPlan recording = describedGroup();
    recording.groups[0].traces = {XcTrace(1, "Imon12345678", "pA1234567890", 1), XcTrace(3, "t", "s", 2)};
    xc::Recording other = opened(write(recording, "long") + ".tree");
    const std::string tail = " 2: t [s]\r2 of 2 traces shown\r";
    text.clear();
    ASSERT_EQ(DescribeXChartGroup(other, &text, head.size() + comments.size() + tail.size(),
                                  1), 1);
    EXPECT_EQ(text, head + comments + tail);
    text.clear();
    ASSERT_EQ(DescribeXChartGroup(other, &text, 1023, 1), 1);
    EXPECT_NE(text.find(" 1: Imon12345678 [pA1234567890]\r"), std::string::npos);
}

TEST_F(XChartReader, DescriptionFailsWithoutTheGroupAndOmitsTracesItCannotRead) {
    std::string tree = write(describedGroup()) + ".tree";
    std::string text = "kept";
    EXPECT_EQ(DescribeXChartGroup(opened(tree), &text, 1023, 2), 0);
    EXPECT_EQ(text, "kept");

    std::filesystem::resize_file(tree, 2894 + 50);  // group record complete, no trace record
    text.clear();
    EXPECT_EQ(DescribeXChartGroup(opened(tree), &text, 1023, 1), 1);
    EXPECT_EQ(text, "Tue Jan  2 01:01:01 1990\n\rNumber of points 1000\rcell A\rbath ringer\r");
}

}  // namespace
