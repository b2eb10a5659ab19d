// Igor's window recreation macros for the experiment's graphs: the recreation procedures that a
// packed experiment holds and Igor runs once it has loaded the data, and the procedure file that
// a folder save puts beside its waves. The macros are written from the graphs' typed settings.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "host/graph_model.h"

// A displayed wave: the data folders from the root down to the wave's (none for the root).
struct WaveInGraph {
    std::vector<std::string_view> folders;
    std::string_view name;
};

struct TraceToSave {
    WaveInGraph wave;
    std::string_view name;  // the trace's: the wave's name, "#1" for its second instance
    AxisSide xAxis = AxisSide::kBottom, yAxis = AxisSide::kLeft;
    TraceStyle style;
};

struct GraphToSave {
    std::string_view name;   // the window's name, also its macro's
    std::string_view title;  // the same as the name: Igor's own title, not written
    std::vector<TraceToSave> traces;
    GraphAxes axes;
    std::vector<GraphAnnotation> annotations;
    double left = 0, top = 0, right = 0, bottom = 0;  // all 0: Igor places the window
    int killMode = 0;                                   // Display's /K
};

// Empty when the graph can be written as a macro Igor runs, otherwise the reason.
std::string checkGraph(const GraphToSave& graph);
// The graph's macro, "Window NAME() : Graph" to "EndMacro", lines ending in "\r" and at most
// kMaxMacroLine bytes long: long lists of waves continue on AppendToGraph lines, long folder paths
// are reached in SetDataFolder steps, long annotations continue on AppendText lines; a title or
// label too long for a line is cut, which *warnings (when given) says. Igor runs the macro in the
// root data folder. checkGraph must have passed.
std::string graphMacro(const GraphToSave& graph, std::vector<std::string>* warnings = nullptr);
// Igor 6 runs procedure lines of at most 400 bytes.
inline constexpr size_t kMaxMacroLine = 400;
// The recreation procedures of a packed experiment: a call of each graph's macro in the order
// the graphs were made (the last ends on top), then the macros. Bytes as the module wrote them.
std::string recreationProcedures(std::span<const GraphToSave> graphs, std::vector<std::string>* warnings = nullptr);
// The procedure file of a folder save: the same macros in UTF-8, as Igor 7 and later read a
// procedure file that says so in its TextEncoding pragma, with "\n" line ends.
std::string graphsProcedureFile(std::span<const GraphToSave> graphs, std::vector<std::string>* warnings = nullptr);
inline constexpr std::string_view kGraphsFile = "graphs.ipf";
