// Pictures of graphs (SavePICT, --png, a script's shot) are written as saves are: beside their
// file and renamed over it, every write checked, regular files only. A full disk, a file-size
// limit or a FIFO in place of the file fails with the reason and leaves the old file.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QImage>
#include <cerrno>
#include <chrono>

#include "host/interp.h"
#include "host/save/output.h"
#include "qt_fixture.h"
#include "tests/app/child.h"

namespace {

using namespace std::chrono_literals;

ssize_t fullDisk(int, const void*, size_t) {
    errno = ENOSPC;
    return -1;
}

class Pictures : public ::testing::Test {
protected:
    void SetUp() override {
        qtfix::startQt();
        hostResetExperiment();
        hostSetGraphPainter(qtPaintGraph);
        std::string message;
        ASSERT_EQ(hostRunCommandLine("Make/O/N=200 w = sin(p/20); Display/N=G/W=(0,0,300,200) w", &message), 0) << message;
    }
    void TearDown() override {
        saveIo() = saveIoDefaults();
        hostSetGraphPainter(nullptr);
        hostResetExperiment();
    }
    int run(const std::string& line) {
        message.clear();
        return hostRunCommandLine(line, &message);
    }
    TempFolder dir;
    std::string message;
};

TEST_F(Pictures, AFullDiskFailsThePictureAndKeepsTheOldOne) {
    std::string file = dir / "old.png";
    putFile(file, "OLD");
    saveIo().write = fullDisk;
    EXPECT_EQ(run("SavePICT/O/WIN=G as \"" + file + "\""), kHostFileError);
    EXPECT_NE(message.find("the disk is full"), std::string::npos) << message;
    ChildRun r = runVelmora({"-c", "Make/N=10 v = p", "--plot", "v", "--png", file}, dir / "prefs");
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("error: --png: " + file + ": cannot write: the disk is full"), std::string::npos) << r.err;
    saveIo() = saveIoDefaults();
    EXPECT_EQ(fileBytes(file), "OLD");
    EXPECT_EQ(folderNames(dir.path), (std::vector<std::string>{"old.png"})) << "no temporary left";
    // With room on the disk the picture takes the old file's place (the program's run left a
    // fresh experiment behind).
    hostSetGraphPainter(qtPaintGraph);
    ASSERT_EQ(run("Make/O/N=200 w = sin(p/20); Display/N=G/W=(0,0,300,200) w"), 0) << message;
    ASSERT_EQ(run("SavePICT/O/WIN=G as \"" + file + "\""), 0) << message;
    EXPECT_EQ(QImage(QString::fromStdString(file)).size(), QSize(400, 267));
}

TEST_F(Pictures, OnlyARegularFileIsReplaced) {
    std::string fifo = dir / "fifo.png", folder = dir / "folder.png";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
    for (const std::string& target : {fifo, folder}) {
        EXPECT_EQ(run("SavePICT/O/WIN=G as \"" + target + "\""), kHostFileError) << target;
        EXPECT_NE(message.find(target + ": it is"), std::string::npos) << message;
    }
    EXPECT_NE(message.find("it is a folder"), std::string::npos) << message;
    // The program says so too, at once: nothing waits for a reader of the FIFO.
    if (velmoraBinary().empty()) GTEST_SKIP() << "VELMORA_BIN not set";
    Child child({"-c", "Make/N=10 v = p", "--plot", "v", "--png", fifo}, Child::Options{});
    ChildRun r = child.finish(20s);
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_NE(r.err.find(fifo + ": it is not a regular file"), std::string::npos) << r.err;
    struct stat st {};
    ASSERT_EQ(lstat(fifo.c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
}

// Under a file-size limit the system sends SIGXFSZ, which by default would end the program and
// lose its unsaved waves; the picture fails instead and the program goes on.
TEST_F(Pictures, AFileSizeLimitFailsThePictureAndTheProgramGoesOn) {
    if (velmoraBinary().empty()) GTEST_SKIP() << "VELMORA_BIN not set";
    std::string file = dir / "big.png";
    putFile(file, "OLD");
    Child::Options options;
    options.fileSizeLimit = 2000;
    Child child({"-c", "Make/N=5000 v = sin(p/7) + p/1000; Display/N=G v",
                 "-c", "SavePICT/O/WIN=G/B=288 as \"" + file + "\"",
                 "--plot", "v", "--png", file, "--size", "1600x1000"},
                options);
    ChildRun r = child.finish(30s);
    EXPECT_EQ(r.status, 1) << "ended by a signal? " << r.status << r.err;
    EXPECT_NE(r.err.find("the file is too large for this system"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("error: --png: " + file), std::string::npos) << "the program lived on to --png: " << r.err;
    EXPECT_EQ(fileBytes(file), "OLD");
    EXPECT_EQ(folderNames(dir.path), (std::vector<std::string>{"big.png"})) << "no temporary left";
}

}  // namespace
