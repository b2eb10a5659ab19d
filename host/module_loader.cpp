// The loaded module: its resources (operation table, menu items, error texts), its main and
// message entry, the parameter record of the messages sent to it, and the template operations
// it registered. One module at a time; loading another forgets the first.
#include "host/module_loader.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <new>

#include "host/runtime.h"
#include "host/xop.h"

namespace {

ModuleInfo gModule;
std::vector<TemplateOperation> gTemplateOps;
int gMessageDepth = 0;  // messages being handled, nested
XopParams* gParams = nullptr;           // the record of the current message (hostInit)
XopParams gLoadParams;                  // the host's own record, for main and every message
void (*gEntry)(void) = nullptr;         // the module's message entry
char gModuleToken, gIgorToken, gWindowToken;

std::vector<std::string> splitList(const char* list) {
    std::vector<std::string> out;
    if (!list) return out;
    std::string cur;
    for (const char* p = list; *p; ++p) {
        if (*p == ';') {
            if (!cur.empty()) out.push_back(cur);
            cur.clear();
        } else {
            cur += *p;
        }
    }
    if (!cur.empty()) out.push_back(cur);
    return out;
}

}  // namespace

// ---- frame -------------------------------------------------------------------------------------
void hostInit(XopParams* params) { gParams = params; }
void hostSetMessageEntry(void (*entry)(void)) {
    gEntry = entry;
    if (gParams) gParams->entry = entry;
}
MessageEntry hostMessageEntry() { return gEntry; }
int32_t hostIgorVersion() { return gParams ? gParams->igorVersion : hostExperiment().igorVersion; }
int32_t hostMessage() { return gParams ? gParams->message : 0; }
intptr_t hostMessageItem(int index) {
    if (!gParams || index < 0 || index >= 8) return 0;
    return gParams->items[index];
}
void hostSetResult(intptr_t result) {
    if (gParams) gParams->result = result;
}

int hostResourceMenuNumber(int actualMenuId) {
    for (const auto& m : hostModuleInfo().menuItems)
        if (m.menu == actualMenuId) return actualMenuId;
    return 0;
}

int hostResourceItemNumber(int resourceMenu, int actualItem) {
    for (const auto& m : hostModuleInfo().menuItems)
        if (m.menu == resourceMenu && m.item == actualItem) return actualItem;
    return 0;
}

void* GetXOPModule() { return &gModuleToken; }
void* GetIgorModule() { return &gIgorToken; }
void* GetIgorClientHWND() { return &gWindowToken; }

// ---- resources and loading ---------------------------------------------------------------------
namespace {

struct ByteReader {
    std::span<const unsigned char> bytes;
    size_t pos = 0;
    bool u16(int* out) {
        if (bytes.size() - pos < 2) return false;
        *out = bytes[pos] | (bytes[pos + 1] << 8);
        pos += 2;
        return true;
    }
    bool cString(std::string* out) {
        out->clear();
        while (pos < bytes.size() && bytes[pos] != 0) out->push_back(static_cast<char>(bytes[pos++]));
        if (pos >= bytes.size()) return false;
        ++pos;
        return true;
    }
    bool atZero16() const { return bytes.size() - pos >= 2 && bytes[pos] == 0 && bytes[pos + 1] == 0; }
};

const ModuleResource* findResource(const ModuleDescriptor& m, const char* type) {
    for (const auto& r : m.resources)
        if (std::memcmp(r.type, type, 4) == 0) return &r;
    return nullptr;
}

}  // namespace

