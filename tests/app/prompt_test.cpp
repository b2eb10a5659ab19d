// The interactive prompt on a pseudo-terminal, as a person types at it: the banner, completion
// of names, Ctrl-C, the typed lines kept from one session to the next, Igor's bullet in the
// history, and leaving (Ctrl-D, Quit, quit, exit) with a question when waves were not saved.
#include <gtest/gtest.h>

#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "tests/app/child.h"

namespace {

using namespace std::chrono_literals;

class PtySession {
public:
    explicit PtySession(const TempFolder& dir) {
        std::string bin = velmoraBinary();
        pid_ = forkpty(&master_, nullptr, nullptr, nullptr);
        if (pid_ == 0) {
            setenv("TERM", "dumb", 1);
            setenv("LC_ALL", "C.UTF-8", 1);
            setenv("XDG_STATE_HOME", dir.path.c_str(), 1);
            setenv("XDG_CONFIG_HOME", dir.path.c_str(), 1);
            execl(bin.c_str(), bin.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
    }
    ~PtySession() {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        if (master_ >= 0) close(master_);
    }
    void type(const std::string& keys) {
        ssize_t n = write(master_, keys.data(), keys.size());
        EXPECT_EQ(n, ssize_t(keys.size()));
    }
    // Waits until `want` appears after what was already awaited.
    bool expect(const std::string& want, std::chrono::milliseconds limit = 5s) {
        auto end = std::chrono::steady_clock::now() + limit;
        while (seen_.find(want, from_) == std::string::npos && std::chrono::steady_clock::now() < end) {
            pollfd p{master_, POLLIN, 0};
            if (poll(&p, 1, 20) <= 0) continue;
            char buf[512];
            ssize_t n = read(master_, buf, sizeof buf);
            if (n <= 0) break;
            seen_.append(buf, size_t(n));
        }
        size_t at = seen_.find(want, from_);
        if (at == std::string::npos) return false;
        from_ = at + want.size();
        return true;
    }
    // Waits for the program to end by itself; its exit status, or -1.
    int ended(std::chrono::milliseconds limit = 5s) {
        auto end = std::chrono::steady_clock::now() + limit;
        int st = 0;
        while (std::chrono::steady_clock::now() < end) {
            char buf[512];
            pollfd p{master_, POLLIN, 0};
            if (poll(&p, 1, 10) > 0 && read(master_, buf, sizeof buf) > 0) continue;
            if (waitpid(pid_, &st, WNOHANG) == pid_) {
                pid_ = -1;
                return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
            }
        }
        return -1;
    }
    const std::string& seen() const { return seen_; }

private:
    pid_t pid_ = -1;
    int master_ = -1;
    std::string seen_;
    size_t from_ = 0;
};

TEST(Prompt, CompletesNamesAndAsksOnceBeforeUnsavedWavesAreLost) {
    if (velmoraBinary().empty()) GTEST_SKIP() << "VELMORA_BIN not set";
    TempFolder dir;
    PtySession t(dir);
    ASSERT_TRUE(t.expect("velmora 0.1: Igor command lines with the Velmora module; help lists the commands, "
                         "Quit or Ctrl-D leaves.\r\nvelmora> "))
        << t.seen();
    t.type("Make/N=3 myWave\r");
    ASSERT_TRUE(t.expect("velmora> ")) << t.seen();
    // A wave, a function and a built-in complete; Igor names do not complete to file names.
    t.type("print numpnts(myW\t");
    EXPECT_TRUE(t.expect("print numpnts(myWave ")) << t.seen();
    t.type(")\r");
    EXPECT_TRUE(t.expect("3\r\nvelmora> ")) << t.seen();
    t.type("print DimOff\t");
    EXPECT_TRUE(t.expect("DimOffset ")) << t.seen();
    t.type("\x15");  // the line is dropped
    t.type("WaveSt\t");
    EXPECT_TRUE(t.expect("WaveStats ")) << t.seen();
    t.type("/Q myWave; print V_npnts\r");
    EXPECT_TRUE(t.expect("3\r\nvelmora> ")) << t.seen();
    // Ctrl-C drops what was typed and says so.
    t.type("half typed");
    EXPECT_TRUE(t.expect("half typed")) << t.seen();
    t.type("\x03");
    EXPECT_TRUE(t.expect("^C\r\nvelmora> ")) << t.seen();
    // Leaving with a wave that was not saved asks once; leaving again leaves.
    t.type("\x04");
    EXPECT_TRUE(t.expect("The experiment holds 1 wave that was not saved. Leave again (Ctrl-D, Quit) to lose it, "
                         "or save first: SaveExperiment \"file.pxp\".\r\nvelmora> "))
        << t.seen();
    t.type("\x04");
    EXPECT_EQ(t.ended(), 0) << t.seen();
    EXPECT_EQ(t.seen().find("half typed: "), std::string::npos);
}

TEST(Prompt, TypedLinesOutliveTheSessionAndGoIntoTheHistoryWithIgorsBullet) {
    if (velmoraBinary().empty()) GTEST_SKIP() << "VELMORA_BIN not set";
    TempFolder dir;
    {
        PtySession t(dir);
        ASSERT_TRUE(t.expect("velmora> ")) << t.seen();
        t.type("print 6*7\r");
        ASSERT_TRUE(t.expect("42\r\nvelmora> ")) << t.seen();
        t.type("exit\r");  // nothing to lose
        EXPECT_EQ(t.ended(), 0) << t.seen();
    }
    EXPECT_NE(fileBytes(dir / "velmora/history").find("print 6*7"), std::string::npos);
    std::string saved = dir / "saved";
    {
        PtySession t(dir);
        ASSERT_TRUE(t.expect("velmora> ")) << t.seen();
        t.type("\x10\x10");  // two lines back, from the last session: before its "exit"
        EXPECT_TRUE(t.expect("print 6*7")) << t.seen();
        t.type("\x15Make/N=2 w\r");
        ASSERT_TRUE(t.expect("velmora> ")) << t.seen();
        t.type("print \"z\xC3\xA9\"\r");
        ASSERT_TRUE(t.expect("z\xC3\xA9\r\nvelmora> ")) << t.seen();
        t.type("SaveExperiment \"" + saved + "\"\r");
        ASSERT_TRUE(t.expect("velmora> ")) << t.seen();
        t.type("quit\r");  // saved: leaves at once
        EXPECT_EQ(t.ended(), 0) << t.seen();
    }
    // What Igor's history would show: each typed command with its bullet, then its output.
    EXPECT_EQ(fileBytes(saved + "/history.txt"),
              "\xE2\x80\xA2Make/N=2 w\n\xE2\x80\xA2print \"z\xC3\xA9\"\n  z\xC3\xA9\n\xE2\x80\xA2SaveExperiment \"" + saved +
                  "\"\n");
    {
        PtySession t(dir);
        ASSERT_TRUE(t.expect("velmora> ")) << t.seen();
        t.type("Make w\r");
        ASSERT_TRUE(t.expect("velmora> ")) << t.seen();
        t.type("Quit\r");
        EXPECT_TRUE(t.expect("The experiment holds 1 wave that was not saved.")) << t.seen();
        t.type("Quit/N\r");  // leaves without asking again
        EXPECT_EQ(t.ended(), 0) << t.seen();
    }
}

}  // namespace
