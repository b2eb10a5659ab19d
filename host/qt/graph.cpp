// Graph windows with QCustomPlot: traces against their X scaling in Igor's trace modes, colours,
// line sizes and dashes; the four standard axes labelled with their units and an SI prefix,
// linear or logarithmic, with grids, zero lines and fixed ranges; legends and text boxes with
// Igor's \s(trace) symbols. What is drawn of a long trace is decimated to the pixel columns of
// the plot; very long traces are reduced to the extremes of short runs beforehand.
#include "host/qt/graph.h"

#include <QCloseEvent>
#include <QScreen>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <limits>
#include <qcustomplot.h>

#include "host/qt/qt_core.h"

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// ---- points --------------------------------------------------------------------------------------
// What a log axis cannot show is left out: values at or below zero become gaps, keys at or
// below zero are dropped.
struct PointFilter {
    bool logValues = false, logKeys = false;
    double value(double y) const { return logValues && !(y > 0) ? kNaN : y; }
    bool keep(double x) const { return !logKeys || x > 0; }
};

template <class T>
void readPoints(const T* v, int64_t n, double x0, double dx, const PointFilter& filter, QVector<QCPGraphData>& out,
                QCPRange* values, bool* found) {
    *found = false;
    auto key = [&](int64_t i) { return x0 + static_cast<double>(i) * dx; };
    for (int64_t i = 0; i < n; ++i) {
        double y = filter.value(static_cast<double>(v[i]));
        if (!std::isfinite(y) || !filter.keep(key(i))) continue;
        if (!*found) *values = QCPRange(y, y), *found = true;
        values->lower = std::min(values->lower, y);
        values->upper = std::max(values->upper, y);
    }
    // The container wants rising keys; a negative step is read backwards.
    auto at = [&](int64_t k) { return dx < 0 ? n - 1 - k : k; };
    auto point = [&](int64_t i) { return QCPGraphData(key(i), filter.value(static_cast<double>(v[i]))); };
    if (n <= kPlotDetail) {
        out.reserve(static_cast<qsizetype>(n));
        for (int64_t k = 0; k < n; ++k)
            if (filter.keep(key(at(k)))) out.append(point(at(k)));
        return;
    }
    out.reserve(static_cast<qsizetype>(2 * kPlotBuckets));
    for (int64_t b = 0; b < kPlotBuckets; ++b) {
        int64_t from = n * b / kPlotBuckets, to = n * (b + 1) / kPlotBuckets;
        int64_t lo = -1, hi = -1;
        for (int64_t k = from; k < to; ++k) {
            double y = filter.value(static_cast<double>(v[at(k)]));
            if (std::isnan(y) || !filter.keep(key(at(k)))) continue;
            if (lo < 0 || y < v[at(lo)]) lo = k;
            if (hi < 0 || y > v[at(hi)]) hi = k;
        }
        if (lo < 0) {  // a run of NaN stays a gap
            if (filter.keep(key(at(from)))) out.append(QCPGraphData(key(at(from)), kNaN));
            continue;
        }
        int64_t first = std::min(lo, hi), second = std::max(lo, hi);
        out.append(point(at(first)));
        if (second != first) out.append(point(at(second)));
    }
}

GraphSnapshot::Trace snapshotTrace(const GraphTrace& trace, const GraphAxes& axes) {
    const HostWave* w = trace.wave;
    GraphSnapshot::Trace t;
    t.name = fromModel(trace.name);
    t.xUnits = fromModel(w->xUnits);
    t.yUnits = fromModel(w->dataUnits);
    t.xAxis = trace.xAxis;
    t.yAxis = trace.yAxis;
    t.style = trace.style;
    PointFilter filter{axisOf(axes, trace.yAxis).style.log != 0, axisOf(axes, trace.xAxis).style.log != 0};
    double first = w->xStart, last = w->xStart + static_cast<double>(std::max<int64_t>(w->points - 1, 0)) * w->xStep;
    t.xFirst = std::min(first, last);
    t.xLast = std::max(first, last);
    if (filter.logKeys) {
        // The positive part of the range: from the first point right of zero.
        if (t.xLast <= 0) t.hasKeys = false;
        else if (t.xFirst <= 0) t.xFirst = std::abs(w->xStep) * (std::floor(-t.xFirst / std::abs(w->xStep)) + 1) + t.xFirst;
    }
    QVector<QCPGraphData> points;
    if (w->points > 0 && w->storage.data()) {
        if (w->type == NT_FP64)
            readPoints(static_cast<const double*>(w->storage.data()), w->points, w->xStart, w->xStep, filter, points,
                       &t.values, &t.hasValues);
        else
            readPoints(static_cast<const float*>(w->storage.data()), w->points, w->xStart, w->xStep, filter, points,
                       &t.values, &t.hasValues);
    }
    t.points = QSharedPointer<QCPGraphDataContainer>::create();
    t.points->set(points, true);
    return t;
}

