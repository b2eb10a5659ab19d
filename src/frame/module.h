// What the host needs to load the module: its resources and its entry point.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "host/xop.h"

struct ModuleResource {
    char type[5];          // "XOPI", "XOPC", "XMI1", "STR#"
    int16_t id;            // 1100
    std::span<const unsigned char> bytes;  // the resource's bytes; 16-bit values little-endian, as on Windows
};

struct ModuleDescriptor {
    const char* fileName;                      // "Velmora.xop"
    std::span<const ModuleResource> resources;
    int (*main)(XopParams* params);            // the module's exported main
};

const ModuleDescriptor& VelmoraModule();

// The module's main (exported as "main" by the real module file).
int XOPMain(XopParams* params);
