// The built-ins that look at a session, against values worked out by hand.
#include <cmath>

#include "host/interp.h"
#include "tests/host/fixture.h"

namespace {

class Inspect : public CommandTest {
protected:
    // What print writes for an expression, without the line's end.
    std::string printed(const std::string& expr) {
        std::string h = wrote("print " + expr);
        if (!h.empty() && h.back() == '\r') h.pop_back();
        return h;
    }
};

TEST_F(Inspect, WaveStatsAsIgorComputesThem) {
    // 2 4 4 4 5 5 7 9: mean 5, squared deviations 32; then a NaN and an infinity.
    ASSERT_EQ(run("Make/D/N=10 w; w[0]=2; w[1]=4; w[2]=4; w[3]=4; w[4]=5; w[5]=5; w[6]=7; w[7]=9; "
                  "w[8]=NaN; w[9]=Inf; SetScale/P x, 10, 0.5, \"s\", w"),
              0)
        << message;
    hostExperiment().history.clear();
    ASSERT_EQ(run("WaveStats w"), 0) << message;
    const double sdev = std::sqrt(32.0 / 7.0);
    struct Expect {
        const char* name;
        double value;
    } expected[] = {
        {"V_npnts", 8},
        {"V_numNaNs", 1},
        {"V_numINFs", 1},
        {"V_avg", 5},
        {"V_Sum", 40},
        {"V_sdev", sdev},
        {"V_sem", sdev / std::sqrt(8.0)},
        {"V_rms", std::sqrt(232.0 / 8)},  // 4 + 3*16 + 2*25 + 49 + 81
        {"V_adev", 12.0 / 8},              // |-3| + 3*|-1| + 0 + 0 + 2 + 4
        {"V_skew", 42.0 / std::pow(sdev, 3) / 8},   // -27 - 3 + 8 + 64
        {"V_kurt", 356.0 / std::pow(sdev, 4) / 8 - 3},  // 81 + 3 + 16 + 256
        {"V_min", 2},
        {"V_max", 9},
        {"V_minloc", 10},
        {"V_maxloc", 13.5},
        {"V_minRowLoc", 0},
        {"V_maxRowLoc", 7},
        {"V_startRow", 0},
        {"V_endRow", 9},
    };
    for (const auto& e : expected) EXPECT_NEAR(num(e.name), e.value, 1e-12) << e.name;
    const std::string& h = hostExperiment().history;
    EXPECT_EQ(h.substr(0, 56), "  V_npnts= 8; V_numNaNs= 1; V_numINFs= 1; V_avg= 5;\r  V_") << h;
    EXPECT_NE(h.find("V_sdev= 2.13809;"), std::string::npos) << h;

    // /Q prints nothing; a range by points or by X takes both ends.
    for (const char* range : {"/R=[1,3]", "/R=(10.5, 11.5)", "/R=[3,1]"}) {
        hostExperiment().history.clear();
        ASSERT_EQ(run(std::string("WaveStats/Q") + range + " w"), 0) << message;
        EXPECT_EQ(hostExperiment().history, "") << range;
        EXPECT_EQ(num("V_npnts"), 3) << range;
        EXPECT_EQ(num("V_avg"), 4) << range;
        EXPECT_EQ(num("V_sdev"), 0) << range;
        EXPECT_TRUE(std::isnan(num("V_skew"))) << range;
        EXPECT_EQ(num("V_startRow"), 1) << range;
        EXPECT_EQ(num("V_endRow"), 3) << range;
    }
    // Ends far outside the wave (or NaN) hold no point, or all of them.
    struct Outside {
        const char* range;
        double points;
    } outside[] = {
        {"/R=(1e30,2e30)", 0}, {"/R=[1e300,1e301]", 0}, {"/R=[-1e300,-1e299]", 0},
        {"/R=[NaN,3]", 0},     {"/R=[-1e300,1e300]", 8},
    };
    for (const Outside& o : outside) {
        ASSERT_EQ(run(std::string("WaveStats/Q") + o.range + " w"), 0) << o.range << ": " << message;
        EXPECT_EQ(num("V_npnts"), o.points) << o.range;
    }
    EXPECT_EQ(run("WaveStats/Z w"), kHostUnknownFlag);
    EXPECT_EQ(run("WaveStats nothere"), kHostNoSuchWave);
}

TEST_F(Inspect, WaveListMatchesNamesAndOptionsInCreationOrder) {
    ASSERT_EQ(run("Make/N=3 w, trace_1; Make/N=12 trace_2; Make/N=2 'odd one'; Make/D/N=20 dbl"), 0) << message;
    ASSERT_EQ(run("Display trace_1"), 0) << message;
    struct Case {
        const char* call;
        const char* list;
    } cases[] = {
        {"WaveList(\"*\", \";\", \"\")", "w;trace_1;trace_2;'odd one';dbl;"},
        {"WaveList(\"T*\", \",\", \"\")", "trace_1,trace_2,"},
        {"WaveList(\"*_*\", \";\", \"\")", "trace_1;trace_2;"},
        {"WaveList(\"!trace*\", \";\", \"DP:1\")", "dbl;"},
        {"WaveList(\"*\", \";\", \"MINROWS:10,SP:1\")", "trace_2;"},
        {"WaveList(\"*\", \";\", \"WIN:\")", "trace_1;"},
        {"WaveList(\"*\", \";\", \"DIMS:2\")", ""},
        {"WaveList(\"x*\", \";\", \"\")", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(printed(c.call), c.list) << c.call;
    EXPECT_EQ(run("print WaveList(\"*\", \";\", \"COLOR:1\")"), kHostBadParam);
    EXPECT_NE(message.find("COLOR"), std::string::npos) << message;
    EXPECT_EQ(run("print WaveList(\"*\", \";\")"), kHostSyntax);
    EXPECT_NE(message.find("too few arguments: WaveList(matchStr, separatorStr, optionsStr)"), std::string::npos)
        << message;
}

TEST_F(Inspect, NotesAndTheirKeys) {
    ASSERT_EQ(run("Make/N=2 w"), 0);
    ASSERT_EQ(run("Note w, \"first\"; Note w, \"second\"; Note/NOCR w, \"!\""), 0) << message;
    EXPECT_EQ(printed("note(w)"), "first\rsecond!");
    ASSERT_EQ(run("Note/K w"), 0) << message;
    EXPECT_EQ(printed("strlen(note(w))"), "0");
    // As the module writes a note: lines "key: value;" each ending in "\r".
    ASSERT_EQ(run("Note/K w, \"Sweep: 3 of 10;\\rGain: 5 mV/pA;\\rAmplifier: EPC10;\\r\""), 0) << message;
    struct Case {
        const char* call;
        const char* value;
    } cases[] = {
        {"StringByKey(\"Sweep\", note(w))", " 3 of 10"},           // the first item needs no separator
        {"StringByKey(\"Gain\", note(w))", ""},                    // the others follow "\r", not ";"
        {"StringByKey(\"Gain\", note(w), \": \", \";\\r\")", "5 mV/pA"},
        {"StringByKey(\"gain\", note(w), \": \", \";\\r\")", "5 mV/pA"},  // keys match in any case
        {"StringByKey(\"gain\", note(w), \": \", \";\\r\", 1)", ""},      // unless matchCase
        {"NumberByKey(\"Sweep\", note(w), \":\", \";\\r\")", "3"},
        {"NumberByKey(\"Amplifier\", note(w), \":\", \";\\r\")", "NaN"},
        {"NumberByKey(\"Missing\", note(w), \":\", \";\\r\")", "NaN"},
        {"StringByKey(\"AKEY\", \"AKEY:123;\")", "123"},
        {"NumberByKey(\"BKEY\", \"AKEY=123;Bkey=456;\", \"=\")", "456"},
        {"NumberByKey(\"KEY2\", \"KEY1=123,KEY2=999,\", \"=\", \",\")", "999"},
        {"NumberByKey(\"ckey\", \"CKEY=123;ckey=456;\", \"=\", \";\", 1)", "456"},
        {"StringByKey(\"\", \"a:1;\")", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(printed(c.call), c.value) << c.call;
    EXPECT_EQ(run("Note w"), kHostExpectedString);
}

TEST_F(Inspect, ScalingUnitsNamesAndCopies) {
    ASSERT_EQ(run("Make/N=11 s = p*p"), 0);
    struct Case {
        const char* command;
        double offset, delta;
        const char* units;
    } cases[] = {
        {"SetScale x, 0, 11, \"ms\", s", 0, 1, "ms"},   // num2 is the X just past the last point
        {"SetScale/I x, 0, 10, s", 0, 1, "ms"},          // the last point's X; units stay
        {"SetScale/P x, 5, 0.25, \"s\", s", 5, 0.25, "s"},
    };
    for (const auto& c : cases) {
        ASSERT_EQ(run(c.command), 0) << c.command << ": " << message;
        EXPECT_EQ(printed("DimOffset(s, 0)"), hostFormatNumber(c.offset)) << c.command;
        EXPECT_EQ(printed("DimDelta(s, 0)"), hostFormatNumber(c.delta)) << c.command;
        EXPECT_EQ(printed("WaveUnits(s, 0)"), c.units) << c.command;
    }
    ASSERT_EQ(run("SetScale d, 0, 0, \"pA\", s"), 0) << message;
    EXPECT_EQ(printed("WaveUnits(s, -1)"), "pA");
    EXPECT_EQ(printed("DimDelta(s, 1), DimOffset(s, 2), WaveUnits(s, 1)"), "1  0");
    EXPECT_EQ(run("SetScale y, 0, 1, s"), kHostBadParam);
    EXPECT_EQ(run("SetScale/P x, 0, 0, s"), kHostBadParam);

    ASSERT_EQ(run("Note s, \"kept\"; Duplicate s, copy"), 0) << message;
    EXPECT_EQ(printed("NameOfWave(copy), note(copy), WaveUnits(copy, 0), WaveUnits(copy, -1)"), "copykeptspA");
    EXPECT_EQ(printed("numpnts(copy), copy[10], DimOffset(copy, 0), DimDelta(copy, 0)"), "11  100  5  0.25");
    EXPECT_EQ(run("Duplicate s, copy"), kHostNameInUse);
    ASSERT_EQ(run("s = 1; Duplicate/O s, copy"), 0) << message;
    EXPECT_EQ(printed("copy[10]"), "1");
    ASSERT_EQ(run("NewDataFolder sub; Duplicate s, :sub:there"), 0) << message;
    EXPECT_EQ(printed("numpnts(:sub:there)"), "11");

    ASSERT_EQ(run("Make/N=1 a, b; Variable/G v = 3; Rename copy, 'new name'; Rename v, v2"), 0) << message;
    EXPECT_EQ(printed("WaveList(\"*\", \";\", \"\")"), "s;'new name';a;b;");
    EXPECT_EQ(printed("NameOfWave('new name'), v2"), "new name  3");
    EXPECT_EQ(run("Rename a, b"), kHostNameInUse);
    EXPECT_EQ(run("Rename nothere, c"), kHostNoSuchWave);
    EXPECT_EQ(run("Rename a, 'x:y'"), kHostBadName);
}

TEST_F(Inspect, CommandsInTheFormsIgorsHistoryWritesThem) {
    // As Igor's history and .itx files write them: no comma after SetScale's dimension, /N in
    // parentheses, a list of values.
    ASSERT_EQ(run("Make/O/N=(2*5) w = p; SetScale/P x 0,0.5,\"s\", w; SetScale d 0,0,\"pA\", w"), 0) << message;
    EXPECT_EQ(printed("numpnts(w), DimDelta(w, 0), WaveUnits(w, 0), WaveUnits(w, -1)"), "10  0.5spA");
    ASSERT_EQ(run("SetScale/I x 1,10,\"ms\", w; Make/O/N=(3) c = {1, 2, 3}"), 0) << message;
    EXPECT_EQ(printed("leftx(w), pnt2x(w, 9), numpnts(c)"), "1  10  3");
    // A flag value or a $ name that reads a wave is read at once, as any other.
    ASSERT_EQ(run("Make/O/N=(numpnts(w) * 2) twice; Make/O/N=(numpnts($NameOfWave(c))) same"), 0) << message;
    EXPECT_EQ(printed("numpnts(twice), numpnts(same)"), "20  3");
    EXPECT_EQ(run("Make/O/N=(3,4) m"), kHostSyntax);  // one dimension only
    EXPECT_EQ(run("SetScale/P x 0 1, w"), kHostSyntax);
}

TEST_F(Inspect, DuplicateCopiesARangeOfPoints) {
    ASSERT_EQ(run("Make/O/N=6 src = p * 10; SetScale/P x 100, 2, \"s\", src; Note src, \"n\""), 0) << message;
    struct Case {
        const char* flags;
        const char* points;
        double x0;
    } cases[] = {
        {"", "{0,10,20,30,40,50}", 100},
        {"/R=[2,4]", "{20,30,40}", 104},
        {"/R=[2,]", "{20,30,40,50}", 104},
        {"/R=[,1]", "{0,10}", 100},
        {"/R=[4,2]", "{20,30,40}", 104},
        {"/R=[-5,1]", "{0,10}", 100},
        {"/R=[]", "{0,10,20,30,40,50}", 100},
        {"/RMD=[1,*]", "{10,20,30,40,50}", 102},
        {"/R=(104,107)", "{20,30,40}", 104},   // X values: the nearest points, both included
        {"/R=(103.1,)", "{20,30,40,50}", 104},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(run(std::string("Duplicate/O") + c.flags + " src, dst"), 0) << c.flags << ": " << message;
        EXPECT_EQ(printed("dst"), std::string("dst[0]= ") + c.points) << c.flags;
        EXPECT_EQ(printed("leftx(dst), deltax(dst), WaveUnits(dst, 0), note(dst)"),
                  hostFormatNumber(c.x0) + "  2sn")
            << c.flags;
    }
    expectFailures("", {
        {"Duplicate/O/R=[20,30] src, dst", kHostBadIndex, "none of the 6 points"},
        {"Duplicate/O/R=[1,2][0,1] src, dst", kHostBadIndex, "one dimension"},
        {"Duplicate/O/R=2 src, dst", kHostSyntax, "/R=[p1,p2]"},
        {"Duplicate/O/R=[1,2] src, src", kHostNameInUse, "onto itself"},
        {"Duplicate/O/Q src, dst", kHostUnknownFlag, "/Q"},
    });
    EXPECT_EQ(printed("src"), "src[0]= {0,10,20,30,40,50}");  // the source is as it was
    // WaveStats takes the same ranges.
    ASSERT_EQ(run("WaveStats/Q/R=[4,] src"), 0) << message;
    EXPECT_EQ(printed("V_avg, V_npnts"), "45  2");
    ASSERT_EQ(run("WaveStats/Q/R=(,102) src"), 0) << message;
    EXPECT_EQ(printed("V_avg, V_npnts"), "5  2");
}

TEST_F(Inspect, DataFoldersSayWhereTheSessionIsAndWhatItHolds) {
    EXPECT_EQ(printed("GetDataFolder(1), GetDataFolder(0)"), "root:root");
    ASSERT_EQ(run("NewDataFolder/S 'a b'; NewDataFolder inner; Make/N=1 w, 'w 2'; Variable/G n = 1; "
                  "String/G s = \"x\""),
              0)
        << message;
    EXPECT_EQ(printed("GetDataFolder(1)"), "root:'a b':");
    EXPECT_EQ(printed("GetDataFolder(0)"), "a b");
    EXPECT_EQ(printed("DataFolderDir(-1)"), "FOLDERS:inner;\rWAVES:w,'w 2';\rVARIABLES:n;\rSTRINGS:s;\r");
    EXPECT_EQ(printed("DataFolderDir(2)"), "WAVES:w,'w 2';\r");
    EXPECT_EQ(printed("DataFolderDir(1+8)"), "FOLDERS:inner;\rSTRINGS:s;\r");
}

TEST_F(Inspect, FunctionsCheckTheirArguments) {
    ASSERT_EQ(run("Make/N=2 w"), 0);
    struct Case {
        const char* call;
        int code;
        const char* inMessage;
    } cases[] = {
        {"note(nothere)", kHostNoSuchWave, "nothere"},
        {"note(w, w)", kHostSyntax, "too many arguments: note(wave)"},
        {"DimDelta(w, \"x\")", kHostExpectedNumber, "DimDelta(wave, dim)"},
        {"StringByKey(1, \"a\")", kHostExpectedString, "StringByKey"},
        {"nofunction(1)", kHostUnknownFunction, "nofunction"},
        {"numpnts(w", kHostSyntax, "missing \")\" after the arguments of numpnts"},
        {"DataFolderDir(NaN)", kHostBadParam, "NaN"},
        {"DataFolderDir(1e20)", kHostBadParam, "1e+20"},
    };
    for (const auto& c : cases) expectFailure(std::string("print ") + c.call, c.code, c.inMessage);
}

}  // namespace
