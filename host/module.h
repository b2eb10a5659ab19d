// What the host needs of a module to load it: its file name, its resources, its main and the
// kinds of file it opens. A module provides one such descriptor; the host reads the resources
// (operation table, menu items, error texts) and calls main with the parameter record of xop.h.
#pragma once

#include <cstdint>
#include <span>

#include "host/xop.h"

struct ModuleResource {
    char type[5];          // "XOPI", "XOPC", "XMI1", "STR#"
    int16_t id;            // 1100
    std::span<const unsigned char> bytes;  // the resource's bytes; 16-bit values little-endian, as on Windows
};

// A kind of file the module opens, and the operation that opens it: what a window offers for a
// file dropped on it.
struct ModuleFileKind {
    const char* suffix;     // ".dat"; a file name matches it in any case
    const char* operation;  // "vlm_LoadPM": one of the operations of the resources
};

struct ModuleDescriptor {
    const char* fileName;                      // "Velmora.xop"
    std::span<const ModuleResource> resources;
    int (*main)(XopParams* params);            // the module's exported main
    std::span<const ModuleFileKind> fileKinds = {};
};
