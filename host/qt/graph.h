// Graph windows: a snapshot of a graph (its waves' points and its typed settings) taken on the
// host's thread, drawn with QCustomPlot on the GUI thread (as a window, or into a picture).
#pragma once

#include <QImage>
#include <QSharedPointer>
#include <QString>
#include <QWidget>
#include <array>
#include <functional>
#include <optional>
#include <qcustomplot.h>
#include <string>
#include <vector>

#include "host/runtime.h"

// Traces longer than this are reduced to the minimum and maximum of each of kPlotBuckets runs of
// points before they are drawn: a picture cannot show more, and memory stays bounded.
inline constexpr int64_t kPlotDetail = int64_t{1} << 21;
inline constexpr int64_t kPlotBuckets = int64_t{1} << 20;

struct GraphSnapshot {
    struct Trace {
        QString name, xUnits, yUnits;
        QSharedPointer<QCPGraphDataContainer> points;
        double xFirst = 0, xLast = 0;  // the X range of the wave's scaling (of its positive part on a log axis)
        QCPRange values;               // of the finite points (positive on a log axis), when hasValues
        bool hasValues = false, hasKeys = true;
        AxisSide xAxis = AxisSide::kBottom, yAxis = AxisSide::kLeft;
        TraceStyle style;
    };
    struct Annotation {
        GraphAnnotation settings;
        QString text;  // a legend's own lines filled in
    };
    QString name, title;
    double left = 0, top = 0, right = 0, bottom = 0;  // points; all 0: none given
    int killMode = 0;
    std::vector<Trace> traces;
    GraphAxes axes;
    std::array<std::optional<QString>, kAxisCount> labels;
    std::vector<Annotation> annotations;
};

// Reads the graph's waves and settings (host thread).
GraphSnapshot snapshotGraph(const HostWindow& window);
// Sets up a plot to show the snapshot: the traces in their styles against their X scaling, the
// axes with units, ranges, grids and zero lines, the legends and text boxes.
void drawSnapshot(QCustomPlot& plot, const GraphSnapshot& snapshot);
// The snapshot drawn into a picture of width x height pixels, everything `scale` times its size
// at 96 pixels per inch (GUI thread).
QImage paintSnapshot(const GraphSnapshot& snapshot, int width, int height, double scale);

// A graph window on the screen. closed: a person closed it (the graph is to be killed).
class GraphWindow : public QWidget {
public:
    GraphWindow(const GraphSnapshot& snapshot, std::function<void(const QString&)> closed, QWidget* mainWindow);
    void show(const GraphSnapshot& snapshot);
    void redrawNow();
    QImage picture();

protected:
    void closeEvent(QCloseEvent* e) override;

private:
    QCustomPlot* plot_;
    QString name_;
    int killMode_ = 0;
    std::function<void(const QString&)> closed_;
};
