// The module's resources (id 1100), laid out byte for byte as the host reads them from the
// module file: 16-bit values little-endian, texts zero-terminated (XOPC, XMI1) or with a length
// byte in front (STR#); and the dialogs' icon (115, module_icon.cpp).
#include <array>
#include <cstdint>
#include <string_view>
#include <vector>

#include "src/frame/module.h"
#include "src/resources/module_icon.h"

namespace {

constexpr int16_t kResourceId = 1100;
constexpr int16_t kIconId = 115;  // the small icon of both dialogs

struct OperationEntry {
    std::string_view name;
    uint16_t category;
};
// The position is the operation number of a command message.
constexpr OperationEntry kOperations[] = {
    {"vlm_LoadPulse", 0x0030},    {"vlm_LoadXChart", 0x0030},    {"vlm_LoadPM", 0x0030},
    {"vlm_LoadPulseNew", 0x0070}, {"vlm_LoadXChartNew", 0x0070}, {"vlm_LoadPMNew", 0x0070},
};

struct MenuEntry {
    uint16_t menu;
    std::string_view text;
    uint16_t submenu;
    uint16_t flags;
};
constexpr MenuEntry kMenuItems[] = {
    {4, "Import PULSE or PM File", 0, 0},
    {4, "Import X-Chart File", 0, 0},
};

// The files a host may offer to open, and the operation for each (a dropped file).
constexpr ModuleFileKind kFileKinds[] = {
    {".dat", "vlm_LoadPM"},
    {".tree", "vlm_LoadXChart"},
};

constexpr std::string_view kErrorTexts[] = {
    "Velmora requires Igor Pro 6.20 or later.",
    "Error in PGF filename.",
    "Error in PUL filename.",
    "Cannot open PGF file. Check, if this file exists.",
    "Cannot open PUL file. Check, if this file exists.",
    "Cannot open DAT file. Check, if you have the rights for this file.",
    "Please select a Pulse or PatchMaster file with the extension .dat.",
    "Wave names can't exceed 31 characters.",
    "Error while reading the group.",
    "Error while reading the series.",
    "Error while reading the sweep.",
    "Error while reading the trace.",
    "PGF and PUL files don't match.",
    "Error: invalid base name.",
    "Error: invalid file name.",
    "Error: missing file name.",
};

void put16(std::vector<unsigned char>& out, uint16_t v) {
    out.push_back(static_cast<unsigned char>(v & 0xFF));
    out.push_back(static_cast<unsigned char>(v >> 8));
}
void putText(std::vector<unsigned char>& out, std::string_view s) {
    out.insert(out.end(), s.begin(), s.end());
    out.push_back(0);
}

struct Blobs {
    std::vector<unsigned char> xopi, xopc, xmi1, strs;
    std::array<ModuleResource, 5> table{};

    Blobs() {
        for (uint16_t v : {4, 0, 0, 1, 0}) put16(xopi, v);
        for (const auto& op : kOperations) {
            putText(xopc, op.name);
            put16(xopc, op.category);
        }
        put16(xopc, 0);
        for (const auto& item : kMenuItems) {
            put16(xmi1, item.menu);
            putText(xmi1, item.text);
            put16(xmi1, item.submenu);
            put16(xmi1, item.flags);
        }
        put16(xmi1, 0);
        put16(strs, static_cast<uint16_t>(std::size(kErrorTexts)));
        for (std::string_view s : kErrorTexts) {
            strs.push_back(static_cast<unsigned char>(s.size()));
            strs.insert(strs.end(), s.begin(), s.end());
        }
        table = {{{"XOPI", kResourceId, xopi}, {"XOPC", kResourceId, xopc},
                  {"XMI1", kResourceId, xmi1}, {"STR#", kResourceId, strs},
                  {"ICON", kIconId, ModuleIconBytes()}}};
    }
};

}  // namespace

const ModuleDescriptor& VelmoraModule() {
    static const Blobs blobs;
    static const ModuleDescriptor descriptor{"Velmora.xop", blobs.table, XOPMain, kFileKinds};
    return descriptor;
}
