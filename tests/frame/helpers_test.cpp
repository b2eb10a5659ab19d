// The shared helpers: byte order, texts, history, notes, folders, tokens, time, abort checks.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "host/runtime.h"
#include "host/ui.h"
#include "host/xop.h"
#include "src/frame/helpers.h"

namespace {

class HelpersTest : public ::testing::Test {
protected:
    void SetUp() override {
        hostResetExperiment();
        hostSetUi(&ui);
        resetAbortThrottle();
    }
    void TearDown() override {
        hostSetUi(nullptr);
        setAbortTickSource(nullptr);
    }
    HeadlessUi ui;
};

TEST(ByteOrder, SwapsReverseInPlace) {
    unsigned char b4[] = {1, 2, 3, 4};
    swap4(b4);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(b4), 4), std::string("\x04\x03\x02\x01", 4));
    unsigned char b2[] = {0xAB, 0xCD};
    swap2(b2);
    EXPECT_EQ(b2[0], 0xCD);
    EXPECT_EQ(b2[1], 0xAB);
    double d = 1.5;
    swap8(&d);
    EXPECT_NE(d, 1.5);
    swap8(&d);
    EXPECT_EQ(d, 1.5);
    swap2(nullptr);
    swap4(nullptr);
    swap8(nullptr);
}

TEST(Texts, AppendTextAndFormat) {
    std::string t;
    EXPECT_EQ(appendText(&t, "ab"), 0);
    EXPECT_EQ(appendText(&t, ""), 0);
    EXPECT_EQ(appendText(&t, nullptr), 0);
    EXPECT_EQ(appendText(nullptr, "x"), 0);
    EXPECT_EQ(appendFormat(&t, "%d;%s", 7, "c"), 0);
    EXPECT_EQ(t, "ab7;c");
    // A piece that does not fit into 1023 characters is dropped whole.
    std::string big(1024, 'x');
    EXPECT_EQ(appendFormat(&t, "%s", big.c_str()), 0);
    EXPECT_EQ(t, "ab7;c");
    std::string fits(1023, 'y');
    EXPECT_EQ(appendFormat(&t, "%s", fits.c_str()), 0);
    EXPECT_EQ(t.size(), 5u + 1023u);
}

TEST_F(HelpersTest, HistoryPrintfCutsAt399) {
    historyPrintf("%d %s\r", 12, "ab");
    std::string longLine(500, 'z');
    historyPrintf("%s", longLine.c_str());
    EXPECT_EQ(hostExperiment().history, "12 ab\r" + std::string(399, 'z'));
}

TEST_F(HelpersTest, AppendWaveNote) {
    WaveRef w = nullptr;
    ASSERT_EQ(hostMakeWave(&w, "w", 4, NT_FP32, 0), 0);
    EXPECT_EQ(appendWaveNote(w, "a: 1;\r"), 1);
    EXPECT_EQ(appendWaveNote(w, "FILENAME:x;"), 1);
    EXPECT_EQ(appendWaveNote(w, ""), 0);
    EXPECT_EQ(appendWaveNote(w, nullptr), 0);
    EXPECT_EQ(appendWaveNote(nullptr, "x"), 0);
    Handle note = hostWaveNote(w);
    EXPECT_EQ(std::string(hostHandleData(note), GetHandleSize(note)), "a: 1;\rFILENAME:x;");
}

TEST_F(HelpersTest, SeriesFolderCreatesOnceThenFinds) {
    FolderRef first = nullptr, second = nullptr, root = nullptr, current = nullptr;
    ASSERT_EQ(hostRootFolder(&root), 0);
    ASSERT_EQ(seriesFolder(2, 3, &first, 0), 0);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->path(), "root:grp2srs3:");
    hostGetCurrentFolder(&current);
    EXPECT_EQ(current, root);
    ASSERT_EQ(seriesFolder(2, 3, &second, 1), 0);
    EXPECT_EQ(first, second);
    EXPECT_EQ(root->children.size(), 1u);
    hostGetCurrentFolder(&current);
    EXPECT_EQ(current, first);
    // Non-positive numbers do nothing.
    FolderRef none = nullptr;
    EXPECT_EQ(seriesFolder(0, 3, &none, 1), 0);
    EXPECT_EQ(seriesFolder(1, -1, &none, 1), 0);
    EXPECT_EQ(none, nullptr);
}

TEST(Tokens, IsToken) {
    struct Case {
        const char* list;
        const char* token;
        int want;
    };
    const Case cases[] = {
        {"IV,Ramp", "Ramp", 1}, {"IV,Ramp", "R", 0},  {"IV,Ramp", "IV", 1},   {"IV,,Ramp", "Ramp", 1},
        {"IV;Ramp", "Ramp", 0}, {"", "IV", 0},        {"IV", "", 0},          {"IV,Ramp", "IV,Ramp", 0},
    };
    for (const Case& c : cases) EXPECT_EQ(isToken(c.list, c.token, ","), c.want) << c.list << " / " << c.token;
    EXPECT_EQ(isToken("a;b,c", "c", ",;"), 1);
}

