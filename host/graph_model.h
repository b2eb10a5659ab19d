// What a graph shows, as typed values: the style of its traces, its four standard axes, its
// annotations (legends and text boxes), and the ModifyGraph keywords that set them. The graph
// commands parse into these once; the windows draw them and the recreation macros are written
// from them, so nothing reads a command's text twice.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>

// A colour as Igor gives it: 16 bits a component; alpha 65535 is opaque.
struct GraphRgb {
    uint16_t red = 65535, green = 0, blue = 0, alpha = 65535;
    friend bool operator==(const GraphRgb&, const GraphRgb&) = default;
};

// Igor's trace settings; the defaults are Igor's (a red line one point thick).
struct TraceStyle {
    int mode = 0;       // 0 lines, 1 sticks to zero, 2 dots, 3 markers, 4 lines and markers,
                        // 5 bars, 6 city scape, 7 fill to zero, 8 sticks and markers
    int marker = 0;     // Igor's marker number (0 +, 1 x, 5 square, 8 circle, 19 disc, ...)
    double lSize = 1;   // line thickness in points
    int lStyle = 0;     // 0 solid, 1 to 17 ever longer dashes
    GraphRgb rgb;
    double mSize = 0;   // marker size in points; 0: chosen from the line thickness
    friend bool operator==(const TraceStyle&, const TraceStyle&) = default;
};

// The colours new traces take, in order: Igor's red first, then colours that stay apart.
std::span<const GraphRgb> graphTracePalette();

// The standard axes a trace can use (Display/AppendToGraph /L /B /R /T).
enum class AxisSide : int { kLeft, kBottom, kRight, kTop };
inline constexpr int kAxisCount = 4;
std::string_view axisName(AxisSide side);  // "left", ...
// The axis of that name (any case); false for a name that is no standard axis.
bool axisFromName(std::string_view name, AxisSide* side);
inline bool isVertical(AxisSide side) { return side == AxisSide::kLeft || side == AxisSide::kRight; }

struct AxisStyle {
    int log = 0;        // 1: logarithmic
    int grid = 0;       // 0 none, 1 at major and minor ticks, 2 at major ticks only
    int zero = 0;       // the zero line: 0 none, 1 solid, 2 and up dashed
    double lblPos = 0;  // the label's distance from the axis in points; 0: automatic
    friend bool operator==(const AxisStyle&, const AxisStyle&) = default;
};

struct GraphAxis {
    AxisStyle style;
    // Label; "\U" in it stands for the axis's units with their SI prefix. None: the units alone.
    std::optional<std::string> label;
    bool manual = false;      // SetAxis gave the range; otherwise it follows the data
    double low = 0, high = 0;  // low > high: the axis runs the other way
};
using GraphAxes = std::array<GraphAxis, kAxisCount>;
inline GraphAxis& axisOf(GraphAxes& axes, AxisSide side) { return axes[static_cast<size_t>(side)]; }
inline const GraphAxis& axisOf(const GraphAxes& axes, AxisSide side) { return axes[static_cast<size_t>(side)]; }

// A Legend or TextBox.
struct GraphAnnotation {
    std::string name;     // "text0", unique in its graph
    bool legend = false;  // a legend without text shows one line per trace
    // Lines end in "\r"; "\s(trace)" draws that trace's line and marker. Windows-1252.
    std::string text;
    int frame = 2;        // /F: 0 none, 1 underline, 2 box
    std::string anchor;   // /A: L, M or R then T, C or B ("RT"); empty: the kind's default
    double x = 0, y = 0;  // /X /Y: the offset from the anchor in percent of the plot, inwards
};
// Where an annotation sits when /A did not say: legends at the right top, text boxes at the left top.
std::string_view annotationAnchor(const GraphAnnotation& annotation);
bool isAnnotationAnchor(std::string_view anchor);
// The legend's text when it has none of its own: one "\s(trace) trace" line per trace.
std::string defaultLegendText(std::span<const std::string> traceNames);
// For a legend the program places itself (--plot): the corner the traces cross least, the right
// top (Igor's) when several tie. points: the traces' samples as fractions of the axes' ranges
// (0 to 1, y upwards).
std::string_view emptiestCorner(std::span<const std::array<double, 2>> points);

// ---- ModifyGraph keywords -------------------------------------------------------------------
// One entry a keyword the host knows, naming the field it sets: parsing, drawing and writing the
// recreation macro all go through this table.
enum class KeywordScope { kTrace, kAxis };
using TraceField = std::variant<int TraceStyle::*, double TraceStyle::*, GraphRgb TraceStyle::*>;
using AxisField = std::variant<int AxisStyle::*, double AxisStyle::*>;
struct GraphKeyword {
    std::string_view name;  // as Igor writes it in a recreation macro ("lSize")
    KeywordScope scope;
    TraceField trace{};     // for kTrace
    AxisField axis{};       // for kAxis
    double min = 0, max = 0;  // the values it takes (numbers)
};
// In the order Igor writes them.
std::span<const GraphKeyword> graphKeywords();
// The keyword of that name (any case); null when the host knows none.
const GraphKeyword* findGraphKeyword(std::string_view name);
// The names of the known keywords, for messages: "mode, marker, lSize, ...".
std::string graphKeywordList();
// A setting's value as a recreation macro writes it: "2", "0.5", "(0,0,65535)".
std::string keywordValueText(const GraphKeyword& keyword, const TraceStyle& style);
std::string keywordValueText(const GraphKeyword& keyword, const AxisStyle& style);
// Whether the setting differs from the default.
bool keywordIsSet(const GraphKeyword& keyword, const TraceStyle& style);
bool keywordIsSet(const GraphKeyword& keyword, const AxisStyle& style);

// Words a window's name must not be, or its recreation macro would not run: the keywords of
// Igor's procedures and the commands the macro itself uses (any case).
bool isIgorProcedureWord(std::string_view name);

// Numbers as a recreation macro writes them: the shortest text that reads back the same.
std::string graphNumberText(double value);