// ---- axes ------------------------------------------------------------------------------------------
constexpr const char* kPrefixes[] = {"f", "p", "n", "\u00B5", "m", "", "k", "M", "G", "T"};

// The power of 1000 that suits a magnitude: -15 (femto) to 12 (tera).
int prefixExponent(double magnitude) {
    if (!(magnitude > 0) || !std::isfinite(magnitude)) return 0;
    return std::clamp(static_cast<int>(std::floor(std::log10(magnitude) / 3)) * 3, -15, 12);
}
QString prefix(int exponent) { return QString::fromUtf8(kPrefixes[(exponent + 15) / 3]); }

// Tick labels in the unit with the SI prefix that suits the axis range, as Igor labels them.
class UnitTicker : public QCPAxisTicker {
public:
    double factor = 1;

protected:
    QString getTickLabel(double tick, const QLocale& locale, QChar formatChar, int precision) override {
        return QCPAxisTicker::getTickLabel(tick / factor, locale, formatChar, precision);
    }
};

// A log axis labels each decade with its own prefix: 10p, 100p, 1n.
class UnitLogTicker : public QCPAxisTickerLog {
public:
    bool prefixed = true;

protected:
    QString getTickLabel(double tick, const QLocale& locale, QChar formatChar, int precision) override {
        if (!prefixed || !(tick > 0)) return QCPAxisTickerLog::getTickLabel(tick, locale, formatChar, precision);
        int exponent = prefixExponent(tick * 1.000001);
        return QString::number(tick / std::pow(10.0, exponent), 'g', 4) + prefix(exponent);
    }
};

QCPAxis* axisFor(QCustomPlot& plot, AxisSide side) {
    switch (side) {
        case AxisSide::kLeft: return plot.yAxis;
        case AxisSide::kBottom: return plot.xAxis;
        case AxisSide::kRight: return plot.yAxis2;
        case AxisSide::kTop: return plot.xAxis2;
    }
    return plot.xAxis;
}

// The label and tick labels: the axis's Label with "\U" standing for the units and their prefix
// (the ticks then in that unit), or the prefixed units alone when there is no Label; a Label
// without "\U" leaves the ticks in plain numbers.
void labelAxis(QCPAxis* axis, const QString& units, const std::optional<QString>& label, bool log) {
    bool scaled = !label || label->contains("\\U");
    auto relabel = [axis, units, label, log, scaled](const QCPRange& range) {
        int exponent = scaled && !log && !units.isEmpty() ? prefixExponent(std::max(std::abs(range.lower), std::abs(range.upper))) : 0;
        if (auto* linear = dynamic_cast<UnitTicker*>(axis->ticker().data())) linear->factor = std::pow(10.0, exponent);
        QString shown = prefix(exponent) + units;
        if (units.isEmpty()) shown.clear();
        if (!label) axis->setLabel(shown);
        else axis->setLabel(QString(*label).replace("\\U", shown));
    };
    if (log) {
        auto ticker = QSharedPointer<UnitLogTicker>::create();
        ticker->prefixed = scaled && !units.isEmpty();
        ticker->setSubTickCount(8);
        axis->setTicker(ticker);
    } else {
        axis->setTicker(QSharedPointer<UnitTicker>::create());
    }
    QObject::disconnect(axis, qOverload<const QCPRange&>(&QCPAxis::rangeChanged), nullptr, nullptr);
    QObject::connect(axis, qOverload<const QCPRange&>(&QCPAxis::rangeChanged), axis, relabel);
    relabel(axis->range());
}

