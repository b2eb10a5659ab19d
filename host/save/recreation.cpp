#include "host/save/recreation.h"

#include "host/encoding.h"
#include "host/runtime.h"
#include "host/save/igorformat.h"

namespace {

using Folders = std::span<const std::string_view>;

std::string folderName(std::string_view name) { return igorQuotedName(name) + ":"; }

// The wave as seen from the data folder `from` (its folders below the root): "name" there,
// ":sub:name" below it, "::name" in its parent.
std::string pathFrom(Folders from, const WaveInGraph& wave) {
    size_t common = 0;
    while (common < from.size() && common < wave.folders.size() && from[common] == wave.folders[common])
        ++common;
    size_t up = from.size() - common;
    std::string path;
    if (up > 0 || common < wave.folders.size()) path.assign(up + 1, ':');
    for (size_t i = common; i < wave.folders.size(); ++i) path += folderName(wave.folders[i]);
    return path + igorQuotedName(wave.name);
}

// The trace as ModifyGraph names it: the wave's name quoted as Igor needs, then its instance.
std::string traceRef(const TraceToSave& t) {
    std::string_view instance = t.name.substr(std::min(t.name.size(), t.wave.name.size()));
    return igorQuotedName(t.wave.name) + std::string(instance);
}

bool hasControlBytes(std::string_view text) {
    for (char c : text) {
        auto b = static_cast<unsigned char>(c);
        if ((b < 0x20 && c != '\t') || b == 0x7f) return true;
    }
    return false;
}

std::string quoted(std::string_view text) { return "\"" + std::string(text) + "\""; }

// How many bytes from the start of `text` a string literal of at most `room` bytes holds.
size_t fittingBytes(std::string_view text, size_t room) {
    size_t used = 2, taken = 0;  // the quotes
    for (char c : text) {
        size_t piece = igorStringLiteral(std::string_view(&c, 1)).size() - 2;
        if (used + piece > room) break;
        used += piece;
        ++taken;
    }
    return taken;
}

// Writes one graph's macro, keeping every line within Igor's limit.
class MacroWriter {
public:
    MacroWriter(const GraphToSave& g, std::vector<std::string>* warnings) : g_(g), warnings_(warnings) {}

    std::string macro() {
        text_ = "Window " + std::string(g_.name) + "() : Graph\r";
        line("\tPauseUpdate; Silent 1\t\t// building window...");
        traces();
        if (folderSaved_) line("\tSetDataFolder fldrSav0");
        settings();
        axes();
        for (const GraphAnnotation& a : g_.annotations) annotation(a);
        return text_ + "EndMacro\r";
    }

private:
    void line(const std::string& l) { text_ += l + "\r"; }
    void warn(const std::string& what) {
        if (warnings_) warnings_->push_back("the graph " + std::string(g_.name) + ": " + what);
    }

    // SetDataFolder to `to`: at once when the path fits a line, else from the root in steps.
    void goTo(Folders to) {
        if (!folderSaved_) line("\tString fldrSav0= GetDataFolder(1)");
        folderSaved_ = true;
        const std::string head = "\tSetDataFolder ";
        std::string path = "root:";
        for (std::string_view f : to) {
            std::string step = folderName(f);
            if (head.size() + path.size() + step.size() > kMaxMacroLine) {
                line(head + path);
                path = ":";
            }
            path += step;
        }
        line(head + path);
        current_.assign(to.begin(), to.end());
    }

