// The interactive prompt on a pseudo-terminal, as a person types at it: the banner, completion
// of names, Ctrl-C, the typed lines kept from one session to the next (also of two sessions at
// once), Igor's bullet in the history, and leaving (Ctrl-D, Quit, quit, exit) with a question
// when waves were not saved.
#include <gtest/gtest.h>

#include <poll.h>
#include <pty.h>
#include <sys/stat.h>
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
    // The typed lines are kept under `state` (the test's folder when empty).
    explicit PtySession(const TempFolder& dir, const std::string& state = "") {
        std::string bin = velmoraBinary();
        std::string stateHome = state.empty() ? dir.path : state;
        pid_ = forkpty(&master_, nullptr, nullptr, nullptr);
        if (pid_ == 0) {
            setenv("TERM", "dumb", 1);
            setenv("LC_ALL", "C.UTF-8", 1);
            setenv("XDG_STATE_HOME", stateHome.c_str(), 1);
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
    // Types a command line and waits for what it prints and the next prompt.
    bool runs(const std::string& line, const std::string& prints) {
        type(line + "\r");
        return expect(prints + "\r\nvelmora> ");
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
              "\xE2\x80\xA2Make/N=2 w\n\xE2\x80\xA2print \"z\xC3\xA9\"\nz\xC3\xA9\n\xE2\x80\xA2SaveExperiment \"" + saved +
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

// Two prompts at once: each keeps its own lines in the one file, whichever leaves last, and the
// file keeps its newest lines, the other prompt's among them.
TEST(Prompt, TwoPromptsAtOnceKeepEachOthersTypedLines) {
    if (velmoraBinary().empty()) GTEST_SKIP() << "VELMORA_BIN not set";
    TempFolder dir;
    std::filesystem::create_directories(dir / "velmora");
    std::string older;
    for (int i = 0; i < 1000; ++i) older += "old " + std::to_string(i) + "\n";
    putFile(dir / "velmora/history", older);
    {
        PtySession a(dir), b(dir);
        ASSERT_TRUE(a.expect("velmora> ")) << a.seen();
        ASSERT_TRUE(b.expect("velmora> ")) << b.seen();
        ASSERT_TRUE(a.runs("print 1", "1")) << a.seen();
        ASSERT_TRUE(b.runs("print 2", "2")) << b.seen();
        a.type("exit\r");
        EXPECT_EQ(a.ended(), 0) << a.seen();
        ASSERT_TRUE(b.runs("print 3", "3")) << b.seen();
        b.type("exit\r");
        EXPECT_EQ(b.ended(), 0) << b.seen();
    }
    std::string newest;
    for (int i = 5; i < 1000; ++i) newest += "old " + std::to_string(i) + "\n";
    newest += "print 1\nprint 2\nexit\nprint 3\nexit\n";
    EXPECT_EQ(fileBytes(dir / "velmora/history"), newest);
}

// What stands where the typed lines would be kept never holds the prompt, and that they are not
// kept is said once.
TEST(Prompt, APlaceWhereTypedLinesCannotBeKeptIsSaidOnce) {
    if (velmoraBinary().empty()) GTEST_SKIP() << "VELMORA_BIN not set";
    const struct {
        const char* what;
        bool fifo;  // else a file where the folder would be
        std::string says;
    } cases[] = {
        {"a FIFO", true, "velmora/history: not a regular file (FIFO)"},
        {"a file in place of the folder", false, "velmora/history: cannot make its folder: "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempFolder dir;
        std::string state = dir / "state";
        if (c.fifo) {
            std::filesystem::create_directories(state + "/velmora");
            ASSERT_EQ(mkfifo((state + "/velmora/history").c_str(), 0600), 0);
        } else {
            putFile(state, "mine");
        }
        PtySession t(dir, state);
        ASSERT_TRUE(t.expect("velmora> ")) << t.seen();
        ASSERT_TRUE(t.runs("print 6*7", "42")) << t.seen();
        ASSERT_TRUE(t.runs("print 5", "5")) << t.seen();
        t.type("exit\r");
        EXPECT_EQ(t.ended(), 0) << t.seen();
        const std::string notice = "velmora: the typed lines are not kept in " + state + "/";
        size_t at = t.seen().find(notice);
        ASSERT_NE(at, std::string::npos) << t.seen();
        EXPECT_EQ(t.seen().find(notice, at + 1), std::string::npos) << t.seen();
        EXPECT_EQ(t.seen().compare(at + notice.size(), c.says.size(), c.says), 0) << t.seen();
    }
}

}  // namespace