QPen dashedPen(QColor colour, double width, int style) {
    // Igor's seventeen dash styles, from dots to long dashes and dash-dot patterns; in pen widths.
    static const QVector<qreal> kDashes[] = {
        {1, 2},       {2, 2},       {3, 3},       {4, 3},       {6, 3},       {8, 4},
        {12, 4},      {16, 5},      {4, 2, 1, 2}, {6, 3, 1, 3}, {8, 3, 2, 3}, {12, 3, 2, 3},
        {8, 2, 1, 2, 1, 2},         {12, 3, 1, 3, 1, 3},        {16, 4, 4, 4}, {20, 5},
        {24, 6, 2, 6},
    };
    QPen pen(colour, width);
    pen.setCapStyle(Qt::FlatCap);
    if (style >= 1 && style <= 17) pen.setDashPattern(kDashes[style - 1]);
    return pen;
}

QPen zeroPen(int setting) {
    if (setting <= 0) return Qt::NoPen;
    if (setting == 2) return QPen(Qt::black, 1, Qt::DashLine);  // the load dialog's preview
    return dashedPen(Qt::black, 1, setting - 1);
}

void styleAxis(QCPAxis* axis, const QFont& font, const GraphAxis& settings, bool shown) {
    axis->setVisible(shown);
    axis->setBasePen(QPen(Qt::black, 1));
    axis->setTickPen(QPen(Qt::black, 1));
    axis->setSubTickPen(QPen(Qt::black, 1));
    // Igor's ticks point out of the plot.
    axis->setTickLength(0, 5);
    axis->setSubTickLength(0, 3);
    axis->setTickLabelFont(font);
    axis->setLabelFont(font);
    axis->setTickLabels(shown);
    axis->setScaleType(settings.style.log ? QCPAxis::stLogarithmic : QCPAxis::stLinear);
    if (settings.style.lblPos > 0) axis->setLabelPadding(std::max(2, static_cast<int>(std::lround(settings.style.lblPos * 4 / 3)) - 36));
    else axis->setLabelPadding(5);
    // The zero line is drawn with the grid, whose own lines show only when asked for.
    QCPGrid* grid = axis->grid();
    grid->setVisible(shown);
    grid->setPen(settings.style.grid ? QPen(QColor(178, 196, 226), 1) : Qt::NoPen);
    grid->setSubGridVisible(settings.style.grid == 1);
    grid->setSubGridPen(QPen(QColor(214, 224, 240), 1, Qt::DotLine));
    grid->setZeroLinePen(zeroPen(settings.style.zero));
}

// ---- traces --------------------------------------------------------------------------------------
QColor colourOf(const GraphRgb& c) { return QColor::fromRgba64(c.red, c.green, c.blue, c.alpha); }

double markerPixels(const TraceStyle& s) { return 2 * (s.mSize > 0 ? s.mSize : 3) * 4 / 3; }

bool hasMarkers(int mode) { return mode == 3 || mode == 4 || mode == 8; }
bool hasLine(int mode) { return mode != 2 && mode != 3; }
bool isFilled(int mode) { return mode == 5 || mode == 7; }

