// The command interpreter: command lines, expressions, built-ins and their errors.
#include <cmath>
#include <fstream>

#include "host/interp.h"
#include "tests/host/fixture.h"

namespace {

class InterpTest : public CommandTest {
protected:
    std::string printed(const std::string& expr) { return wrote("print " + expr); }
};

TEST_F(InterpTest, StringAndVariableDeclarationsAndAssignments) {
    ASSERT_EQ(run("String/G s = \"ab\" + \"c\""), 0) << message;
    EXPECT_EQ(strVar("s"), "abc");
    ASSERT_EQ(run("s = \"x\"; s += \"y\""), 0) << message;
    EXPECT_EQ(strVar("s"), "xy");
    ASSERT_EQ(run("Variable/G v = 2*3"), 0) << message;
    EXPECT_EQ(num("v"), 6);
    ASSERT_EQ(run("v += 1; v *= 2"), 0) << message;
    EXPECT_EQ(num("v"), 14);
    ASSERT_EQ(run("Variable a, b = 2, c"), 0) << message;
    EXPECT_EQ(num("a"), 0);
    EXPECT_EQ(num("b"), 2);
    ASSERT_EQ(run("String t; String u = \"k\""), 0) << message;
    EXPECT_EQ(strVar("t"), "");
    ASSERT_EQ(run("String t"), 0);  // declaring again keeps the text
    ASSERT_EQ(run("t = \"kept\"; String t; String u = \"new\", t"), 0);
    EXPECT_EQ(strVar("t"), "kept");
    EXPECT_EQ(strVar("u"), "new");
    ASSERT_EQ(run("Variable/G b; Variable/G a = 5, b"), 0);
    EXPECT_EQ(num("b"), 2);
    EXPECT_EQ(num("a"), 5);
}

TEST_F(InterpTest, PrintFormatsNumbersAsIgorDoes) {
    struct Case {
        const char* expr;
        const char* out;
    } cases[] = {
        {"2*3", "6\r"},          {"1/2", "0.5\r"},          {"1e-7", "1e-07\r"},
        {"123456789", "1.23457e+08\r"}, {"-0.25", "-0.25\r"}, {"NaN", "NaN\r"},
        {"inf", "inf\r"},        {"-Inf", "-inf\r"},        {"1/3", "0.333333\r"},
        {"2^10", "1024\r"},      {"-2^2", "-4\r"},          {"(1+2)*3", "9\r"},
        {"1+2*3", "7\r"},        {"10-4-3", "3\r"},          {"8/4/2", "1\r"},
        {".5e1", "5\r"},         {"1, 2", "1  2\r"},        {"\"a\", \"b\"", "ab\r"},
        {"\"n=\", 3", "n=  3\r"}, {"\"q\\\"\\\\\\t\"", "q\"\\\t\r"}, {"\"a\\rb\"", "a\rb\r"},
        {"1 < 2", "1\r"},       {"2 <= 1", "0\r"},        {"1+1 == 2", "1\r"},
        {"\"a\" == \"a\"", "1\r"}, {"\"a\" != \"a\"", "0\r"}, {"1 && 0 || 1", "1\r"},
        {"!0", "1\r"},          {"(3 > 2) * 5", "5\r"},  {"NaN == NaN", "0\r"},
        {"strlen(\"abc\")", "3\r"}, {"num2str(0.5)+\"s\"", "0.5s\r"}, {"abs(-3)", "3\r"},
    };
    for (const auto& c : cases) EXPECT_EQ(printed(c.expr), c.out) << c.expr;
}

TEST_F(InterpTest, CommandsSplitAtSemicolonsOutsideStrings) {
    ASSERT_EQ(run("String/G s = \"a;b\"; Variable/G n = 1 // n = 2; s = \"x\""), 0) << message;
    EXPECT_EQ(strVar("s"), "a;b");
    EXPECT_EQ(num("n"), 1);
    ASSERT_EQ(run("s = \"q\\\";r\"; n = 3"), 0) << message;  // escaped quote inside the literal
    EXPECT_EQ(strVar("s"), "q\";r");
    EXPECT_EQ(num("n"), 3);
    EXPECT_EQ(run(""), 0);
    EXPECT_EQ(run(" ;  ; "), 0);
}

TEST_F(InterpTest, AnErrorStopsTheRestOfTheLineAndNamesTheProblem) {
    struct Case {
        std::string line;
        int code;
        const char* inMessage;
    } cases[] = {
        {"vlm_NoSuchOp", kHostUnknownCommand, "vlm_NoSuchOp"},
        {"vlm_NoSuchOp /A=1 \"x\"", kHostUnknownCommand, "vlm_NoSuchOp"},
        {"undeclared = 3", kHostNoSuchVar, "undeclared"},
        {"Variable/G v = \"s\"", kHostTypeMismatch, "numeric variable"},
        {"print 1 +", kHostSyntax, "ends too early"},
        {"print (1", kHostSyntax, ")"},
        {"print \"a\" - \"b\"", kHostTypeMismatch, "-"},
        {"print \"abc", kHostSyntax, "unclosed"},
        {"print 1 2", kHostExpectedEnd, "2"},
        {"print nothing", kHostNoSuchWave, "nothing"},  // a name alone: a wave, most likely
        {"print nothing + 1", kHostNoSuchVar, "nothing"},
        {"print 12abc", kHostSyntax, "12a"},
        {"Make/Q w", kHostUnknownFlag, "/Q"},
        {"SetDataFolder root:none", kHostNoSuchFolder, "root:none"},
        {"KillWaves nope", kHostNoSuchWave, "nope"},
        {"print " + std::string(500, '(') + "1" + std::string(500, ')'), kHostSyntax, "too deeply"},
        {"print " + std::string(500, '-') + "1", kHostSyntax, "too deeply"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(run(c.line + "; Variable/G after = 1"), c.code) << c.line;
        EXPECT_NE(message.find(c.inMessage), std::string::npos) << c.line << " -> " << message;
        EXPECT_NE(message.find(hostErrorText(c.code)), std::string::npos) << message;
        EXPECT_EQ(hostExperiment().current->numVar("after"), nullptr) << c.line;
    }
}

TEST_F(InterpTest, MakeAndWaveAssignments) {
    ASSERT_EQ(run("Make/O PulsePMPreviewWave=NaN"), 0) << message;
    WaveRef w = hostFetchWave("PulsePMPreviewWave");
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(hostWavePoints(w), 128);  // Igor's default length
    EXPECT_EQ(hostWaveType(w), NT_FP32);
    EXPECT_TRUE(std::isnan(static_cast<float*>(hostWaveData(w))[127]));
    ASSERT_EQ(run("Make/O/D/N=5 d = p*2; d[1] = 7; d[2] += 0.5"), 0) << message;
    WaveRef d = hostFetchWave("d");
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(hostWaveType(d), NT_FP64);
    auto* v = static_cast<double*>(hostWaveData(d));
    EXPECT_EQ(v[0], 0);
    EXPECT_EQ(v[1], 7);
    EXPECT_EQ(v[2], 4.5);
    EXPECT_EQ(v[4], 8);
    EXPECT_EQ(printed("d[4] + d[1]"), "15\r");
    ASSERT_EQ(run("d = d + 1"), 0) << message;  // a wave alone stands for its point p
    EXPECT_EQ(v[4], 9);
    EXPECT_EQ(run("Make d"), kHostNameInUse);
    EXPECT_EQ(run("d[5] = 1"), kHostBadIndex);
    EXPECT_EQ(run("print d[-1]"), kHostBadIndex);
    EXPECT_EQ(run("Make/N=-2 bad"), kHostBadParam);
    ASSERT_EQ(run("Make/N=3 a, b = 1"), 0) << message;
    EXPECT_EQ(hostWavePoints(hostFetchWave("a")), 3);
    EXPECT_EQ(static_cast<float*>(hostWaveData(hostFetchWave("b")))[2], 1);
    EXPECT_EQ(printed("numpnts(b)"), "3\r");
    EXPECT_EQ(printed("b"), "b[0]= {1,1,1}\r");
}

TEST_F(InterpTest, GraphWindowsAreRecorded) {
    ASSERT_EQ(run("Make/O/N=10 PulsePMPreviewWave = NaN"), 0);
    ASSERT_EQ(run("Display/K=1/N=PreviewGraph/W=(10,20,300,200) PulsePMPreviewWave as \"Preview\""), 0)
        << message;
    HostWindow* win = hostFindWindow("previewgraph");
    ASSERT_NE(win, nullptr);
    EXPECT_EQ(win->title, "Preview");
    EXPECT_EQ(win->killMode, 1);
    EXPECT_EQ(win->left, 10);
    EXPECT_EQ(win->bottom, 200);
    ASSERT_EQ(win->traces.size(), 1u);
    EXPECT_EQ(win->traces[0].wave, hostFetchWave("PulsePMPreviewWave"));
    ASSERT_EQ(run("ModifyGraph/W=PreviewGraph zero(left)=2, mode=4"), 0) << message;
    EXPECT_EQ(axisOf(win->axes, AxisSide::kLeft).style.zero, 2);
    EXPECT_EQ(win->traces[0].style.mode, 4);
    // A displayed wave cannot be killed; /Z makes that silent.
    EXPECT_EQ(run("KillWaves PulsePMPreviewWave"), kHostWaveInUse);
    EXPECT_EQ(run("KillWaves/Z PulsePMPreviewWave"), 0);
    EXPECT_NE(hostFetchWave("PulsePMPreviewWave"), nullptr);
    // A second window of the same name gets a number.
    ASSERT_EQ(run("Display/N=PreviewGraph"), 0);
    EXPECT_EQ(hostExperiment().windows.back().name, "PreviewGraph0");
    ASSERT_EQ(run("Display"), 0);
    EXPECT_EQ(hostExperiment().windows.back().name, "Graph0");
    ASSERT_EQ(run("KillWindow PreviewGraph; KillWindow PreviewGraph0; KillWindow Graph0"), 0) << message;
    EXPECT_EQ(run("KillWindow PreviewGraph"), kHostNoSuchWindow);
    EXPECT_EQ(run("KillWindow/Z PreviewGraph"), 0);
    EXPECT_EQ(run("ModifyGraph/W=gone mode=1"), kHostNoSuchWindow);
    ASSERT_EQ(run("KillWaves/Z PulsePMPreviewWave, notthere"), 0) << message;
    EXPECT_EQ(hostFetchWave("PulsePMPreviewWave"), nullptr);
    EXPECT_EQ(run("Display nowave"), kHostNoSuchWave);
    // A /K that no int holds is refused, not converted (the fuzzer's 1e16).
    EXPECT_EQ(run("Display/K=9999999999999991"), kHostBadParam);
    EXPECT_EQ(message, "invalid parameter: 1e+16");
    EXPECT_EQ(run("Display/K=NaN"), kHostBadParam);
}

// What SavePICT asks the painter for, without drawing anything.
struct PaintCall {
    std::string window;
    int width = 0, height = 0;
    double scale = 0;
};
std::vector<PaintCall>& paintCalls() {
    static std::vector<PaintCall> calls;
    return calls;
}
bool recordPaint(const HostWindow& window, int width, int height, double scale, std::string* png, std::string*) {
    paintCalls().push_back({window.name, width, height, scale});
    *png = "png of " + window.name;
    return true;
}
std::string contents(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST_F(InterpTest, SavePictHandsAGraphAndItsSizeToThePainter) {
    ASSERT_EQ(run("Make/O/N=10 w = p"), 0) << message;
    EXPECT_EQ(run("SavePICT as \"none.png\""), kHostNoSuchWindow);  // no graph yet
    ASSERT_EQ(run("Display/N=G1/W=(0,0,300,150) w; Display/N=G2 w"), 0) << message;
    // Without a painter (no Qt) the command says why.
    std::string file = (dir_ / "g.png").string();
    EXPECT_EQ(run("SavePICT as \"" + file + "\""), kHostFileError);
    EXPECT_NE(message.find("built with Qt"), std::string::npos) << message;
    hostSetGraphPainter(recordPaint);
    paintCalls().clear();
    struct Case {
        std::string command;
        std::string window;
        int width, height;
        double scale;  // of text and lines against 96 dpi
    } cases[] = {
        {"SavePICT/O as \"" + file + "\"", "G2", 533, 333, 1},                       // the top graph, its default size
        {"SavePICT/O/WIN=G1 as \"" + file + "\"", "G1", 400, 200, 1},                // its /W box, at 96 dpi
        {"SavePICT/O/WIN=g1/B=72/E=-5 as \"" + file + "\"", "G1", 300, 150, 0.75},   // at 72 dpi, PNG named
        {"SavePICT/O/W=(0,0,72,36)/WIN=G2 as \"" + file + "\"", "G2", 96, 48, 1},   // a size of its own
        {"SavePICT/O/WIN=G1/B=288 as \"" + file + "\"", "G1", 1200, 600, 3},         // print resolution
    };
    for (const Case& c : cases) {
        ASSERT_EQ(run(c.command), 0) << c.command << ": " << message;
        ASSERT_FALSE(paintCalls().empty());
        const PaintCall& call = paintCalls().back();
        EXPECT_EQ(call.window, c.window) << c.command;
        EXPECT_EQ(contents(file), "png of " + c.window);
        EXPECT_EQ(std::pair(call.width, call.height), std::pair(c.width, c.height)) << c.command;
        EXPECT_DOUBLE_EQ(call.scale, c.scale) << c.command;
    }
    size_t calls = paintCalls().size();
    EXPECT_EQ(run("SavePICT/WIN=G1 as \"" + file + "\""), kHostFileError);  // exists, no /O
    EXPECT_NE(message.find("/O"), std::string::npos) << message;
    EXPECT_EQ(run("SavePICT/O/E=-2 as \"" + file + "\""), kHostBadParam);
    EXPECT_EQ(run("SavePICT/O/WIN=G9 as \"" + file + "\""), kHostNoSuchWindow);
    EXPECT_EQ(run("SavePICT/O/WIN=G1"), kHostSyntax);
    EXPECT_EQ(paintCalls().size(), calls);
    hostSetGraphPainter(nullptr);
}

TEST_F(InterpTest, DataFoldersAndPaths) {
    ASSERT_EQ(run("NewDataFolder/S root:grp1srs1"), 0) << message;
    EXPECT_EQ(hostExperiment().current->path(), "root:grp1srs1:");
    ASSERT_EQ(run("Variable/G inner = 5; NewDataFolder sub; NewDataFolder :sub:deeper"), 0) << message;
    EXPECT_EQ(run("NewDataFolder sub"), kHostNameInUse);
    EXPECT_EQ(run("NewDataFolder/O sub"), 0);
    EXPECT_EQ(run("NewDataFolder root:missing:x"), kHostNoSuchFolder);
    ASSERT_EQ(run("SetDataFolder ::"), 0);
    EXPECT_EQ(hostExperiment().current, hostExperiment().root.get());
    EXPECT_EQ(printed("root:grp1srs1:inner * 2"), "10\r");
    EXPECT_EQ(printed(":grp1srs1:inner"), "5\r");
    ASSERT_EQ(run("String/G path = \"root:grp1srs1:sub\"; SetDataFolder $path"), 0) << message;
    EXPECT_EQ(hostExperiment().current->path(), "root:grp1srs1:sub:");
    ASSERT_EQ(run("SetDataFolder root:; NewDataFolder 'odd name'; SetDataFolder root:'odd name'"), 0) << message;
    EXPECT_EQ(hostExperiment().current->name, "odd name");
    ASSERT_EQ(run("KillDataFolder root:'odd name'"), 0) << message;  // the current one: goes to its parent
    EXPECT_EQ(hostExperiment().current, hostExperiment().root.get());
    EXPECT_EQ(run("KillDataFolder root:"), kHostFolderInUse);
    EXPECT_EQ(run("KillDataFolder/Z root:nothing"), 0);
    ASSERT_EQ(run("Make/O root:grp1srs1:w = 3"), 0) << message;
    EXPECT_EQ(printed("root:grp1srs1:w[0]"), "3\r");
    EXPECT_EQ(hostExperiment().current, hostExperiment().root.get());
}

TEST_F(InterpTest, BuiltinsCanBeAddedAndParseWithTheModulesCalls) {
    std::string seen;
    hostRegisterBuiltin("Probe", [&] {
        seen.clear();
        for (;;) {
            int f = hostNextFlag("ABN");
            if (f == 0) break;
            if (f < 0) return static_cast<int>(kHostUnknownFlag);
            seen += static_cast<char>(f);
            if (f == 'N') {
                if (!hostConsumeSymbol('=')) return static_cast<int>(kHostExpectedEqual);
                char name[256];
                if (hostGetName(name, sizeof name, 1)) return -1;
                seen += std::string("<") + name + ">";
                continue;
            }
            if (hostPeekSymbol() != '=') return static_cast<int>(kHostExpectedEqual);
            hostConsumeSymbol('=');
            double v = 0;
            if (int err = hostGetNumber(&v)) return err;
            seen += hostFormatNumber(v);
        }
        Handle h = nullptr;
        if (int err = hostGetString(&h)) return err;
        seen += "|" + text(h);
        DisposeHandle(h);
        return hostAtEnd();
    });
    ASSERT_EQ(run("Probe/A=1/B=2 \"f.dat\""), 0) << message;
    EXPECT_EQ(seen, "A1B2|f.dat");  // "1/B" is not a division inside flags
    ASSERT_EQ(run("Probe /a=-3 /B=((1+2)*2) \"x\" + \"y\""), 0) << message;
    EXPECT_EQ(seen, "A-3B6|xy");
    ASSERT_EQ(run("Variable/G grp = 4; Probe/A=grp/N='' \"z\""), 0) << message;
    EXPECT_EQ(seen, "A4N<>|z");
    ASSERT_EQ(run("Probe/N='my base' \"z\""), 0) << message;
    EXPECT_EQ(seen, "N<my base>|z");
    EXPECT_EQ(run("Probe/Q \"z\""), kHostUnknownFlag);
    EXPECT_NE(message.find("/Q"), std::string::npos) << message;
    EXPECT_EQ(run("Probe/A \"z\""), kHostExpectedEqual);
    EXPECT_EQ(run("Probe/A=1 \"z\" junk"), kHostExpectedEnd);
    EXPECT_EQ(run("Probe/A=1 3"), kHostExpectedString);
}

TEST_F(InterpTest, PathNamesAndObjectLookup) {
    ASSERT_EQ(run("NewDataFolder root:f; String/G root:f:stims = \"IV,Ramp\""), 0) << message;
    std::string got;
    hostRegisterBuiltin("Look", [&] {
        FolderRef folder = nullptr;
        char name[256];
        if (!hostConsumeSymbol('$')) return static_cast<int>(kHostSyntax);
        if (int err = hostGetPathName(&folder, name, sizeof name)) return err;
        int kind = 0;
        Handle t = nullptr;
        double n = 0;
        WaveRef w = nullptr;
        if (int err = hostLookupObject(folder, name, &kind, &t, &n, &w)) return err;
        if (kind != kObjStrVar || !t) return static_cast<int>(kHostNotStringVar);
        got = text(t);
        return hostAtEnd();
    });
    ASSERT_EQ(run("Look $root:f:stims"), 0) << message;
    EXPECT_EQ(got, "IV,Ramp");
    ASSERT_EQ(run("SetDataFolder root:f; Look $stims"), 0) << message;
    EXPECT_EQ(run("Look $root:nowhere:stims"), kHostNoSuchFolder);
    EXPECT_EQ(run("Variable/G num = 1; Look $num"), kHostNotStringVar);
}

TEST_F(InterpTest, CommandsHandedOverByTheModuleRunAfterTheCurrentOne) {
    std::vector<std::string> order;
    hostRegisterBuiltin("Hand", [&] {
        order.push_back("hand");
        hostSetCommandLine("Variable/G later = 1", kCmdLineReplaceAndExecute);
        order.push_back(hostExperiment().current->numVar("later") ? "ran early" : "queued");
        return 0;
    });
    ASSERT_EQ(run("Hand"), 0) << message;
    EXPECT_EQ(order, (std::vector<std::string>{"hand", "queued"}));
    EXPECT_EQ(num("later"), 1);
    // Outside any command it runs at once.
    ASSERT_EQ(hostSetCommandLine("Variable/G now = 2", kCmdLineReplaceAndExecute), 0);
    EXPECT_EQ(num("now"), 2);
    // hostExecute runs right away, nested in the current command.
    hostRegisterBuiltin("Nest", [&] { return hostExecute("Variable/G nested = 3; print nested"); });
    ASSERT_EQ(run("Nest; print 4"), 0) << message;
    EXPECT_EQ(hostExperiment().history.substr(hostExperiment().history.size() - 4), "3\r4\r");
}

TEST_F(InterpTest, AnAbortRequestStopsTheCommandLine) {
    hostRegisterBuiltin("Interrupt", [] {
        hostExperiment().abortRequest = true;
        return 0;
    });
    EXPECT_EQ(run("Interrupt; Variable/G after = 1"), kHostAborted);
    EXPECT_EQ(hostExperiment().current->numVar("after"), nullptr);
    EXPECT_FALSE(hostExperiment().abortRequest);
}

}  // namespace
