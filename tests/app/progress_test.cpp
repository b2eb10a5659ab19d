// The progress line: after a second, at most ten updates a second, erased at the end; on a
// terminal only.
#include <gtest/gtest.h>

#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <poll.h>

#include "app/progress.h"
#include "host/runtime.h"
#include "tests/app/child.h"

namespace {

struct Screen {
    uint64_t now = 0;
    std::vector<std::string> writes;
};

TEST(Progress, ShowsAfterASecondAtMostTenTimesASecondAndIsErased) {
    hostResetExperiment();
    Screen screen;
    ProgressLine line;
    line.attach([&](const std::string& s) { screen.writes.push_back(s); }, [&] { return screen.now; });
    line.begin();
    for (screen.now = 0; screen.now < 1000; screen.now += 10) line.tick();
    EXPECT_TRUE(screen.writes.empty()) << "nothing in the first second";
    // Waves made during the command: 3 of 1 MiB each, as the loaders make them.
    for (const char* name : {"a", "b", "c"}) {
        WaveRef w = nullptr;
        ASSERT_EQ(hostMakeWave(&w, name, 1 << 18, NT_FP32, 0), 0);
    }
    line.tick();
    ASSERT_EQ(screen.writes.size(), 1u);
    EXPECT_EQ(screen.writes[0], "\r  3 waves, 3 MB, 1.0 s");
    // Ticks every millisecond for two seconds: twenty updates at most.
    size_t before = screen.writes.size();
    for (int i = 0; i < 2000; ++i, ++screen.now) line.tick();
    EXPECT_LE(screen.writes.size() - before, 20u);
    EXPECT_GE(screen.writes.size() - before, 19u);
    // Output in between erases it; the next due tick draws it again.
    line.clear();
    EXPECT_EQ(screen.writes.back(), "\r" + std::string(screen.writes[0].size() - 1, ' ') + "\r");
    screen.now += 100;
    line.tick();
    EXPECT_EQ(screen.writes.back(), "\r  3 waves, 3 MB, 3.1 s");
    line.end();
    EXPECT_EQ(screen.writes.back(), "\r" + std::string(22, ' ') + "\r");
    size_t done = screen.writes.size();
    screen.now += 5000;
    line.tick();
    EXPECT_EQ(screen.writes.size(), done) << "nothing after the command ended";
    hostResetExperiment();
}

TEST(Progress, TheProgramShowsItOnATerminalOnly) {
    if (velmoraBinary().empty()) GTEST_SKIP() << "VELMORA_BIN not set";
    TempFolder dir;
    const std::string bin = velmoraBinary();
    // On a terminal: the line appears during the command and is gone before its output.
    int master = -1;
    pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        setenv("XDG_CONFIG_HOME", dir.path.c_str(), 1);
        execl(bin.c_str(), bin.c_str(), "-c", "Sleep/S 1.3", "-c", "print \"done\"", static_cast<char*>(nullptr));
        _exit(127);
    }
    std::string seen;
    for (int waited = 0; waited < 20000 && seen.find("done") == std::string::npos; waited += 20) {
        pollfd p{master, POLLIN, 0};
        char buf[512];
        ssize_t n = 0;
        if (poll(&p, 1, 20) > 0 && (n = read(master, buf, sizeof buf)) > 0) seen.append(buf, size_t(n));
    }
    int st = 0;
    waitpid(pid, &st, 0);
    close(master);
    EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0);
    size_t shown = seen.find("\r  0 waves, 0 MB, 1.");
    ASSERT_NE(shown, std::string::npos) << seen;
    size_t erased = seen.rfind("\r" + std::string(20, ' '));
    EXPECT_LT(shown, erased);
    EXPECT_LT(erased, seen.find("done")) << seen;

    // Standard error is a pipe: nothing but what went wrong.
    Child::Options o;
    o.env = {"XDG_CONFIG_HOME=" + dir.path};
    Child child({"-c", "Sleep/S 1.3", "-c", "print \"done\""}, o);
    ChildRun r = child.finish(std::chrono::seconds(20));
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "  done\n");
    EXPECT_EQ(r.err, "");
}

}  // namespace
