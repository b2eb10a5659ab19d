// --save after commands that failed or were aborted: what was made is kept in a new target,
// but never takes the place of an existing experiment.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

#include "app/cli.h"
#include "host/runtime.h"
#include "tests/app/child.h"

namespace {

ChildRun velmora(const std::vector<std::string>& args, const TempFolder& dir, const std::string& input = "") {
    return runVelmora(args, dir / "prefs", input);
}

TEST(SaveAfterCommands, AFailedRunNeverReplacesAnExperimentButKeepsWhatItMadeInANewOne) {
    struct Case {
        const char* what;
        const char* target;
        bool exists;
        const char* err;
    } cases[] = {
        {"failed, over a packed experiment", "good.pxp", true,
         "was kept as it was: the commands failed, and an existing experiment is replaced only after a run that succeeded"},
        {"failed, over a former folder save", "good", true, "was kept as it was: the commands failed"},
        {"failed, a new packed experiment", "new.pxp", false, ""},
        {"failed, a new folder", "new", false, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempFolder dir;
        std::string target = dir / c.target;
        std::string before;
        if (c.exists) {
            // A good experiment from an earlier run.
            ChildRun first = velmora({"-c", "Make/N=300 good", "--save", target}, dir);
            ASSERT_EQ(first.status, 0) << first.err;
            before = std::string(c.target).ends_with(".pxp") ? fileBytes(target) : fileBytes(target + "/good.ibw");
            ASSERT_FALSE(before.empty());
        }
        // A typo in the file name: the load fails after one wave was made.
        ChildRun r = velmora({"-c", "Make/N=3 partial", "-c", "vlm_LoadPM \"" + dir / "no_such.dat" + "\"",
                         "--save", target},
                        dir);
        EXPECT_EQ(r.status, 1) << r.err;
        EXPECT_NE(r.err.find("error: Cannot open DAT file."), std::string::npos) << r.err;
        if (c.exists) {
            EXPECT_NE(r.err.find("error: \"" + target + "\" " + c.err), std::string::npos) << r.err;
            std::string now = std::string(c.target).ends_with(".pxp") ? fileBytes(target) : fileBytes(target + "/good.ibw");
            EXPECT_TRUE(now == before) << "the former experiment, byte for byte";
            EXPECT_FALSE(std::filesystem::exists(target + "/partial.ibw"));
        } else {
            EXPECT_TRUE(std::filesystem::exists(target));
            if (!std::string(c.target).ends_with(".pxp")) {
                EXPECT_TRUE(std::filesystem::exists(target + "/partial.ibw"));
            }
        }
    }
}

TEST(SaveAfterCommands, AFolderSavesVariablesRunAgainAsCommands) {
    TempFolder dir;
    const std::string value = "\"a\\\"b\\\\c\\rd\\001 z\xC3\xA9 \xE2\x82\xAC\"";  // quote, backslash, CR, a control byte, UTF-8
    ChildRun r = velmora({"-c", "Variable/G n = -2.5, 'fit 2.x' = 4.5; String/G s = " + value + ", 'str 2' = \"\"",
                         "--save", dir / "saved"},
                        dir);
    ASSERT_EQ(r.status, 0) << r.err;
    r = velmora({"-f", dir / "saved/variables.txt", "-c",
                 "print n, 'fit 2.x', strlen('str 2'), s == " + value + ", strlen(s)"},
                dir);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "-2.5  4.5  0  1  13\n");
}

// Every command line the run was given goes into the experiment's history with Igor's bullet
// (as typed ones do), before what it printed, so that a saved experiment says how it was made.
// Standard output shows only what the commands printed.
TEST(SaveAfterCommands, TheHistorySaysWhichCommandsMadeTheExperiment) {
    TempFolder dir;
    putFile(dir / "steps.txt", "print 5\r\n\nMake/N=2 w2\n");
    ChildRun r = velmora({"-c", "Make/N=3 w", "-f", dir / "steps.txt", "print \"caf\xC3\xA9\"", "--save", dir / "saved"},
                         dir);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "5\ncaf\xC3\xA9\n");
    EXPECT_EQ(fileBytes(dir / "saved/history.txt"),
              "\xE2\x80\xA2Make/N=3 w\n\xE2\x80\xA2print 5\n5\n\xE2\x80\xA2Make/N=2 w2\n"
              "\xE2\x80\xA2print \"caf\xC3\xA9\"\ncaf\xC3\xA9\n");
    // Lines from standard input too.
    r = velmora({"--save", dir / "piped"}, dir, "Make/N=1 p\nprint 7\n");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(fileBytes(dir / "piped/history.txt"), "\xE2\x80\xA2Make/N=1 p\n\xE2\x80\xA2print 7\n7\n");
}

}  // namespace
