// `velmora tree FILE [--json]`: what a recording holds, before anyone loads it. Each family is
// described once, through its module's lookups, into one description that the text and the
// JSON printer both print.
#include "app/tree.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "app/tree_xchart.h"
#include "host/encoding.h"
#include "host/interp.h"
#include "host/runtime.h"
#include "src/frame/errors.h"
#include "src/frame/files.h"
#include "src/frame/helpers.h"
#include "src/frame/module.h"
#include "src/frame/paths.h"
#include "src/frame/samples.h"
#include "src/pm/bundle.h"
#include "src/pm/loadoptions.h"
#include "src/pm/notes.h"
#include "src/pm/tree.h"
#include "src/pm/trees.h"
#include "src/pulse/pulse_load.h"
#include "src/pulse/pulse_tree.h"

std::string jsonText(const char* text) {
    std::string out = "\"";
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p; ++p) {
        if (*p == '"' || *p == '\\') {
            out += '\\';
            out += char(*p);
        } else if (*p < 0x20 || *p >= 0x7F) {
            // The recordings' texts are Windows-1252: the escape names the character it stands for.
            char esc[8];
            std::snprintf(esc, sizeof esc, "\\u%04x", static_cast<unsigned>(cp1252CodePoint(*p)));
            out += esc;
        } else {
            out += char(*p);
        }
    }
    return out + "\"";
}

std::string jsonNumber(double value) {
    if (!std::isfinite(value)) return "null";
    char text[64];
    std::snprintf(text, sizeof text, "%.17g", value);
    return text;
}

void printReaderProblem() {
    const std::string detail = readerProblemText();
    if (!detail.empty()) std::fprintf(stderr, "  %s\n", cp1252LinesToUtf8(detail).c_str());
}

