// The scripted user: each action, the queued answers, the log, and every kind of script error.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "host/runtime.h"
#include "host/interp.h"
#include "host/ui/script.h"
#include "sampler.h"

namespace {

struct ScriptRun {
    int result = 0;
    std::string log;
    std::string failure;
    int failureLine = 0;
};

// Runs the sampler once (or `dialogs` times) under a script given as lines.
ScriptRun runScript(const std::vector<std::string>& lines, int dialogs = 1) {
    sampler::seen().clear();
    std::ostringstream log;
    ScriptedUi ui(lines, log);
    hostSetUi(&ui);
    ScriptRun r;
    for (int i = 0; i < dialogs; ++i) r.result = hostDialogBox(sampler::kTemplate, nullptr, sampler::proc, 0);
    ui.finishScript();
    hostSetUi(nullptr);
    r.log = log.str();
    r.failure = ui.failure();
    r.failureLine = ui.failureLine();
    return r;
}

bool has(const std::string& log, const std::string& piece) { return log.find(piece) != std::string::npos; }

TEST(ScriptTest, EachActionDoesWhatAPersonWouldAndStateShowsIt) {
    ScriptRun r = runScript({
        "# a comment, then a blank line",
        "",
        "click 10",
        "check 21",
        "select 40 1",
        "listselect 50 0 2",
        "text 30 \"12ab34\"",
        "drop 90 \"/data/exp1.DAT\"",
        "state",
        "click 1   # ends the dialog",
    });
    EXPECT_EQ(r.result, 1);
    EXPECT_TRUE(r.failure.empty()) << r.failure;
    EXPECT_TRUE(has(r.log, R"({"kind":"dialog-opened","line":null,"title":"Sampler"})")) << r.log;
    EXPECT_TRUE(has(r.log, R"({"kind":"state","line":9,"title":"Sampler")")) << r.log;
    EXPECT_TRUE(has(r.log, R"({"id":10,"kind":"auto-checkbox","text":"Auto","enabled":true,"checked":true})"));
    EXPECT_TRUE(has(r.log, R"({"id":21,"kind":"radio","text":"b","enabled":true,"checked":true})"));
    EXPECT_TRUE(has(r.log, R"("items":["_all_","1: one"],"selection":1})"));
    EXPECT_TRUE(has(r.log, R"("items":["alpha","beta","gamma"],"selection":[0,2]})"));
    EXPECT_TRUE(has(r.log, R"({"id":30,"kind":"edit","text":"1234")"));
    EXPECT_TRUE(has(r.log, R"({"id":90,"kind":"edit","text":"/data/exp1.DAT")"));
    EXPECT_TRUE(has(r.log, R"({"kind":"tooltip","line":null,"id":10,"text":"Flips by itself."})"));
    EXPECT_TRUE(has(r.log, R"({"kind":"dialog-ended","line":10,"title":"Sampler","result":1})"));
}

TEST(ScriptTest, AnswersQueuedBeforeTheActionAreTakenInOrder) {
    ScriptRun r = runScript({
        "answer 7",
        "file \"/x/caf\xC3\xA9.dat\"",
        "click 12",
        "state",
        "click 12",  // nothing queued: Yes for a yes/no box, the file dialog cancelled
        "state",
        "close",
    });
    EXPECT_EQ(r.result, 2);
    EXPECT_TRUE(has(r.log, R"({"kind":"message-box","line":3,"text":"Sure?","caption":"Sampler","style":4,"answer":7,"queued":true})"))
        << r.log;
    EXPECT_TRUE(has(r.log, R"J("kind":"open-file","line":3,"title":"Find a file","filters":[{"name":"Data (*.dat)","pattern":"*.dat"},{"name":"All Files (*.*)","pattern":"*.*"}])J"));
    EXPECT_TRUE(has(r.log, R"("answer":"/x/café.dat","queued":true})"));
    EXPECT_TRUE(has(r.log, R"({"id":60,"kind":"richtext","text":"7 /x/café.dat")"));
    EXPECT_TRUE(has(r.log, R"("answer":6,"queued":false})"));
    EXPECT_TRUE(has(r.log, R"({"id":60,"kind":"richtext","text":"6 -")"));
}

TEST(ScriptTest, EscapesInTextsAreTheOnesAPersonExpects) {
    ScriptRun r = runScript({R"(drop 90 "a\"b\\c\td\re\nf")", "state", "close"});
    EXPECT_TRUE(r.failure.empty()) << r.failure;
    EXPECT_TRUE(has(r.log, R"("text":"a\"b\\c\td\re\nf")")) << r.log;
}

TEST(ScriptTest, EnterAndTheCloseBox) {
    EXPECT_EQ(runScript({"enter"}).result, 1);
    EXPECT_EQ(runScript({"close"}).result, 2);
}

TEST(ScriptTest, AScriptThatRunsOutCancelsTheOpenDialogWithALogLine) {
    ScriptRun r = runScript({"click 10"});
    EXPECT_EQ(r.result, 2);
    EXPECT_TRUE(r.failure.empty());
    EXPECT_TRUE(has(r.log, R"({"kind":"script-ended","line":1,)")) << r.log;
    // Lines for a dialog that never came are reported, not silently dropped.
    ScriptRun unused = runScript({"click 1", "click 10", "close"});
    EXPECT_TRUE(has(unused.log, R"({"kind":"script-unused","line":2,"lines":2})")) << unused.log;
}

TEST(ScriptTest, ScriptErrorsNameTheLineCancelTheDialogAndEveryLaterOne) {
    struct Case {
        std::vector<std::string> lines;
        int line;
        std::string says;
    };
    const Case cases[] = {
        {{"click ten"}, 1, "expected: click ID"},
        {{"", "click 99"}, 2, "no control 99"},
        {{"click 80"}, 1, "control 80 is disabled"},
        {{"check 1"}, 1, "not a check box"},
        {{"select 40 9"}, 1, "has no entry 9"},
        {{"listselect 51 0 1"}, 1, "one selected entry"},
        {{"text 31 \"x\""}, 1, "read-only"},
        {{"text 30 unquoted"}, 1, "expected: text ID \"TEXT\""},
        {{"drop 30 \"/x.dat\""}, 1, "does not accept dropped files"},
        {{"press 1"}, 1, "unknown action \"press\""},
        {{"text 30 \"open"}, 1, "does not end with"},
        {{"text 30 \"a\\qb\""}, 1, "unknown escape \\q"},
        {{"text 30 \"\xE4\xB8\xAD\""}, 1, "U+4E2D, which Windows-1252 cannot hold"},
        {{"answer yes"}, 1, "expected: answer N"},
        {{"click 10", "state extra"}, 2, "expected: state"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> lines = c.lines;
        lines.push_back("click 1");  // must never be reached
        ScriptRun r = runScript(lines, 2);
        EXPECT_EQ(r.result, 2) << c.lines.back();
        EXPECT_EQ(r.failureLine, c.line) << c.lines.back();
        EXPECT_NE(r.failure.find(c.says), std::string::npos) << c.lines.back() << ": " << r.failure;
        EXPECT_TRUE(has(r.log, "{\"kind\":\"error\",\"line\":" + std::to_string(c.line))) << r.log;
        // Both dialogs ended as Cancel: the second one was not driven by the lines after the error.
        size_t first = r.log.find("\"result\":2}");
        ASSERT_NE(first, std::string::npos);
        EXPECT_NE(r.log.find("\"result\":2}", first + 1), std::string::npos) << r.log;
    }
}

// Lines that no dialog came to are looked at when the script ends: one that no dialog could
// have performed fails the script, whether a dialog ran before it or none did.
TEST(ScriptTest, ALineNoDialogReachedStillFailsTheScriptWhenNoDialogCouldPerformIt) {
    struct Case {
        int dialogs;
        std::vector<std::string> lines;
        int line;
        std::string says;
    };
    const Case cases[] = {
        {0, {"state", "clik 3"}, 2, "unknown action \"clik\""},
        {0, {"click ten"}, 1, "expected: click ID"},
        {0, {"# only a comment", "answer yes"}, 2, "expected: answer N"},
        {0, {"shot \"a.png\" NAME"}, 1, "expected: shot \"FILE.png\" [graph [NAME]]"},
        {1, {"click 1", "", "select 40"}, 3, "expected: select ID POS"},
        {1, {"click 1", "drop 90"}, 2, "expected: drop ID \"PATH\"..."},
        {1, {"close", "text 30 \"open"}, 2, "does not end with"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lines.back());
        ScriptRun r = runScript(c.lines, c.dialogs);
        EXPECT_EQ(r.failureLine, c.line);
        EXPECT_NE(r.failure.find(c.says), std::string::npos) << r.failure;
        EXPECT_TRUE(has(r.log, "{\"kind\":\"error\",\"line\":" + std::to_string(c.line))) << r.log;
    }
    // Lines a dialog could have performed are only reported as unused, in every form they take.
    ScriptRun fine = runScript({"click 1", "file \"/x.dat\"", "file-cancel", "answer \"6\"", "listselect 50",
                                "drop 90 \"a\" \"b\"", "shot \"a.png\" graph 12", "enter"});
    EXPECT_TRUE(fine.failure.empty()) << fine.failure;
    EXPECT_TRUE(has(fine.log, R"({"kind":"script-unused","line":2,"lines":7})")) << fine.log;
}

// The script file: what a person or a shell hands over, never more than a script holds.
TEST(ScriptTest, AScriptIsReadFromAFileOrAPipeAndNothingElse) {
    const std::string dir = std::filesystem::temp_directory_path() / ("velmora-script-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    const std::string file = dir + "/open.ui";
    std::ofstream(file, std::ios::binary) << "file \"a.dat\"\r\nclick 7\n\nstate";
    std::vector<std::string> lines;
    std::string why;
    ASSERT_TRUE(ScriptedUi::readScript(file, &lines, &why)) << why;
    EXPECT_EQ(lines, (std::vector<std::string>{"file \"a.dat\"\r", "click 7", "", "state"}));

    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    std::thread writer([&] {
        const char text[] = "click 1\n";
        EXPECT_EQ(write(fds[1], text, sizeof text - 1), ssize_t(sizeof text - 1));
        close(fds[1]);
    });
    EXPECT_TRUE(ScriptedUi::readScript("/dev/fd/" + std::to_string(fds[0]), &lines, &why)) << why;
    writer.join();
    close(fds[0]);
    EXPECT_EQ(lines, (std::vector<std::string>{"click 1"}));

    const std::string large = dir + "/large.ui";
    std::ofstream(large, std::ios::binary) << std::string(ScriptedUi::kScriptLimit + 1, '#');
    const struct {
        std::string path, says;
    } refused[] = {
        {dir, "is a directory"},
        {"/dev/zero", "not a regular file (character device)"},
        {large, "larger than 16 MiB, more than any script of a dialog holds"},
        {dir + "/missing.ui", "no such file"},
    };
    for (const auto& c : refused) {
        EXPECT_FALSE(ScriptedUi::readScript(c.path, &lines, &why)) << c.path;
        EXPECT_EQ(why, c.says) << c.path;
    }
    std::filesystem::remove_all(dir);
}

TEST(ScriptTest, ShotsNeedWindowsAndSaySoHeadless) {
    ScriptRun r = runScript({"shot \"a.png\"", "close"});
    EXPECT_TRUE(r.failure.empty());
    EXPECT_TRUE(has(r.log, R"({"kind":"shot","line":1,"file":"a.png","made":false,"why":")")) << r.log;
}

TEST(ScriptTest, TheHostsDoingsAreLoggedWithTheLineThatCausedThem) {
    std::ostringstream log;
    ScriptedUi ui({}, log);
    hostSetUi(&ui);
    hostResetExperiment();
    ASSERT_EQ(hostRunCommandLine("Make/O w=1; Display/N=g1 w as \"Preview\""), 0);
    ASSERT_EQ(hostExecute("KillWindow g1"), 0);
    SetScrapData("vlm_LoadPM \"x\"", 14);
    hostSetCommandLine("print 1", kCmdLineInsert);
    hostBeep();
    hostSetUi(nullptr);
    hostResetExperiment();
    const std::string s = log.str();
    EXPECT_TRUE(has(s, R"({"kind":"graph-shown","line":null,"name":"g1","title":"Preview","waves":["w"]})")) << s;
    EXPECT_TRUE(has(s, R"({"kind":"graph-killed","line":null,"name":"g1"})"));
    EXPECT_TRUE(has(s, R"({"kind":"command","line":null,"text":"KillWindow g1","result":0})"));
    EXPECT_TRUE(has(s, R"({"kind":"clipboard","line":null,"text":"vlm_LoadPM \"x\""})"));
    EXPECT_TRUE(has(s, R"({"kind":"command-line","line":null,"text":"print 1"})"));
    EXPECT_TRUE(has(s, R"({"kind":"beep","line":null})"));
}

}  // namespace