    // Display and AppendToGraph lines: the traces in order, those of the same axes on one line,
    // the title at the end of the Display line.
    void traces() {
        if (!g_.traces.empty() && !g_.traces.front().wave.folders.empty()) goTo(g_.traces.front().wave.folders);
        const TraceToSave* first = g_.traces.empty() ? nullptr : &g_.traces.front();
        std::string flags;
        if (g_.left != 0 || g_.top != 0 || g_.right != 0 || g_.bottom != 0)
            flags += "/W=(" + graphNumberText(g_.left) + "," + graphNumberText(g_.top) + "," +
                     graphNumberText(g_.right) + "," + graphNumberText(g_.bottom) + ")";
        if (g_.killMode != 0) flags += "/K=" + std::to_string(g_.killMode);
        flags += axisFlags(first);
        std::string lineText = flags.empty() ? "\tDisplay" : "\tDisplay " + flags;
        std::string reserve;  // the title, which ends the Display line
        if (g_.title != g_.name) {
            size_t room = kMaxMacroLine - lineText.size() - 4;
            size_t kept = fittingBytes(g_.title, room);
            reserve = " as " + igorStringLiteral(g_.title.substr(0, kept));
            if (kept < g_.title.size())
                warn("its title was cut to keep Igor's line limit of " + std::to_string(kMaxMacroLine) + " bytes");
        }
        bool empty = true;
        const TraceToSave* lineAxes = first;
        for (const TraceToSave& t : g_.traces) {
            std::string head = "\tAppendToGraph" + axisFlags(&t);
            std::string path = pathFrom(current_, t.wave);
            bool alone = head.size() + 1 + path.size() <= kMaxMacroLine;
            bool axesChange = !empty && (lineAxes->xAxis != t.xAxis || lineAxes->yAxis != t.yAxis);
            if (!alone || axesChange || lineText.size() + 1 + path.size() + reserve.size() > kMaxMacroLine) {
                line(lineText + reserve);
                reserve.clear();
                lineText = head;
                lineAxes = &t;
                empty = true;
            }
            if (!alone) {
                // Even alone the path would not fit: go to the wave's folder first.
                goTo(t.wave.folders);
                path = igorQuotedName(t.wave.name);
            }
            lineText += (empty ? " " : ",") + path;
            empty = false;
        }
        line(lineText + reserve);
    }

    static std::string axisFlags(const TraceToSave* t) {
        if (!t) return {};
        return std::string(t->yAxis == AxisSide::kRight ? "/R" : "") + (t->xAxis == AxisSide::kTop ? "/T" : "");
    }

    bool usesAxis(AxisSide side) const {
        for (const TraceToSave& t : g_.traces)
            if (t.xAxis == side || t.yAxis == side) return true;
        return false;
    }

    // ModifyGraph lines: a keyword all traces share without a trace, else one line per trace;
    // axis keywords for the axes the traces use (Igor refuses an axis the graph lacks).
    void settings() {
        for (const GraphKeyword& k : graphKeywords()) {
            if (k.scope == KeywordScope::kTrace) {
                traceSetting(k);
                continue;
            }
            for (int i = 0; i < kAxisCount; ++i) {
                auto side = static_cast<AxisSide>(i);
                const AxisStyle& style = axisOf(g_.axes, side).style;
                if (usesAxis(side) && keywordIsSet(k, style))
                    line("\tModifyGraph " + std::string(k.name) + "(" + std::string(axisName(side)) + ")=" +
                         keywordValueText(k, style));
            }
        }
    }

    void traceSetting(const GraphKeyword& k) {
        bool shared = !g_.traces.empty();
        for (const TraceToSave& t : g_.traces)
            shared = shared && keywordIsSet(k, t.style) &&
                     keywordValueText(k, t.style) == keywordValueText(k, g_.traces.front().style);
        if (shared) {
            line("\tModifyGraph " + std::string(k.name) + "=" + keywordValueText(k, g_.traces.front().style));
            return;
        }
        for (const TraceToSave& t : g_.traces)
            if (keywordIsSet(k, t.style))
                line("\tModifyGraph " + std::string(k.name) + "(" + traceRef(t) + ")=" + keywordValueText(k, t.style));
    }

    // Label and SetAxis lines of the axes in use.
    void axes() {
        for (int i = 0; i < kAxisCount; ++i) {
            auto side = static_cast<AxisSide>(i);
            const GraphAxis& a = axisOf(g_.axes, side);
            if (!usesAxis(side) || !a.label) continue;
            std::string head = "\tLabel " + std::string(axisName(side)) + " ";
            size_t kept = fittingBytes(*a.label, kMaxMacroLine - head.size());
            line(head + igorStringLiteral(std::string_view(*a.label).substr(0, kept)));
            if (kept < a.label->size()) warn("the label of its " + std::string(axisName(side)) + " axis was cut to keep Igor's line limit");
        }
        for (int i = 0; i < kAxisCount; ++i) {
            auto side = static_cast<AxisSide>(i);
            const GraphAxis& a = axisOf(g_.axes, side);
            if (usesAxis(side) && a.manual)
                line("\tSetAxis " + std::string(axisName(side)) + " " + graphNumberText(a.low) + "," +
                     graphNumberText(a.high));
        }
    }

