// Graph windows made by Display, changed by ModifyGraph and the waves, closed by KillWindow or by
// a person; pictures of graphs without a display (SavePICT).
#include <gtest/gtest.h>

#include <QImage>
#include <cmath>
#include <filesystem>
#include <qcustomplot.h>
#include <set>
#include <sstream>

#include "host/interp.h"
#include "host/qt/graph.h"
#include "host/runtime.h"
#include "qt_fixture.h"

namespace {

class QtGraphTest : public ::testing::Test {
protected:
    void SetUp() override {
        qtfix::startQt();
        hostResetExperiment();
        ui_ = std::make_unique<QtUi>();
        hostSetUi(ui_.get());
        hostSetGraphPainter(qtPaintGraph);
    }
    void TearDown() override {
        hostSetGraphPainter(nullptr);
        hostSetUi(nullptr);
        ui_.reset();
        hostResetExperiment();
    }
    int run(const std::string& line) {
        message.clear();
        int code = hostRunCommandLine(line, &message);
        QCoreApplication::processEvents();
        return code;
    }
    static QCustomPlot* plotOf(const QString& name) {
        QWidget* w = qtfix::topLevel("graph-" + name);
        return w ? w->findChild<QCustomPlot*>() : nullptr;
    }
    // A wave the way the module makes one: data, scaling and units.
    static HostWave* makeWave(const char* name, int64_t points, double xStep, const char* xUnits,
                              const char* dataUnits, double (*f)(int64_t)) {
        WaveRef w = nullptr;
        EXPECT_EQ(hostMakeWave(&w, name, points, NT_FP32, 1), 0);
        auto* v = static_cast<float*>(hostWaveData(w));
        for (int64_t i = 0; i < points; ++i) v[i] = static_cast<float>(f(i));
        hostSetWaveScaling(w, 0, xStep);
        hostSetWaveUnits(w, xUnits, dataUnits);
        return w;
    }
    std::unique_ptr<QtUi> ui_;
    std::string message;
};

TEST_F(QtGraphTest, DisplayOpensAWindowThatFollowsItsWaveUntilKillWindow) {
    HostWave* w = makeWave("trace", 2000, 1e-4, "s", "A", [](int64_t i) { return 5e-11 * std::sin(i / 100.0); });
    ASSERT_EQ(run("Display/K=1/N=Preview/W=(10,20,310,220) trace as \"Pulse/Patchmaster Preview\""), 0) << message;
    QWidget* window = qtfix::topLevel("graph-Preview");
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->windowTitle(), "Pulse/Patchmaster Preview");
    EXPECT_EQ(window->size(), QSize(400, 267));  // 300 x 200 points at 96 dpi
    QCustomPlot* plot = plotOf("Preview");
    ASSERT_NE(plot, nullptr);
    ASSERT_EQ(plot->graphCount(), 1);
    EXPECT_EQ(plot->graph(0)->data()->size(), 2000);
    // The wave against its X scaling, the axes in its units with a prefix that suits them.
    EXPECT_DOUBLE_EQ(plot->xAxis->range().lower, 0);
    EXPECT_NEAR(plot->xAxis->range().upper, 0.1999, 1e-12);
    EXPECT_EQ(plot->xAxis->label(), "ms");
    EXPECT_EQ(plot->yAxis->label(), "pA");
    EXPECT_NEAR(plot->yAxis->range().upper, 5e-11, 1e-13);
    EXPECT_EQ(plot->yAxis->grid()->zeroLinePen().style(), Qt::NoPen);
    std::string why;
    ASSERT_TRUE(ui_->shotGraph("Preview", qtfix::screenshot("graph-display.png"), &why)) << why;

    // The module reloads the wave (as the dialog's preview does): the window draws the new data
    // once the command is over.
    auto* v = static_cast<float*>(hostWaveData(w));
    for (int i = 0; i < 2000; ++i) v[i] = static_cast<float>(2e-9 * std::cos(i / 300.0) - 1e-9);
    ++w->revision;
    ASSERT_EQ(run("ModifyGraph/W=Preview zero(left)=2"), 0) << message;
    EXPECT_EQ(plot->yAxis->label(), "nA");
    EXPECT_NEAR(plot->yAxis->range().upper, 1e-9, 1e-12);
    EXPECT_NEAR(plot->yAxis->range().lower, -3e-9, 1e-11);
    EXPECT_EQ(plot->yAxis->grid()->zeroLinePen().style(), Qt::DashLine);
    ASSERT_TRUE(ui_->shotGraph("Preview", qtfix::screenshot("graph-changed-zero-line.png"), &why)) << why;
    QImage picture(QString::fromStdString(qtfix::screenshot("graph-changed-zero-line.png")));
    EXPECT_EQ(picture.size(), window->size());

    ASSERT_EQ(run("KillWindow Preview"), 0) << message;
    EXPECT_EQ(qtfix::topLevel("graph-Preview"), nullptr);
    EXPECT_EQ(run("KillWaves trace"), 0) << message;
}