namespace {

// ---- the description --------------------------------------------------------------------------

struct TraceDescription {
    int number;
    std::string label, unit;
    int32_t points;
    double interval;
    int format;
    bool leak = false, second = false;  // PULSE: the sweep has a leak or a second trace too
    // The names a load with the default base name gives it in the series' first and last sweep.
    std::string wave{}, lastWave{};
};

struct SeriesDescription {
    int number;
    std::optional<std::string> label;  // PULSE series have none
    std::string comment;
    std::optional<std::string> stimulus;  // of its first sweep
    int32_t sweeps;
    std::vector<TraceDescription> traces;  // of its first sweep
};

struct GroupDescription {
    int number;
    std::string label;
    std::vector<SeriesDescription> series;
};

struct RecordingDescription {
    const char* family;
    std::string file, version;
    bool bundle, bigEndian;
    int32_t groupCount, seriesCount, sweepCount;
    std::optional<int32_t> traceCount;  // PULSE sweeps have one trace each, not counted
    bool unnamedTraces;                 // PULSE: a sweep's trace has no number or label
    std::vector<GroupDescription> groups;
};

template <size_t N>
std::string fieldText(const char (&field)[N]) {
    char text[N + 1];
    copyField(text, field, N);
    return text;
}

// 1e-4 -> "100 us (10 kHz)".
std::string intervalText(double seconds) {
    if (!(seconds > 0) || !std::isfinite(seconds)) return "no interval";
    char text[64];
    double rate = 1 / seconds;
    const char* unit = seconds >= 1 ? "s" : seconds >= 1e-3 ? "ms" : "us";
    double value = seconds >= 1 ? seconds : seconds >= 1e-3 ? seconds * 1e3 : seconds * 1e6;
    if (rate >= 1000)
        std::snprintf(text, sizeof text, "%g %s (%g kHz)", value, unit, rate / 1000);
    else
        std::snprintf(text, sizeof text, "%g %s (%g Hz)", value, unit, rate);
    return text;
}

const char* formatName(int format) {
    switch (format) {
        case kInt16Samples: return "int16";
        case kInt32Samples: return "int32";
        case kFloat32Samples: return "float32";
        case kFloat64Samples: return "float64";
        default: return "unknown";
    }
}

const char* plural(long n) { return n == 1 ? "" : "s"; }

// The base name of a load without /N.
const std::string& defaultBaseName() {
    static const std::string name = [] {
        LoadOptions options;
        ResetLoadOptions(options);
        return std::string(options.baseName);
    }();
    return name;
}

// ---- PatchMaster ----------------------------------------------------------------------------

RecordingDescription describePM(const std::string& file, bool bundle) {
    const char* base = defaultBaseName().c_str();
    const pm::PulseTreeSummary top = pm::pulseTreeSummary();
    RecordingDescription rec{"PatchMaster", file, fieldText(top.root->versionName), bundle,
                             top.bigEndian, top.groups, top.series, top.sweeps, top.traces,
                             false, {}};
    for (int g = 1; g <= top.groups; ++g) {
        const pm::GroupElement* group = pm::group(g);
        GroupDescription gd{g, fieldText(group->record.label), {}};
        for (int s = 1; s <= group->childCount; ++s) {
            const pm::SeriesElement* series = pm::series(g, s);
            SeriesDescription sd{s, fieldText(series->record.label),
                                 fieldText(series->record.comment), std::nullopt,
                                 series->childCount, {}};
            if (const pm::SweepElement* first = pm::sweep(g, s, 1)) {
                if (const pm::StimulationElement* st = pm::sweepStimulation(first->record))
                    sd.stimulus = fieldText(st->record.name);
                const int last = series->childCount;
                for (int t = 1; t <= first->childCount; ++t) {
                    const pm::TraceRecord& tr = pm::trace(g, s, 1, t)->record;
                    TraceDescription td{t, fieldText(tr.label), fieldText(tr.yUnit),
                                        tr.dataPoints, tr.xInterval, tr.dataFormat};
                    td.wave = TraceWaveName(base, g, s, 1, t, tr.label);
                    // The last sweep's trace may be labelled otherwise, or missing.
                    if (const pm::TraceElement* lt = pm::trace(g, s, last, t))
                        td.lastWave = TraceWaveName(base, g, s, last, t, lt->record.label);
                    sd.traces.push_back(std::move(td));
                }
            }
            gd.series.push_back(std::move(sd));
        }
        rec.groups.push_back(std::move(gd));
    }
    return rec;
}

// ---- PULSE ----------------------------------------------------------------------------------

RecordingDescription describePulse(const std::string& file) {
    const char* base = defaultBaseName().c_str();
    const pulse::TreeSummary top = pulse::treeSummary();
    const pulse::RootImage& root = *top.image;
    RecordingDescription rec{"PULSE", file, root.record.versionName, false, top.bigEndian,
                             root.groupTotal, root.seriesTotal, root.sweepTotal, std::nullopt,
                             true, {}};
    for (int g = 1; g <= root.groupTotal; ++g) {
        const pulse::GroupElement* group = pulse::group(g);
        GroupDescription gd{g, group->record.label, {}};
        for (int s = 1; s <= group->childCount; ++s) {
            const pulse::SeriesElement* series = pulse::series(g, s);
            SeriesDescription sd{s, std::nullopt, series->record.comment, std::nullopt,
                                 series->childCount, {}};
            if (const pulse::SweepElement* first = pulse::sweep(g, s, 1)) {
                const pulse::PulseSweep& w = first->record;
                const pulse::StimulationElement* st = pulse::stimulation(w.stimulusIndex);
                if (st) sd.stimulus = st->record.name;
                bool typed = (w.dataKind & 0x09) == 0x09;
                TraceDescription td{1, "trace", series->record.yUnit, w.dataPoints,
                                    st ? st->record.sampleInterval : 0, typed ? w.dataFormat : 0};
                td.leak = w.hasLeak != 0;
                td.second = w.hasSecondTrace != 0;
                td.wave = pulse::SweepWaveName(base, g, s, 1);
                td.lastWave = pulse::SweepWaveName(base, g, s, series->childCount);
                sd.traces.push_back(td);
            }
            gd.series.push_back(std::move(sd));
        }
        rec.groups.push_back(std::move(gd));
    }
    return rec;
}

// ---- printing ---------------------------------------------------------------------------------

void printText(const RecordingDescription& rec, std::FILE* out) {
    std::fprintf(out, "%s: %s %s, %s, %s tree\n", rec.file.c_str(), rec.family, rec.version.c_str(),
                 rec.bundle ? "bundle" : "separate tree files",
                 rec.bigEndian ? "big-endian" : "little-endian");
    std::fprintf(out, "%d group%s, %d series, %d sweeps", rec.groupCount, plural(rec.groupCount),
                 rec.seriesCount, rec.sweepCount);
    if (rec.traceCount) std::fprintf(out, ", %d traces", *rec.traceCount);
    std::fprintf(out, "\n");
    for (const GroupDescription& g : rec.groups) {
        std::fprintf(out, "\nGroup %d  %s\n", g.number, g.label.c_str());
        for (const SeriesDescription& s : g.series) {
            std::fprintf(out, "  Series %d", s.number);
            if (s.label) std::fprintf(out, "  %s", s.label->c_str());
            if (!s.comment.empty()) std::fprintf(out, "  \"%s\"", s.comment.c_str());
            std::fprintf(out, "\n    %d sweep%s, stimulus %s\n", s.sweeps, plural(s.sweeps),
                         s.stimulus ? s.stimulus->c_str() : "none");
            for (const TraceDescription& t : s.traces) {
                if (rec.unnamedTraces)
                    std::fprintf(out, "    trace     [%s]", t.unit.c_str());
                else
                    std::fprintf(out, "    trace %d  %-10s [%s]", t.number, t.label.c_str(),
                                 t.unit.c_str());
                std::fprintf(out, "  %d points, every %s, %s", t.points,
                             intervalText(t.interval).c_str(), formatName(t.format));
                if (t.leak) std::fprintf(out, ", with leak");
                if (t.second) std::fprintf(out, ", with second trace");
                std::fprintf(out, " -> %s", t.wave.c_str());
                if (!t.lastWave.empty() && t.lastWave != t.wave)
                    std::fprintf(out, " .. %s", t.lastWave.c_str());
                std::fprintf(out, "\n");
            }
        }
    }
}

void printJson(const RecordingDescription& rec, std::FILE* out) {
    std::fprintf(out,
                 "{\"family\":\"%s\",\"file\":%s,\"version\":%s,\"layout\":\"%s\","
                 "\"bigEndian\":%s,\"groupCount\":%d,\"seriesCount\":%d,\"sweepCount\":%d,",
                 rec.family, jsonText(rec.file.c_str()).c_str(), jsonText(rec.version.c_str()).c_str(),
                 rec.bundle ? "bundle" : "files", rec.bigEndian ? "true" : "false", rec.groupCount,
                 rec.seriesCount, rec.sweepCount);
    if (rec.traceCount) std::fprintf(out, "\"traceCount\":%d,", *rec.traceCount);
    std::fprintf(out, "\"groups\":[");
    for (const GroupDescription& g : rec.groups) {
        std::fprintf(out, "%s{\"group\":%d,\"label\":%s,\"series\":[", g.number > 1 ? "," : "",
                     g.number, jsonText(g.label.c_str()).c_str());
        for (const SeriesDescription& s : g.series) {
            std::fprintf(out, "%s{\"series\":%d,\"label\":%s,\"comment\":%s,\"stimulus\":%s,"
                         "\"sweeps\":%d,\"traces\":[",
                         s.number > 1 ? "," : "", s.number,
                         s.label ? jsonText(s.label->c_str()).c_str() : "null",
                         jsonText(s.comment.c_str()).c_str(),
                         s.stimulus ? jsonText(s.stimulus->c_str()).c_str() : "null", s.sweeps);
            for (const TraceDescription& t : s.traces)
                std::fprintf(out, "%s{\"trace\":%d,\"label\":%s,\"unit\":%s,\"points\":%d,"
                             "\"interval\":%s,\"format\":\"%s\",\"wave\":%s,\"lastWave\":%s}",
                             t.number > 1 ? "," : "", t.number, jsonText(t.label.c_str()).c_str(),
                             jsonText(t.unit.c_str()).c_str(), t.points,
                             jsonNumber(t.interval).c_str(), formatName(t.format),
                             jsonText(t.wave.c_str()).c_str(),
                             t.lastWave.empty() ? "null" : jsonText(t.lastWave.c_str()).c_str());
            std::fprintf(out, "]}");
        }
        std::fprintf(out, "]}");
    }
    std::fprintf(out, "]}\n");
}

void print(const RecordingDescription& rec, bool json, std::FILE* out) {
    if (json)
        printJson(rec, out);
    else
        printText(rec, out);
}

// ---- reading --------------------------------------------------------------------------------

std::string moduleMessage(int code) {
    std::string text = hostModuleErrorText(code);
    if (text.empty() && hostLoadModule(VelmoraModule()) == 0) text = hostModuleErrorText(code);
    return text.empty() ? "error " + std::to_string(code) : text;
}

// The module's text, and below it which file the readers could not read and why.
int fail(const char* path, int code) {
    std::fprintf(stderr, "velmora tree: %s: %s\n", cp1252LinesToUtf8(path).c_str(), moduleMessage(code).c_str());
    printReaderProblem();
    return 1;
}

std::string fileName(const std::string& path) { return std::string(fileNamePart(path)); }

// The trees as vlm_LoadPM finds them: the bundle's items, or the files beside the .dat.
int treePM(const char* path, const std::string& dat, bool bundle, bool json, std::FILE* out) {
    std::string pgf = bundle ? dat : withExtension(dat, ".pgf");
    std::string pul = bundle ? dat : withExtension(dat, ".pul");
    struct Release {
        ~Release() { pm::ReleasePMTrees(); }
    } release;
    if (!pm::ReadPMStimTree(pgf.c_str())) return fail(path, pm::treeReadError(kErrOpenPgf));
    if (!pm::ReadPMPulseTree(pul.c_str())) return fail(path, pm::treeReadError(kErrOpenPul));
    print(describePM(fileName(bundle ? dat : pul), bundle), json, out);
    return 0;
}

int treePulse(const char* path, const std::string& dat, bool json, std::FILE* out) {
    std::string pgf = withExtension(dat, ".pgf");
    std::string pul = withExtension(dat, ".pul");
    struct Release {
        ~Release() {
            pulse::ReleasePulseTree();
            pulse::ReleasePulseStimTree();
        }
    } release;
    if (!pulse::ReadPulseStimTree(pgf.c_str())) return fail(path, pm::treeReadError(kErrOpenPgf));
    if (!pulse::ReadPulseTree(pul.c_str())) return fail(path, pm::treeReadError(kErrOpenPul));
    print(describePulse(fileName(pul)), json, out);
    return 0;
}

int runTree(const char* path, bool json, std::FILE* out) {
    if (IsXChartPath(path)) return PrintXChartTree(path, json, out);

    // As vlm_LoadPM: the .dat file decides; its trees are its items or the files beside it.
    std::string dat = withExtension(path, ".dat");
    int kind = 0;
    uint32_t mask = 0;
    if (pm::ProbeDataFile(dat.c_str(), &kind, &mask, 1) != 0) return fail(path, kErrOpenDat);
    if (kind == pm::kDatBundle) return treePM(path, dat, true, json, out);
    switch (pm::StimTreeLevelsBeside(dat.c_str(), withExtension(dat, ".pgf").c_str())) {
        case 4: return treePM(path, dat, false, json, out);
        case 3: return treePulse(path, dat, json, out);
        default: return fail(path, kErrOpenPgf);
    }
}

}  // namespace

