// vlm_LoadXChart [/G=group /B=base /S=suffix /A /O /Q] fileName: loads one group of an X-Chart
// recording, one single-precision wave per trace.
#include <climits>
#include <cmath>
#include <cstring>

#include "host/xop.h"
#include "src/frame/helpers.h"
#include "src/frame/operations.h"
#include "src/frame/paths.h"
#include "src/frame/report.h"
#include "src/ops/xchart_load.h"

namespace xc = heka::xchart;

namespace {

// X-Chart names its files in the module's buffers of 260 characters.
constexpr size_t kXChartPathMax = 260;

// Reads the name after /B or /S; the "=" is optional. An unreadable name is -1, not the
// host's code.
int GetFlagName(std::string* out) {
    hostConsumeSymbol('=');
    char name[256] = "";
    if (hostGetName(name, sizeof name, 1) != 0) return -1;
    *out = name;
    return 0;
}

// "KEY:value;", the form of the entries X-Chart loads add to a note; "" without that field.
std::string NoteEntry(const std::vector<heka::MetaField>& fields, std::string_view key) {
    for (const heka::MetaField& f : fields)
        if (f.key == key) return f.key + ":" + f.text + ";";
    return {};
}

// Recording times come from the file: keep them in a range every time conversion handles.
double saneSeconds(double seconds) {
    if (!std::isfinite(seconds) || std::fabs(seconds) > 1e15) return 0;
    return seconds;
}

}  // namespace

std::string MakeXChartWaveName(const char* baseName, const char* paramName, const char* suffix) {
    std::string name = (baseName && *baseName) ? baseName : "XC";
    name += '_';
    for (size_t i = 0; paramName && i < 12 && paramName[i]; ++i) {
        char c = paramName[i];
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) name += c;
    }
    if (suffix && *suffix) {
        name += '_';
        name += suffix;
    }
    return name;
}

int vlm_LoadXChart() { return ParseAndLoadXChart(); }

int ParseAndLoadXChart() {
    // Every call stands alone: nothing carries over from the call before.
    XChartLoadOptions options;
    for (;;) {
        int letter = hostNextFlag("GBSAQO");
        if (letter == 0) break;
        if (letter < 0) return kHostUnknownFlag;
        switch (letter) {
            case 'G': {
                if (!hostConsumeSymbol('=')) return kHostExpectedEqual;
                double value = 0;
                if (int err = hostGetNumber(&value)) return err;
                value = std::trunc(value);
                if (!(value >= 1)) value = 1;  // NaN too
                options.group = value > INT_MAX ? INT_MAX : static_cast<int>(value);
                break;
            }
            case 'B':
                if (int err = GetFlagName(&options.baseName)) return err;
                break;
            case 'S':
                if (int err = GetFlagName(&options.suffix)) return err;
                break;
            case 'A': options.loadAll = true; break;
            case 'O': options.overwrite = true; break;
            case 'Q': options.quiet = true; break;
            default: return kHostUnknownFlag;
        }
    }

    // Not cut to the path limit: a shortened name could open another recording; a name that
    // is too long fails when the file names are formed.
    std::string path;
    if (int err = GetFileNameArgument(&path, "Error, no filename specified\r")) return err;
    path.resize(std::strlen(path.c_str()));
    // A network path typed with one backslash keeps its double backslash.
    if (path.size() >= 1 && path[0] == '\\' && (path.size() < 2 || path[1] != '\\'))
        path.insert(path.begin(), '\\');

    LoadXChart(path.c_str(), options);
    return 0;
}

// The operation succeeds whatever it could not read (the history says so); the host still
// hears which file and why.
void LoadXChart(const char* path, const XChartLoadOptions& options) {
    const std::string treePath = withExtension(path, ".tree");
    const std::string dataPath = withExtension(path, ".grp");
    if (extensionOf(path).empty() || treePath.size() >= kXChartPathMax) {
        historyPrintf("Cannot read X-Chart Tree\r");
        tellProblem(0, path, extensionOf(path).empty() ? "no extension to make the .tree name from"
                                                       : "the name is too long for its .tree name");
        return;
    }
    heka::Result<heka::ReadOnlyFile> tree = xc::Recording::openTree(fileSystemPath(path));
    if (!tree) {
        printNotices(tree.status().notices);
        historyPrintf("Cannot read X-Chart Tree\r");
        tellStatus(tree.status());
        return;
    }
    historyPrintf("FileName: %s\r", treePath.c_str());
    heka::Result<xc::Recording> recording = xc::Recording::read(std::move(tree).value());
    if (!recording) {
        // Not a tree, or cut short: nothing from it may be used.
        historyPrintf("Cannot read X-Chart Tree\r");
        tellStatus(recording.status());
        return;
    }
    if (!ReadXChartGroupReport(*recording, options.group)) return;
    if (heka::Status data = recording->dataStatus(); !data.ok()) {
        printNotices(data.notices);
        historyPrintf("Error: cannot read the file: %s, make sure it is in the same path as the "
                      ".tree file.\r", dataPath.c_str());
        tellStatus(data);
        return;
    }
    LoadXChartTraces(*recording, dataPath.c_str(), options.group, options);
}

