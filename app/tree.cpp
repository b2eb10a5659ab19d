// Placeholder until the PatchMaster tree reader provides the real command.
#include "app/tree.h"

#include <cstdio>

int RunTreeCommand(int argc, char** argv) {
    std::fprintf(stderr, "velmora tree: no reader for %s\n", argc > 0 ? argv[0] : "FILE");
    return 1;
}