int RunTreeCommand(int argc, char** argv) {
    const char* path = nullptr;
    bool json = false;
    int files = 0;
    for (int i = 0; i < argc; ++i) {
        if (std::strcmp(argv[i], "--json") == 0) {
            json = true;
        } else {
            path = argv[i];
            ++files;
        }
    }
    if (files != 1) {
        std::fprintf(stderr, "usage: velmora tree FILE [--json]\n");
        return 2;
    }
    // What the readers say of a file (an ambiguous name, a tree too large) goes with the error.
    Experiment& e = hostExperiment();
    auto sink = std::move(e.historySink);
    e.historySink = [](const std::string& line) {
        std::fprintf(stderr, "velmora tree: %s", cp1252LinesToUtf8(line).c_str());
    };
    // The name as the file system gave it, held as the module's text like every typed name.
    const std::string held = hostTextFromFileSystem(path);
    // The description holds the recording's texts as the module does (Windows-1252); the
    // terminal gets UTF-8.
    char* text = nullptr;
    size_t length = 0;
    std::FILE* buffer = open_memstream(&text, &length);
    int status = buffer ? runTree(held.c_str(), json, buffer) : runTree(held.c_str(), json, stdout);
    if (buffer) {
        std::fclose(buffer);
        std::string shown = cp1252ToUtf8(std::string_view(text, length));
        std::fwrite(shown.data(), 1, shown.size(), stdout);
        std::fflush(stdout);
        std::free(text);
    }
    e.historySink = std::move(sink);
    return status;
}
