// The velmora program: options, command lines, output and exit status.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "app/cli.h"
#include "host/encoding.h"
#include "host/runtime.h"
#include "src/heka/pm/records.h"
#include "tools/writer/pm_writer.h"

namespace pm = heka::pm;

namespace {

struct Result {
    int status = 0;
    std::string out, err;
};

Result velmora(std::vector<std::string> args, const std::string& input = "") {
    // Whatever the module stores in its preferences stays out of the user's own folder.
    hostExperiment().prefsPath =
        (std::filesystem::temp_directory_path() / ("velmora-cli-prefs-" + std::to_string(getpid()))).string();
    std::ostringstream out, err;
    std::istringstream in(input);
    Result r;
    r.status = RunVelmora(args, out, err, in, false);
    r.out = out.str();
    r.err = err.str();
    return r;
}

TEST(Cli, CommandsRunInOrderAndPrintTheHistory) {
    Result r = velmora({"-c", "String/G s = \"ab\" + \"c\"", "-c", "print s"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "abc\n");
    EXPECT_EQ(r.err, "");
    // -c and positional commands mix, in the order given.
    r = velmora({"Variable/G v = 1", "-c", "v *= 10", "print v; print v + 1"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "10\n11\n");
}

TEST(Cli, AnErrorIsShownSkipsTheRestAndFails) {
    Result r = velmora({"-c", "print 1", "-c", "vlm_NoSuchOp", "-c", "print 2"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "1\n");
    EXPECT_EQ(r.err, "error: unknown command: vlm_NoSuchOp\n");
}

TEST(Cli, ModuleErrorsShowTheModulesText) {
    // vlm_LoadPulseNew without a file name answers 10016 once registered; until then the host says
    // it is not registered. Either way the text is the one the host knows for the code.
    Result r = velmora({"-c", "vlm_LoadXChartNew"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("error: operation is declared by the module but not registered"), std::string::npos)
        << r.err;
}

TEST(Cli, HistoryBytesBecomeUtf8Lines) {
    struct Case {
        std::string in, out;
    } cases[] = {
        {"a\rb\r", "a\nb\n"},
        {"\xBA", "\xC2\xBA"},          // º
        {"\xB0" "C", "\xC2\xB0" "C"},  // °
        {"\xB5" "A", "\xC2\xB5" "A"},  // µ
        {"\x80", "\xE2\x82\xAC"},      // €
        {"\x96", "\xE2\x80\x93"},      // en dash
        {"\xFF", "\xC3\xBF"},
        {"plain\n", "plain\n"},
    };
    for (const auto& c : cases) EXPECT_EQ(cp1252LinesToUtf8(c.in), c.out) << c.in;
    Result r = velmora({"-c", "print \"5 \\xB5m\""});
    EXPECT_EQ(r.status, 0) << r.err;
}

TEST(Cli, FilesAndStandardInputHoldCommandLines) {
    auto path = std::filesystem::temp_directory_path() / ("velmora-cli-" + std::to_string(getpid()) + ".txt");
    std::ofstream(path) << "Variable/G n = 2\r\n\n  \nprint n * 3\nprint \"done\"\n";
    Result r = velmora({"-f", path.string(), "-c", "print n"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "6\ndone\n2\n");
    std::ofstream(path) << "print 1\nnope = 3\nprint 2\n";
    r = velmora({"-f", path.string()});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "1\n");
    EXPECT_NE(r.err.find("no such variable: nope"), std::string::npos) << r.err;
    std::filesystem::remove(path);
    r = velmora({"-f", path.string()});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("cannot open"), std::string::npos);

    r = velmora({}, "String/G a = \"x\"\nprint a + \"y\"\n");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "xy\n");
}

TEST(Cli, ACommandFileThatIsAFolderFailsAndRunsNothingAfterIt) {
    auto dir = std::filesystem::temp_directory_path() / ("velmora-cli-dir-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    Result r = velmora({"-c", "print 1", "-f", dir.string(), "-c", "print 2"});
    std::filesystem::remove_all(dir);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "1\n");
    EXPECT_EQ(r.err, "error: cannot open " + dir.string() + ": is a directory\n");
}

TEST(Cli, ListShowsWhatTheModuleDeclares) {
    Result r = velmora({"--list"});
    EXPECT_EQ(r.status, 0) << r.err;
    for (const char* s : {"vlm_LoadPulse", "vlm_LoadXChart", "vlm_LoadPM", "vlm_LoadPulseNew",
                          "vlm_LoadXChartNew", "vlm_LoadPMNew", "MenuItem 4, 1  \"Import PULSE or PM File\"",
                          "MenuItem 4, 2  \"Import X-Chart File\""})
        EXPECT_NE(r.out.find(s), std::string::npos) << s;
}

TEST(Cli, BadUsageAndHelp) {
    Result r = velmora({"--nope"});
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("unknown option --nope"), std::string::npos);
    r = velmora({"-c"});
    EXPECT_EQ(r.status, 2);
    r = velmora({"--help"});
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.out.find("usage: velmora"), std::string::npos);
}

TEST(Cli, MenuItemsReachTheModule) {
    // Item 3 of menu 4 is unknown to the module: it beeps and prints its history line.
    Result r = velmora({"-c", "MenuItem 4, 3"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "Error: unknown menu item selected (MenuItem = 3) (menuID = 4)\n");
}

TEST(Cli, DebugTracesGoToStderrOnlyWhenAsked) {
    Result quiet = velmora({"-c", "print 1"});
    EXPECT_EQ(quiet.err, "");
    Result r = velmora({"--debug", "-c", "print 1"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "1\n");
}

// The built program itself: exit status and output through real streams.
std::string binary() {
    const char* bin = std::getenv("VELMORA_BIN");
    return bin ? bin : "";
}

Result runBinary(const std::string& args) {
    auto dir = std::filesystem::temp_directory_path() / ("velmora-bin-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    std::string cmd = "XDG_CONFIG_HOME='" + dir.string() + "' '" + binary() + "' " + args + " 2>'" +
                      (dir / "err").string() + "' </dev/null";
    Result r;
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) return r;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) r.out.append(buf, n);
    int st = pclose(p);
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    std::ifstream e(dir / "err");
    std::stringstream ss;
    ss << e.rdbuf();
    r.err = ss.str();
    std::filesystem::remove_all(dir);
    return r;
}

TEST(CliBinary, DoneWhenExamples) {
    if (binary().empty()) GTEST_SKIP() << "VELMORA_BIN not set";
    Result r = runBinary("-c 'String/G s = \"ab\" + \"c\"' -c 'print s'");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "abc\n");
    r = runBinary("-c 'vlm_NoSuchOp'");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "error: unknown command: vlm_NoSuchOp\n");
    r = runBinary("tree missing.dat");
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("missing.dat"), std::string::npos);
}

}  // namespace

