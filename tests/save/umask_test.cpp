// A save gives its new files the modes the process's mask allows, and finds the mask without
// changing it: the main window saves on a worker thread, and other threads create files meanwhile.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <optional>
#include <string>
#include <thread>

#include "host/save/output.h"
#include "tests/save/save_support.h"

namespace {

TEST(SaveUmask, TheStatusLineGivesTheMask) {
    const struct {
        const char* status;
        std::optional<mode_t> mask;
    } cases[] = {
        {"Name:\tvelmora\nUmask:\t0022\nState:\tR (running)\n", 022},
        {"Umask:\t0777\n", 0777},
        {"Name:\tvelmora\nUmask:\t0000", 0},  // the last line, without its line end
        {"Name:\tvelmora\nState:\tR (running)\n", std::nullopt},  // a kernel before 4.7
        {"Umask:\t\n", std::nullopt},
        {"Umask:\t0x22\n", std::nullopt},  // hexadecimal is no octal digit after the 0
        {"Umask:\t1777\n", std::nullopt},  // no mask has more than the permission bits
        {"NoUmask:\t0022\n", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(saveUmaskFromStatus(c.status), c.mask) << c.status;
    }
}

TEST(SaveUmask, ReadsTheMaskInForceAndLeavesIt) {
    const mode_t old = ::umask(027);
    EXPECT_EQ(saveUmask(), mode_t(027));
    EXPECT_EQ(saveUmask(), mode_t(027));
    ::umask(002);
    EXPECT_EQ(saveUmask(), mode_t(002));
    EXPECT_EQ(::umask(old), mode_t(002));
}

// A mask set to 0 for a moment to read it would give a file created on another thread in that
// moment the mode 0666.
TEST(SaveUmask, FilesCreatedWhileAnotherThreadReadsTheMaskKeepIt) {
    ScratchDir dir;  // the save tests' own: tests/scratch.h's class has its name
    ASSERT_FALSE(dir.path.empty());
    const mode_t old = ::umask(027);
    std::atomic<bool> done{false};
    std::thread reader([&] {
        while (!done.load()) (void)saveUmask();
    });
    int wrong = 0;
    for (int i = 0; i < 2000; ++i) {
        const std::string path = dir / ("f" + std::to_string(i));
        const int fd = ::open(path.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0666);
        ASSERT_GE(fd, 0);
        struct stat st {};
        ASSERT_EQ(::fstat(fd, &st), 0);
        ::close(fd);
        ::unlink(path.c_str());
        if ((st.st_mode & 0777) != 0640) ++wrong;
    }
    done = true;
    reader.join();
    ::umask(old);
    EXPECT_EQ(wrong, 0) << "files created with another mask than 027's";
}

}  // namespace
