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
#include "src/frame/module.h"
#include "src/frame/report.h"
#include "src/heka/core/bytes.h"
#include "src/heka/core/paths.h"
#include "src/heka/core/time.h"
#include "src/heka/pm/trees.h"
#include "src/heka/pulse/trees.h"
#include "src/heka/recording.h"
#include "src/ops/loadoptions.h"
#include "src/ops/pm_notes.h"
#include "src/ops/pulse_sweep.h"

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

void printStatusDetail(const heka::Status& status) {
    const std::string detail = statusDetail(status);
    if (!detail.empty()) std::fprintf(stderr, "  %s\n", cp1252LinesToUtf8(detail).c_str());
}

namespace {

namespace hpm = heka::pm;
namespace hpu = heka::pulse;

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

// What the amplifier did in a series, from its first sweep's first trace.
struct SeriesRecording {
    double start = 0;  // s since 1990-01-01 local time
    std::optional<heka::AmplifierInfo> amplifier;
};

struct SeriesDescription {
    int number;
    std::optional<std::string> label;  // PULSE series have none
    std::string comment;
    std::optional<std::string> stimulus;  // of its first sweep
    int32_t sweeps;
    std::vector<TraceDescription> traces;  // of its first sweep
    SeriesRecording recorded;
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
    return heka::fieldText(field);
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
        case 0: return "int16";
        case 1: return "int32";
        case 2: return "float32";
        case 3: return "float64";
        default: return "unknown";
    }
}

