// Built-in commands: the ones the module issues (Make, KillWaves; wave assignments are
// assign.cpp's, the graph commands graph_commands.cpp's, print builtins_print.cpp's) and the
// ones a person at the command line needs (String, Variable, data folders, MenuItem).
#include <algorithm>
#include <cctype>
#include <cstring>

#include "host/assign.h"
#include "host/commands.h"
#include "host/dispatch.h"
#include "host/encoding.h"
#include "host/expr.h"
#include "host/module_loader.h"
#include "host/parse.h"
#include "host/runtime.h"
#include "host/tokens.h"
#include "host/ui.h"
#include "host/xop.h"

namespace {

CommandState& cmd() { return *hostCurrentCommand(); }

// The /Z of the Kill commands: no error when the object is missing.
int quietFlag(bool* quiet) {
    for (;;) {
        int f = hostNextFlag("Z");
        if (f == 0) return 0;
        if (f < 0) return kHostUnknownFlag;
        *quiet = true;
    }
}

// The text of an object's name with its data-folder path, as written; *at where it starts.
int pathArg(std::string* raw, size_t* at = nullptr) {
    cmd().skipBlanks();
    if (at) *at = cmd().pos;
    Evaluator ev(cmd());
    return ev.pathText(*raw);
}

int expectComma() {
    if (hostConsumeSymbol(',')) return 0;
    return hostAtEnd();
}

bool moreItems() {
    if (hostPeekSymbol() == 0) return false;
    return true;
}

// ---- Make ------------------------------------------------------------------------------------
int cmdMake() {
    double points = 128;
    int type = NT_FP32;
    int overwrite = 0;
    for (;;) {
        int f = hostNextFlag("ODNY");
        if (f == 0) break;
        if (f < 0) return kHostUnknownFlag;
        if (f == 'O') overwrite = 1;
        else if (f == 'D') type = NT_FP64;
        else if (f == 'N' || f == 'Y') {
            double v = 0;
            if (int err = hostFlagNumber(&v)) return err;
            if (f == 'N') points = v;
            else if (v == 2.0 || v == 4.0) type = static_cast<int>(v);  // NT_FP32, NT_FP64
            else {
                hostNoteErrorDetail("/Y supports 2 (single) and 4 (double)");
                return kHostBadParam;
            }
        }
    }
    if (!(points >= 0) || points > 9.0e15) {
        hostNoteErrorDetail("/N=" + hostFormatNumber(points));
        return kHostBadParam;
    }
    do {
        HostFolder* folder = nullptr;
        std::string raw, name;
        size_t at = 0;
        if (int err = pathArg(&raw, &at)) return err;
        if (int err = resolveObjectPath(raw, &folder, &name)) return err;
        WaveRef w = nullptr;
        int err = hostInFolder(folder, [&] {
            return hostMakeWave(&w, name.c_str(), static_cast<int64_t>(points), type, overwrite);
        });
        if (err) {
            hostNoteErrorDetailAt(raw, at);
            return err;
        }
        // "= expression" or "= {1, 2, 3}"; a comma and the next wave may follow.
        if (hostConsumeSymbol('='))
            if (int e = hostAssignWave(w, '=')) return e;
    } while (hostConsumeSymbol(','));
    return hostAtEnd();
}

// ---- String and Variable -----------------------------------------------------------------------
int declare(bool isString) {
    for (;;) {
        int f = hostNextFlag("GDL");
        if (f == 0) break;
        if (f < 0) return kHostUnknownFlag;
    }
    do {
        HostFolder* folder = nullptr;
        std::string raw, name;
        size_t at = 0;
        if (int err = pathArg(&raw, &at)) return err;
        if (int err = resolveObjectPath(raw, &folder, &name)) return err;
        Value v;
        v.isString = isString;
        bool hasValue = hostConsumeSymbol('=') != 0;
        if (hasValue) {
            Evaluator ev(cmd());
            if (int err = ev.expression(v)) return err;
            if (v.isString != isString) {
                hostNoteErrorDetail(isString ? "a string variable takes a string"
                                             : "a numeric variable takes a number");
                return kHostTypeMismatch;
            }
        }
        int err = hostInFolder(folder, [&] {
            // Declaring an existing global without a value keeps its value.
            if (isString) {
                if (!hasValue && folder->strVar(name)) return 0;
                return hostSetStrVarBytes(name.c_str(), v.text.data(), v.text.size());
            }
            if (!hasValue && folder->numVar(name)) return 0;
            return hostSetNumVar(name.c_str(), v.number);
        });
        if (err) {
            hostNoteErrorDetailAt(raw, at);
            return err;
        }
    } while (hostConsumeSymbol(','));
    return hostAtEnd();
}

// ---- data folders --------------------------------------------------------------------------
int cmdNewDataFolder() {
    bool overwrite = false, makeCurrent = false;
    for (;;) {
        int f = hostNextFlag("OS");
        if (f == 0) break;
        if (f < 0) return kHostUnknownFlag;
        if (f == 'O') overwrite = true;
        if (f == 'S') makeCurrent = true;
    }
    std::string raw, name;
    if (int err = pathArg(&raw)) return err;
    if (int err = hostAtEnd()) return err;
    while (raw.size() > 1 && raw.back() == ':' && raw[raw.size() - 2] != ':') raw.pop_back();
    HostFolder* parent = nullptr;
    if (int err = resolveObjectPath(raw, &parent, &name)) return err;
    if (name.empty()) {
        hostNoteErrorDetail(raw);
        return kHostBadName;
    }
    FolderRef child = nullptr;
    int err = hostNewFolder(parent, name.c_str(), &child);
    if (err == kHostNameInUse && overwrite && child) err = 0;
    if (err) {
        hostNoteErrorDetail(raw);
        return err;
    }
    if (makeCurrent) return hostSetCurrentFolder(child);
    return 0;
}

int cmdSetDataFolder() {
    std::string raw;
    if (int err = pathArg(&raw)) return err;
    if (int err = hostAtEnd()) return err;
    HostFolder* f = hostResolveFolder(raw);
    if (!f) {
        hostNoteErrorDetail(raw);
        return kHostNoSuchFolder;
    }
    return hostSetCurrentFolder(f);
}

int cmdKillDataFolder() {
    bool quiet = false;
    if (int err = quietFlag(&quiet)) return err;
    std::string raw;
    if (int err = pathArg(&raw)) return err;
    if (int err = hostAtEnd()) return err;
    HostFolder* f = hostResolveFolder(raw);
    int err = f ? hostKillFolder(f) : kHostNoSuchFolder;
    if (err && !quiet) {
        hostNoteErrorDetail(raw);
        return err;
    }
    return 0;
}

// ---- kill waves and variables -------------------------------------------------------------------
int killObjects(int kind) {
    bool quiet = false, all = false;
    for (;;) {
        int f = hostNextFlag(kind == kObjWave ? "ZA" : "ZA");
        if (f == 0) break;
        if (f < 0) return kHostUnknownFlag;
        if (f == 'Z') quiet = true;
        if (f == 'A') all = true;
    }
    HostFolder* cur = hostExperiment().current;
    if (all) {
        if (kind == kObjWave) {
            std::vector<HostWave*> list;
            for (auto& w : cur->waves) list.push_back(w.get());
            for (auto it = list.rbegin(); it != list.rend(); ++it) {
                HostWave* w = *it;
                int err = hostKillWave(w);
                if (err && !quiet) return err;
            }
        } else if (kind == kObjNumVar) {
            cur->numVars.clear();
        } else {
            cur->strVars.clear();
        }
        return hostAtEnd();
    }
    while (moreItems()) {
        std::string raw, name;
        HostFolder* folder = nullptr;
        if (int err = pathArg(&raw)) return err;
        int err = resolveObjectPath(raw, &folder, &name);
        if (err == 0) {
            if (kind == kObjWave) {
                HostWave* w = folder->wave(name);
                err = w ? hostKillWave(w) : kHostNoSuchWave;
            } else if (kind == kObjNumVar) {
                auto& v = folder->numVars;
                auto it = std::find_if(v.begin(), v.end(), [&](auto& e) { return sameIgorName(e.first, name); });
                if (it == v.end()) err = kHostNoSuchVar;
                else v.erase(it);
            } else {
                auto& v = folder->strVars;
                auto it = std::find_if(v.begin(), v.end(), [&](auto& e) { return sameIgorName(e.first, name); });
                if (it == v.end()) err = kHostNoSuchVar;
                else v.erase(it);
            }
        }
        if (err && !quiet) {
            hostNoteErrorDetail(raw);
            return err;
        }
        cmd().detail.clear();
        if (int e = expectComma()) return e;
    }
    return 0;
}

// ---- MenuItem ------------------------------------------------------------------------------------
// "MenuItem menu, item" or "MenuItem "item text"": selects one of the module's menu items.
int cmdMenuItem() {
    int menu = 0, item = 0;
    if (hostPeekSymbol() == '"') {
        std::string text;
        if (int err = hostGetStringValue(&text)) return err;
        for (const auto& m : hostModuleInfo().menuItems) {
            if (sameIgorName(m.text, text)) {
                menu = m.menu;
                item = m.item;
            }
        }
        if (!menu) {
            hostNoteErrorDetail("the module has no menu item \"" + text + "\"");
            return kHostBadParam;
        }
    } else {
        double m = 0, i = 0;
        if (int err = hostGetNumber(&m)) return err;
        if (!hostConsumeSymbol(',')) {
            hostNoteErrorDetail("MenuItem menu, item");
            return kHostSyntax;
        }
        if (int err = hostGetNumber(&i)) return err;
        if (!hostIntArgument(m, &menu) || !hostIntArgument(i, &item)) return kHostBadParam;
    }
    if (int err = hostAtEnd()) return err;
    if (!hostModuleInfo().loaded) {
        hostNoteErrorDetail("no module is loaded");
        return kHostBadModule;
    }
    hostTakeDialogRefusal();
    int result = static_cast<int>(hostSendMessage(kMsgMenuItem, {menu, item}));
    std::string refused = hostTakeDialogRefusal();
    if (!refused.empty()) {
        hostNoteErrorDetail("the dialog \"" + refused +
                            "\" needs a display; set DISPLAY, or use --ui-script, or type the command it would build");
        return kHostNoDisplay;
    }
    // A cancelled dialog answers -1: the user changed their mind, which is no error.
    return result < 0 ? 0 : result;
}

}  // namespace