QCPScatterStyle scatterStyle(const TraceStyle& s) {
    QColor c = colourOf(s.rgb);
    double size = markerPixels(s);
    if (s.mode == 2) return QCPScatterStyle(QCPScatterStyle::ssDisc, c, c, std::max(2.0, s.lSize * 2));
    if (!hasMarkers(s.mode)) return QCPScatterStyle(QCPScatterStyle::ssNone);
    QPen pen(c, std::max(1.0, s.lSize));
    auto open = [&](QCPScatterStyle::ScatterShape shape) {
        QCPScatterStyle st(shape, size);
        st.setPen(pen);
        return st;
    };
    auto filled = [&](QCPScatterStyle::ScatterShape shape) { return QCPScatterStyle(shape, c, c, size); };
    switch (s.marker) {
        case 0: return open(QCPScatterStyle::ssPlus);
        case 1: return open(QCPScatterStyle::ssCross);
        case 2: return open(QCPScatterStyle::ssStar);
        case 3: return open(QCPScatterStyle::ssCrossSquare);
        case 4: return open(QCPScatterStyle::ssPlusSquare);
        case 5: return open(QCPScatterStyle::ssSquare);
        case 6: return open(QCPScatterStyle::ssTriangle);
        case 7: return open(QCPScatterStyle::ssDiamond);
        case 16: return filled(QCPScatterStyle::ssSquare);
        case 17: return filled(QCPScatterStyle::ssTriangle);
        case 18: return filled(QCPScatterStyle::ssDiamond);
        case 19: return filled(QCPScatterStyle::ssDisc);
        case 23: return open(QCPScatterStyle::ssTriangleInverted);
        case 46: return filled(QCPScatterStyle::ssTriangleInverted);
        default: return s.marker >= 16 ? filled(QCPScatterStyle::ssDisc) : open(QCPScatterStyle::ssCircle);
    }
}

// Crisp one-pixel lines, as Igor draws them; thicker, dashed and filled ones smooth.
bool smoothLine(const TraceStyle& s) { return !(s.lSize <= 1 && s.lStyle == 0) || isFilled(s.mode); }

QPen tracePen(const TraceStyle& s) {
    if (s.lSize <= 0 || !hasLine(s.mode)) return Qt::NoPen;
    return dashedPen(colourOf(s.rgb), s.lSize, s.lStyle);
}

// A trace drawn from four points of each pixel column (the first, the lowest, the highest and
// the last, in their order; a gap where the column holds NaN): the picture of every point, at
// the cost of the columns. QCustomPlot's own sampling joins a column's extremes out of order,
// which thickens falling slopes.
class TraceGraph : public QCPGraph {
public:
    using QCPGraph::QCPGraph;

protected:
    void getOptimizedLineData(QVector<QCPGraphData>* lineData, const QCPGraphDataContainer::const_iterator& begin,
                              const QCPGraphDataContainer::const_iterator& end) const override {
        if (!lineData) return;
        lineData->clear();
        QCPAxis* keys = mKeyAxis.data();
        qsizetype count = end - begin;
        if (!keys || count <= 0) return;
        double width = std::abs(keys->coordToPixel((end - 1)->key) - keys->coordToPixel(begin->key));
        // Short traces, and a log key axis (not linear in keys), are drawn point for point.
        if (count <= 4 * static_cast<qsizetype>(width) + 8 || keys->scaleType() == QCPAxis::stLogarithmic) {
            lineData->reserve(count);
            for (auto it = begin; it != end; ++it) lineData->append(*it);
            return;
        }
        lineData->reserve(4 * static_cast<qsizetype>(width) + 8);
        // Pixels from keys in one multiply-add: the key axis is linear.
        const double p0 = keys->coordToPixel(0), slope = keys->coordToPixel(1) - p0;
        const bool rising = slope > 0;
        auto it = begin;
        while (it != end) {
            const double column = std::floor(p0 + slope * it->key);
            // The key where the next column starts.
            const double limit = ((rising ? column + 1 : column) - p0) / slope;
            auto first = it, last = it, lo = end, hi = end, gap = end;
            for (; it != end && (rising ? it->key < limit : it->key <= limit); ++it) {
                last = it;
                if (std::isnan(it->value)) {
                    if (gap == end) gap = it;
                    continue;
                }
                if (lo == end || it->value < lo->value) lo = it;
                if (hi == end || it->value > hi->value) hi = it;
            }
            if (it == first) ++it;  // a key that rounding put before its column
            QCPGraphDataContainer::const_iterator picked[5] = {first, lo, hi, last, gap};
            std::sort(std::begin(picked), std::end(picked));
            for (size_t k = 0; k < 5; ++k)
                if (picked[k] != end && (k == 0 || picked[k] != picked[k - 1])) lineData->append(*picked[k]);
        }
    }
};