TEST(Time, TimeOnlyOfZeroIsMidnight) {
    char text[80];
    EXPECT_EQ(timeText(text, 0, 1), 0);
    EXPECT_STREQ(text, "00:00:00");
}

TEST(Time, DateFormAndFraction) {
    char text[80];
    // 1990-01-02 03:04:05.25
    double s = 86400 + 3 * 3600 + 4 * 60 + 5.25;
    EXPECT_DOUBLE_EQ(timeText(text, s, 0), s);
    EXPECT_STREQ(text, "Tue Jan 02 1990 03:04:05");
}

TEST(Time, AbsurdTimesStayDefined) {
    char text[80];
    for (double s : {1e300, HUGE_VAL, -1e300, std::nan("")}) {
        timeText(text, s, 0);
        EXPECT_LT(std::strlen(text), 80u);
    }
    timeText(text, -5, 1);
    EXPECT_STREQ(text, "00:00:00");  // before 1990: the 1990 instant itself
}

TEST(Time, FutureTimesAreTakenAsWrapped) {
    char text[80];
    // A time far beyond now that, less 2^32, is still positive: taken as wrapped.
    double s = 4294967296.0 + 60.0;
    EXPECT_DOUBLE_EQ(timeText(text, s, 1), 60.0);
    EXPECT_STREQ(text, "00:01:00");
    // Beyond now but negative once unwrapped: kept as it is.
    double future = 4000000000.0;
    EXPECT_DOUBLE_EQ(timeText(text, future, 1), future);
}

uint32_t gFakeTicks = 0;
uint32_t fakeTicks() { return gFakeTicks; }

TEST_F(HelpersTest, AbortCheckIsThrottled) {
    setAbortTickSource(fakeTicks);
    gFakeTicks = 100000;
    hostExperiment().abortRequest = true;
    EXPECT_NE(abortRequested(), 0);  // first call consults the host
    hostExperiment().abortRequest = true;
    gFakeTicks += 1999;
    EXPECT_EQ(abortRequested(), 0);  // within 2 s: the host is not asked
    EXPECT_TRUE(hostExperiment().abortRequest);
    gFakeTicks += 1;
    EXPECT_NE(abortRequested(), 0);  // 2 s later it is
    hostExperiment().abortRequest = true;
    gFakeTicks -= 5;                 // a clock that went backwards also checks
    EXPECT_NE(abortRequested(), 0);
}

TEST(Names, RandomName) {
    char text[16];
    randomName(text, 10, 'T');
    EXPECT_EQ(std::strlen(text), 10u);
    EXPECT_EQ(text[0], 'T');
    for (int i = 1; i < 10; ++i)
        EXPECT_TRUE((text[i] >= '0' && text[i] <= '9') || (text[i] >= 'a' && text[i] <= 'z')) << text;
}

TEST_F(HelpersTest, OpenFileDialogRetriesOnceThenReports) {
    OpenFileAnswer fail;
    fail.status = 5;
    OpenFileAnswer ok;
    ok.status = 0;
    ok.path = "/data/cell1.dat";
    ok.filterIndex = 2;
    ui.openAnswers = {fail, ok};
    char path[260] = "/old/place/exp.dat";
    int index = 1;
    EXPECT_EQ(MyXOPOpenFileDialog(nullptr, "Open", nullptr, &index, "/start", path), 0);
    EXPECT_STREQ(path, "/data/cell1.dat");
    EXPECT_EQ(index, 2);
    ASSERT_EQ(ui.openRequests.size(), 2u);
    EXPECT_EQ(ui.openRequests[0].fileName, "exp.dat");
    EXPECT_EQ(ui.openRequests[0].initialDir, "/start");
    EXPECT_EQ(ui.openRequests[0].filter, "All Files (*.*)|*.*|");
    EXPECT_EQ(ui.openRequests[1].fileName, "");

    OpenFileAnswer cancel;
    cancel.status = -1;
    ui.openAnswers = {cancel};
    EXPECT_EQ(MyXOPOpenFileDialog(nullptr, "Open", nullptr, nullptr, nullptr, path), -1);
    EXPECT_STREQ(path, "/data/cell1.dat");

    ui.openAnswers = {fail, fail};
    EXPECT_NE(MyXOPOpenFileDialog(nullptr, "Open", nullptr, nullptr, nullptr, path), 0);
}

TEST_F(HelpersTest, OpenFileDialogNeverCutsALongPath) {
    OpenFileAnswer longer;
    longer.path = "/" + std::string(300, 'a') + ".dat";
    ui.openAnswers = {longer, longer};
    char path[260] = "/old/exp.dat";
    ui.messageBoxes.clear();
    EXPECT_EQ(MyXOPOpenFileDialog(nullptr, "Open", nullptr, nullptr, nullptr, path), kHostNameTooLong);
    EXPECT_STREQ(path, "/old/exp.dat");
    EXPECT_EQ(ui.messageBoxes.size(), 1u);
    // The form without a limit hands it over whole.
    std::string chosen;
    EXPECT_EQ(MyXOPOpenFileDialog(nullptr, "Open", nullptr, nullptr, nullptr, "/old/exp.dat", &chosen), 0);
    EXPECT_EQ(chosen, longer.path);
}

}  // namespace
