// The PULSE probe on arbitrary bytes: what it answers is the level count the magic's byte order
// gives, and a failure says what it is.
#include <cstring>

#include "fuzz/pulse_fuzz_common.h"
#include "src/heka/pulse/trees.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string& path = pulseFuzzPath(".probe");
    if (!writePulseFuzzInput(path, data, size)) return 0;
    heka::Result<heka::TreeProbe> probe = heka::pulse::probe(path);
    if (!probe) {
        if (probe.status().ok()) __builtin_trap();
        return 0;
    }
    if (size < 8) __builtin_trap();
    const bool big = std::memcmp(data, "Tree", 4) == 0;
    if (!big && std::memcmp(data, "eerT", 4) != 0) __builtin_trap();
    uint32_t stored = 0;
    for (int i = 0; i < 4; ++i) stored |= uint32_t(data[4 + (big ? 3 - i : i)]) << (8 * i);
    if (probe->bigEndian != big || probe->levels != int32_t(stored)) __builtin_trap();
    return 0;
}