void styleTrace(QCPGraph* g, const TraceStyle& s) {
    static const QCPGraph::LineStyle kLines[] = {
        QCPGraph::lsLine,      QCPGraph::lsImpulse, QCPGraph::lsNone,     QCPGraph::lsNone,   QCPGraph::lsLine,
        QCPGraph::lsStepLeft,  QCPGraph::lsStepLeft, QCPGraph::lsLine,    QCPGraph::lsImpulse,
    };
    g->setLineStyle(kLines[std::clamp(s.mode, 0, 8)]);
    QPen pen = tracePen(s);
    g->setPen(pen);
    g->setScatterStyle(scatterStyle(s));
    if (isFilled(s.mode)) {
        QColor fill = colourOf(s.rgb);
        if (s.mode == 7) fill.setAlphaF(fill.alphaF() * 0.35);
        g->setBrush(fill);
        if (pen.style() == Qt::NoPen) g->setPen(QPen(colourOf(s.rgb), 1));
    } else {
        g->setBrush(Qt::NoBrush);
    }
    g->setAntialiased(smoothLine(s));
    g->setAntialiasedScatters(true);
    g->setAntialiasedFill(true);
}

// ---- annotations ---------------------------------------------------------------------------------
// A piece of an annotation's line: text in its font and colour, or a trace's symbol.
struct Run {
    QString text;
    QFont font;
    QColor colour = Qt::black;
    std::optional<TraceStyle> symbol;  // a copy: the item outlives the snapshot it was made from
};
using Line = std::vector<Run>;

// Igor's escapes in annotation text: \s(trace) a trace's symbol, \Zdd the size in points,
// \fdd bold (1), italic (2) and underline (4), \K(r,g,b) the colour. Others stay as written.
std::vector<Line> parseAnnotation(const QString& text, const QFont& base,
                                  const std::vector<GraphSnapshot::Trace>& traces) {
    std::vector<Line> lines(1);
    Run run;
    run.font = base;
    auto flush = [&] {
        if (!run.text.isEmpty()) lines.back().push_back(run);
        run.text.clear();
    };
    for (qsizetype i = 0; i < text.size(); ++i) {
        QChar c = text[i];
        if (c == '\n') {
            flush();
            lines.emplace_back();
            continue;
        }
        if (c != '\\' || i + 1 >= text.size()) {
            run.text += c;
            continue;
        }
        QChar code = text[i + 1];
        qsizetype close = text.indexOf(')', i);
        if (code == 's' && i + 2 < text.size() && text[i + 2] == '(' && close > 0) {
            QString name = text.mid(i + 3, close - i - 3).remove('\'');  // \s('my w'#1): the trace my w#1
            for (const GraphSnapshot::Trace& t : traces) {
                if (t.name.compare(name, Qt::CaseInsensitive) != 0) continue;
                flush();
                lines.back().push_back({QString(), run.font, run.colour, t.style});
                break;
            }
            i = close;
        } else if ((code == 'Z' || code == 'f') && i + 3 < text.size() && text[i + 2].isDigit() && text[i + 3].isDigit()) {
            flush();
            int value = text.mid(i + 2, 2).toInt();
            if (code == 'Z') run.font.setPixelSize(std::max(4, value * 4 / 3));
            else {
                run.font.setBold(value & 1);
                run.font.setItalic(value & 2);
                run.font.setUnderline(value & 4);
            }
            i += 3;
        } else if (code == 'K' && i + 2 < text.size() && text[i + 2] == '(' && close > 0) {
            flush();
            QStringList parts = text.mid(i + 3, close - i - 3).split(',');
            if (parts.size() >= 3)
                run.colour = QColor::fromRgba64(parts[0].toUShort(), parts[1].toUShort(), parts[2].toUShort());
            i = close;
        } else {
            run.text += c;
        }
    }
    flush();
    return lines;
}