int hostParseModuleResources(const ModuleDescriptor& module, ModuleInfo* info) try {
    if (!info) return kHostBadParam;
    *info = ModuleInfo{};
    info->fileName = module.fileName ? module.fileName : "";
    const ModuleResource* xopi = findResource(module, "XOPI");
    const ModuleResource* xopc = findResource(module, "XOPC");
    const ModuleResource* xmi1 = findResource(module, "XMI1");
    const ModuleResource* strs = findResource(module, "STR#");
    if (!xopi) return kHostBadModule;
    ByteReader r{xopi->bytes};
    int v = 0;
    while (r.u16(&v)) info->xopi.push_back(v);
    if (info->xopi.empty() || info->xopi[0] != kXopProtocolVersion) return kHostBadModule;
    if (xopc) {
        ByteReader c{xopc->bytes};
        for (;;) {
            if (c.atZero16()) break;
            ModuleOperation op;
            int category = 0;
            if (!c.cString(&op.name) || !c.u16(&category)) return kHostBadModule;
            op.category = static_cast<uint16_t>(category);
            info->operations.push_back(op);
        }
    }
    if (xmi1) {
        ByteReader m{xmi1->bytes};
        std::map<int, int> perMenu;
        for (;;) {
            ModuleMenuItem item;
            if (!m.u16(&item.menu)) return kHostBadModule;
            if (item.menu == 0) break;
            if (!m.cString(&item.text) || !m.u16(&item.submenu) || !m.u16(&item.flags))
                return kHostBadModule;
            item.item = ++perMenu[item.menu];
            info->menuItems.push_back(item);
        }
    }
    for (const auto& r : module.resources) {
        if (std::memcmp(r.type, "ICON", 4) != 0) continue;
        ModuleIcon icon;
        icon.id = r.id;
        icon.bytes.assign(r.bytes.begin(), r.bytes.end());
        if (!hostDecodeIcon(icon, nullptr)) return kHostBadModule;
        info->icons.push_back(std::move(icon));
    }
    // A file kind must name a suffix and an operation the module declares.
    for (const ModuleFileKind& k : module.fileKinds) {
        if (!k.suffix || k.suffix[0] != '.' || !k.suffix[1] || !k.operation) return kHostBadModule;
        bool declared = std::any_of(info->operations.begin(), info->operations.end(),
                                    [&](const ModuleOperation& op) { return sameIgorName(op.name, k.operation); });
        if (!declared) return kHostBadModule;
        info->fileKinds.push_back({k.suffix, k.operation});
    }
    if (strs) {
        ByteReader s{strs->bytes};
        int count = 0;
        if (!s.u16(&count)) return kHostBadModule;
        for (int i = 0; i < count; ++i) {
            if (s.pos >= s.bytes.size()) return kHostBadModule;
            size_t len = s.bytes[s.pos++];
            if (s.bytes.size() - s.pos < len) return kHostBadModule;
            info->errorStrings.emplace_back(reinterpret_cast<const char*>(s.bytes.data() + s.pos), len);
            s.pos += len;
        }
    }
    return 0;
} catch (const std::bad_alloc&) {
    return kHostNoMem;
} catch (...) {
    return kHostBadParam;
}

int hostLoadModule(const ModuleDescriptor& module) {
    try {
        hostUnloadModule();
        ModuleInfo info;
        if (int err = hostParseModuleResources(module, &info)) return err;
        if (!module.main) return kHostBadModule;
        gModule = std::move(info);
        hostSetModuleErrorTexts(gModule.errorStrings);
        gLoadParams = XopParams{};
        gLoadParams.igorVersion = hostExperiment().igorVersion;
        hostInit(&gLoadParams);
        gModule.mainResult = module.main(&gLoadParams);
        gModule.loadResult = gLoadParams.result;
        if (gModule.mainResult != 0) {
            int code = gLoadParams.result ? static_cast<int>(gLoadParams.result) : kHostBadModule;
            std::vector<std::string> keepTexts = gModule.errorStrings;
            hostUnloadModule();
            hostSetModuleErrorTexts(std::move(keepTexts));  // so the failure can still be shown
            return code;
        }
        gModule.loaded = true;
        return 0;
    } catch (const std::bad_alloc&) {
        return kHostNoMem;
    }
}

const ModuleInfo& hostModuleInfo() { return gModule; }

std::string hostOperationForFile(const std::string& fileName) {
    for (const ModuleFile& k : gModule.fileKinds) {
        if (fileName.size() <= k.suffix.size()) continue;
        if (sameIgorName(fileName.substr(fileName.size() - k.suffix.size()), k.suffix)) return k.operation;
    }
    return {};
}

const ModuleIcon* hostModuleIcon(int id) {
    for (const auto& icon : gModule.icons)
        if (icon.id == id) return &icon;
    return nullptr;
}

