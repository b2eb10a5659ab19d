// Whatever a command line holds, the host answers with a result or an error, never a crash or
// a silently different command; and a command during which an abort was granted fails.
#include <algorithm>

#include "host/interp.h"
#include "host/save.h"
#include "host/tokens.h"
#include "tests/host/fixture.h"

namespace {

class Robust : public CommandTest {
protected:
};

TEST_F(Robust, DeepSignsNestingNamesAndSeparatorsAreTextNotCrashes) {
    const std::string signs(300000, '-');
    struct Case {
        std::string what, line;
        int code;
        std::string inMessage;
    } cases[] = {
        {"an even run of signs before a flag value", "Make/N=" + signs + "3 w", 0, ""},
        {"an odd run", "Make/O/N=-" + signs + "3 w", kHostBadParam, "/N=-3"},
        {"signs in an expression", "print " + signs + "1", kHostSyntax, "nested too deeply"},
        {"parentheses", "print " + std::string(100000, '(') + "1", kHostSyntax, "nested too deeply"},
        {"a zero byte in a quoted name", std::string("Make/N=2 'w\0zz'", 15), kHostBadName, "zero byte"},
        {"a zero byte in a $ name", "Make $s", kHostBadName, "zero byte"},
        {"';' in a quoted name does not split", "Make/N=2 'a;b'", kHostBadName, "'a;b'"},
        {"'//' in a quoted name is no comment", "Make/N=2 'a//b'; print numpnts('a//b')", 0, ""},
    };
    ASSERT_EQ(hostSetStrVarBytes("s", "w\0zz", 4), 0);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        hostExperiment().history.clear();
        EXPECT_EQ(run(c.line), c.code) << message.substr(0, 200);
        if (c.inMessage.empty()) EXPECT_EQ(message, "") << message.substr(0, 200);
        else EXPECT_NE(message.find(c.inMessage), std::string::npos) << message.substr(0, 200);
    }
    EXPECT_EQ(hostWavePoints(hostFetchWave("w")), 3);
    EXPECT_EQ(hostFetchWave("w"), hostExperiment().current->wave("w"));
    EXPECT_EQ(hostExperiment().history, "2\r");  // numpnts('a//b')
    for (const auto& w : hostExperiment().current->waves) EXPECT_NE(w->name, "a") << "no cut name";
}

TEST_F(Robust, CommandLinesSplitOutsideStringsAndQuotedNames) {
    struct Case {
        std::string line;
        std::vector<std::pair<size_t, std::string>> pieces;
    } cases[] = {
        {"print 1; print 2", {{0, "print 1"}, {8, " print 2"}}},
        {"print \"a;b//c\"; x", {{0, "print \"a;b//c\""}, {15, " x"}}},
        {"vlm_LoadXChart/B='a//b'/S='c;d' \"f\" // note", {{0, "vlm_LoadXChart/B='a//b'/S='c;d' \"f\" "}}},
        {"Make 'it''s'; y", {{0, "Make 'it''s'"}, {13, " y"}}},
        {"Make 'open; z", {{0, "Make 'open; z"}}},  // an unclosed quote keeps the rest: the parser says so
        // A ";" in brackets comes before a step: w[0,10;2], w(0,1;2).
        {"w[0,4;2] = 1; print w[2]", {{0, "w[0,4;2] = 1"}, {13, " print w[2]"}}},
        {"w(0,1;2) = 3", {{0, "w(0,1;2) = 3"}}},
        {"print (1; print 2", {{0, "print (1; print 2"}}},
        {"print 1); print 2", {{0, "print 1)"}, {9, " print 2"}}},  // a stray ")" does not unbalance the rest
    };
    for (const auto& c : cases) {
        auto pieces = hostSplitCommandLine(c.line);
        std::vector<std::pair<size_t, std::string>> got;
        for (auto& p : pieces) got.emplace_back(p.offset, p.text);
        EXPECT_EQ(got, c.pieces) << c.line;
    }
}

TEST_F(Robust, DataFoldersNestAsDeepAsEveryWalkOfThemCanGo) {
    for (int i = 0; i < kMaxFolderDepth; ++i) ASSERT_EQ(run("NewDataFolder/S f" + std::to_string(i)), 0) << message;
    EXPECT_EQ(hostFolderDepth(hostExperiment().current), kMaxFolderDepth);
    EXPECT_EQ(run("NewDataFolder/S deeper"), kHostBadParam);
    EXPECT_NE(message.find("nest at most 1000 levels"), std::string::npos) << message;
    ASSERT_EQ(run("Make/N=2 bottom"), 0) << message;
    // The deepest folder saves, and the experiment goes away without a crash.
    std::string why;
    EXPECT_EQ(hostSaveExperiment(hostExperiment(), (dir_ / "deep.pxp").string(), &why), 0) << why;
    EXPECT_EQ(hostExperiment().current->path().substr(0, 14), "root:f0:f1:f2:");
    hostResetExperiment();
}

TEST_F(Robust, ACommandDuringWhichAnAbortWasGrantedFailsAndSaysHowFarItGot) {
    // As a loader does it: waves, an abort check that answers yes, and success as its result.
    hostRegisterBuiltin("LoadTwo", [] {
        WaveRef w = nullptr;
        hostMakeWave(&w, "one", 3, NT_FP32, 1);
        hostMakeWave(&w, "two", 3, NT_FP32, 1);
        hostExperiment().abortRequest = true;
        return hostSpinProcess() ? 0 : 1;
    });
    hostRegisterBuiltin("Quiet", [] { return 0; });
    EXPECT_EQ(run("LoadTwo; Variable/G after = 1"), kHostAborted);
    EXPECT_EQ(message, "aborted by the user after 2 waves");
    EXPECT_EQ(hostExperiment().current->numVar("after"), nullptr) << "the rest is skipped";
    EXPECT_NE(hostFetchWave("two"), nullptr) << "what was loaded stays";
    // The grant belongs to that command only.
    EXPECT_EQ(run("Quiet"), 0) << message;
    // Inside hostExecute the command line is not the outermost one: only the outer fails.
    hostRegisterBuiltin("Nested", [] { return hostExecute("LoadTwo"); });
    EXPECT_EQ(run("Nested"), kHostAborted);
    EXPECT_EQ(message, "aborted by the user after 2 waves");
}

}  // namespace