const char* clampName(heka::ClampMode clamp) {
    switch (clamp) {
        case heka::ClampMode::kVoltageClamp: return "voltage clamp";
        case heka::ClampMode::kCurrentClamp: return "current clamp";
        case heka::ClampMode::kIZero: return "I=0";
        case heka::ClampMode::kUnknown: break;
    }
    return "unknown mode";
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

SeriesRecording seriesRecording(const heka::Recording& rec, int g, int s) {
    return {rec.seriesTime(g, s), rec.amplifier({g, s, 1, 1})};
}

// ---- PatchMaster ----------------------------------------------------------------------------

RecordingDescription describePM(const heka::Recording& rec, const std::string& file, bool bundle) {
    const char* base = defaultBaseName().c_str();
    const hpm::Trees& trees = *rec.patchMaster();
    RecordingDescription desc{"PatchMaster", file, fieldText(trees.rootRecord().versionName), bundle,
                              trees.bigEndian(), trees.groupTotal(), trees.seriesTotal(),
                              trees.sweepTotal(), trees.traceTotal(), false, {}};
    for (int g = 1; g <= trees.groupTotal(); ++g) {
        const hpm::GroupElement* group = trees.group(g);
        GroupDescription gd{g, fieldText(group->record.label), {}};
        for (int s = 1; s <= group->childCount; ++s) {
            const hpm::SeriesElement* series = trees.series(g, s);
            SeriesDescription sd{s, fieldText(series->record.label),
                                 fieldText(series->record.comment), std::nullopt,
                                 series->childCount, {}, seriesRecording(rec, g, s)};
            if (const hpm::SweepElement* first = trees.sweep(g, s, 1)) {
                if (const hpm::StimulationElement* st = trees.sweepStimulation(first->record))
                    sd.stimulus = fieldText(st->record.name);
                const int last = series->childCount;
                for (int t = 1; t <= first->childCount; ++t) {
                    const hpm::TraceRecord& tr = trees.trace(g, s, 1, t)->record;
                    TraceDescription td{t, fieldText(tr.label), fieldText(tr.yUnit),
                                        tr.dataPoints, tr.xInterval, tr.dataFormat};
                    td.wave = TraceWaveName(base, g, s, 1, t, tr.label);
                    // The last sweep's trace may be labelled otherwise, or missing.
                    if (const hpm::TraceElement* lt = trees.trace(g, s, last, t))
                        td.lastWave = TraceWaveName(base, g, s, last, t, lt->record.label);
                    sd.traces.push_back(std::move(td));
                }
            }
            gd.series.push_back(std::move(sd));
        }
        desc.groups.push_back(std::move(gd));
    }
    return desc;
}

// ---- PULSE ----------------------------------------------------------------------------------

RecordingDescription describePulse(const heka::Recording& rec, const std::string& file) {
    const char* base = defaultBaseName().c_str();
    const hpu::Trees& trees = *rec.pulse();
    const hpu::RootImage& root = trees.rootImage();
    RecordingDescription desc{"PULSE", file, root.record.versionName, false, trees.bigEndian(),
                              root.groupTotal, root.seriesTotal, root.sweepTotal, std::nullopt,
                              true, {}};
    for (int g = 1; g <= root.groupTotal; ++g) {
        const hpu::GroupElement* group = trees.group(g);
        GroupDescription gd{g, group->record.label, {}};
        for (int s = 1; s <= group->childCount; ++s) {
            const hpu::SeriesElement* series = trees.series(g, s);
            SeriesDescription sd{s, std::nullopt, series->record.comment, std::nullopt,
                                 series->childCount, {}, seriesRecording(rec, g, s)};
            if (const hpu::SweepElement* first = trees.sweep(g, s, 1)) {
                const hpu::PulseSweep& w = first->record;
                const hpu::StimulationElement* st = trees.sweepStimulation(w);
                if (st) sd.stimulus = st->record.name;
                TraceDescription td{1, "trace", series->record.yUnit, w.dataPoints,
                                    st ? st->record.sampleInterval : 0, hpu::sampleType(w)};
                td.leak = w.hasLeak != 0;
                td.second = w.hasSecondTrace != 0;
                td.wave = pulse::SweepWaveName(base, g, s, 1);
                td.lastWave = pulse::SweepWaveName(base, g, s, series->childCount);
                sd.traces.push_back(td);
            }
            gd.series.push_back(std::move(sd));
        }
        desc.groups.push_back(std::move(gd));
    }
    return desc;
}

// ---- printing ---------------------------------------------------------------------------------

// "recorded Wed Feb 25 2026 10:00:00.000, voltage clamp, holding -70 mV, Rs 10.00 MOhm,
// Cslow 20.00 pF": what a series' first trace says; the parts it does not have are left out.
std::string recordedText(const SeriesRecording& r) {
    const heka::RecordingTime when = heka::recordingTime(r.start, false);
    double whole = 0;
    char text[320];
    std::snprintf(text, sizeof text, "recorded %s.%03.0f", when.text.c_str(),
                  std::modf(when.seconds, &whole) * 1000.0);
    std::string out = text;
    if (!r.amplifier) return out;
    const heka::AmplifierInfo& a = *r.amplifier;
    out += ", ";
    out += clampName(a.clamp);
    if (a.holding) {
        if (a.clamp == heka::ClampMode::kCurrentClamp)
            std::snprintf(text, sizeof text, ", holding %g pA", *a.holding * 1e12);
        else
            std::snprintf(text, sizeof text, ", holding %.0f mV", std::fabs(*a.holding) < 5e-7 ? 0.0 : *a.holding * 1e3);
        out += text;
    }
    if (a.seriesResistance) {
        std::snprintf(text, sizeof text, ", Rs %.2f MOhm", *a.seriesResistance / 1e6);
        out += text;
    }
    if (a.cSlow) {
        std::snprintf(text, sizeof text, ", Cslow %.2f pF", *a.cSlow * 1e12);
        out += text;
    }
    return out;
}

std::string optionalNumber(const std::optional<double>& value) {
    return value ? jsonNumber(*value) : "null";
}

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
            std::fprintf(out, "    %s\n", recordedText(s.recorded).c_str());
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
            // What the amplifier did, in SI: V (A in current clamp), Ohm, F; null when unknown.
            const SeriesRecording& r = s.recorded;
            const heka::AmplifierInfo* a = r.amplifier ? &*r.amplifier : nullptr;
            const std::string when = heka::recordingTime(r.start, false).text;
            std::fprintf(out, "],\"start\":%s,\"startText\":%s,\"clamp\":%s,\"holding\":%s,"
                         "\"seriesResistance\":%s,\"cSlow\":%s}",
                         jsonNumber(r.start).c_str(), jsonText(when.c_str()).c_str(),
                         a ? jsonText(clampName(a->clamp)).c_str() : "null",
                         optionalNumber(a ? a->holding : std::nullopt).c_str(),
                         optionalNumber(a ? a->seriesResistance : std::nullopt).c_str(),
                         optionalNumber(a ? a->cSlow : std::nullopt).c_str());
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

// The module's text, and below it which file the library could not read and why.
int fail(const char* path, const heka::Status& status) {
    printNotices(status.notices);
    std::fprintf(stderr, "velmora tree: %s: %s\n", cp1252LinesToUtf8(path).c_str(),
                 moduleMessage(status.code).c_str());
    printStatusDetail(status);
    return 1;
}

std::string fileName(const std::string& path) { return std::string(heka::fileNamePart(path)); }

// path: as the module holds names (for what is printed); systemPath: the file system's name.
int runTree(const char* path, const char* systemPath, bool json, std::FILE* out) {
    if (IsXChartPath(path)) return PrintXChartTree(path, systemPath, json, out);

    // As vlm_LoadPM: the .dat file decides; its trees are its items or the files beside it.
    heka::Result<heka::Recording> rec = heka::open(systemPath);
    if (!rec) return fail(path, rec.status());
    const std::string dat = heka::withExtension(path, ".dat");
    if (rec->family() == heka::Family::kPulse) {
        print(describePulse(*rec, fileName(heka::withExtension(dat, ".pul"))), json, out);
        return 0;
    }
    const bool bundle = rec->bundle();
    print(describePM(*rec, fileName(bundle ? dat : heka::withExtension(dat, ".pul")), bundle), json, out);
    return 0;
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
    int status = runTree(held.c_str(), path, json, buffer ? buffer : stdout);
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
