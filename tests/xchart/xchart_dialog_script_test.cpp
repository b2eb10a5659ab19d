// The X-Chart dialog through `velmora --ui-script`: the program as a user runs it, with its
// preferences in a folder of the test's own.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "tools/writer/xchart_writer.h"

namespace {

namespace fs = std::filesystem;

struct ProgramRun {
    int status = -1;
    std::string out, log;
};

// A text as the script and the log write it: between double quotes, with the escapes.
std::string scriptText(const std::string& text) {
    std::string out = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\') out += '\\';
        if (c == '\t') out += "\\t";
        else if (c == '\r') out += "\\r";
        else if (c == '\n') out += "\\n";
        else out += c;
    }
    return out + "\"";
}

bool has(const std::string& text, const std::string& piece) {
    return text.find(piece) != std::string::npos;
}

class XChartDialogScript : public ::testing::Test {
protected:
    void SetUp() override {
        const char* bin = std::getenv("VELMORA_BIN");
        if (!bin) GTEST_SKIP() << "VELMORA_BIN not set";
        binary_ = bin;
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        dir_ = fs::temp_directory_path() / ("velmora_xcscript_" + std::to_string(getpid()) + "_" + std::string(info->name()));
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override {
        if (!dir_.empty()) fs::remove_all(dir_);
    }

    std::string write(int groups, const std::string& name) {
        XcRecordingPlan recording;
        XcGroupPlan g;
        g.points = 4;
        XcTracePlan imon = XcTrace(1, "Imon", "pA", 1);
        imon.samples = {1, 2, 3, 4};
        g.traces = {imon};
        recording.groups.assign(static_cast<size_t>(groups), g);
        std::string stem = (dir_ / name).string();
        EXPECT_TRUE(WriteXcRecording(stem, recording));
        return stem;
    }

    // Chooses the menu item under the script, then runs the commands; one velmora process.
    ProgramRun velmora(const std::vector<std::string>& script, const std::string& commands = "") {
        std::ofstream(dir_ / "dialog.ui") << [&] {
            std::string text;
            for (const std::string& line : script) text += line + "\n";
            return text;
        }();
        std::string cmd = "XDG_CONFIG_HOME='" + (dir_ / "config").string() + "' '" + binary_ +
                          "' --ui-script '" + (dir_ / "dialog.ui").string() + "' --ui-log '" +
                          (dir_ / "log").string() + "' -c 'MenuItem \"Import X-Chart File\"' " +
                          commands + " 2>&1 </dev/null";
        ProgramRun r;
        FILE* p = popen(cmd.c_str(), "r");
        if (!p) return r;
        char buf[4096];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) r.out.append(buf, n);
        int status = pclose(p);
        r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        std::ifstream log(dir_ / "log");
        std::stringstream ss;
        ss << log.rdbuf();
        r.log = ss.str();
        return r;
    }

    std::string binary_;
    fs::path dir_;
};

TEST_F(XChartDialogScript, ThePartsExampleThenAGroupFilePickEndingWithDoIt) {
    std::string stem = write(3, "day1");
    ProgramRun r = velmora({"file " + scriptText(stem + ".tree"), "click 7", "select 25 1", "check 14",
                     "check 20", "text 11 \"Cell\"", "state",
                     "file " + scriptText(stem + ".grp"), "click 7", "state", "click 1"},
                    "-c 'print Cell_Imon[3]'");
    EXPECT_EQ(r.status, 0) << r.out << r.log;
    std::string example = "vlm_LoadXChart/G=2/A/Q/B='Cell' \"" + stem + ".tree\"";
    EXPECT_TRUE(has(r.log, R"({"id":5,"kind":"edit","text":)" + scriptText(example))) << r.log;
    EXPECT_TRUE(has(r.log, R"({"kind":"message-box","line":9,"text":)" +
                               scriptText("Error: '" + stem + ".grp' is not a valid file name. "
                                      "Expecting '*.tree' file.\r") +
                               R"(,"caption":"Load X-Chart File")"))
        << r.log;
    // The list kept group 2; the command names the .grp file, which loads the same recording.
    std::string grp = "vlm_LoadXChart/G=2/A/Q/B='Cell' \"" + stem + ".grp\"";
    EXPECT_TRUE(has(r.log, R"({"kind":"dialog-ended","line":11,"title":"Load X-Chart File","result":1})"));
    // Do It's command runs after the dialog closed, caused by the line that ended it.
    EXPECT_TRUE(has(r.log, R"({"kind":"command","line":11,"text":)" + scriptText(grp) + R"(,"result":0})"))
        << r.log;
    EXPECT_TRUE(has(r.out, "\n  4\n")) << r.out;
}

TEST_F(XChartDialogScript, SettingsComeBackInTheNextProcess) {
    std::string stem = write(2, "day1");
    ProgramRun first = velmora({"file " + scriptText(stem + ".tree"), "click 7", "check 19",
                         "text 11 \"exp$\"", "text 13 \"a\"", "click 4"});
    ASSERT_EQ(first.status, 0) << first.out << first.log;
    std::string command = "vlm_LoadXChart/G=1/O/B='expday1'/S='a' \"" + stem + ".tree\"";
    EXPECT_TRUE(has(first.log, R"({"kind":"clipboard","line":6,"text":)" + scriptText(command) + "}"))
        << first.log;

    ProgramRun second = velmora({"state", "close"});
    ASSERT_EQ(second.status, 0) << second.out << second.log;
    for (const std::string& piece :
         {R"({"id":8,"kind":"edit","text":)" + scriptText(stem + ".tree"),
          std::string(R"("items":["1","2"],"selection":0})"),
          std::string(R"({"id":11,"kind":"edit","text":"exp$")"),
          std::string(R"({"id":13,"kind":"edit","text":"a")"),
          std::string(R"({"id":14,"kind":"checkbox","text":"Load all traces","enabled":true,"checked":false})"),
          std::string(R"({"id":19,"kind":"checkbox","text":"Overwrite existing waves","enabled":true,"checked":true})"),
          R"({"id":5,"kind":"edit","text":)" + scriptText(command)})
        EXPECT_TRUE(has(second.log, piece)) << piece << "\n" << second.log;
}

TEST_F(XChartDialogScript, AFileNameWithAQuoteAndASemicolonLoadsThatFileOnly) {
    std::string stem = write(1, "it\"s;print 99");
    ProgramRun r = velmora({"file " + scriptText(stem + ".tree"), "click 7", "click 1"},
                    "-c 'print XC_Imon[2]'");
    EXPECT_EQ(r.status, 0) << r.out << r.log;
    EXPECT_TRUE(has(r.out, "FileName: " + stem + ".tree\n")) << r.out;
    EXPECT_FALSE(has(r.out, "\n  99\n")) << r.out;
    EXPECT_TRUE(has(r.out, "\n  3\n")) << r.out;
}

}  // namespace
