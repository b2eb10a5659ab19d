// `velmora tree` on X-Chart recordings. The describing function's source is compiled into the
// test, as the test programs do not link the app.
#include "app/tree_xchart.cpp"  // NOLINT(bugprone-suspicious-include)

#include <cstdio>

#include "tests/xchart/xchart_fixture.h"

namespace {

using XChartTree = XChartTest;

struct Printed {
    int status;
    std::string out;
};

Printed print(const std::string& path, bool json) {
    std::FILE* f = std::tmpfile();
    int status = PrintXChartTree(path.c_str(), path.c_str(), json, f);  // ASCII: both names alike
    std::string out;
    std::rewind(f);
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) out.append(buffer, n);
    std::fclose(f);
    return {status, out};
}

TEST_F(XChartTree, DescribesGroupsCommentsAndTraces) {
    XcRecordingPlan recording = XcDemoRecording();
    recording.bigEndian = true;
    std::string stem = write(recording, "demo");
    Printed p = print(stem + ".grp", false);
    EXPECT_EQ(p.status, 0);
    EXPECT_EQ(p.out.rfind("demo.tree: X-Chart v2.0.1 demo, big-endian tree\n2 groups\n"
                          "Group 1  Wed Jan  1 01:00:00 2025, 64 points, little-endian samples "
                          "at 16\n  comment: Demo cell 1\n  comment: bath: ringer\n"
                          "  trace  0  I-mon        [pA]  shown, source 1 -> XC_Imon\n"
                          "  trace  1  V-mon        [mV]  shown, source 2, auto-zero -0.0125 -> "
                          "XC_Vmon\n"
                          "  trace  2  t            [s]  hidden, source 3 -> XC_t\n"
                          "Group 2  Wed Jan  1 01:10:00 2025, 64 points, big-endian samples at ",
                          0),
              0u)
        << p.out;
}

TEST_F(XChartTree, JsonNamesEveryTraceWithItsUnits) {
    std::string stem = write(XcDemoRecording(), "demo");
    Printed p = print(stem + ".tree", true);
    EXPECT_EQ(p.status, 0);
    EXPECT_EQ(p.out.rfind("{\"family\":\"X-Chart\",\"file\":\"demo.tree\",\"version\":\"v2.0.1 "
                          "demo\",\"bigEndian\":false,\"groupCount\":2,\"groups\":[{\"group\":1,",
                          0),
              0u)
        << p.out;
    EXPECT_NE(p.out.find("{\"trace\":1,\"name\":\"V-mon\",\"unit\":\"mV\",\"dataUnit\":\"V\","
                         "\"source\":2,\"display\":2,\"autoZero\":-0.012500000186264515,"
                         "\"wave\":\"XC_Vmon\"}"),
              std::string::npos)
        << p.out;
    EXPECT_TRUE(p.out.ends_with("\"wave\":\"XC_t\"}]}]}\n")) << p.out;
}

TEST_F(XChartTree, AGroupCountBeyondTheFileStopsAtItsEnd) {
    XcRecordingPlan recording = XcDemoRecording();
    recording.groupCount = 30000;
    std::string stem = write(recording, "lying");
    Printed p = print(stem + ".tree", false);
    EXPECT_EQ(p.status, 1);
    EXPECT_NE(p.out.find("30000 groups\n"), std::string::npos);
    EXPECT_NE(p.out.find("Group 2  "), std::string::npos);
    EXPECT_NE(p.out.find("Group 3  cannot be read\n"), std::string::npos);
    EXPECT_EQ(p.out.find("Group 4"), std::string::npos);

    EXPECT_EQ(print((dir_ / "none.tree").string(), false).status, 1);
}

}  // namespace