int ReadXChartGroupReport(const xc::Recording& recording, int g) {
    const std::optional<xc::Offsets> at = recording.offsets(g);
    heka::Result<xc::XChartGroup> group = recording.group(g);
    if (!group) {
        if (at) historyPrintf("Group-Offset: %ld\r", static_cast<long>(at->group));
        historyPrintf("Cannot read X-Chart Group\r");
        tellStatus(group.status());
        return 0;
    }
    const xc::XChartGroup& grp = *group;
    hostSetNumVar("tkrXChartTime", grp.xcStartTime);
    char when[80];
    timeText(when, saneSeconds(grp.xcStartTime), 0);
    hostSetStrVar("tkrXChartTimeStr", when);

    char first[81], second[81], parameter[13];
    copyField(first, grp.xcComments[0], 80);
    copyField(second, grp.xcComments[1], 80);
    copyField(parameter, grp.xcParameters[0], 12);
    historyPrintf("Group-Offset: %ld\r", static_cast<long>(at->group));
    historyPrintf("First comment: %s\r", first);
    historyPrintf("Second comment: %s\r", second);
    historyPrintf("First Parameter: %s\r", parameter);
    historyPrintf("Number of Points: %ld\r", static_cast<long>(grp.xcPoints));
    historyPrintf("Starting Position: %ld\r", static_cast<long>(grp.xcDataStart));
    return 1;
}

void LoadXChartTraces(const xc::Recording& recording, const char* dataPath, int g,
                      const XChartLoadOptions& options) {
    const std::optional<xc::Offsets> at = recording.offsets(g);
    heka::Result<xc::XChartGroup> group = recording.group(g);
    if (!at || !group) return;
    historyPrintf("Trace-Offset: %ld\r", static_cast<long>(at->firstTrace));
    const xc::Traces traces = recording.traces(g);
    const xc::XChartGroup& grp = *group;
    const xc::DataLayout layout = recording.dataLayout(grp, traces);
    const bool quiet = options.quiet;
    auto fields = [&](const xc::XChartTrace& t) { return xc::traceMetadata(grp, t); };
    WaveRef firstWave = nullptr;  // the wave of trace 0, once made and kept
    int loaded = 0;

    if (layout.end == xc::DataLayout::End::kNoData)
        historyPrintf("Error: the data of the group lie beyond the end of %s\r", dataPath);
    for (int i = 0; layout.end != xc::DataLayout::End::kNoData && i < xc::kXChartTraces; ++i) {
        if (i == layout.count) {
            if (layout.end == xc::DataLayout::End::kFlagMissing)
                historyPrintf("Error: %s ends before the data of trace %d\r", dataPath, i);
            else if (layout.end == xc::DataLayout::End::kSamplesMissing)
                historyPrintf("Error: %s ends before the %ld samples of trace %d\r", dataPath,
                              static_cast<long>(grp.xcPoints), i);
            break;
        }
        const xc::XChartTrace& t = traces.records[size_t(i)];
        const xc::TraceData& data = layout.traces[size_t(i)];
        char param[13], unit[13];
        copyField(param, t.xcParamName, 12);
        copyField(unit, t.xcUnit, 12);
        if (data.hasSamples) {
            const long points = grp.xcPoints;
            const std::string name = MakeXChartWaveName(options.baseName.c_str(), param,
                                                        options.suffix.c_str());
            WaveRef wave = nullptr;
            if (!fitsIgorName(name.size()) ||
                hostMakeWave(&wave, name.c_str(), points, NT_FP32, options.overwrite) != 0 ||
                !wave) {
                historyPrintf("Error: unable to create wave %s (Number of Points %ld)\r",
                              name.c_str(), points);
                break;
            }
            if (wave == firstWave) firstWave = nullptr;  // trace 0's wave was overwritten
            hostSetWaveNote(wave, nullptr);  // an overwritten wave keeps no note of before
            auto* samples = static_cast<float*>(hostWaveData(wave));
            const size_t count = static_cast<size_t>(points);
            if (count && (!samples || !recording.readSamples(grp, data.samplesAt,
                                                             std::span<float>(samples, count)))) {
                hostKillWave(wave);
                historyPrintf("Error: %s ends before the %ld samples of trace %d\r", dataPath,
                              points, i);
                break;
            }
            if (!param[0]) {
                hostKillWave(wave);
            } else if (options.loadAll || t.xcDisplay > 0 || std::strcmp(param, "t") == 0) {
                if (unit[0]) hostSetWaveUnits(wave, "", xc::dataUnit(unit));
                if (!quiet) historyPrintf("Wave %s loaded from \"%s\"", name.c_str(), param);
                if (t.xcAutoZeroOn) {
                    appendWaveNote(wave, NoteEntry(fields(t), "AUTOZERO").c_str());
                    char var[32];
                    std::snprintf(var, sizeof var, "tkrAutoZero%02d", i);
                    hostSetNumVar(var, t.xcAutoZero);
                    if (!quiet) historyPrintf(", AutoZero: %g", double(t.xcAutoZero));
                }
                if (!quiet) historyPrintf("\r");
                if (i == 0) firstWave = wave;
                ++loaded;
            } else {
                historyPrintf("No Wave loaded from \"%s\"\r", param);
                hostKillWave(wave);
            }
        }
        historyPrintf("%2d: source = %2d, Param = %-12s, Unit = %-12s\r", i, int(t.xcSource),
                      param, unit);
    }

    if (firstWave) {
        const std::vector<heka::MetaField> time = fields(traces.records[0]);
        appendWaveNote(firstWave, (NoteEntry(time, "SEC_TIME") + NoteEntry(time, "ASC_TIME")).c_str());
    }
    if (!quiet) historyPrintf("Total Number of Waves loaded: %d\r", loaded);
}