// A legend or text box on the plot, placed by its anchor and offsets within the plot's rectangle.
class AnnotationItem : public QCPAbstractItem {
public:
    AnnotationItem(QCustomPlot* plot, const GraphSnapshot::Annotation& a, const QFont& font,
                   const std::vector<GraphSnapshot::Trace>& traces)
        : QCPAbstractItem(plot), settings_(a.settings), lines_(parseAnnotation(a.text, font, traces)), font_(font) {
        setObjectName("annotation-" + fromModel(a.settings.name));
        setClipToAxisRect(false);
    }

    double selectTest(const QPointF&, bool, QVariant*) const override { return -1; }

protected:
    void draw(QCPPainter* painter) override {
        const double pad = 4, symbolWidth = QFontMetricsF(font_).horizontalAdvance("MMM");
        std::vector<double> widths, heights;
        double width = 0, height = 0;
        for (const Line& line : lines_) {
            double w = 0, h = QFontMetricsF(font_).height();
            for (const Run& r : line) {
                QFontMetricsF m(r.font);
                w += r.symbol ? symbolWidth : m.horizontalAdvance(r.text);
                h = std::max(h, m.height());
            }
            widths.push_back(w);
            heights.push_back(h);
            width = std::max(width, w);
            height += h;
        }
        QRectF box = place(QSizeF(width + 2 * pad, height + 2 * pad));
        setProperty("box", box);
        painter->setAntialiasing(false);
        painter->setPen(Qt::NoPen);
        painter->setBrush(Qt::white);
        painter->drawRect(box);
        painter->setBrush(Qt::NoBrush);
        painter->setPen(QPen(Qt::black, 1));
        if (settings_.frame == 2) painter->drawRect(box);
        if (settings_.frame == 1) painter->drawLine(box.bottomLeft(), box.bottomRight());
        double y = box.top() + pad;
        for (size_t i = 0; i < lines_.size(); ++i) {
            double x = box.left() + pad, middle = y + heights[i] / 2;
            for (const Run& r : lines_[i]) {
                if (r.symbol) {
                    drawSymbol(painter, *r.symbol, QRectF(x, y, symbolWidth, heights[i]));
                    x += symbolWidth;
                    continue;
                }
                QFontMetricsF m(r.font);
                painter->setFont(r.font);
                painter->setPen(r.colour);
                painter->drawText(QPointF(x, middle + (m.ascent() - m.descent()) / 2), r.text);
                x += m.horizontalAdvance(r.text);
            }
            y += heights[i];
        }
    }

private:
    QRectF place(QSizeF size) const {
        QRect plot = mParentPlot->axisRect()->rect();
        std::string_view anchor = annotationAnchor(settings_);
        const double inset = 6, dx = settings_.x / 100 * plot.width(), dy = settings_.y / 100 * plot.height();
        double left = anchor[0] == 'L'   ? plot.left() + inset + dx
                      : anchor[0] == 'R' ? plot.right() - inset - size.width() - dx
                                         : plot.center().x() - size.width() / 2 + dx;
        double top = anchor[1] == 'T'   ? plot.top() + inset + dy
                     : anchor[1] == 'B' ? plot.bottom() - inset - size.height() - dy
                                        : plot.center().y() - size.height() / 2 - dy;
        return QRectF(std::round(left) + 0.5, std::round(top) + 0.5, std::round(size.width()), std::round(size.height()));
    }

    static void drawSymbol(QCPPainter* painter, const TraceStyle& s, const QRectF& r) {
        // On a pixel row, so that a thin line is as crisp as its trace (the painter itself moves
        // smooth drawing by half a pixel).
        double middle = std::floor(r.center().y());
        QLineF stroke(r.left() + 3, middle, r.right() - 3, middle);
        painter->setAntialiasing(smoothLine(s));
        if (isFilled(s.mode)) {
            QColor fill = colourOf(s.rgb);
            if (s.mode == 7) fill.setAlphaF(fill.alphaF() * 0.35);
            painter->fillRect(QRectF(stroke.x1(), middle - r.height() / 4, stroke.length(), r.height() / 2), fill);
        }
        QPen pen = tracePen(s);
        if (pen.style() != Qt::NoPen) {
            painter->setPen(pen);
            painter->drawLine(stroke);
        }
        QCPScatterStyle marker = scatterStyle(s);
        if (!marker.isNone()) {
            marker.applyTo(painter, QPen(colourOf(s.rgb)));
            marker.drawShape(painter, r.center());
        }
    }

