#include "app/tree_xchart.h"

#include <cctype>
#include <cmath>
#include <string>
#include <strings.h>

#include "app/tree.h"
#include "host/encoding.h"
#include "src/frame/helpers.h"
#include "src/frame/paths.h"
#include "src/xchart/xchart_file.h"

bool IsXChartPath(const char* path) {
    if (!path) return false;
    std::string ext(extensionOf(path));
    return strcasecmp(ext.c_str(), ".tree") == 0 || strcasecmp(ext.c_str(), ".grp") == 0;
}

int PrintXChartTree(const char* path, bool json, std::FILE* out) {
    char treePath[kXChartPathMax];
    XChartSource tree;
    if (!OpenXChartTree(path, tree, treePath) ||
        !ReadXChartRootFrom(tree)) {
        std::fprintf(stderr, "velmora tree: cannot read the X-Chart tree of %s\n", cp1252LinesToUtf8(path).c_str());
        printReaderProblem();
        return 1;
    }
    char version[23];
    copyField(version, gXCRoot.xcVersion, sizeof gXCRoot.xcVersion);
    const int count = gXCRoot.xcGroupCount;
    std::string file(fileNamePart(treePath));
    if (json) {
        std::fprintf(out, "{\"family\":\"X-Chart\",\"file\":%s,\"version\":%s,\"bigEndian\":%s,"
                     "\"groupCount\":%d,\"groups\":[",
                     jsonText(file.c_str()).c_str(), jsonText(version).c_str(),
                     gXCSwap ? "true" : "false", count);
    } else {
        std::fprintf(out, "%s: X-Chart %s, %s tree\n%d group%s\n", file.c_str(), version,
                     gXCSwap ? "big-endian" : "little-endian", count, count == 1 ? "" : "s");
    }
    int status = 0;
    for (int g = 1; g <= count; ++g) {
        if (!ReadXChartGroupFrom(tree, g)) {
            // The count comes from the file; the groups end where the file does.
            if (!json) std::fprintf(out, "Group %d  cannot be read\n", g);
            status = 1;
            break;
        }
        const XChartGroup grp = gXCGroup;
        char when[32];
        XChartAscTime(grp.xcStartTime, false, when);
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
            copyField(line, comment, 80);
            if (!line[0]) continue;
            if (json) std::fprintf(out, "%s%s", firstComment ? "" : ",", jsonText(line).c_str());
            else std::fprintf(out, "  comment: %s\n", line);
            firstComment = false;
        }
        if (json) std::fprintf(out, "],\"traces\":[");
        ReadXChartTracesFrom(tree, g);
        bool firstTrace = true;
        for (int i = 0; i < kXChartTraces; ++i) {
            const XChartTrace& t = gXCTrace[i];
            if (t.xcSource <= 0) continue;
            char name[13], unit[13];
            copyField(name, t.xcParamName, 12);
            copyField(unit, t.xcUnit, 12);
            std::string wave = MakeXChartWaveName("", name, "");
            if (json) {
                std::fprintf(out, "%s{\"trace\":%d,\"name\":%s,\"unit\":%s,\"dataUnit\":%s,"
                             "\"source\":%d,\"display\":%d,\"autoZero\":%s,\"wave\":%s}",
                             firstTrace ? "" : ",", i, jsonText(name).c_str(),
                             jsonText(unit).c_str(), jsonText(XChartDataUnit(unit)).c_str(),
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
        if (json) std::fprintf(out, "]}");
    }
    if (json) std::fprintf(out, "]}\n");
    return status;
}