void registerCommandBuiltins() {
    hostRegisterBuiltin("Make", cmdMake,
                        {"Make [/O/D/N=points/Y=2|4] name [= expression | = {v1, v2, ...}] [, name [= ...]]...",
                         "new waves of 128 points unless /N, single precision unless /D or /Y=4; a list of values "
                         "gives the wave its length",
                         {}});
    hostRegisterBuiltin("String", [] { return declare(true); },
                        {"String[/G] name [= text] [, name [= text]]...", "global string variables", {}});
    hostRegisterBuiltin("Variable", [] { return declare(false); },
                        {"Variable[/G] name [= number] [, name [= number]]...", "global numeric variables", {}});
    registerPrintBuiltins();
    hostRegisterBuiltin("NewDataFolder", cmdNewDataFolder, {"NewDataFolder [/O/S] path", "", {}});
    hostRegisterBuiltin("SetDataFolder", cmdSetDataFolder, {"SetDataFolder path", "", {}});
    hostRegisterBuiltin("KillDataFolder", cmdKillDataFolder, {"KillDataFolder [/Z] path", "", {}});
    hostRegisterBuiltin("KillWaves", [] { return killObjects(kObjWave); },
                        {"KillWaves [/A/Z] wave [, wave]...", "", {}});
    hostRegisterBuiltin("KillVariables", [] { return killObjects(kObjNumVar); },
                        {"KillVariables [/A/Z] name [, name]...", "", {}});
    hostRegisterBuiltin("KillStrings", [] { return killObjects(kObjStrVar); },
                        {"KillStrings [/A/Z] name [, name]...", "", {}});
    hostRegisterBuiltin("MenuItem", cmdMenuItem,
                        {"MenuItem menu, item  or  MenuItem \"item text\"", "one of the module's menu items", {}});
    registerGraphBuiltins();
    registerSessionBuiltins();
    registerInspectBuiltins();
    registerHelpBuiltin();
}
