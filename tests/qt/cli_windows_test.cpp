// The velmora program with the Qt windows: --plot/--png, scripts that take pictures of their
// dialogs and graphs, --gui without a display, and the prompt waiting beside Qt's event loop
// (offscreen in process, and on a real X server when Xvfb is installed).
#include <gtest/gtest.h>
#include <unistd.h>

#include <QImage>
#include <QTimer>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "app/cli.h"
#include "host/interp.h"
#include "host/runtime.h"
#include "qt_fixture.h"
#include "tests/app/terminal.h"
#include "tests/ui/sampler.h"

namespace {

struct Result {
    int status = 0;
    std::string out, err;
};

Result velmora(const std::vector<std::string>& args) {
    hostExperiment().prefsPath =
        (std::filesystem::temp_directory_path() / ("velmora-qt-cli-prefs-" + std::to_string(getpid()))).string();
    std::ostringstream out, err;
    std::istringstream in;
    Result r;
    r.status = RunVelmora(args, out, err, in, false);
    r.out = out.str();
    r.err = err.str();
    return r;
}

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

TEST(QtCli, PlotDrawsWavesIntoAPngAfterTheCommands) {
    qtfix::startQt();
    std::string file = qtfix::screenshot("plot-option.png");
    std::filesystem::remove(file);
    Result r = velmora({"-c", "Make/N=300 ramp = p*p", "-c", "Make/N=300 line = 300*p", "--plot", "ramp", "root:line",
                        "--png", file, "--size", "500x300"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(QImage(QString::fromStdString(file)).size(), QSize(500, 300));
    r = velmora({"-c", "Make/N=3 a", "--plot", "a", "nothere", "--png", file});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("error: --plot: no such wave nothere"), std::string::npos) << r.err;
    struct Case {
        std::vector<std::string> args;
        const char* says;
    } cases[] = {
        {{"--plot", "a"}, "--plot needs the picture's file"},
        {{"--png", file}, "--png needs the waves to draw"},
        {{"--plot", "a", "--png", file, "--size", "9x9"}, "--size takes WIDTHxHEIGHT"},
        {{"--plot", "a", "--png", file, "--size", "800by600"}, "--size takes WIDTHxHEIGHT"},
    };
    for (const Case& c : cases) {
        r = velmora(c.args);
        EXPECT_EQ(r.status, 2) << c.says;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    }
}

// Several waves get a legend in the corner they leave free, the top right first, one line a wave
// in its colour; one wave none.
TEST(QtCli, PlotOfSeveralWavesHasALegend) {
    qtfix::startQt();
    std::string file = qtfix::screenshot("plot-legend.png");
    auto countIn = [](const QImage& picture, QRect area, auto near) {
        int n = 0;
        for (int y = area.top(); y <= area.bottom(); ++y)
            for (int x = area.left(); x <= area.right(); ++x) n += near(picture.pixelColor(x, y));
        return n;
    };
    auto red = [](QColor c) { return c.red() > 200 && c.green() < 80 && c.blue() < 80; };
    auto blue = [](QColor c) { return c.blue() > 200 && c.red() < 80 && c.green() < 80; };
    auto black = [](QColor c) { return c.red() < 60 && c.green() < 60 && c.blue() < 60; };
    // Decays: the top right of the plot is free but for the legend.
    const char* make = "Make/N=300 fast = exp(-p/20), slow = 0.8*exp(-p/60)";
    Result r = velmora({"-c", make, "--plot", "fast", "slow", "--png", file, "--size", "600x400"});
    ASSERT_EQ(r.status, 0) << r.err;
    QImage picture(QString::fromStdString(file));
    QRect topRight(picture.width() * 2 / 3, 0, picture.width() / 3, picture.height() / 4);
    EXPECT_GT(countIn(picture, topRight, red), 10);
    EXPECT_GT(countIn(picture, topRight, blue), 10);
    EXPECT_GT(countIn(picture, topRight, black), 80) << "the legend's frame and names";
    std::string one = qtfix::screenshot("plot-one-wave.png");
    r = velmora({"-c", make, "--plot", "fast", "--png", one, "--size", "600x400"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(countIn(QImage(QString::fromStdString(one)), topRight, black), 0) << "one wave needs no legend";
    // Rising waves cross the top right: the legend goes where they leave room, the top left.
    std::string rising = qtfix::screenshot("plot-legend-rising.png");
    r = velmora({"-c", "Make/N=300 ramp = p*p, line = 300*p", "--plot", "ramp", "line", "--png", rising,
                 "--size", "600x400"});
    ASSERT_EQ(r.status, 0) << r.err;
    picture = QImage(QString::fromStdString(rising));
    QRect topLeftInside(picture.width() / 5, 0, picture.width() * 3 / 10, picture.height() / 4);
    EXPECT_GT(countIn(picture, topLeftInside, black), 80) << "the legend's frame and names";
    EXPECT_LT(countIn(picture, topRight, black), 20) << "no legend over the curves";
}

// The sampler as a command, so that a script can drive it through the program.
int samplerCommand() {
    int result = hostDialogBox(sampler::kTemplate, nullptr, sampler::proc, 0);
    return result < 0 ? kHostNoDisplay : 0;
}

TEST(QtCli, AScriptShowsItsDialogInAWindowAndTakesPictures) {
    qtfix::startQt();
    hostRegisterBuiltin("Sampler", samplerCommand);
    std::string dir = qtfix::screenshot("script-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    std::string script = dir + "/sampler.ui", log = dir + "/sampler.log";
    std::ofstream(script) << "click 10\n"
                             "select 40 1\n"
                             "listselect 50 0 2\n"
                             "text 30 \"2024\"\n"
                             "shot \"" << dir << "/dialog.png\"\n"
                             "shot \"" << dir << "/graph.png\" graph Graph0\n"
                             "click 1\n";
    Result r = velmora({"-c", "Make/N=50 w = sin(p/5); Display w", "--ui-script", script, "--ui-log", log, "-c", "Sampler"});
    EXPECT_EQ(r.status, 0) << r.err;
    std::string lines = readFile(log);
    EXPECT_NE(lines.find("{\"kind\":\"shot\",\"line\":5,\"file\":\"" + dir + "/dialog.png\"}"), std::string::npos) << lines;
    EXPECT_NE(lines.find("{\"kind\":\"shot\",\"line\":6,\"file\":\"" + dir + "/graph.png\"}"), std::string::npos) << lines;
    QImage dialog(QString::fromStdString(dir + "/dialog.png"));
    EXPECT_EQ(dialog.size(), QSize(350, 317));  // 200 x 195 dialog units of 7 x 13 pixels
    EXPECT_FALSE(QImage(QString::fromStdString(dir + "/graph.png")).isNull());

    // Without a platform the same script runs headless; a shot says why it was not made.
    unsetenv("QT_QPA_PLATFORM");
    r = velmora({"--ui-script", script, "--ui-log", log, "-c", "Make/N=5 w; Display w", "-c", "Sampler"});
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    EXPECT_EQ(r.status, 0) << r.err;
    lines = readFile(log);
    EXPECT_NE(lines.find("\"made\":false,\"why\":\"pictures need the windows of a display (built with Qt)\""),
              std::string::npos) << lines;
    std::filesystem::remove_all(dir);
}

TEST(QtCli, TheMainWindowNeedsADisplay) {
    qtfix::startQt();
    Result r = velmora({"--gui"});  // offscreen is no display a person sees
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("--gui needs a display"), std::string::npos) << r.err;
    r = velmora({"--gui", "--ui-script", "x.ui"});
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("do not go together"), std::string::npos) << r.err;
}

TEST(QtCli, ThePromptWaitsWithTheWindowsAlive) {
    qtfix::startQt();
    hostResetExperiment();
    QtUi ui;
    hostSetUi(&ui);
    ASSERT_EQ(hostRunCommandLine("Make/N=10 w = p; Display/N=Closed w; Display/N=Kept w"), 0);
    QCoreApplication::processEvents();
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    bool painted = false;
    // While the prompt waits a person closes one graph and the windows go on answering; then a
    // key arrives.
    QTimer::singleShot(20, [&] { qtfix::topLevel("graph-Closed")->close(); });
    QTimer::singleShot(40, [&] {
        painted = ui.redrawGraph("Kept");
        char key = 'x';
        ASSERT_EQ(write(fds[1], &key, 1), 1);
    });
    EXPECT_EQ(qtWaitReadable(ui, std::span<const int>(fds, 1)), fds[0]);
    EXPECT_TRUE(painted);
    EXPECT_EQ(hostFindWindow("Closed"), nullptr);  // killed at the prompt, not inside a command
    EXPECT_NE(hostFindWindow("Kept"), nullptr);
    close(fds[0]);
    close(fds[1]);
    hostSetUi(nullptr);
    hostResetExperiment();
}

bool onPath(const char* program) {
    std::string command = std::string("command -v ") + program + " >/dev/null 2>&1";
    return std::system(command.c_str()) == 0;
}

// On a real X server the prompt shows graph windows and still takes lines.
TEST(QtCli, ThePromptOnAnXServerKeepsTakingLines) {
    const char* bin = std::getenv("VELMORA_BIN");
    if (!bin || !*bin) GTEST_SKIP() << "VELMORA_BIN not set";
    if (!onPath("xvfb-run") || !onPath("Xvfb")) GTEST_SKIP() << "no Xvfb (Debian xvfb)";
    int master = -1;
    pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        setenv("TERM", "dumb", 1);
        unsetenv("QT_QPA_PLATFORM");
        execlp("xvfb-run", "xvfb-run", "-a", bin, static_cast<char*>(nullptr));
        _exit(127);
    }
    std::string seen;
    ASSERT_TRUE(terminal::readUntil(master, &seen, "velmora> ", 10000)) << seen;
    auto type = [&](const std::string& s) { ASSERT_EQ(write(master, s.data(), s.size()), ssize_t(s.size())); };
    type("Make/N=1000 w = sin(p/30); Display/N=Shown w as \"On screen\"\r");
    EXPECT_TRUE(terminal::readUntil(master, &seen, "\r\nvelmora> ", 10000)) << seen;
    type("KillWindow Shown; print 6*7\r");
    EXPECT_TRUE(terminal::readUntil(master, &seen, "42\r\nvelmora> ", 10000)) << seen;
    EXPECT_EQ(seen.find("error"), std::string::npos) << seen;
    EXPECT_EQ(seen.find("qt: "), std::string::npos) << seen;  // Qt found its display
    // The wave was not saved: the first Ctrl-D asks, the second leaves.
    type("\x04");
    EXPECT_TRUE(terminal::readUntil(master, &seen, "not saved", 10000)) << seen;
    // The prompt after the question, not an earlier one: a Ctrl-D typed before it is read as
    // part of the answered line and lost.
    size_t asked = seen.find("not saved");
    std::string after = seen.substr(asked);
    EXPECT_TRUE(terminal::readUntil(master, &after, "velmora> ", 10000)) << seen << after;
    seen = seen.substr(0, asked) + after;
    type("\x04");
    int st = 0;
    bool ended = terminal::waitForEnd(pid, &st, 10000);
    close(master);
    EXPECT_TRUE(ended) << "did not end on Ctrl-D: " << seen;
    EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0) << st << seen;
}

}  // namespace
