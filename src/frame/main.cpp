// The module's entry point and the message entry that routes every later request.
#include "host/ui.h"
#include "host/xop.h"
#include "src/frame/errors.h"
#include "src/frame/helpers.h"
#include "src/frame/module.h"
#include "src/frame/operations.h"

namespace {

constexpr int kMinimumIgorVersion = 620;
constexpr int kImportMenu = 4;

int RunCommand(intptr_t operation) {
    switch (operation) {
        case 0: return vlm_LoadPulse();
        case 1: return vlm_LoadXChart();
        case 2: return vlm_LoadPM();
        default: return 0;  // the "New" entries arrive through their templates
    }
}

int RunMenuItem(int actualMenu, int actualItem) {
    int menu = hostResourceMenuNumber(actualMenu);
    if (menu == 0) menu = actualMenu;
    int item = hostResourceItemNumber(menu, actualItem);
    if (item == 0) item = actualItem;

    const char* error = nullptr;
    if (menu == kImportMenu) {
        if (item == 1) return PulseLoadDialog();
        if (item == 2) return XChartLoadDialog();
        error = "Error: unknown menu item selected";
    } else {
        error = "Error: unknown menu selected";
    }
    hostBeep();
    historyPrintf("%s (MenuItem = %d) (menuID = %d)\r", error, item, menu);
    return 0;
}

void MessageEntry() {
    intptr_t result = 0;
    switch (hostMessage()) {
        case kMsgCommand:
            result = RunCommand(hostMessageItem(1));
            break;
        case kMsgMenuItem:
            result = RunMenuItem(static_cast<int>(hostMessageItem(0)),
                                 static_cast<int>(hostMessageItem(1)));
            break;
        default:
            break;
    }
    hostSetResult(result);
}

}  // namespace

int XOPMain(XopParams* params) {
    hostInit(params);
    hostSetMessageEntry(MessageEntry);
    if (hostIgorVersion() < kMinimumIgorVersion) {
        hostSetResult(kErrOldIgor);
        return 1;
    }
    if (int err = RegisterLoadPulseNew()) {
        hostSetResult(err);
        return 1;
    }
    hostSetResult(0);
    return 0;
}
