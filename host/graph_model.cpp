// The typed settings of graphs: the palette, the axis names, the anchors of annotations and the
// table of ModifyGraph keywords.
#include "host/graph_model.h"

#include <cctype>
#include <charconv>
#include <cmath>

#include "host/runtime.h"

namespace {

constexpr GraphRgb kPalette[] = {
    {65535, 0, 0},        // Igor's red
    {0, 0, 65535},        // blue
    {0, 39321, 0},        // green
    {65535, 34952, 0},    // orange
    {39321, 0, 52428},    // purple
    {0, 39321, 39321},    // teal
    {39321, 19661, 0},    // brown
    {65535, 0, 52428},    // magenta
    {26214, 26214, 26214},  // grey
};

constexpr std::string_view kAxisNames[kAxisCount] = {"left", "bottom", "right", "top"};

bool sameWord(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

const GraphKeyword kKeywords[] = {
    {"mode", KeywordScope::kTrace, &TraceStyle::mode, {}, 0, 8},
    {"marker", KeywordScope::kTrace, &TraceStyle::marker, {}, 0, 62},
    {"lSize", KeywordScope::kTrace, &TraceStyle::lSize, {}, 0, 10},
    {"lStyle", KeywordScope::kTrace, &TraceStyle::lStyle, {}, 0, 17},
    {"rgb", KeywordScope::kTrace, &TraceStyle::rgb, {}, 0, 65535},
    {"msize", KeywordScope::kTrace, &TraceStyle::mSize, {}, 0, 10},
    {"log", KeywordScope::kAxis, {}, &AxisStyle::log, 0, 1},
    {"grid", KeywordScope::kAxis, {}, &AxisStyle::grid, 0, 2},
    {"zero", KeywordScope::kAxis, {}, &AxisStyle::zero, 0, 17},
    {"lblPos", KeywordScope::kAxis, {}, &AxisStyle::lblPos, 0, 1000},
};

constexpr std::string_view kProcedureWords[] = {
    "Window", "Macro", "Proc", "End", "EndMacro", "Function", "Structure", "EndStructure", "Menu",
    "Picture", "Static", "Constant", "StrConstant", "ThreadSafe", "Override", "if", "else", "elseif",
    "endif", "for", "endfor", "do", "while", "switch", "strswitch", "case", "default", "endswitch",
    "break", "continue", "return", "Wave", "NVAR", "SVAR", "DFREF", "FUNCREF", "STRUCT", "Prompt",
    "DoPrompt", "Silent", "PauseUpdate", "ResumeUpdate", "String", "Variable", "GetDataFolder",
    "SetDataFolder", "Display", "AppendToGraph", "ModifyGraph", "Label", "SetAxis", "Legend",
    "TextBox", "AppendText", "DoWindow", "root",
};

template <class Style, class Field>
std::string valueText(const Field& field, const Style& style) {
    return std::visit(
        [&](auto member) -> std::string {
            const auto& v = style.*member;
            if constexpr (std::is_same_v<std::decay_t<decltype(v)>, GraphRgb>) {
                std::string text = "(" + std::to_string(v.red) + "," + std::to_string(v.green) + "," +
                                   std::to_string(v.blue);
                if (v.alpha != 65535) text += "," + std::to_string(v.alpha);
                return text + ")";
            } else {
                return graphNumberText(static_cast<double>(v));
            }
        },
        field);
}

template <class Style, class Field>
bool isSet(const Field& field, const Style& style) {
    static const Style defaults;
    return std::visit([&](auto member) { return !(style.*member == defaults.*member); }, field);
}

}  // namespace

std::span<const GraphRgb> graphTracePalette() { return kPalette; }

std::string_view axisName(AxisSide side) { return kAxisNames[static_cast<int>(side)]; }

bool axisFromName(std::string_view name, AxisSide* side) {
    for (int i = 0; i < kAxisCount; ++i) {
        if (sameWord(name, kAxisNames[i])) {
            *side = static_cast<AxisSide>(i);
            return true;
        }
    }
    return false;
}

std::string_view annotationAnchor(const GraphAnnotation& a) {
    if (!a.anchor.empty()) return a.anchor;
    return a.legend ? "RT" : "LT";
}

bool isAnnotationAnchor(std::string_view anchor) {
    return anchor.size() == 2 && std::string_view("LMR").find(anchor[0]) != std::string_view::npos &&
           std::string_view("TCB").find(anchor[1]) != std::string_view::npos;
}

std::string_view emptiestCorner(std::span<const std::array<double, 2>> points) {
    // A legend of a few lines covers about a third of a plot's width and height.
    constexpr double kReach = 0.35;
    constexpr std::array<std::string_view, 4> kCorners = {"RT", "LT", "RB", "LB"};
    std::array<size_t, 4> crossings{};
    for (const auto& [x, y] : points) {
        bool left = x <= kReach, right = x >= 1 - kReach, top = y >= 1 - kReach, bottom = y <= kReach;
        crossings[0] += right && top;
        crossings[1] += left && top;
        crossings[2] += right && bottom;
        crossings[3] += left && bottom;
    }
    size_t best = 0;
    for (size_t i = 1; i < kCorners.size(); ++i)
        if (crossings[i] < crossings[best]) best = i;
    return kCorners[best];
}

std::string defaultLegendText(std::span<const std::string> traceNames) {
    std::string text;
    for (const std::string& name : traceNames) {
        // \s() names a liberal wave's trace in quotes, as commands do: \s('my w'#1).
        size_t hash = name.find_last_of('#');
        bool instance = hash != std::string::npos && hash + 1 < name.size() &&
                        name.find_first_not_of("0123456789", hash + 1) == std::string::npos;
        std::string wave = instance ? name.substr(0, hash) : name;
        std::string ref = (isStandardName(wave) ? wave : "'" + wave + "'") + (instance ? name.substr(hash) : "");
        if (!text.empty()) text += '\r';
        text += "\\s(" + ref + ") " + name;
    }
    return text;
}

std::span<const GraphKeyword> graphKeywords() { return kKeywords; }

const GraphKeyword* findGraphKeyword(std::string_view name) {
    for (const GraphKeyword& k : kKeywords)
        if (sameWord(k.name, name)) return &k;
    return nullptr;
}

std::string graphKeywordList() {
    std::string list;
    for (const GraphKeyword& k : kKeywords) list += (list.empty() ? "" : ", ") + std::string(k.name);
    return list;
}

std::string keywordValueText(const GraphKeyword& k, const TraceStyle& style) { return valueText(k.trace, style); }
std::string keywordValueText(const GraphKeyword& k, const AxisStyle& style) { return valueText(k.axis, style); }
bool keywordIsSet(const GraphKeyword& k, const TraceStyle& style) { return isSet(k.trace, style); }
bool keywordIsSet(const GraphKeyword& k, const AxisStyle& style) { return isSet(k.axis, style); }

bool isIgorProcedureWord(std::string_view name) {
    for (std::string_view w : kProcedureWords)
        if (sameWord(w, name)) return true;
    return false;
}

std::string graphNumberText(double value) {
    if (std::isnan(value)) return "NaN";
    if (std::isinf(value)) return value > 0 ? "inf" : "-inf";
    char buf[32];
    auto end = std::to_chars(buf, buf + sizeof buf, value).ptr;
    return std::string(buf, end);
}