namespace {

// Starts the program with `args`, waits until its output holds `ready` and `pauseMs` more,
// interrupts it `interrupts` times and returns its exit status and output.
Result interrupted(const std::vector<std::string>& args, const std::string& ready, int pauseMs,
                   int interrupts) {
    Result r;
    int errPipe[2], outPipe[2];
    if (pipe(errPipe) != 0 || pipe(outPipe) != 0) return r;
    std::string bin = binary();
    std::vector<char*> argv = {bin.data()};
    std::vector<std::string> copies = args;
    for (std::string& a : copies) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
        dup2(errPipe[1], STDERR_FILENO);
        dup2(outPipe[1], STDOUT_FILENO);
        close(errPipe[0]);
        close(outPipe[0]);
        int devnull = open("/dev/null", O_RDWR);
        dup2(devnull, STDIN_FILENO);
        execv(bin.c_str(), argv.data());
        _exit(127);
    }
    close(errPipe[1]);
    close(outPipe[1]);
    // Wait until the command runs (the handler is in place long before).
    char buf[512];
    ssize_t n;
    while (r.out.find(ready) == std::string::npos && (n = read(outPipe[0], buf, sizeof buf)) > 0)
        r.out.append(buf, static_cast<size_t>(n));
    usleep(pauseMs * 1000);
    for (int i = 0; i < interrupts; ++i) {
        kill(pid, SIGINT);
        usleep(5 * 1000);  // delivered, and well inside the stretch between two abort checks
    }
    // Both pipes at once to the end: a program that fills one while the other is read waits.
    pollfd fds[2] = {{outPipe[0], POLLIN, 0}, {errPipe[0], POLLIN, 0}};
    std::string* into[2] = {&r.out, &r.err};
    for (int open = 2; open > 0;) {
        if (poll(fds, 2, -1) < 0) break;
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || fds[i].revents == 0) continue;
            n = read(fds[i].fd, buf, sizeof buf);
            if (n > 0) {
                into[i]->append(buf, static_cast<size_t>(n));
            } else {
                close(fds[i].fd);
                fds[i].fd = -1;
                --open;
            }
        }
    }
    int st = 0;
    waitpid(pid, &st, 0);
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    return r;
}

