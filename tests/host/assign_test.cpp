// Assignments: ranges of points, lists of values, the folder the right side is read in, and
// everything an assignment cannot do failing before it changes the wave.
#include <cmath>
#include <vector>

#include "host/interp.h"
#include "tests/host/fixture.h"

namespace {

class Assign : public CommandTest {
protected:
    static std::vector<double> points(const char* name) {
        std::vector<double> out;
        WaveRef w = hostFetchWave(name);
        if (!w) return {-12345};
        for (int64_t i = 0; i < hostWavePoints(w); ++i)
            out.push_back(hostWaveType(w) == NT_FP64 ? static_cast<double*>(hostWaveData(w))[i]
                                                     : static_cast<float*>(hostWaveData(w))[i]);
        return out;
    }
};

using Points = std::vector<double>;

TEST_F(Assign, ARangeSetsItsPointsAndNoOthers) {
    struct Case {
        const char* line;
        Points after;
    } cases[] = {
        {"w[2,4] = 7", {-1, -1, 7, 7, 7, -1}},
        {"w[2,] = 7", {-1, -1, 7, 7, 7, 7}},
        {"w[,1] = 7", {7, 7, -1, -1, -1, -1}},
        {"w[1,4;2] = 7", {-1, 7, -1, 7, -1, -1}},
        {"w[ , ;2] = 7", {7, -1, 7, -1, 7, -1}},
        {"w[1,*;2] = 7", {-1, 7, -1, 7, -1, 7}},
        {"w[4,INF] = 7", {-1, -1, -1, -1, 7, 7}},
        {"w[4,100] = 7", {-1, -1, -1, -1, 7, 7}},   // clipped to the wave
        {"w[-3,1] = 7", {7, 7, -1, -1, -1, -1}},
        {"w[] = 7", {7, 7, 7, 7, 7, 7}},
        {"w[2,4] = p", {-1, -1, 2, 3, 4, -1}},      // p is the point being set
        {"w[1,5;2] = p * 10", {-1, 10, -1, 30, -1, 50}},
        {"w[2] += 10", {-1, -1, 9, -1, -1, -1}},
        {"w[1,2] *= -2", {-1, 2, 2, -1, -1, -1}},
        {"w[3.9] = 7", {-1, -1, -1, 7, -1, -1}},    // a point number is truncated
        // X ranges by the wave's scaling (0, 0.5, 1, ...): both ends included, nearest points.
        {"w(0.5,1.5) = x", {-1, 0.5, 1, 1.5, -1, -1}},
        {"w(1.5,0.5) = x", {-1, 0.5, 1, 1.5, -1, -1}},
        {"w(1) = 9", {-1, -1, 9, -1, -1, -1}},
        {"w(0.74) = 9", {-1, 9, -1, -1, -1, -1}},
        {"w(1.5,) = p", {-1, -1, -1, 3, 4, 5}},
        {"w(0,2.5;2) = 1", {1, -1, 1, -1, 1, -1}},  // the step counts points
        // The wave changes as it is assigned, as in Igor: later points read earlier results.
        {"w[2,3] = w[p-1] * 10", {-1, -1, -10, -100, -1, -1}},
        {"w = w[0] + 1", {0, 1, 1, 1, 1, 1}},
        {"w = w + p", {-1, 0, 1, 2, 3, 4}},         // a wave alone is its point p
    };
    for (const Case& c : cases) {
        ASSERT_EQ(run("Make/O/N=6 w = -1; SetScale/P x 0, 0.5, w"), 0) << message;
        EXPECT_EQ(run(c.line), 0) << c.line << ": " << message;
        EXPECT_EQ(points("w"), c.after) << c.line;
    }
    // A long stepped range, over many of the points at which it looks for an abort.
    ASSERT_EQ(run("Make/O/D/N=3000000 big = sqrt(p); big[1000,2000000;1000] = -p"), 0) << message;
    Points big = points("big");
    EXPECT_EQ(big[4], 2);
    EXPECT_EQ(big[1000], -1000);
    EXPECT_EQ(big[1001], std::sqrt(1001.0));
    EXPECT_EQ(big[2000000], -2000000);
    EXPECT_EQ(big[2001000], std::sqrt(2001000.0));
}

TEST_F(Assign, AListOfValuesSetsThePointsItNamesAndGrowsTheWave) {
    struct Case {
        const char* line;
        Points after;
    } cases[] = {
        {"w = {1, 2, 3}", {1, 2, 3}},                           // the wave takes the list's length
        {"w = {}", {}},
        {"w[1] = {7, 8}", {-1, 7, 8, -1}},
        {"w[1,3] = {7, 8, 9}", {-1, 7, 8, 9}},
        {"w[1,3] = {7}", {-1, 7, -1, -1}},
        {"w[0,3;2] = {5, 6}", {5, -1, 6, -1}},
        {"w[4] = {5, 6}", {-1, -1, -1, -1, 5, 6}},              // from the point just past the end
        {"w[3] = {5, 6, 2 * 4}", {-1, -1, -1, 5, 6, 8}},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(run("Make/O/N=4 w = -1; SetScale/P x 5, 2, \"s\", w; Note w, \"kept\""), 0) << message;
        EXPECT_EQ(run(c.line), 0) << c.line << ": " << message;
        EXPECT_EQ(points("w"), c.after) << c.line;
        WaveRef w = hostFetchWave("w");
        EXPECT_EQ(w->xStart, 5) << c.line;  // a new length keeps the scaling, units and note
        EXPECT_EQ(w->xUnits, "s") << c.line;
        EXPECT_EQ(text(w->note), "kept") << c.line;
    }
    // Make with a list: as many points as values, whatever /N said.
    ASSERT_EQ(run("Make coeffs = {1, 2, 3}; Make/D/N=10 dbl = {4, 5}"), 0) << message;
    EXPECT_EQ(points("coeffs"), (Points{1, 2, 3}));
    EXPECT_EQ(points("dbl"), (Points{4, 5}));
    EXPECT_EQ(hostWaveType(hostFetchWave("dbl")), NT_FP64);
    ASSERT_EQ(run("Make/O/N=2 a = {1, 2}, b = 3"), 0) << message;
    EXPECT_EQ(points("b"), (Points{3, 3}));
}

TEST_F(Assign, TheRightSideIsReadInTheDestinationsFolder) {
    ASSERT_EQ(run("NewDataFolder root:f; Variable/G root:f:k = 3; Variable/G root:f:v; Make/N=2 root:f:w; "
                  "Variable/G here = 5"),
              0)
        << message;
    ASSERT_EQ(run("root:f:w = k * 2; root:f:v = k + 1; Make root:f:z = {k}"), 0) << message;
    hostExperiment().history.clear();
    EXPECT_EQ(run("print root:f:w[1], root:f:v, root:f:z[0]"), 0) << message;
    EXPECT_EQ(hostExperiment().history, "6  4  3\r");
    EXPECT_EQ(hostExperiment().current, hostExperiment().root.get());  // the current folder stays
    EXPECT_EQ(run("root:f:w = here"), kHostNoSuchVar);
    EXPECT_NE(message.find("here"), std::string::npos) << message;
    // The range of the destination is read there too.
    ASSERT_EQ(run("root:f:w[k - 2] = 9"), 0) << message;
    ASSERT_EQ(run("SetDataFolder root:f"), 0);
    EXPECT_EQ(points("w"), (Points{6, 9}));
}

TEST_F(Assign, WhatAnAssignmentCannotDoFailsAndLeavesTheWave) {
    const Failure cases[] = {
        {"w[4,2] = 1", kHostBadIndex, "backwards"},
        {"w[7,9] = 1", kHostBadIndex, "w has 6 points"},
        {"w[6] = 1", kHostBadIndex, "w[6]"},
        {"w[-1] = 1", kHostBadIndex, "w[-1]"},
        {"w[NaN] = 1", kHostBadIndex, "w"},
        {"w(100) = 1", kHostBadIndex, "w(100)"},
        {"w[1][2] = 1", kHostBadIndex, "one dimension"},
        {"w[1,2;0] = 1", kHostBadParam, "step"},
        {"w(0,2;0.5) = 1", kHostBadParam, "step"},
        {"w[1,2 = 1", kHostSyntax, "unclosed subscript"},
        {"w[1 2] = 3", kHostSyntax, "missing \"]\""},
        {"w[\"a\"] = 3", kHostExpectedNumber, "range takes numbers"},
        {"w[1,2] = \"s\"", kHostTypeMismatch, "takes numbers"},
        {"w = p +", kHostSyntax, "ends too early"},
        {"w = 1 junk", kHostExpectedEnd, "junk"},
        {"w = nosuch", kHostNoSuchVar, "nosuch"},
        {"w = short", kHostBadIndex, "short has 2 points, no point 2"},
        {"w = $(num2str(p))", kHostBadName, "p and x do not enter it"},
        {"w[7] = {1}", kHostBadIndex, "w[7]"},
        {"w[0,1] = {1, 2, 3}", kHostBadIndex, "3 values for 2 points"},
        {"w += {1}", kHostSyntax, "assigns with \"=\""},
        {"w = {1, \"a\"}", kHostTypeMismatch, "takes numbers"},
        {"w = {{1}, {2}}", kHostBadIndex, "one dimension"},
        {"w = {1, 2", kHostSyntax, "missing \"}\""},
        {"w = {1} + 1", kHostExpectedEnd, "+ 1"},
        {"v[1] = 2", kHostNoSuchWave, "v"},
        {"v = {1}", kHostSyntax, "list of values"},
        {"s -= \"a\"", kHostTypeMismatch, "= and += only"},
        {"v = \"a\"", kHostTypeMismatch, "numeric variable"},
    };
    for (const Failure& c : cases) {
        ASSERT_EQ(run("Make/O/N=6 w = -1; Make/O/N=2 short; Variable/G v = 1; String/G s = \"t\""), 0) << message;
        expectFailure(c.line, c.code, c.inMessage);
        // Checked before a point is set; "w = short" alone sets what it could, as Igor does.
        if (c.line != "w = short") {
            EXPECT_EQ(points("w"), Points(6, -1)) << c.line;
        }
    }
    EXPECT_EQ(num("v"), 1);
    EXPECT_EQ(strVar("s"), "t");
}

}  // namespace
