// The functions and operators of expressions, against the values Igor gives: NaN, empty waves,
// ends beyond the wave, X scaling that runs backwards.
#include <algorithm>
#include <cmath>
#include <limits>
#include <regex>

#include "host/interp.h"
#include "tests/host/fixture.h"

namespace {

const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

class Functions : public CommandTest {
protected:
    void SetUp() override {
        HostTest::SetUp();
        // v: 2 4 6 8 at X 0, 0.5, 1, 1.5; w: 1 NaN 3 5 at X 10, 12, ...; down: 0 1 2 3 at X 10, 9, 8, 7;
        // e: no points; one: a single point.
        ASSERT_EQ(run("Make/D v = {2, 4, 6, 8}; SetScale/P x 0, 0.5, v; Make/D w = {1, NaN, 3, 5}; "
                      "SetScale/P x 10, 2, w; Make/D down = {0, 1, 2, 3}; SetScale/P x 10, -1, down; "
                      "Make/N=0 e; Make/D one = {4}; Variable/G result; String/G said"),
                  0)
            << message;
    }
    // The value of a numeric expression, exactly.
    double number(const std::string& expr) {
        EXPECT_EQ(run("result = " + expr), 0) << expr << ": " << message;
        return *hostExperiment().current->numVar("result");
    }
    std::string text(const std::string& expr) {
        EXPECT_EQ(run("said = " + expr), 0) << expr << ": " << message;
        return strVar("said");
    }
    struct NumberCase {
        const char* expr;
        double value;
    };
    void expectNumbers(std::initializer_list<NumberCase> cases) {
        for (const NumberCase& c : cases) {
            double got = number(c.expr);
            if (std::isnan(c.value)) {
                EXPECT_TRUE(std::isnan(got)) << c.expr << " = " << got;
            } else if (std::isinf(c.value)) {
                EXPECT_EQ(got, c.value) << c.expr;
            } else {
                EXPECT_NEAR(got, c.value, 1e-12 * std::max(1.0, std::fabs(c.value))) << c.expr;
            }
        }
    }
};

TEST_F(Functions, OperatorsTakeIgorsPrecedence) {
    expectNumbers({
        {"1 ? 2 : 3", 2},
        {"0 ? 2 : 3", 3},
        {"NaN ? 2 : 3", 2},               // any number but 0 is true
        {"1 ? 2 : 3 ? 4 : 5", 4},         // one level, left to right: (1 ? 2 : 3) ? 4 : 5
        {"1 ? 2 : (3 ? 4 : 5)", 2},
        {"v[0] > 1 ? v[1] : v[2]", 4},
        {"1 || 0 && 0", 0},               // && and || share that level too
        {"2 == 1 >= 0", 0},               // comparisons group from the right: 2 == (1 >= 0)
        {"2^3^2", 64},                    // ^ groups from the left
        {"-2^2", -4},                     // -a^b is -(a^b)
        {"2^-1", 0.5},
        {"-(2)^2", -4},
        {"0x1F + 0X10", 47},
        {"pi", 3.14159265358979323846},
        {"2 * pi", 2 * 3.14159265358979323846},
        // The part not taken is not evaluated: v[9] would fail.
        {"0 && v[9]", 0},
        {"1 || v[9]", 1},
        {"1 ? 7 : v[9]", 7},
        {"0 ? v[9] : 8", 8},
    });
    EXPECT_EQ(text("1 ? \"yes\" : \"no\""), "yes");
    ASSERT_EQ(run("Variable/G pi = 3"), 0) << message;  // a variable of the name comes first, as in Igor
    EXPECT_EQ(number("pi"), 3);
    expectFailures("print ", {
        {"1 ? 2", kHostSyntax, "\" : \""},
        {"\"a\" ? 1 : 2", kHostTypeMismatch, "?:"},
        {"1 && \"a\"", kHostTypeMismatch, "&&"},
        {"0 || v[9]", kHostBadIndex, "v[9]"},
    });
}

TEST_F(Functions, NumbersAndTheSession) {
    expectNumbers({
        {"mod(7, 3)", 1},     {"mod(-7, 3)", -1},   {"mod(7, -3)", 1},  {"mod(5.5, 2)", 1.5},
        {"mod(1, 0)", kNaN},  {"min(3, 1, 2)", 1},  {"max(3, 1, 2)", 3}, {"min(1, NaN)", kNaN},
        {"max(NaN, 1)", kNaN}, {"min(-inf, 0)", -kInf}, {"max(1, 2, 3, 4, 5, 6, 7, 8, 9)", 9},
        {"IgorVersion()", 6.2}, {"abs(-2) + sqrt(16) + floor(-1.5) + trunc(-1.5)", 2 + 4 - 2 - 1},
    });
    hostExperiment().igorVersion = 800;
    EXPECT_EQ(number("IgorVersion()"), 8);
    // In an English locale's forms, as Igor prints them.
    EXPECT_TRUE(std::regex_match(text("date()"), std::regex("(Sun|Mon|Tue|Wed|Thu|Fri|Sat), "
                                                             "(Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec) "
                                                             "[1-9][0-9]?, [0-9]{4}")))
        << strVar("said");
    EXPECT_TRUE(std::regex_match(text("time()"), std::regex("(1[0-2]|[1-9]):[0-5][0-9]:[0-5][0-9] (AM|PM)")))
        << strVar("said");
    std::string many = "min(1";
    for (int i = 0; i < 200; ++i) many += ", 2";
    expectFailure("print " + many + ")", kHostSyntax, "too many arguments: min(");
}

TEST_F(Functions, WhatAWaveHoldsOverARangeOfX) {
    expectNumbers({
        // mean, sum, WaveMax and WaveMin: the points nearest x1 and x2, limited to the wave.
        {"mean(v)", 5},                {"mean(v, 0.5, 1)", 5},           {"mean(v, 1, 0.5)", 5},
        {"mean(v, 0.5, 0.5)", 4},      {"mean(v, 0.6, 0.6)", 4},         {"mean(v, -10, 10)", 5},
        {"mean(v, 1.2, 99)", 7},       {"mean(w)", kNaN},                {"mean(e)", kNaN},
        {"mean(v, NaN, 1)", kNaN},     {"mean(w, 14, 16)", 4},           {"mean(down, 7, 8)", 2.5},
        {"sum(v)", 20},                {"sum(e)", 0},                    {"sum(w)", kNaN},
        {"sum(w, 14, 100)", 8},        {"sum(v, inf, -inf)", 20},        {"WaveMax(w)", 5},
        {"WaveMin(w)", 1},             {"WaveMax(e)", kNaN},             {"WaveMin(v, 0.4, 1)", 4},
        {"WaveMax(w, 11, 12)", kNaN},  {"WaveMin(down)", 0},
        // area and faverage: trapezoids from x1 to x2 exactly, within the wave's X range.
        {"area(v)", 7.5},              {"area(v, 0.25, 1.25)", 5},       {"area(v, 1.25, 0.25)", -5},
        {"area(v, -inf, inf)", 7.5},   {"area(v, inf, -inf)", -7.5},     {"area(v, 0, 0)", 0},
        {"area(e)", kNaN},             {"area(w)", kNaN},                {"area(w, 14, 16)", 8},
        {"area(one)", 0},              {"area(down)", 4.5},              {"area(down, 7, 10)", 4.5},
        {"area(down, 10, 7)", -4.5},   {"faverage(v)", 5},               {"faverage(v, 1.25, 0.25)", 5},
        {"faverage(v, 0.25, 0.25)", kNaN}, {"faverage(one)", kNaN},      {"faverage(e)", kNaN},
        {"faverage(down)", 1.5},       {"faverage(v, 0.25, 9)", 5.5},  // over the width within the wave
        // X and points.
        {"x2pnt(v, 0.74)", 1},         {"x2pnt(v, 0.75)", 2},            {"x2pnt(v, 100)", 200},  // not clipped
        {"x2pnt(v, -100)", -200},      {"x2pnt(e, 3)", 3},               {"x2pnt(down, 8)", 2},
        {"x2pnt(v, inf)", kNaN},       {"x2pnt(v, NaN)", kNaN},
        {"pnt2x(v, 2.9)", 1},          {"pnt2x(v, -1)", -0.5},           {"pnt2x(down, 3)", 7},
        {"leftx(w)", 10},              {"rightx(w)", 18},                {"deltax(w)", 2},
        {"rightx(e)", 0},              {"numpnts(e)", 0},                {"numpnts(v)", 4},
        {"WaveExists(v)", 1},          {"WaveExists($\"v\")", 1},        {"WaveExists($\"none\")", 0},
        {"WaveExists(root:nofolder:v)", 0},
        // Reading points: between two of them interpolated, by X or by point.
        {"v[1.5]", 5},                 {"v(0.75)", 5},                   {"v[3]", 8},
        {"v[3.5]", 8},                 {"v[-0.5]", 2},                   {"v(1.5)", 8},
        {"down(8.5)", 1.5},            {"w[0.5]", kNaN},
    });
    expectFailures("print ", {
        {"v[4]", kHostBadIndex, "v[4]"},
        {"v[-1]", kHostBadIndex, "v[-1]"},
        {"v(10)", kHostBadIndex, "v(10)"},
        {"e[0]", kHostBadIndex, "e[0]"},
        {"v[NaN]", kHostBadIndex, "v[NaN]"},
        {"v[\"a\"]", kHostExpectedNumber, "takes a number"},
        {"v[1][0]", kHostBadIndex, "one dimension"},
        {"mean(v, 1)", kHostSyntax, "both x1 and x2"},
        {"mean(\"v\")", kHostExpectedName, "\"v\""},
        {"mean(nowave)", kHostNoSuchWave, "nowave"},
        {"x2pnt(v)", kHostSyntax, "too few arguments: x2pnt(wave, x)"},
        {"area(v, \"a\", 1)", kHostExpectedNumber, "area(wave [, x1, x2])"},
    });
}

TEST_F(Functions, StringsAndLists) {
    struct Case {
        const char* expr;
        const char* text;
    } cases[] = {
        {"UpperStr(\"aBc1\\351\")", "ABC1\xE9"},  // letters beyond ASCII stay
        {"LowerStr(\"ABC\")", "abc"},
        {"ReplaceString(\"hello\", \"say hello\", \"goodbye\")", "say goodbye"},
        {"ReplaceString(\"a\", \"aAa\", \"b\")", "bbb"},  // in either case unless caseSense
        {"ReplaceString(\"A\", \"an Ack-Ack\", \"a\", 1)", "an ack-ack"},
        {"ReplaceString(\"A\", \"an Ack-Ack\", \"a\", 1, 1)", "an ack-Ack"},
        {"ReplaceString(\"a\", \"aAa\", \"b\", 0, 0)", "aAa"},
        {"ReplaceString(\"a\", \"aAa\", \"b\", 0, inf)", "bbb"},
        {"ReplaceString(\"\", \"input\", \"x\")", "input"},
        {"ReplaceString(\"aa\", \"aaaaa\", \"b\")", "bba"},
        {"ReplaceString(\"\\r\\n\", \"line1\\r\\nline2\", \"\")", "line1line2"},
        {"StringFromList(0, \"wave0;wave1;\")", "wave0"},
        {"StringFromList(2, \"wave0;wave1;\")", ""},
        {"StringFromList(1, \"wave0;;wave2\")", ""},
        {"StringFromList(2, \"wave0;;wave2\")", "wave2"},
        {"StringFromList(-1, \"a;b\")", ""},
        {"StringFromList(1.9, \"a;b;c\")", "b"},
        {"StringFromList(1, \"a,b\", \",\")", "b"},
        {"StringFromList(1, \"a::b::c\", \"::\")", "b"},
        {"StringFromList(0, \"a;b;c\", \";\", 2)", "b"},
        {"StringFromList(0, \"a;b\", \";\", 10)", ""},
        {"StringFromList(0, \"a;b\", \"\")", ""},
        {"num2str(1/3) + \"|\" + num2str(1e10)", "0.333333|1e+10"},
    };
    for (const Case& c : cases) EXPECT_EQ(text(c.expr), c.text) << c.expr;
    expectNumbers({
        {"cmpstr(\"abc\", \"ABC\")", 0},     {"cmpstr(\"abc\", \"ABC\", 1)", 1}, {"cmpstr(\"a\", \"b\")", -1},
        {"cmpstr(\"b\", \"A\")", 1},         {"cmpstr(\"ab\", \"abc\")", -1},   {"cmpstr(\"a\", \"A\", 2)", 1},
        {"cmpstr(\"a\", \"a\", 2)", 0},      {"cmpstr(\"\", \"\")", 0},
        {"stringmatch(\"Trace_1\", \"trace*\")", 1}, {"stringmatch(\"abc\", \"!*c\")", 0},
        {"stringmatch(\"abc\", \"a*b\")", 0},        {"stringmatch(\"abc\", \"*\")", 1},
        {"stringmatch(\"!x\", \"!!x\")", 0},         {"stringmatch(\"y\", \"!!x\")", 1},
        {"stringmatch(\"\", \"\")", 1},
        {"ItemsInList(\"wave0;wave1;wave1#1;\")", 3}, {"ItemsInList(\"key1=val1,key2=val2\", \",\")", 2},
        {"ItemsInList(\"1 \\t 2 \\t\", \"\\t\")", 2},  {"ItemsInList(\"\")", 0},
        {"ItemsInList(\";\")", 1},                    {"ItemsInList(\";;\")", 2},
        {"ItemsInList(\";a;\")", 2},                  {"ItemsInList(\";;;\")", 3},
        {"ItemsInList(\"a\")", 1},                    {"ItemsInList(\"a::b\", \"::\")", 2},
        {"str2num(\"12abc\")", 12},                   {"str2num(\"x\")", kNaN},
        {"strlen(UpperStr(\"\"))", 0},
    });
    expectFailure("print cmpstr(\"a\", \"b\", 3)", kHostBadParam, "cmpstr flags");
    EXPECT_EQ(run("print cmpstr(1, \"a\")"), kHostExpectedString);
}

}  // namespace
