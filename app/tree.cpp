// `velmora tree FILE [--json]`: hands the file to the reader of its family. The PatchMaster and
// PULSE reader is still to come; X-Chart files have theirs.
#include "app/tree.h"

#include <cstdio>
#include <cstring>

#include "app/tree_xchart.h"

int RunTreeCommand(int argc, char** argv) {
    const char* path = nullptr;
    bool json = false;
    for (int i = 0; i < argc; ++i) {
        if (std::strcmp(argv[i], "--json") == 0) json = true;
        else if (!path) path = argv[i];
        else {
            std::fprintf(stderr, "usage: velmora tree FILE [--json]\n");
            return 2;
        }
    }
    if (!path) {
        std::fprintf(stderr, "usage: velmora tree FILE [--json]\n");
        return 2;
    }
    if (IsXChartPath(path)) return PrintXChartTree(path, json, stdout);
    std::fprintf(stderr, "velmora tree: no reader for %s\n", path);
    return 1;
}
