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

namespace {

// The pixels of a picture inside a rectangle that are near a colour.
int pixelsNear(const QImage& picture, const QRect& area, const QColor& colour, int tolerance = 60) {
    int n = 0;
    QRect r = area.intersected(picture.rect());
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x) {
            QColor c = picture.pixelColor(x, y);
            if (std::abs(c.red() - colour.red()) + std::abs(c.green() - colour.green()) +
                    std::abs(c.blue() - colour.blue()) <= tolerance)
                ++n;
        }
    return n;
}

QColor paletteColour(size_t i) {
    const GraphRgb& c = graphTracePalette()[i];
    return QColor::fromRgba64(c.red, c.green, c.blue);
}

// The box a legend or text box was drawn in, once the plot was drawn.
QRect annotationBox(QCustomPlot* plot, const QString& name) {
    for (int i = 0; i < plot->itemCount(); ++i)
        if (plot->item(i)->objectName() == "annotation-" + name) return plot->item(i)->property("box").toRectF().toRect();
    return {};
}

// At /B=192 a picture is twice the size of one at 96 dpi, and so are its text and lines.
TEST_F(QtGraphTest, SavePictAtAHigherResolutionScalesTextAndLines) {
    makeWave("sweep", 300, 1e-4, "s", "V", [](int64_t i) { return std::sin(i / 30.0); });
    ASSERT_EQ(run("Display/N=Res/W=(0,0,300,200) sweep"), 0) << message;
    int red[2] = {0, 0};
    for (int k = 0; k < 2; ++k) {
        std::string file = qtfix::screenshot(k ? "savepict-192dpi.png" : "savepict-96dpi.png");
        ASSERT_EQ(run("SavePICT/O/WIN=Res/B=" + std::string(k ? "192" : "96") + " as \"" + file + "\""), 0) << message;
        QImage picture(QString::fromStdString(file));
        EXPECT_EQ(picture.size(), k ? QSize(800, 533) : QSize(400, 267));
        red[k] = pixelsNear(picture, picture.rect(), QColor(255, 0, 0), 120);
    }
    // Twice as long and twice as thick.
    EXPECT_GT(red[1], 3 * red[0]) << red[0] << " " << red[1];
}

TEST_F(QtGraphTest, AFigureOfSeveralTracesWithALegendAndATextBox) {
    for (int k = 0; k < 3; ++k) {
        std::string name = "sweep" + std::to_string(k + 1);
        WaveRef w = nullptr;
        ASSERT_EQ(hostMakeWave(&w, name.c_str(), 400, NT_FP32, 1), 0);
        auto* v = static_cast<float*>(hostWaveData(w));
        for (int i = 0; i < 400; ++i)
            v[i] = static_cast<float>(-(k + 1) * 200e-12 * (1 - std::exp(-i / 15.0)) * std::exp(-i / 120.0));
        hostSetWaveScaling(w, 0, 5e-5);
        hostSetWaveUnits(w, "s", "A");
    }
    ASSERT_EQ(run("Display/N=Figure/W=(0,0,480,320) sweep1, sweep2, sweep3 as \"Three sweeps\""), 0) << message;
    ASSERT_EQ(run("ModifyGraph lSize(sweep2)=2, lStyle(sweep3)=3, zero(left)=1"), 0) << message;
    ASSERT_EQ(run("Label left \"Current (\\\\U)\"; Label bottom \"Time (\\\\U)\""), 0) << message;
    ASSERT_EQ(run("Legend/A=RB/X=4/Y=6; TextBox/F=0/A=RC \"\\\\f01cell 3\\\\f00\\r20 \xB0" "C, 2 mM Ca\""), 0) << message;
    QCustomPlot* plot = plotOf("Figure");
    ASSERT_NE(plot, nullptr);
    ASSERT_EQ(plot->graphCount(), 3);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(plot->graph(i)->pen().color(), paletteColour(i)) << i;
    EXPECT_EQ(plot->graph(1)->pen().widthF(), 2);
    EXPECT_EQ(plot->graph(2)->pen().style(), Qt::CustomDashLine);
    EXPECT_EQ(plot->yAxis->label(), "Current (pA)");
    EXPECT_EQ(plot->xAxis->label(), "Time (ms)");
    EXPECT_FALSE(plot->yAxis2->visible());  // a clean frame: the axes in use only
    std::string why, file = qtfix::screenshot("graph-figure.png");
    ASSERT_TRUE(ui_->shotGraph("Figure", file, &why)) << why;
    QImage picture(QString::fromStdString(file));
    QRect legend = annotationBox(plot, "text0"), box = annotationBox(plot, "text1");
    ASSERT_FALSE(legend.isEmpty());
    ASSERT_FALSE(box.isEmpty());
    QRect inside = plot->axisRect()->rect();
    EXPECT_TRUE(inside.contains(legend)) << "the legend sits in the plot";
    EXPECT_GT(legend.center().x(), inside.center().x());
    EXPECT_GT(legend.center().y(), inside.center().y());
    EXPECT_GT(box.center().x(), inside.center().x());
    EXPECT_LT(box.bottom(), legend.top()) << "the text box at the right, above the legend";
    // The legend shows each trace's symbol in its colour, and its names in black.
    for (int i = 0; i < 3; ++i) EXPECT_GT(pixelsNear(picture, legend, paletteColour(i)), 8) << i;
    EXPECT_GT(pixelsNear(picture, legend.adjusted(2, 2, -2, -2), Qt::black, 150), 40);
    EXPECT_GT(pixelsNear(picture, box, Qt::black, 150), 40);
    EXPECT_EQ(pixelsNear(picture, box, paletteColour(0)), 0) << "a text box hides what is under it";
}

