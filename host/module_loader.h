// The loaded module: what its resources declare (operations, menu items, error texts), its
// main and message entry, and the template operations it registered. The host loads one module
// at a time from the descriptor of host/module.h.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "host/module.h"
#include "host/templates.h"
#include "host/xop.h"

struct ModuleOperation {
    std::string name;
    uint16_t category = 0;  // 0x0040 set: a template operation
};
struct ModuleMenuItem {
    int menu = 0;           // host menu number
    std::string text;
    int submenu = 0;
    int flags = 0;
    int item = 0;           // 1-based position among the items of its menu
};
struct ModuleIcon {
    int id = 0;
    std::vector<unsigned char> bytes;  // our icon format: see hostDecodeIcon
};
struct ModuleFile {
    std::string suffix;     // ".dat"
    std::string operation;  // "vlm_LoadPM"
};
struct ModuleInfo {
    bool loaded = false;
    std::string fileName;
    std::vector<int> xopi;                  // the 16-bit values of XOPI
    std::vector<ModuleOperation> operations;  // position = operation number
    std::vector<ModuleMenuItem> menuItems;
    std::vector<std::string> errorStrings;  // string n (1-based) is element n-1
    std::vector<ModuleIcon> icons;
    std::vector<ModuleFile> fileKinds;
    int mainResult = 0;                     // what main returned
    intptr_t loadResult = 0;                // the result main set
};

inline constexpr int kXopProtocolVersion = 4;

// Reads the module's resources, checks the protocol version and calls its main. Returns 0, or
// the result code main set when it failed (e.g. 10001 for an old Igor), or kHostBadModule.
int hostLoadModule(const ModuleDescriptor& module);
const ModuleInfo& hostModuleInfo();

// The operation of the loaded module that opens a file of this name (by its suffix, in any
// case); empty when the module opens no such file.
std::string hostOperationForFile(const std::string& fileName);

// The module's icon resource of that id; null when it has none.
const ModuleIcon* hostModuleIcon(int id);
// An icon resource as pixels: "VICO", 16-bit width and height (little-endian), then a row-major
// map of one byte per pixel indexing the palette that follows the map (a 16-bit colour count,
// then RGBA, 4 bytes per colour). False when the bytes do not hold such an icon.
struct DecodedIcon {
    int width = 0, height = 0;
    std::vector<uint32_t> rgba;  // 0xRRGGBBAA per pixel
};
bool hostDecodeIcon(const ModuleIcon& icon, DecodedIcon* out);
// Forgets the loaded module and its registered operations (tests load it afresh).
void hostUnloadModule();
// Parses the resource blobs alone (exposed for tests of malformed resources).
int hostParseModuleResources(const ModuleDescriptor& module, ModuleInfo* info);

// The entry the module installed last.
using MessageEntry = void (*)(void);
MessageEntry hostMessageEntry();

// Sends a message to the module's entry and returns the result it set.
intptr_t hostSendMessage(int32_t message, std::initializer_list<intptr_t> items);
// Whether a message is being handled (the module may run command lines meanwhile).
bool hostInsideMessage();

// The template operations the module registered (hostRegisterOperation of xop.h).
const TemplateOperation* hostFindTemplateOperation(const std::string& name);
