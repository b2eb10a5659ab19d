// Where the readers open files: regular files only, and the case variants of an extension.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "host/runtime.h"
#include "src/frame/paths.h"
#include "src/frame/report.h"
#include "src/heka/core/files.h"
#include "tests/deadline.h"

namespace {

using heka::FileProblem;
using heka::ReadOnlyFile;

class FilesTest : public ::testing::Test {
protected:
    void SetUp() override {
        hostResetExperiment();
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        dir = std::filesystem::temp_directory_path() / ("velmora_files_" + std::to_string(getpid()) + "_" + std::string(info->name()));
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
    }
    void TearDown() override { std::filesystem::remove_all(dir); }
    std::string make(const std::string& name, const std::string& bytes = "data") {
        std::string path = (dir / name).string();
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }
    std::string at(const std::string& name) const { return (dir / name).string(); }
    std::filesystem::path dir;
};

TEST_F(FilesTest, OnlyRegularFilesOpenAndAFifoFailsAtOnce) {
    const std::string fifo = at("rec.pul");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    std::filesystem::create_directories(dir / "folder.dat");
    struct Case {
        std::string path;
        FileProblem problem;
        std::string reason;  // also in the failure's detail, for the operation's error
    } cases[] = {
        {fifo, FileProblem::kNotRegular, "not a regular file (FIFO)"},
        {at("folder.dat"), FileProblem::kNotRegular, "is a directory"},
        {"/dev/null", FileProblem::kNotRegular, "not a regular file (character device)"},
        {at("missing.dat"), FileProblem::kMissing, "no such file"},
        {"", FileProblem::kNoName, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        // A plain open of a FIFO waits for a writer forever: the child would be killed.
        EXPECT_EQ(runWithin(5, [&] {
                      ReadOnlyFile file;
                      bool opened = file.open(c.path);
                      bool noted = file.failure(heka::kErrOpenDat).detail ==
                                   (c.reason.empty() ? "" : c.path + ": " + c.reason);
                      return !opened && !file.isOpen() && file.problem() == c.problem &&
                                     file.reason() == c.reason && noted
                                 ? 0
                                 : 1;
                  }),
                  0);
    }
    ReadOnlyFile file(make("real.dat", "12345"));
    ASSERT_TRUE(file.isOpen());
    EXPECT_EQ(file.problem(), FileProblem::kNone);
    EXPECT_EQ(file.size(), 5u);
}

TEST_F(FilesTest, ACaseVariantOfTheExtensionStandsForAMissingName) {
    const std::string upper = make("EXP1.DAT", "upper");
    ReadOnlyFile file(at("EXP1.dat"));
    ASSERT_TRUE(file.isOpen());
    EXPECT_EQ(file.path(), upper);
    char text[5];
    ASSERT_TRUE(file.readAt(0, text, 5));
    EXPECT_EQ(std::string(text, 5), "upper");

    // The exact name wins over its variants.
    const std::string exact = make("EXP1.dat", "exact");
    ASSERT_TRUE(file.open(exact));
    EXPECT_EQ(file.path(), exact);

    // Only the extension's case may differ, and only when there is an extension.
    make("exp2.PGF");
    make("EXP3");
    make("EXP4.PUL.bak");
    for (const char* name : {"EXP2.pgf", "exp3", "EXP4.pul"}) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(file.open(at(name)));
        EXPECT_EQ(file.problem(), FileProblem::kMissing);
    }
    // A name in the current folder, without a folder part.
    make("REC9.PUL");
    std::filesystem::path saved = std::filesystem::current_path();
    std::filesystem::current_path(dir);
    EXPECT_TRUE(file.open("REC9.pul"));
    EXPECT_EQ(file.path(), "REC9.PUL");
    std::filesystem::current_path(saved);
}

TEST_F(FilesTest, TwoCaseVariantsAreAmbiguousAndTheHistoryNamesBoth) {
    const std::string a = make("EXP1.Pgf"), b = make("EXP1.PGF");
    ReadOnlyFile file;
    EXPECT_FALSE(file.open(at("EXP1.pgf")));
    EXPECT_EQ(file.problem(), FileProblem::kAmbiguous);
    EXPECT_EQ(file.reason(), "no such file, and both EXP1.PGF and EXP1.Pgf could stand for it");
    printNotices(file.notices());  // as the module tells them
    const std::string& history = hostExperiment().history;
    EXPECT_NE(history.find("'" + at("EXP1.pgf") + "' does not exist"), std::string::npos) << history;
    EXPECT_NE(history.find("'" + b + "' and '" + a + "'"), std::string::npos) << history;
}

TEST_F(FilesTest, ReadsStayInsideTheFile) {
    ReadOnlyFile file(make("ten.bin", "0123456789"));
    char buffer[16] = {};
    EXPECT_TRUE(file.readAt(2, buffer, 8));
    EXPECT_EQ(std::string(buffer, 8), "23456789");
    EXPECT_FALSE(file.readAt(5, buffer, 6));
    EXPECT_FALSE(file.readAt(11, buffer, 0));
    EXPECT_TRUE(file.readAt(10, buffer, 0));
    EXPECT_EQ(file.readSomeAt(7, buffer, 16), 3u);
    EXPECT_EQ(file.readSomeAt(12, buffer, 4), 0u);
    ReadOnlyFile closed;
    EXPECT_FALSE(closed.readAt(0, buffer, 1));
}

TEST(Paths, NamesAreTakenApartAtAnySeparator) {
    struct Case {
        const char *path, *name, *extension, *pgf;
    } cases[] = {
        {"/data/exp1.dat", "exp1.dat", ".dat", "/data/exp1.pgf"},
        {"/data/EXP1.DAT", "EXP1.DAT", ".DAT", "/data/EXP1.pgf"},
        {"/data.v2/exp1", "exp1", "", "/data.v2/exp1.pgf"},
        {"C:\\rec\\a.b.dat", "a.b.dat", ".dat", "C:\\rec\\a.b.pgf"},
        {"disk:rec:cell.pul", "cell.pul", ".pul", "disk:rec:cell.pgf"},
        {"plain", "plain", "", "plain.pgf"},
        {"dot.", "dot.", ".", "dot.pgf"},
        {"", "", "", ".pgf"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(fileNamePart(c.path), c.name);
        EXPECT_EQ(extensionOf(c.path), c.extension);
        EXPECT_EQ(withExtension(c.path, ".pgf"), c.pgf);
        char out[kPathSize];
        ASSERT_TRUE(replaceExtension(c.path, ".pgf", out));
        EXPECT_STREQ(out, c.pgf);
    }
    char out[kPathSize];
    std::string longest(kPathSize - 5, 'a');
    EXPECT_TRUE(replaceExtension(longest + ".dat", ".pgf", out));  // 259 characters
    EXPECT_FALSE(replaceExtension(longest + "a.dat", ".pgf", out));
}

}  // namespace