TEST_F(QtGraphTest, LogAxesGridsRangesAndTraceModes) {
    HostWave* rise = makeWave("rise", 60, 1e-3, "s", "A", [](int64_t i) { return 1e-12 * std::pow(10.0, i / 15.0); });
    rise->type = NT_FP32;
    static_cast<float*>(hostWaveData(rise))[0] = 0;   // a log axis cannot show it: a gap
    static_cast<float*>(hostWaveData(rise))[1] = -1;
    makeWave("dots", 60, 1e-3, "s", "V", [](int64_t i) { return 0.02 * std::sin(i / 6.0); });
    ASSERT_EQ(run("Display/N=Logs/W=(0,0,420,300) rise; AppendToGraph/R dots"), 0) << message;
    ASSERT_EQ(run("ModifyGraph log(left)=1, grid(left)=1, grid(bottom)=2, mode(dots)=3, marker(dots)=19, msize(dots)=2"), 0)
        << message;
    ASSERT_EQ(run("SetAxis right 0.05, -0.05"), 0) << message;
    QCustomPlot* plot = plotOf("Logs");
    ASSERT_NE(plot, nullptr);
    EXPECT_EQ(plot->yAxis->scaleType(), QCPAxis::stLogarithmic);
    EXPECT_NE(dynamic_cast<QCPAxisTickerLog*>(plot->yAxis->ticker().data()), nullptr);
    EXPECT_EQ(plot->yAxis->label(), "A");  // each decade carries its own prefix
    EXPECT_NE(plot->yAxis->grid()->pen().style(), Qt::NoPen);
    EXPECT_TRUE(plot->yAxis->grid()->subGridVisible());
    EXPECT_NE(plot->xAxis->grid()->pen().style(), Qt::NoPen);
    EXPECT_FALSE(plot->xAxis->grid()->subGridVisible());
    EXPECT_TRUE(plot->yAxis2->visible());
    EXPECT_TRUE(plot->yAxis2->rangeReversed());
    EXPECT_DOUBLE_EQ(plot->yAxis2->range().upper, 0.05);
    EXPECT_EQ(plot->graph(1)->lineStyle(), QCPGraph::lsNone);
    EXPECT_EQ(plot->graph(1)->scatterStyle().shape(), QCPScatterStyle::ssDisc);
    // What the log axis cannot show is a gap, and the autoscale keeps to what it can.
    EXPECT_TRUE(std::isnan(plot->graph(0)->data()->at(0)->value));
    EXPECT_TRUE(std::isnan(plot->graph(0)->data()->at(1)->value));
    EXPECT_NEAR(plot->yAxis->range().lower, 1e-12 * std::pow(10.0, 2 / 15.0), 1e-15);
    std::string why;
    ASSERT_TRUE(ui_->shotGraph("Logs", qtfix::screenshot("graph-log-grid.png"), &why)) << why;

    // Igor's nine trace modes, each drawn its way: those of lines and markers one above the
    // other, bars and the fill to zero (which cover what lies below them) in a graph of their own.
    const int lineModes[] = {0, 1, 2, 3, 4, 6, 8};
    std::string traces;
    for (int k = 0; k < 7; ++k) {
        std::string name = "mode" + std::to_string(lineModes[k]);
        makeWave(name.c_str(), 24, 1, "", "", [](int64_t i) { return std::sin(i / 3.5); });
        ASSERT_EQ(run(name + " += " + std::to_string(3 * k)), 0) << message;
        traces += (traces.empty() ? "" : ",") + name;
    }
    ASSERT_EQ(run("Display/N=Modes/W=(0,0,420,360) " + traces), 0) << message;
    for (int m : lineModes)
        ASSERT_EQ(run("ModifyGraph mode(mode" + std::to_string(m) + ")=" + std::to_string(m) + ", marker(mode" +
                      std::to_string(m) + ")=" + std::to_string(m == 8 ? 16 : 8)),
                  0)
            << message;
    ASSERT_EQ(run("SetAxis bottom 0, 36; Legend/A=RC"), 0) << message;
    makeWave("mode5", 24, 1, "", "", [](int64_t i) { return 1.5 + std::sin(i / 3.5); });
    makeWave("mode7", 24, 1, "", "", [](int64_t i) { return -1.5 - std::cos(i / 3.5); });
    ASSERT_EQ(run("Display/N=Fills/W=(0,0,420,240) mode5, mode7; ModifyGraph mode(mode5)=5, mode(mode7)=7; Legend"), 0)
        << message;
    const QCPGraph::LineStyle lines[] = {QCPGraph::lsLine,     QCPGraph::lsImpulse,  QCPGraph::lsNone,
                                         QCPGraph::lsNone,     QCPGraph::lsLine,     QCPGraph::lsStepLeft,
                                         QCPGraph::lsStepLeft, QCPGraph::lsLine,     QCPGraph::lsImpulse};
    for (int m = 0; m < 9; ++m) {
        QCustomPlot* in = plotOf(m == 5 || m == 7 ? "Fills" : "Modes");
        ASSERT_NE(in, nullptr);
        QCPGraph* g = nullptr;
        for (int i = 0; i < in->graphCount(); ++i)
            if (in->graph(i)->name() == QString("mode%1").arg(m)) g = in->graph(i);
        ASSERT_NE(g, nullptr) << m;
        EXPECT_EQ(g->lineStyle(), lines[m]) << m;
        bool markers = m == 2 || m == 3 || m == 4 || m == 8;
        EXPECT_EQ(g->scatterStyle().isNone(), !markers) << m;
        bool filled = m == 5 || m == 7;
        EXPECT_EQ(g->brush().style() != Qt::NoBrush, filled) << m;
    }
    ASSERT_TRUE(ui_->shotGraph("Modes", qtfix::screenshot("graph-modes.png"), &why)) << why;
    ASSERT_TRUE(ui_->shotGraph("Fills", qtfix::screenshot("graph-fills.png"), &why)) << why;
    // Each legend line shows its trace's symbol: the markers of mode 3 in its colour.
    QImage modes(QString::fromStdString(qtfix::screenshot("graph-modes.png")));
    QRect legend = annotationBox(plotOf("Modes"), "text0");
    ASSERT_FALSE(legend.isEmpty());
    for (int k = 0; k < 7; ++k) EXPECT_GT(pixelsNear(modes, legend, paletteColour(k)), 4) << lineModes[k];
}

}  // namespace
