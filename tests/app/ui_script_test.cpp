// velmora --ui-script: a script error ends the run with status 1 wherever the line stands (after
// the dialog ended, or with no dialog at all), the script is a file or a pipe of a bounded size,
// and the --ui-log file takes the place of an earlier log only once the run has written it.
#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <filesystem>

#include "tests/app/child.h"
#include "tests/deadline.h"

namespace {

using namespace std::chrono_literals;

const std::string kXChartDialog = "MenuItem \"Import X-Chart File\"";

ChildRun velmora(const std::vector<std::string>& args, const TempFolder& dir) {
    return runVelmora(args, dir / "prefs");
}

std::string script(const TempFolder& dir, const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& l : lines) text += l + "\n";
    putFile(dir / "dialog.ui", text);
    return dir / "dialog.ui";
}

TEST(UiScript, AnErrorOnALineNoDialogReachedFailsTheRun) {
    struct Case {
        const char* what;
        std::vector<std::string> lines;
        std::vector<std::string> commands;
        std::string err;
    };
    const Case cases[] = {
        {"no dialog at all", {"state", "clik 3"}, {"-c", "print 1"}, ":2: unknown action \"clik\"\n"},
        {"after the dialog ended", {"click 2", "select 25"}, {"-c", kXChartDialog, "-c", "print 1"},
         ":2: malformed line; expected: select ID POS\n"},
        {"a text left open", {"click 2", "text 11 \"Cell"}, {"-c", kXChartDialog},
         ":2: a text that does not end with \"\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempFolder dir;
        std::vector<std::string> args = {"--ui-script", script(dir, c.lines), "--ui-log", dir / "log"};
        args.insert(args.end(), c.commands.begin(), c.commands.end());
        ChildRun r = velmora(args, dir);
        EXPECT_EQ(r.status, 1) << r.err;
        EXPECT_EQ(r.err, "error: " + dir / "dialog.ui" + c.err);
        EXPECT_NE(fileBytes(dir / "log").find("{\"kind\":\"error\""), std::string::npos) << fileBytes(dir / "log");
    }
    // Lines a dialog could have used but none came to are only reported in the log.
    TempFolder dir;
    ChildRun r = velmora({"--ui-script", script(dir, {"click 2", "state"}), "--ui-log", dir / "log", "-c",
                          kXChartDialog},
                         dir);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(fileBytes(dir / "log").find("{\"kind\":\"script-unused\",\"line\":2,\"lines\":1}"), std::string::npos);
}

TEST(UiScript, AScriptThatFailedKeepsAnExistingExperiment) {
    TempFolder dir;
    const std::string target = dir / "good.pxp";
    ASSERT_EQ(velmora({"-c", "Make/N=3 good", "--save", target}, dir).status, 0);
    const std::string before = fileBytes(target);
    ChildRun r = velmora({"--ui-script", script(dir, {"click 2", "clik"}), "-c", kXChartDialog, "-c",
                          "Make/N=3 other", "--save", target},
                         dir);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("was kept as it was"), std::string::npos) << r.err;
    EXPECT_TRUE(fileBytes(target) == before);
}

// Nothing but a file of lines is read, and none larger than any script: a folder or a device
// fails at once with what it is (a device that never ends would be read forever).
TEST(UiScript, AFolderADeviceOrAHugeFileIsNoScript) {
    TempFolder dir;
    putFile(dir / "huge.ui", std::string((16u << 20) + 1, '#'));
    const struct {
        std::string path, says;
    } cases[] = {
        {dir.path, "is a directory"},
        {"/dev/zero", "not a regular file (character device)"},
        {dir / "huge.ui", "larger than 16 MiB, more than any script of a dialog holds"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        int code = runWithin(20, [&] {
            ChildRun r = velmora({"--ui-script", c.path, "-c", "print 1"}, dir);
            bool said = r.err == "velmora: cannot read the ui script " + c.path + ": " + c.says + "\n";
            return r.status == 2 && said && r.out.empty() ? 0 : 1;
        });
        EXPECT_EQ(code, 0) << (code == -1 ? "did not end" : "another status or message");
    }
}

TEST(UiScript, TheLogTakesTheOldOnesPlaceOnlyOnceTheRunWroteIt) {
    if (velmoraBinary().empty()) GTEST_SKIP() << "VELMORA_BIN not set";
    TempFolder dir, config;
    const std::string log = dir / "run.log";
    putFile(log, "the last run's log\n");
    const std::string lines = script(dir, {"click 2"});
    Child::Options options;
    options.env = {"XDG_CONFIG_HOME=" + config.path};
    options.holdOutput = true;
    {
        // Killed while it runs (held at its first output): the last run's log stays as it was.
        Child child({"--ui-script", lines, "--ui-log", log, "-c", "print 1", "-c", kXChartDialog}, options);
        ASSERT_TRUE(child.waitBlockedOnOutput(10s));
        child.signal(SIGKILL);
        EXPECT_EQ(child.finish(10s).status, 128 + SIGKILL);
    }
    EXPECT_EQ(fileBytes(log), "the last run's log\n");
    // The next run replaces it, and removes what the killed one left beside it.
    options.holdOutput = false;
    Child child({"--ui-script", lines, "--ui-log", log, "-c", kXChartDialog}, options);
    ChildRun r = child.finish(20s);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(fileBytes(log).find("{\"kind\":\"dialog-ended\",\"line\":1,\"title\":\"Load X-Chart File\",\"result\":2}"),
              std::string::npos)
        << fileBytes(log);
    EXPECT_EQ(folderNames(dir.path), (std::vector<std::string>{"dialog.ui", "run.log"}));
}

// Where there is no file to replace, the log goes straight to what stands there.
TEST(UiScript, TheLogGoesStraightToAStream) {
    if (velmoraBinary().empty()) GTEST_SKIP() << "VELMORA_BIN not set";
    TempFolder dir, config;
    Child::Options options;
    options.env = {"XDG_CONFIG_HOME=" + config.path};
    Child child({"--ui-script", script(dir, {"click 2"}), "--ui-log", "/dev/stdout", "-c", kXChartDialog}, options);
    ChildRun r = child.finish(20s);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("{\"kind\":\"dialog-ended\",\"line\":1,\"title\":\"Load X-Chart File\",\"result\":2}\n"),
              std::string::npos)
        << r.out;
    EXPECT_EQ(folderNames(dir.path), (std::vector<std::string>{"dialog.ui"}));
}

}  // namespace
