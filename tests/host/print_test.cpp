// print, printf and sprintf: the history lines Igor writes, printed waves that run again, and
// C's formats with Igor's rounding.
#include <sstream>

#include "host/interp.h"
#include "tests/host/fixture.h"

namespace {

using Print = CommandTest;

TEST_F(Print, LinesAsIgorWritesThem) {
    ASSERT_EQ(run("Make/N=3 w = p + 1; Make/N=0 none; Variable/G n = 3; String/G s = \"ab\""), 0) << message;
    struct Case {
        const char* args;
        const char* line;
    } cases[] = {
        {"1, 2", "1  2\r"},
        {"\"a\"", "a\r"},
        {"\"n=\", n", "n=  3\r"},
        {"n, \"a\"", "3a\r"},
        {"s, s, 1", "abab  1\r"},
        {"-1, -2", "-1  -2\r"},
        {"/D pi, 1/3", "3.14159265358979  0.333333333333333\r"},
        {"/S pi", "3.14159\r"},
        {"w", "w[0]= {1,2,3}\r"},
        {"w, 5", "w[0]= {1,2,3}\r5\r"},
        {"5, w", "5\rw[0]= {1,2,3}\r"},
        {"none", "none[0]= {}\r"},
        {"w[1] + w[2]", "5\r"},  // a wave that starts an expression is read, not printed
        {"", "\r"},
    };
    for (const Case& c : cases) EXPECT_EQ(wrote(std::string("print ") + c.args), c.line) << c.args;
    // An error in any part prints nothing.
    hostExperiment().history.clear();
    EXPECT_EQ(run("print 1, nosuch + 1"), kHostNoSuchVar);
    EXPECT_EQ(run("print 1, nosuch"), kHostNoSuchWave);
    EXPECT_EQ(run("print/Q 1"), kHostUnknownFlag);
    EXPECT_EQ(hostExperiment().history, "");
}

TEST_F(Print, AWaveIsPrintedAsLinesThatRunAgain) {
    ASSERT_EQ(run("Make/D/N=300 long = p * 1.5 - 7"), 0) << message;
    std::string printed = wrote("print long");
    std::istringstream lines(printed);
    std::string line;
    int count = 0;
    ASSERT_EQ(run("Make/O/D/N=300 long = NaN"), 0);
    while (std::getline(lines, line, '\r')) {
        ++count;
        EXPECT_LE(line.size(), 200u) << line;
        EXPECT_EQ(run(line), 0) << line << ": " << message;  // "long[k]= {...}" is an assignment
    }
    EXPECT_GT(count, 3);
    WaveRef w = hostFetchWave("long");
    for (int i = 0; i < 300; ++i) EXPECT_EQ(static_cast<double*>(hostWaveData(w))[i], i * 1.5 - 7) << i;
    // A wave too long for the history: 100 lines, and what was left out.
    ASSERT_EQ(run("Make/N=100000 huge = p"), 0) << message;
    printed = wrote("print huge");
    size_t lineCount = 0;
    for (char ch : printed) lineCount += ch == '\r';
    EXPECT_EQ(lineCount, 101u);
    EXPECT_NE(printed.find(" more points of huge not printed)\r"), std::string::npos) << printed.substr(printed.size() - 80);
    EXPECT_EQ(printed.find("99999"), std::string::npos);
}

TEST_F(Print, PrintfWritesItsFormat) {
    struct Case {
        const char* args;
        const char* text;
    } cases[] = {
        {"\"%d|%d|%i\", 2.5, -2.5, 7.49", "3|-3|7"},  // halves away from zero, as Igor rounds
        {"\"%s=%03d\\r\", \"n\", 7", "n=007\r"},
        {"\"%5.2f|%-8.1e|%g|%G\", pi, 12345.678, 1e-5, 1e-10", " 3.14|1.2e+04 |1e-05|1E-10"},
        {"\"%.0f %.0f\", 15.5, 16.5", "16 16"},          // and %f halves to even
        {"\"%+015.4f\", 1e6 * pi", "+003141592.6536"},
        {"\"%x %X %o %#x %u\", 255, 255, 8, 255, 3", "ff FF 10 0xff 3"},
        {"\"%b|%08b|%-6b|\", 5, 5, 5", "101|00000101|101   |"},
        {"\"%c%c\", 72, 105", "Hi"},
        {"\"100%%\"", "100%"},
        {"\"%*d|%-*d|%.*f\", 4, 7, 3, 7, 2, pi", "   7|7  |3.14"},
        {"\"%.2s|%5s|%-5s|\", \"abc\", \"ab\", \"ab\"", "ab|   ab|ab   |"},
        {"\"%d %d %5d\", NaN, -inf, inf", "NaN -inf   inf"},
        {"\"%d\", 1e20", "100000000000000000000"},
        {"\"%ld %hd\", 3, 4", "3 4"},
        {"\"no conversions\"", "no conversions"},
    };
    for (const Case& c : cases) EXPECT_EQ(wrote(std::string("printf ") + c.args), c.text) << c.args;
    const Failure bad[] = {
        {"\"%d\"", kHostSyntax, "more parameters than there are"},
        {"\"%d\", 1, 2", kHostSyntax, "more parameters than the format uses"},
        {"\"%d\", \"s\"", kHostExpectedNumber, "%d takes a number (parameter 1)"},
        {"\"%s %s\", \"a\", 1", kHostExpectedString, "%s takes a string (parameter 2)"},
        {"\"%q\", 1", kHostBadParam, "no conversion \"%q\""},
        {"\"%99999d\", 1", kHostBadParam, "wider than"},
        {"\"%*d\", 1e9, 1", kHostBadParam, "a field of 1e+09"},
        {"\"%W0Ps\", 1", kHostBadParam, "%W"},
        {"\"abc%\"", kHostBadParam, "ends inside"},
        {"3", kHostExpectedString, "got a number"},
        {"\"%s\", \"a\\000b\"", kHostBadParam, "zero bytes"},
    };
    for (const Failure& b : bad) {
        hostExperiment().history.clear();
        expectFailure("printf " + b.line, b.code, b.inMessage);
        EXPECT_EQ(hostExperiment().history, "") << b.line;
    }
}

TEST_F(Print, SprintfFillsAStringVariable) {
    ASSERT_EQ(run("String/G s = \"old\"; Variable/G v = 1; NewDataFolder root:f; String/G root:f:t"), 0) << message;
    EXPECT_EQ(wrote("sprintf s, \"%d-%s|%5.1f\", 3, \"x\", 2.25"), "");  // the history takes nothing
    EXPECT_EQ(strVar("s"), "3-x|  2.2");
    ASSERT_EQ(run("sprintf root:f:t, \"%s\\000%s\", \"a\", \"b\""), 0) << message;  // a zero byte is kept
    ASSERT_EQ(run("SetDataFolder root:f"), 0);
    EXPECT_EQ(strVar("t"), std::string("a\0b", 3));
    ASSERT_EQ(run("SetDataFolder root:"), 0);
    EXPECT_EQ(run("sprintf nosuch, \"x\""), kHostNotStringVar);
    EXPECT_NE(message.find("nosuch"), std::string::npos) << message;
    EXPECT_EQ(run("sprintf v, \"x\""), kHostNotStringVar);
    EXPECT_EQ(run("sprintf s \"x\""), kHostSyntax);
    EXPECT_EQ(run("sprintf s, \"%d\", \"x\""), kHostExpectedNumber);
    EXPECT_EQ(strVar("s"), "3-x|  2.2");
}

}  // namespace
