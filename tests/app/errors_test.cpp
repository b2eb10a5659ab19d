// Errors that point at the fault, and text taken from and given to the terminal in its own
// encoding while the host keeps the module's Windows-1252.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

#include "app/cli.h"
#include "host/encoding.h"
#include "host/runtime.h"
#include "host/xop.h"
#include "tests/app/child.h"
#include "tools/writer/pm_writer.h"
#include "tools/writer/pulse_writer.h"

namespace {

ChildRun velmora(const std::vector<std::string>& args, const TempFolder& dir, const std::string& input = "") {
    return runVelmora(args, dir / "prefs", input);
}

TEST(Errors, SayWhereTheFaultIs) {
    TempFolder dir;
    std::string file = dir / "steps.txt";
    putFile(file, "print 1\n\n\tprint 2 +* 3\n");
    struct Case {
        std::vector<std::string> args;
        std::string err;
    } cases[] = {
        // A command file's line, and the caret under the place (a tab stays a tab).
        {{"-f", file}, "error: " + file + ":3: syntax error: unexpected \"* 3\"\n  \tprint 2 +* 3\n  \t         ^\n"},
        {{"-c", "print WaveLis(\"*\", \";\", \"\")"},
         "error: unknown function: WaveLis\n  print WaveLis(\"*\", \";\", \"\")\n        ^\n"},
        {{"-c", "print nosuch"}, "error: no such wave: nosuch\n  print nosuch\n        ^\n"},
        {{"-c", "Make/N=1 w; print w[0] + nosuch[1]"},
         "error: no such wave: nosuch\n  Make/N=1 w; print w[0] + nosuch[1]\n                           ^\n"},
        {{"-c", "print 1; nope = 3"},
         "error: no such variable: nope (declare it with Variable or String first)\n  print 1; nope = 3\n           ^\n"},
        {{"-c", "Make/N=2/Q w"}, "error: unknown flag: /Q\n  Make/N=2/Q w\n            ^\n"},
        // A command's first word: the message names it, the caret would add nothing.
        {{"-c", "vlm_NoSuchOp 1"}, "error: unknown command: vlm_NoSuchOp\n"},
        // A module's error is about the file, not about a place in the text.
        {{"-c", "vlm_LoadPM \"" + dir / "no_such.dat" + "\""},
         "error: Cannot open DAT file. Check, if you have the rights for this file.\n  " + dir / "no_such.dat" +
             ": no such file\n"},
        {{}, "error: <stdin>:1: unknown function: bogus\n  print bogus(1)\n        ^\n"},
    };
    for (const auto& c : cases) {
        ChildRun r = velmora(c.args, dir, "print bogus(1)\n");
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, c.err) << (c.args.empty() ? "stdin" : c.args.back());
    }
    // The module's flag parsing goes through the host too: a flag value of many signs.
    ChildRun r = velmora({"-c", "vlm_LoadPM/A=" + std::string(100000, '+') + "1 \"" + dir / "x.dat\""}, dir);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("Cannot open DAT file."), std::string::npos) << r.err.substr(0, 300);
}

TEST(Errors, ALoadIntoNamesThatExistSaysWhichWaveAndWhatAvoidsIt) {
    TempFolder dir;
    pmwriter::writeRecording(pmwriter::smallRecording(), dir.path, "small");
    std::string load = "vlm_LoadPM/A=1/B=1 \"" + dir / "small.dat" + "\"";
    ChildRun r = velmora({"-c", load, "-c", load}, dir);
    EXPECT_EQ(r.status, 1);
    // The module's text, then the detail around it.
    EXPECT_EQ(r.err,
              "error: Error while reading the trace.\n"
              "  the wave \"P_1_1_001_1_I1\" exists already: /O overwrites it; /N=name (another base name) "
              "or /Y (a data folder per series) loads beside it\n");
    EXPECT_NE(r.out.find("Error in MakePMWave(): could not make wave."), std::string::npos);
    for (const char* avoid : {"/O", "/N=other", "/Y"}) {
        std::string again = "vlm_LoadPM/A=1/B=1" + std::string(avoid) + " \"" + dir / "small.dat" + "\"";
        r = velmora({"-c", load, "-c", again}, dir);
        EXPECT_EQ(r.status, 0) << avoid << ": " << r.err;
    }
    // vlm_LoadPulseNew has no /Y: the hint offers only what it declares.
    std::string pulse = pulsewriter::writeRecording(pulsewriter::sampleRecording(false), dir.path, "pulse");
    std::string loadPulse = "vlm_LoadPulseNew/A=1/B=1 \"" + pulse + "\"";
    r = velmora({"-c", loadPulse, "-c", loadPulse}, dir);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("\" exists already: /O overwrites it; /N=name (another base name) loads beside it\n"),
              std::string::npos) << r.err;
    // Make names the wave in its own message; there is no load to hint at.
    r = velmora({"-c", "Make w; Make w"}, dir);
    EXPECT_EQ(r.err, "error: name already in use: w\n  Make w; Make w\n               ^\n");
}