    GraphAnnotation settings_;
    std::vector<Line> lines_;
    QFont font_;
};

}  // namespace

GraphSnapshot snapshotGraph(const HostWindow& window) {
    GraphSnapshot s;
    s.name = fromModel(window.name);
    s.title = fromModel(window.title);
    s.left = window.left;
    s.top = window.top;
    s.right = window.right;
    s.bottom = window.bottom;
    s.killMode = window.killMode;
    s.axes = window.axes;
    for (int i = 0; i < kAxisCount; ++i)
        if (window.axes[i].label) s.labels[i] = fromModel(*window.axes[i].label);
    for (const GraphTrace& t : window.traces) s.traces.push_back(snapshotTrace(t, window.axes));
    std::vector<std::string> names;
    for (const GraphTrace& t : window.traces) names.push_back(t.name);
    for (const GraphAnnotation& a : window.annotations) {
        std::string text = a.legend && a.text.empty() ? defaultLegendText(names) : a.text;
        s.annotations.push_back({a, fromModel(text)});
    }
    return s;
}

namespace {

// Igor's autoscale: the data's extent, no margin; a flat or empty one gets a unit's room (a
// decade on a log axis).
QCPRange autoRange(const GraphSnapshot& s, AxisSide side, bool log) {
    QCPRange range;
    bool found = false;
    for (const GraphSnapshot::Trace& t : s.traces) {
        QCPRange r;
        if (t.xAxis == side && t.hasKeys) r = QCPRange(t.xFirst, t.xLast);
        else if (t.yAxis == side && t.hasValues) r = t.values;
        else continue;
        if (found) range.expand(r);
        else range = r;
        found = true;
    }
    if (!found) return log ? QCPRange(1, 10) : QCPRange(0, 1);
    if (range.size() <= 0) return log ? QCPRange(range.lower / 10, range.upper * 10) : QCPRange(range.lower - 1, range.upper + 1);
    return range;
}

// The units of an axis: those of the first trace that uses it.
QString unitsOf(const GraphSnapshot& s, AxisSide side) {
    for (const GraphSnapshot::Trace& t : s.traces) {
        if (t.xAxis == side) return t.xUnits;
        if (t.yAxis == side) return t.yUnits;
    }
    return {};
}

}  // namespace

void drawSnapshot(QCustomPlot& plot, const GraphSnapshot& s) {
    QFont font("DejaVu Sans");
    font.setPixelSize(12);
    plot.setBackground(Qt::white);
    plot.clearGraphs();
    plot.clearItems();
    bool anyTrace = !s.traces.empty();
    for (int i = 0; i < kAxisCount; ++i) {
        auto side = static_cast<AxisSide>(i);
        bool used = std::any_of(s.traces.begin(), s.traces.end(),
                                [&](const GraphSnapshot::Trace& t) { return t.xAxis == side || t.yAxis == side; });
        // Without traces a graph still shows its left and bottom axes, as Igor's empty graph does.
        bool shown = used || (!anyTrace && (side == AxisSide::kLeft || side == AxisSide::kBottom));
        styleAxis(axisFor(plot, side), font, s.axes[i], shown);
    }
    for (const GraphSnapshot::Trace& t : s.traces) {
        QCPGraph* g = new TraceGraph(axisFor(plot, t.xAxis), axisFor(plot, t.yAxis));
        g->setName(t.name);
        g->setData(t.points);
        styleTrace(g, t.style);
    }
    for (int i = 0; i < kAxisCount; ++i) {
        auto side = static_cast<AxisSide>(i);
        QCPAxis* axis = axisFor(plot, side);
        const GraphAxis& a = s.axes[i];
        bool log = a.style.log != 0;
        if (a.manual && (!log || (a.low > 0 && a.high > 0))) {
            axis->setRange(std::min(a.low, a.high), std::max(a.low, a.high));
            axis->setRangeReversed(a.low > a.high);
        } else {
            axis->setRange(autoRange(s, side, log));
            axis->setRangeReversed(false);
        }
        labelAxis(axis, unitsOf(s, side), s.labels[i], log);
    }
    for (const GraphSnapshot::Annotation& a : s.annotations) new AnnotationItem(&plot, a, font, s.traces);
}