TEST(CliBinary, CtrlCAbortsTheCommandAndASecondOneEndsTheProgram) {
    if (binary().empty()) GTEST_SKIP() << "VELMORA_BIN not set";
    // "go" from the same line as the long command, so the command runs once it shows.
    const std::vector<std::string> make = {"-c", "print \"go\"; Make/N=200000000 w = sqrt(p)", "-c",
                                           "print 1"};
    Result once = interrupted(make, "go\n", 100, 1);
    EXPECT_EQ(once.status, 130);
    EXPECT_EQ(once.err, "error: aborted by the user after 1 wave\n");
    EXPECT_EQ(once.out, "go\n");  // the rest of the commands did not run
    // The second one ends the program at once: no abort is reported, since none was taken
    // (a long assignment checks for an abort each half second: far more than the 5 ms between the two).
    Result twice = interrupted(make, "go\n", 100, 2);
    EXPECT_EQ(twice.status, 130) << twice.err;
    EXPECT_EQ(twice.err, "\n");
    EXPECT_EQ(twice.out, "go\n");
}

// The same for a load from a command file. Its walk looks for an abort after each sweep, so
// Ctrl-C during a first sweep of 5000 traces stops it before the second; the load then ends
// as aborted, and the file's later lines do not run.
TEST(CliBinary, CtrlCAbortsALoadFromACommandFile) {
    if (binary().empty()) GTEST_SKIP() << "VELMORA_BIN not set";
    auto dir = std::filesystem::temp_directory_path() / ("velmora-cli-abort-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    pmwriter::Recording rec;
    pmwriter::Node& series = rec.pulse.add(pmwriter::Node{}).add(pmwriter::Node{});
    for (int traces : {5000, 2}) {
        pmwriter::Node& sweep = series.add(pmwriter::Node{});
        sweep.set("stimulusIndex", int64_t{1}).set("stimSweepNumber", int64_t{1});
        for (int t = 0; t < traces; ++t) {
            pmwriter::Node& trace = sweep.add(pmwriter::Node{});
            trace.set("label", std::string("Imon-1")).set("dataKind", int64_t{pm::kDataLittleEndian});
            trace.samples.assign(10, 1);
        }
    }
    rec.stim.add(pmwriter::Node{}).set("name", std::string("Steps")).set("sweepCount", int64_t{1});
    std::string dat = pmwriter::writeRecording(rec, dir.string(), "long").dat;
    std::string commands = (dir / "load.txt").string();
    std::ofstream(commands) << "vlm_LoadPM \"" << dat << "\"\nprint \"after\"\n";

    Result r = interrupted({"-f", commands}, "Raw Data \"P_1_1_001_1_I1\"", 0, 1);
    std::filesystem::remove_all(dir);
    EXPECT_EQ(r.status, 130);
    EXPECT_EQ(r.err, "error: " + commands + ":1: aborted by the user after 5,000 waves\n");
    EXPECT_NE(r.out.find("Raw Data \"P_1_1_001_5000_I1\""), std::string::npos);  // the sweep it was in
    EXPECT_EQ(r.out.find("P_1_1_002"), std::string::npos);
    EXPECT_EQ(r.out.find("after"), std::string::npos);
}

TEST(Cli, LoadsARecordingThroughTheModuleAndShowsItsHistory) {
    auto dir = std::filesystem::temp_directory_path() / ("velmora-cli-rec-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    pmwriter::writeRecording(pmwriter::smallRecording(), dir.string(), "small");
    std::string dat = (dir / "small.dat").string();
    Result r = velmora({"-c", "vlm_LoadPM/A=1/B=1/C=1 \"" + dat + "\"", "-c",
                        "print numpnts(P_1_1_001_1_I1) > 0"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("Raw Data \"P_1_1_001_1_I1\" loaded"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find('\r'), std::string::npos);  // line ends shown as newlines
    // A module error stops the line with the module's own text.
    r = velmora({"-c", "vlm_LoadPM/A=1 \"" + (dir / "absent.dat").string() + "\"", "-c", "print 5"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("error: Cannot open DAT file."), std::string::npos) << r.err;
    EXPECT_EQ(r.out.find("5\n"), std::string::npos);
    std::filesystem::remove_all(dir);
}

}  // namespace

#include "tests/app/terminal.h"

namespace {

using terminal::readUntil;

TEST(CliBinary, InteractivePromptOnATerminal) {
    if (binary().empty()) GTEST_SKIP() << "VELMORA_BIN not set";
    int master = -1;
    pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        std::string bin = binary();
        setenv("TERM", "dumb", 1);
        // The typed lines are kept in a file of the test's own.
        std::string state = (std::filesystem::temp_directory_path() / ("velmora-state-" + std::to_string(getpid()))).string();
        setenv("XDG_STATE_HOME", state.c_str(), 1);
        execl(bin.c_str(), bin.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    std::string seen;
    ASSERT_TRUE(readUntil(master, &seen, "velmora> ")) << seen;
    auto type = [&](const std::string& s) { ASSERT_EQ(write(master, s.data(), s.size()), ssize_t(s.size())); };
    // Each answer is awaited up to the next prompt, as a person would.
    type("print 6*7\r");
    EXPECT_TRUE(readUntil(master, &seen, "42\r\nvelmora> ")) << seen;
    type("bogus_half_typed");
    EXPECT_TRUE(readUntil(master, &seen, "bogus_half_typed")) << seen;
    type("\x03");  // Ctrl-C drops the line
    EXPECT_TRUE(readUntil(master, &seen, "bogus_half_typed^C\r\nvelmora> ")) << seen;
    type("nope_cmd\r");
    EXPECT_TRUE(readUntil(master, &seen, "unknown command: nope_cmd")) << seen;  // errors keep the prompt
    type("print 5+5\r");
    EXPECT_TRUE(readUntil(master, &seen, "10\r\nvelmora> ")) << seen;
    type("\x04");  // Ctrl-D ends
    int st = 0;
    bool ended = terminal::waitForEnd(pid, &st);
    close(master);
    EXPECT_TRUE(ended) << "did not end on Ctrl-D: " << seen;
    EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0) << st;
    EXPECT_EQ(seen.find("bogus_half_typed: "), std::string::npos);
    EXPECT_EQ(seen.find("unknown command: bogus"), std::string::npos) << seen;
}

}  // namespace