// The hint names only what can still help: a flag without a value that the load gave already
// (/Y) is not offered again; one with a value (another base name) is.
TEST(Errors, TheHintAfterALoadIntoNamesThatExistLeavesOutWhatWasGiven) {
    TempFolder dir;
    pmwriter::writeRecording(pmwriter::smallRecording(), dir.path, "small");
    const std::string file = " \"" + dir / "small.dat" + "\"";
    const std::string withY = "/O overwrites it; /N=name (another base name) loads beside it\n";
    const std::string withoutY = "/O overwrites it; /N=name (another base name) or /Y (a data folder per series) loads beside it\n";
    const struct {
        std::string flags, hint;
    } cases[] = {
        {"/Q/Y/A=1/B=1", withY},
        {" /Q /Y /A=1 /B=1", withY},
        {"/A=1/B=1/y", withY},
        {"/N=P/A=1/B=1", withoutY},
        {"/N = P /A=1/B=1", withoutY},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.flags);
        ChildRun r = velmora({"-c", "vlm_LoadPM" + c.flags + file, "-c", "vlm_LoadPM" + c.flags + file}, dir);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, "error: Error while reading the trace.\n  the wave \"P_1_1_001_1_I1\" exists already: " + c.hint);
    }
}

TEST(Encoding, TheTerminalsTextInTheHostsTextOut) {
    TempFolder dir;
    hostSetOutsideUtf8(true);
    struct Case {
        const char* what;
        std::string command, out, err;
    } cases[] = {
        {"UTF-8 round trip", "print \"zell\xC3\xA9 \xC2\xB5" "A \xE2\x82\xAC\"", "zell\xC3\xA9 \xC2\xB5" "A \xE2\x82\xAC\n", ""},
        {"held as Windows-1252", "print strlen(\"\xC3\xA9\xE2\x82\xAC\")", "2\n", ""},
        {"not in Windows-1252", "print \"\xE4\xB8\xAD\"", "",
         "error: the text holds U+4E2D (\xE4\xB8\xAD), which Windows-1252 cannot hold\n"},
        {"not UTF-8", "print \"\xE9\"", "", "error: the text is not UTF-8 (byte 0xE9)\n"},
    };
    for (const auto& c : cases) {
        ChildRun r = velmora({"-c", c.command}, dir);
        EXPECT_EQ(r.out, c.out) << c.what;
        EXPECT_EQ(r.err, c.err) << c.what;
    }
    // A command file is read the same way; its line is named.
    putFile(dir / "u.txt", "String/G s = \"\xC2\xB5m\"\nprint s, \"\xE4\xB8\xAD\"\n");
    ChildRun r = velmora({"-f", dir / "u.txt"}, dir);
    EXPECT_EQ(r.err, "error: " + dir / "u.txt" + ":2: the text holds U+4E2D (\xE4\xB8\xAD), which Windows-1252 cannot hold\n");
    // Outside a UTF-8 locale the bytes are Windows-1252 already; printed as UTF-8 all the same.
    hostSetOutsideUtf8(false);
    r = velmora({"-c", "print \"\xE9\xB5\""}, dir);
    hostSetOutsideUtf8(true);
    EXPECT_EQ(r.out, "\xC3\xA9\xC2\xB5\n") << r.err;
}

