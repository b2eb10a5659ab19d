#include "app/tree_xchart.h"

#include <cctype>
#include <cmath>
#include <string>
#include <strings.h>

#include "app/tree.h"
#include "host/encoding.h"
#include "src/frame/report.h"
#include "src/heka/core/bytes.h"
#include "src/heka/core/paths.h"
#include "src/heka/core/time.h"
#include "src/heka/xchart/recording.h"
#include "src/ops/xchart_load.h"

namespace xc = heka::xchart;

bool IsXChartPath(const char* path) {
    if (!path) return false;
    std::string ext(heka::extensionOf(path));
    return strcasecmp(ext.c_str(), ".tree") == 0 || strcasecmp(ext.c_str(), ".grp") == 0;
}

namespace {

// The group's line (text) or the opening of its object (JSON), then its comments.
void printGroup(std::FILE* out, bool json, int g, const xc::XChartGroup& grp) {
    const std::string start = heka::ascTime(grp.xcStartTime, false);
    const char* when = start.c_str();
    if (json) {
        std::fprintf(out, "%s{\"group\":%d,\"start\":%s,\"startText\":%s,\"points\":%d,"
                     "\"dataStart\":%d,\"littleEndianSamples\":%s,\"comments\":[",
                     g > 1 ? "," : "", g, jsonNumber(grp.xcStartTime).c_str(),
                     jsonText(when).c_str(), grp.xcPoints, grp.xcDataStart,
                     grp.xcSampleOrder == 1 ? "true" : "false");
    } else {
        std::fprintf(out, "Group %d  %s, %d points, %s samples at %d\n", g, when,
                     grp.xcPoints, grp.xcSampleOrder == 1 ? "little-endian" : "big-endian",
                     grp.xcDataStart);
    }
    bool firstComment = true;
    for (const auto& comment : grp.xcComments) {
        char line[81];
        heka::copyField(line, comment, 80);
        if (!line[0]) continue;
        if (json) std::fprintf(out, "%s%s", firstComment ? "" : ",", jsonText(line).c_str());
        else std::fprintf(out, "  comment: %s\n", line);
        firstComment = false;
    }
}

// The traces that exist, each with the wave vlm_LoadXChart would make of it.
void printTraces(std::FILE* out, bool json, const xc::Traces& traces) {
    bool firstTrace = true;
    for (int i = 0; i < xc::kXChartTraces; ++i) {
        const xc::XChartTrace& t = traces.records[size_t(i)];
        if (t.xcSource <= 0) continue;
        char name[13], unit[13];
        heka::copyField(name, t.xcParamName, 12);
        heka::copyField(unit, t.xcUnit, 12);
        std::string wave = MakeXChartWaveName("", name, "");
        if (json) {
            std::fprintf(out, "%s{\"trace\":%d,\"name\":%s,\"unit\":%s,\"dataUnit\":%s,"
                         "\"source\":%d,\"display\":%d,\"autoZero\":%s,\"wave\":%s}",
                         firstTrace ? "" : ",", i, jsonText(name).c_str(),
                         jsonText(unit).c_str(), jsonText(xc::dataUnit(unit)).c_str(),
                         int(t.xcSource), int(t.xcDisplay),
                         t.xcAutoZeroOn ? jsonNumber(t.xcAutoZero).c_str() : "null",
                         jsonText(wave.c_str()).c_str());
        } else {
            std::fprintf(out, "  trace %2d  %-12s [%s]  %s, source %d", i, name, unit,
                         t.xcDisplay > 0 ? "shown" : "hidden", int(t.xcSource));
            if (t.xcAutoZeroOn) std::fprintf(out, ", auto-zero %g", double(t.xcAutoZero));
            std::fprintf(out, " -> %s\n", wave.c_str());
        }
        firstTrace = false;
    }
}

}  // namespace

int PrintXChartTree(const char* path, const char* systemPath, bool json, std::FILE* out) {
    heka::Result<xc::Recording> rec = xc::Recording::open(systemPath);
    if (!rec) {
        printNotices(rec.status().notices);
        std::fprintf(stderr, "velmora tree: cannot read the X-Chart tree of %s\n", cp1252LinesToUtf8(path).c_str());
        printStatusDetail(rec.status());
        return 1;
    }
    const char* version = rec->root().xcVersion;
    const bool bigEndian = rec->bigEndian();
    const int count = rec->groupCount();
    std::string file(heka::fileNamePart(heka::withExtension(path, ".tree")));
    if (json) {
        std::fprintf(out, "{\"family\":\"X-Chart\",\"file\":%s,\"version\":%s,\"bigEndian\":%s,"
                     "\"groupCount\":%d,\"groups\":[",
                     jsonText(file.c_str()).c_str(), jsonText(version).c_str(),
                     bigEndian ? "true" : "false", count);
    } else {
        std::fprintf(out, "%s: X-Chart %s, %s tree\n%d group%s\n", file.c_str(), version,
                     bigEndian ? "big-endian" : "little-endian", count, count == 1 ? "" : "s");
    }
    int status = 0;
    for (int g = 1; g <= count; ++g) {
        heka::Result<xc::XChartGroup> group = rec->group(g);
        if (!group) {
            // The count comes from the file; the groups end where the file does.
            if (!json) std::fprintf(out, "Group %d  cannot be read\n", g);
            status = 1;
            break;
        }
        printGroup(out, json, g, *group);
        if (json) std::fprintf(out, "],\"traces\":[");
        printTraces(out, json, rec->traces(g));
        if (json) std::fprintf(out, "]}");
    }
    if (json) std::fprintf(out, "]}\n");
    return status;
}