bool hostDecodeIcon(const ModuleIcon& icon, DecodedIcon* out) {
    const auto& b = icon.bytes;
    auto u16 = [&](size_t at) { return static_cast<size_t>(b[at] | (b[at + 1] << 8)); };
    if (b.size() < 8 || std::memcmp(b.data(), "VICO", 4) != 0) return false;
    size_t w = u16(4), h = u16(6);
    if (w == 0 || h == 0 || w > 256 || h > 256) return false;
    size_t map = 8, palette = map + w * h;
    if (b.size() < palette + 2) return false;
    size_t colours = u16(palette);
    if (b.size() != palette + 2 + colours * 4) return false;
    DecodedIcon d;
    d.width = static_cast<int>(w);
    d.height = static_cast<int>(h);
    d.rgba.resize(w * h);
    for (size_t i = 0; i < w * h; ++i) {
        size_t k = b[map + i];
        if (k >= colours) return false;
        const unsigned char* c = &b[palette + 2 + k * 4];
        d.rgba[i] = (uint32_t{c[0]} << 24) | (uint32_t{c[1]} << 16) | (uint32_t{c[2]} << 8) | c[3];
    }
    if (out) *out = std::move(d);
    return true;
}

void hostUnloadModule() {
    gModule = ModuleInfo{};
    gTemplateOps.clear();
    hostSetModuleErrorTexts({});
}

// ---- messages ----------------------------------------------------------------------------------
intptr_t hostSendMessage(int32_t message, std::initializer_list<intptr_t> items) {
    // Always the host's own record: one a caller handed to main may be gone by now.
    XopParams* p = &gLoadParams;
    hostInit(p);
    p->entry = hostMessageEntry();
    if (!p->entry) return kHostBadModule;
    XopParams saved = *p;
    p->message = message;
    std::fill(std::begin(p->items), std::end(p->items), 0);
    int n = 0;
    for (intptr_t item : items) {
        if (n < 8) p->items[n++] = item;
    }
    p->numItems = n;
    p->result = 0;
    ++gMessageDepth;
    p->entry();
    --gMessageDepth;
    intptr_t result = p->result;
    void (*entry)(void) = p->entry;
    *p = saved;
    p->entry = entry;
    return result;
}

bool hostInsideMessage() { return gMessageDepth > 0; }

// ---- registered template operations --------------------------------------------------------------
const TemplateOperation* hostFindTemplateOperation(const std::string& name) {
    for (const auto& op : gTemplateOps)
        if (sameIgorName(op.name, name)) return &op;
    return nullptr;
}

int hostRegisterOperation(const char* cmdTemplate, const char* numOutputs, const char* strOutputs,
                          int runtimeParamSize, TemplateExec exec, int options) try {
    (void)options;
    if (!cmdTemplate || !exec) return kHostBadParam;
    try {
        TemplateOperation op;
        if (int err = hostParseTemplate(cmdTemplate, &op)) return err;
        // The caller's record must be laid out exactly as this host fills it.
        if (runtimeParamSize < 0 || static_cast<size_t>(runtimeParamSize) != op.size)
            return kHostBadParam;
        // A loaded module may only register the template operations it declares.
        if (!gModule.operations.empty()) {
            auto it = std::find_if(gModule.operations.begin(), gModule.operations.end(),
                                   [&](const ModuleOperation& m) { return sameIgorName(m.name, op.name); });
            if (it == gModule.operations.end() || !(it->category & 0x0040)) return kHostBadParam;
        }
        op.numOutputs = splitList(numOutputs);
        op.strOutputs = splitList(strOutputs);
        op.exec = exec;
        auto& ops = gTemplateOps;
        for (auto& existing : ops) {
            if (sameIgorName(existing.name, op.name)) {
                existing = std::move(op);
                return 0;
            }
        }
        ops.push_back(std::move(op));
        return 0;
    } catch (const std::bad_alloc&) {
        return kHostNoMem;
    }
} catch (const std::bad_alloc&) {
    return kHostNoMem;
} catch (...) {
    return kHostBadParam;
}