TEST(Encoding, FileNamesReachTheFileSystemAsItsOwnBytes) {
    TempFolder dir;
    hostSetOutsideUtf8(true);
    char path[64];
    ASSERT_EQ(hostFileSystemPath("zell\xE9.dat", path, sizeof path), 0);
    EXPECT_STREQ(path, "zell\xC3\xA9.dat");
    EXPECT_EQ(hostFileSystemPath("zell\xE9.dat", path, 10), kHostNameTooLong);
    hostSetOutsideUtf8(false);
    ASSERT_EQ(hostFileSystemPath("zell\xE9.dat", path, sizeof path), 0);
    EXPECT_STREQ(path, "zell\xE9.dat");
    hostSetOutsideUtf8(true);
    // SaveExperiment names its file as typed, and reports it so.
    ChildRun r = velmora({"-c", "Make/N=2 w", "-c", "SaveExperiment \"" + dir / "zell\xC3\xA9.pxp" + "\""}, dir);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(std::filesystem::exists(dir / "zell\xC3\xA9.pxp"));
    r = velmora({"-c", "SaveExperiment \"" + dir / "n\xC3\xA9/e.pxp" + "\""}, dir);
    EXPECT_NE(r.err.find("cannot save to \"" + dir / "n\xC3\xA9/e.pxp" + "\": cannot create a file in \"" +
                         dir / "n\xC3\xA9" + "\": the folder does not exist"),
              std::string::npos)
        << r.err;
}

// The locale decides, as the program starts.
TEST(Encoding, TheProgramTakesTheLocalesEncoding) {
    if (velmoraBinary().empty()) GTEST_SKIP() << "VELMORA_BIN not set";
    TempFolder dir;
    for (const char* locale : {"C.UTF-8", "C"}) {
        Child::Options o;
        o.env = {"XDG_CONFIG_HOME=" + dir.path, std::string("LC_ALL=") + locale};
        Child child({"-c", "print \"\xC3\xA9\", strlen(\"\xC3\xA9\")"}, o);
        ChildRun r = child.finish(std::chrono::seconds(20));
        EXPECT_EQ(r.status, 0) << r.err;
        // Outside UTF-8 the two bytes are two Windows-1252 characters.
        EXPECT_EQ(r.out, std::string(locale) == "C" ? "\xC3\x83\xC2\xA9  2\n" : "\xC3\xA9  1\n") << locale;
    }
}

}  // namespace

namespace {

// A recording under a name that is not plain ASCII: typed in UTF-8, held as Windows-1252 by the
// module, and opened under the file system's own bytes; also its upper-case twin and the tree.
TEST(Encoding, ARecordingWithAnAccentedNameLoads) {
    TempFolder dir;
    hostSetOutsideUtf8(true);
    pmwriter::Recording rec = pmwriter::smallRecording();
    rec.bundle = false;
    const std::string dat = pmwriter::writeRecording(std::move(rec), dir.path, "zell\xC3\xA9").dat;
    ASSERT_TRUE(std::filesystem::exists(dat));
    ChildRun r = velmora({"-c", "vlm_LoadPM/Q/A=1/B=1/C=1 \"" + dat + "\"",
                          "-c", "print StringByKey(\"Filename\", note(P_1_1_001_1_I1), \": \", \";\\r\")"},
                         dir);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("zell\xC3\xA9.dat"), std::string::npos) << r.out;
    // Copied from Windows media: upper-case extensions only.
    for (const char* ext : {".pgf", ".pul", ".amp", ".sol"}) {
        std::string from = dir / ("zell\xC3\xA9" + std::string(ext)), to = from;
        for (size_t i = to.size() - 3; i < to.size(); ++i) to[i] = static_cast<char>(std::toupper(to[i]));
        if (std::filesystem::exists(from)) std::filesystem::rename(from, to);
    }
    r = velmora({"-c", "vlm_LoadPM/Q/A=1/B=1/C=1 \"" + dat + "\"", "-c", "print numpnts(P_1_1_001_1_I1) > 0"}, dir);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "1\n");
    // The tree command writes to the program's own output: a child process shows it.
    if (velmoraBinary().empty()) return;
    for (const char* form : {"", "--json"}) {
        Child::Options o;
        o.env = {"XDG_CONFIG_HOME=" + dir.path, "LC_ALL=C.UTF-8"};
        std::vector<std::string> args = {"tree", dat};
        if (*form) args.push_back(form);
        Child child(args, o);
        ChildRun t = child.finish(std::chrono::seconds(20));
        EXPECT_EQ(t.status, 0) << t.err;
        // The header names the pulse tree it read (beside the .dat: the .pul).
        EXPECT_NE(t.out.find(*form ? "\"file\":\"zell\\u00e9.pul\"" : "zell\xC3\xA9.pul: PatchMaster"), std::string::npos)
            << t.out;
        EXPECT_NE(t.out.find("P_1_1_001_1_I1"), std::string::npos) << t.out;
    }
}

}  // namespace
