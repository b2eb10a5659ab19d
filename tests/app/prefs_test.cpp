// The dialogs' remembered settings (the module's preferences record) through the program: only a
// regular file of a record's size is read, so nothing in its place holds a dialog, and a place
// where the settings cannot be kept is said once, as a history line, however often a dialog
// saves them.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>

#include "tests/app/child.h"
#include "tools/writer/xchart_writer.h"

namespace {

using namespace std::chrono_literals;

const std::string kNotice = "The dialogs' settings cannot be remembered in \"";

size_t count(const std::string& text, const std::string& piece) {
    size_t n = 0;
    for (size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1)) ++n;
    return n;
}

// The X-Chart dialog twice, each ending with To Clip, which saves the settings; the settings'
// folder is config/velmora.
ChildRun twoDialogs(const TempFolder& dir, const std::string& config) {
    const std::string stem = dir / "day1";
    EXPECT_TRUE(WriteXcRecording(stem, XcDemoRecording()));
    std::string once = "file \"" + stem + ".tree\"\nclick 7\nclick 4\n";
    putFile(dir / "dialog.ui", once + once);
    Child::Options options;
    options.env = {"XDG_CONFIG_HOME=" + config};
    const std::string menu = "MenuItem \"Import X-Chart File\"";
    Child child({"--ui-script", dir / "dialog.ui", "--ui-log", dir / "log", "-c", menu, "-c", menu}, options);
    return child.finish(20s);
}

TEST(Preferences, NothingButARegularFileIsReadAndTheDialogsGoOn) {
    if (velmoraBinary().empty()) GTEST_SKIP() << "VELMORA_BIN not set";
    const struct {
        const char* what;
        std::function<void(const std::string& record)> make;
        std::string says;
    } cases[] = {
        {"a FIFO", [](const std::string& r) { ASSERT_EQ(mkfifo(r.c_str(), 0600), 0); }, "not a regular file (FIFO)"},
        {"a link to a device",
         [](const std::string& r) { std::filesystem::create_symlink("/dev/zero", r); },
         "not a regular file (character device)"},
        {"a folder", [](const std::string& r) { std::filesystem::create_directory(r); }, "is a directory"},
        {"a file larger than a record", [](const std::string& r) { putFile(r, std::string((1u << 20) + 1, 'x')); },
         "larger than 1 MiB"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempFolder dir;
        const std::string record = dir / "config/velmora/Velmora.prefs";
        std::filesystem::create_directories(dir / "config/velmora");
        c.make(record);
        ChildRun r = twoDialogs(dir, dir / "config");
        ASSERT_NE(r.status, -1) << "a dialog waited on what stands in place of the record";
        EXPECT_EQ(r.status, 0) << r.err;
        // Both dialogs ran to their end and handed over their command.
        EXPECT_EQ(count(fileBytes(dir / "log"), "\"kind\":\"clipboard\""), 2u) << fileBytes(dir / "log");
        EXPECT_EQ(count(r.out, kNotice), 1u) << r.out;
        EXPECT_NE(r.out.find(kNotice + record + "\": " + c.says + "\n"), std::string::npos) << r.out;
    }
}

TEST(Preferences, AFolderThatCannotBeMadeIsSaidOnce) {
    if (velmoraBinary().empty()) GTEST_SKIP() << "VELMORA_BIN not set";
    {
        // A file stands where the settings' folder would go.
        TempFolder dir;
        putFile(dir / "config", "mine");
        ChildRun r = twoDialogs(dir, dir / "config");
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(count(r.out, kNotice), 1u) << r.out;
        EXPECT_NE(r.out.find(kNotice + dir / "config/velmora/Velmora.prefs\": cannot make its folder: "),
                  std::string::npos)
            << r.out;
        EXPECT_EQ(fileBytes(dir / "config"), "mine");
    }
}

TEST(Preferences, AFolderThatCannotBeWrittenIsSaidOnce) {
    if (velmoraBinary().empty()) GTEST_SKIP() << "VELMORA_BIN not set";
    {
        TempFolder dir;
        std::filesystem::create_directories(dir / "config/velmora");
        ASSERT_EQ(chmod((dir / "config/velmora").c_str(), 0500), 0);
        if (access((dir / "config/velmora").c_str(), W_OK) == 0) {
            chmod((dir / "config/velmora").c_str(), 0700);
            GTEST_SKIP() << "this user writes to a read-only folder (root)";
        }
        ChildRun r = twoDialogs(dir, dir / "config");
        chmod((dir / "config/velmora").c_str(), 0700);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(count(r.out, kNotice), 1u) << r.out;
        EXPECT_NE(r.out.find("permission denied"), std::string::npos) << r.out;
    }
}

TEST(Preferences, ARecordThatCanBeKeptIsSavedWithoutANotice) {
    if (velmoraBinary().empty()) GTEST_SKIP() << "VELMORA_BIN not set";
    TempFolder dir;
    ChildRun r = twoDialogs(dir, dir / "config");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(count(r.out, kNotice), 0u) << r.out;
    // The record alone, private to its user, and nothing left beside it.
    EXPECT_EQ(folderNames(dir / "config/velmora"), (std::vector<std::string>{"Velmora.prefs"}));
    struct stat info {};
    ASSERT_EQ(stat((dir / "config/velmora/Velmora.prefs").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    EXPECT_GT(info.st_size, 0);
}

}  // namespace