    // Legend or TextBox with its text, as one literal while the line holds it; what does not
    // fit goes on AppendText lines (which start a new line of the text) and a line longer than
    // any command on AppendText/NOCR pieces, so that nothing of the text is lost.
    void annotation(const GraphAnnotation& a) {
        std::string head = std::string(a.legend ? "\tLegend" : "\tTextBox") + "/C/N=" + a.name + (a.legend ? "/J" : "");
        if (a.frame != 2) head += "/F=" + std::to_string(a.frame);
        head += "/A=" + std::string(annotationAnchor(a));
        if (a.x != 0) head += "/X=" + graphNumberText(a.x);
        if (a.y != 0) head += "/Y=" + graphNumberText(a.y);
        head += " ";
        std::string text = a.text;
        if (a.legend && text.empty()) {
            std::vector<std::string> names;
            for (const TraceToSave& t : g_.traces) names.emplace_back(t.name);
            text = defaultLegendText(names);
        }
        const std::string append = "\tAppendText/N=" + a.name + " ", more = "\tAppendText/N=" + a.name + "/NOCR ";
        std::string pending;  // the text of the line being written
        size_t start = 0;
        for (bool firstLine = true;; firstLine = false) {
            size_t end = text.find('\r', start);
            std::string_view next = std::string_view(text).substr(start, end == std::string::npos ? std::string::npos : end - start);
            std::string joined = firstLine ? std::string(next) : pending + "\r" + std::string(next);
            if (head.size() + igorStringLiteral(joined).size() <= kMaxMacroLine) {
                pending = joined;
            } else {
                if (!firstLine) {
                    line(head + igorStringLiteral(pending));
                    head = append;
                }
                for (;;) {
                    size_t taken = fittingBytes(next, kMaxMacroLine - head.size());
                    if (taken == next.size()) break;
                    line(head + igorStringLiteral(next.substr(0, taken)));
                    next.remove_prefix(taken);
                    head = more;
                }
                pending = std::string(next);
            }
            if (end == std::string::npos) break;
            start = end + 1;
        }
        line(head + igorStringLiteral(pending));
    }

    const GraphToSave& g_;
    std::vector<std::string>* warnings_;
    std::string text_;
    std::vector<std::string_view> current_;  // the macro's data folder, below the root
    bool folderSaved_ = false;
};

}  // namespace

std::string checkGraph(const GraphToSave& g) {
    if (!isStandardName(std::string(g.name)))
        return "the graph name " + quoted(g.name) + " cannot name Igor's recreation macro";
    if (isIgorProcedureWord(g.name))
        return "the graph name " + quoted(g.name) + " is a keyword of Igor's procedures";
    for (const auto& t : g.traces) {
        if (!isLiberalName(std::string(t.wave.name)))
            return "the wave " + quoted(t.wave.name) + " in " + quoted(g.name) + " has a name Igor cannot read";
        for (auto f : t.wave.folders)
            if (!isLiberalName(std::string(f)))
                return "the data folder " + quoted(f) + " in " + quoted(g.name) + " has a name Igor cannot read";
    }
    for (const GraphAnnotation& a : g.annotations)
        if (!isStandardName(a.name) || !isAnnotationAnchor(annotationAnchor(a)))
            return "the annotation " + quoted(a.name) + " of " + quoted(g.name) + " cannot be written";
    if (hasControlBytes(g.name)) return "the graph name holds control characters";
    return {};
}

std::string graphMacro(const GraphToSave& g, std::vector<std::string>* warnings) {
    return MacroWriter(g, warnings).macro();
}

std::string recreationProcedures(std::span<const GraphToSave> graphs, std::vector<std::string>* warnings) {
    // Igor's own experiments begin with it: '|' is the bitwise or here, as in any procedure,
    // not the comment it was in Igor's first versions.
    std::string text = "Silent 101 // | is or, not a comment\r";
    for (const auto& g : graphs) text += std::string(g.name) + "()\r";
    for (const auto& g : graphs) text += "\r" + graphMacro(g, warnings);
    return text;
}

std::string graphsProcedureFile(std::span<const GraphToSave> graphs, std::vector<std::string>* warnings) {
    std::string text =
        "#pragma TextEncoding = \"UTF-8\"\n"
        "// The graphs of the saved experiment as window recreation macros. Load the waves first\n"
        "// (root: as the current data folder: LoadData/D/R on this folder), then choose a graph\n"
        "// in Windows > Graph Macros.\n";
    for (const auto& g : graphs) text += "\n" + cp1252LinesToUtf8(graphMacro(g, warnings));
    return text;
}