QImage paintSnapshot(const GraphSnapshot& s, int width, int height, double scale) {
    // Laid out at its size in 96-dpi pixels, drawn `scale` times larger.
    int logicalWidth = std::max(1, static_cast<int>(std::lround(width / scale)));
    int logicalHeight = std::max(1, static_cast<int>(std::lround(height / scale)));
    QCustomPlot plot;
    plot.resize(logicalWidth, logicalHeight);
    drawSnapshot(plot, s);
    QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    {
        QCPPainter painter(&image);
        // Lines grow with the text; QCustomPlot's pens are otherwise one device pixel wide.
        if (scale > 1) painter.setMode(QCPPainter::pmNonCosmetic);
        painter.scale(static_cast<double>(width) / logicalWidth, static_cast<double>(height) / logicalHeight);
        plot.toPainter(&painter, logicalWidth, logicalHeight);
    }
    int dotsPerMeter = static_cast<int>(std::lround(scale * 96 / 0.0254));
    image.setDotsPerMeterX(dotsPerMeter);
    image.setDotsPerMeterY(dotsPerMeter);
    return image;
}

// ---- the window ------------------------------------------------------------------------------
GraphWindow::GraphWindow(const GraphSnapshot& s, std::function<void(const QString&)> closed, QWidget* mainWindow)
    : QWidget(nullptr, Qt::Window), plot_(new QCustomPlot(this)), name_(s.name), killMode_(s.killMode),
      closed_(std::move(closed)) {
    setObjectName("graph-" + s.name);
    setAttribute(Qt::WA_DeleteOnClose, false);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(plot_);
    plot_->setInteractions(QCP::iRangeDrag | QCP::iRangeZoom);
    QObject::connect(plot_, &QCustomPlot::mouseDoubleClick, plot_, [this](QMouseEvent*) {
        plot_->rescaleAxes();
        plot_->replot();
    });
    // /W=(left,top,right,bottom) is in points, from the top left of the main window (or the
    // screen); without it a graph gets the host's default size.
    double width = s.right - s.left, height = s.bottom - s.top;
    HostWindow sizing;
    sizing.left = s.left, sizing.top = s.top, sizing.right = s.right, sizing.bottom = s.bottom;
    hostGraphSize(sizing, &width, &height);
    QScreen* screen = QGuiApplication::primaryScreen();
    double scale = (screen ? screen->logicalDotsPerInchX() : 96.0) / 72.0;
    resize(static_cast<int>(std::lround(width * scale)), static_cast<int>(std::lround(height * scale)));
    QPoint origin = mainWindow ? mainWindow->geometry().topLeft()
                               : screen ? screen->availableGeometry().topLeft() : QPoint();
    if (s.right > s.left && s.bottom > s.top)
        move(origin + QPoint(static_cast<int>(std::lround(s.left * scale)), static_cast<int>(std::lround(s.top * scale))));
    show(s);
}

void GraphWindow::show(const GraphSnapshot& s) {
    killMode_ = s.killMode;
    setWindowTitle(s.title);
    drawSnapshot(*plot_, s);
    plot_->replot(QCustomPlot::rpQueuedReplot);
    if (!isVisible()) QWidget::show();
}

void GraphWindow::redrawNow() { plot_->replot(QCustomPlot::rpImmediateRefresh); }

QImage GraphWindow::picture() {
    redrawNow();
    return grab().toImage();
}

void GraphWindow::closeEvent(QCloseEvent* e) {
    // Igor's /K: 2 cannot be closed, 3 hides the window, others kill it.
    if (killMode_ == 2) {
        e->ignore();
        return;
    }
    e->accept();
    if (killMode_ != 3 && closed_) closed_(name_);
}
