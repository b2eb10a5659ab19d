// vlm_LoadXChart [/G=group /B=base /S=suffix /A /O /Q] fileName: loads one group of an X-Chart
// recording, one single-precision wave per trace.
#include <climits>
#include <cmath>
#include <cstring>

#include "host/xop.h"
#include "src/frame/files.h"
#include "src/frame/helpers.h"
#include "src/frame/operations.h"
#include "src/xchart/xchart_file.h"
#include "src/xchart/xchart_load.h"

namespace {

// Reads the name after /B or /S; the "=" is optional. An unreadable name is -1, not the
// host's code.
int GetFlagName(std::string* out) {
    hostConsumeSymbol('=');
    char name[256] = "";
    if (hostGetName(name, sizeof name, 1) != 0) return -1;
    *out = name;
    return 0;
}

// Samples to the machine's order, gaps to NaN, in one pass over the wave.
void ConvertSamples(float* samples, size_t count, bool reversed) {
    float nan;
    hostSetNaN32(&nan);
    for (size_t k = 0; k < count; ++k) {
        uint32_t bits;
        std::memcpy(&bits, &samples[k], sizeof bits);
        if (reversed) bits = __builtin_bswap32(bits);
        if (bits == kXChartGapBits) {
            samples[k] = nan;
        } else {
            std::memcpy(&samples[k], &bits, sizeof bits);
        }
    }
}

}  // namespace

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
// hears which file and why (tellReaderProblem).
void LoadXChart(const char* path, const XChartLoadOptions& options) {
    char treePath[kXChartPathMax], dataPath[kXChartPathMax];
    XChartSource tree, data;
    if (!OpenXChartTree(path, tree, treePath)) {
        historyPrintf("Cannot read X-Chart Tree\r");
        tellReaderProblem();
        return;
    }
    XChartFileName(path, "grp", dataPath);  // same stem, shorter extension: cannot fail
    if (!LoadXChartRootFrom(tree, treePath) || !ReadXChartGroupReport(tree, options.group)) {
        tellReaderProblem();
        return;
    }
    if (!data.open(dataPath)) {
        historyPrintf("Error: cannot read the file: %s, make sure it is in the same path as the "
                      ".tree file.\r", dataPath);
        tellReaderProblem();
        return;
    }
    LoadXChartTraces(tree, data, dataPath, options.group, options);
}

void LoadXChartFrom(XChartSource& tree, const char* treePath, XChartSource& data,
                    const char* dataPath, const XChartLoadOptions& options) {
    if (!LoadXChartRootFrom(tree, treePath) || !ReadXChartGroupReport(tree, options.group))
        return;
    LoadXChartTraces(tree, data, dataPath, options.group, options);
}

void LoadXChartTraces(XChartSource& tree, XChartSource& data, const char* dataPath, int g,
                      const XChartLoadOptions& options) {
    XChartOffsets at;
    if (!XChartGroupOffsets(g, &at)) return;
    historyPrintf("Trace-Offset: %ld\r", static_cast<long>(at.firstTrace));
    ReadXChartTraces(tree, g);

    const XChartGroup& grp = gXCGroup;
    const bool quiet = options.quiet;
    WaveRef firstWave = nullptr;  // the wave of trace 0, once made and kept
    int loaded = 0;

    bool dataOk = grp.xcDataStart >= 0 && data.seek(static_cast<uint64_t>(grp.xcDataStart));
    if (!dataOk)
        historyPrintf("Error: the data of the group lie beyond the end of %s\r", dataPath);
    for (int i = 0; dataOk && i < kXChartTraces; ++i) {
        const XChartTrace& t = gXCTrace[i];
        char param[13], unit[13];
        copyField(param, t.xcParamName, 12);
        copyField(unit, t.xcUnit, 12);

        unsigned char flag = 0;
        if (data.read(&flag, 1) != 1) {
            historyPrintf("Error: %s ends before the data of trace %d\r", dataPath, i);
            break;
        }
        if (t.xcSource > 0 && flag != 0) {
            const long points = grp.xcPoints;
            const std::string name = MakeXChartWaveName(options.baseName.c_str(), param,
                                                        options.suffix.c_str());
            // The point count comes from the tree: never make a wave the data file cannot fill.
            if (points < 0 || static_cast<uint64_t>(points) * 4 > data.remaining()) {
                historyPrintf("Error: %s ends before the %ld samples of trace %d\r", dataPath,
                              points, i);
                break;
            }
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
            size_t bytes = static_cast<size_t>(points) * 4;
            if (bytes && (!samples || data.read(samples, bytes) != bytes)) {
                hostKillWave(wave);
                historyPrintf("Error: %s ends before the %ld samples of trace %d\r", dataPath,
                              points, i);
                break;
            }
            if (!param[0]) {
                hostKillWave(wave);
            } else if (options.loadAll || t.xcDisplay > 0 || std::strcmp(param, "t") == 0) {
                if (unit[0]) hostSetWaveUnits(wave, "", XChartDataUnit(unit));
                ConvertSamples(samples, static_cast<size_t>(points), grp.xcSampleOrder != 1);
                if (!quiet) historyPrintf("Wave %s loaded from \"%s\"", name.c_str(), param);
                if (t.xcAutoZeroOn) {
                    char note[64];
                    std::snprintf(note, sizeof note, "AUTOZERO:%g;", double(t.xcAutoZero));
                    appendWaveNote(wave, note);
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
        char when[32], note[512];  // %.3lf of a large double takes over 300 characters
        XChartAscTime(grp.xcStartTime, false, when);
        std::snprintf(note, sizeof note, "SEC_TIME:%.3lf;ASC_TIME:%s;", grp.xcStartTime, when);
        appendWaveNote(firstWave, note);
    }
    if (!quiet) historyPrintf("Total Number of Waves loaded: %d\r", loaded);
}