TEST_F(QtGraphTest, APersonClosingAGraphKillsItUnlessItsKillModeSaysOtherwise) {
    makeWave("w", 10, 1, "", "", [](int64_t i) { return static_cast<double>(i); });
    ASSERT_EQ(run("Display/N=Free w; Display/K=2/N=Fixed w; Display/K=3/N=Hidden w"), 0) << message;
    for (const char* name : {"Free", "Fixed", "Hidden"}) {
        QWidget* window = qtfix::topLevel(QString("graph-") + name);
        ASSERT_NE(window, nullptr) << name;
        window->close();
    }
    ui_->idle();  // where the prompt kills what a person closed
    QCoreApplication::processEvents();
    EXPECT_EQ(hostFindWindow("Free"), nullptr);
    EXPECT_EQ(qtfix::topLevel("graph-Free"), nullptr);
    EXPECT_NE(qtfix::topLevel("graph-Fixed"), nullptr);  // /K=2: cannot be closed
    EXPECT_NE(hostFindWindow("Hidden"), nullptr);        // /K=3: hidden, still a graph
    EXPECT_EQ(qtfix::topLevel("graph-Hidden"), nullptr);
    EXPECT_EQ(run("KillWaves w"), kHostWaveInUse);
}

TEST_F(QtGraphTest, LongTracesKeepTheirExtremesWhenReduced) {
    // Five million points with one spike each way: the reduced trace still shows both.
    const int64_t n = 5'000'000;
    HostWave* w = makeWave("long", n, 1e-5, "s", "V", [](int64_t i) {
        return i == 1'234'567 ? 3.0 : i == 4'000'001 ? -2.0 : std::sin(static_cast<double>(i) / 5e4);
    });
    HostWindow window;
    window.name = "Long";
    window.append(w);
    GraphSnapshot s = snapshotGraph(window);
    ASSERT_EQ(s.traces.size(), 1u);
    EXPECT_LE(s.traces[0].points->size(), 2 * kPlotBuckets);
    bool found = false;
    QCPRange values = s.traces[0].points->valueRange(found);
    ASSERT_TRUE(found);
    EXPECT_DOUBLE_EQ(values.upper, 3.0);
    EXPECT_DOUBLE_EQ(values.lower, -2.0);
    QCPRange keys = s.traces[0].points->keyRange(found);
    EXPECT_DOUBLE_EQ(keys.lower, 0);
    EXPECT_NEAR(keys.upper, (n - 1) * 1e-5, 1e-3);
    // Drawn, each pixel column shows its extremes: the one-point spike reaches the top.
    ASSERT_EQ(run("Display/N=Long/W=(0,0,300,150) long"), 0) << message;
    std::string why, file = qtfix::screenshot("graph-long-trace.png");
    ASSERT_TRUE(ui_->shotGraph("Long", file, &why)) << why;
    QImage picture(QString::fromStdString(file));
    QCustomPlot* plot = plotOf("Long");
    ASSERT_NE(plot, nullptr);
    int spikeX = static_cast<int>(plot->xAxis->coordToPixel(1'234'567 * 1e-5));
    int topY = static_cast<int>(plot->yAxis->coordToPixel(3.0));
    bool red = false;
    for (int x = spikeX - 1; x <= spikeX + 1; ++x)
        for (int y = topY; y <= topY + 2; ++y) {
            QColor c = picture.pixelColor(x, y);
            red = red || (c.red() > 200 && c.green() < 150);
        }
    EXPECT_TRUE(red) << "no trace at the spike, column " << spikeX;
    ASSERT_EQ(run("KillWindow Long"), 0);
    // A trace short enough is kept point for point, its NaN as gaps.
    HostWave* gaps = makeWave("gaps", 100, 1, "", "", [](int64_t i) { return i % 10 == 0 ? NAN : 1.0 * i; });
    window.traces.clear();
    window.append(gaps);
    s = snapshotGraph(window);
    ASSERT_EQ(s.traces[0].points->size(), 100);
    EXPECT_TRUE(std::isnan(s.traces[0].points->at(50)->value));
}

TEST_F(QtGraphTest, SavePictDrawsWithoutShowingAWindow) {
    makeWave("sweep", 500, 2e-5, "s", "A", [](int64_t i) { return 1e-10 * std::exp(-i / 80.0) - 2e-11; });
    ASSERT_EQ(run("Display/N=Report/W=(0,0,450,300) sweep; ModifyGraph zero(left)=1"), 0) << message;
    std::string file = qtfix::screenshot("savepict.png");
    std::filesystem::remove(file);
    ASSERT_EQ(run("SavePICT/WIN=Report as \"" + file + "\""), 0) << message;
    QImage picture(QString::fromStdString(file));
    EXPECT_EQ(picture.size(), QSize(600, 400));
    EXPECT_EQ(picture.pixelColor(2, 2), QColor(Qt::white));
    // The trace is drawn in Igor's red, over most of the width.
    std::set<int> columns;
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x) {
            QColor c = picture.pixelColor(x, y);
            if (c.red() > 200 && c.green() < 150 && c.blue() < 150) columns.insert(x);
        }
    EXPECT_GT(columns.size(), 400u);
    // The command holds Windows-1252; the file gets the file system's name for it.
    std::string onDisk = qtfix::screenshot("savepict-\xc3\xa9.png");
    std::filesystem::remove(onDisk);
    ASSERT_EQ(run("SavePICT/WIN=Report as \"" + qtfix::screenshot("savepict-\xe9.png") + "\""), 0) << message;
    EXPECT_TRUE(std::filesystem::exists(onDisk));
    std::filesystem::remove(onDisk);
    ASSERT_EQ(run("KillWindow Report"), 0);
}

}  // namespace
