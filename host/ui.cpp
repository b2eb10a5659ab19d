// User-interface services: the headless implementation and the calls the module makes.
#include "host/ui.h"

#include "host/dialog.h"
#include "host/save/output.h"
#include "host/ui/dialog_session.h"

int HeadlessUi::messageBox(void*, const std::string& text, const std::string& caption, int style) {
    messageBoxes.push_back({text, caption, style});
    if (!messageBoxAnswers.empty()) {
        int answer = messageBoxAnswers.front();
        messageBoxAnswers.erase(messageBoxAnswers.begin());
        return answer;
    }
    return (style & 0xF) == kMbYesNo ? kIdYes : kIdOk;
}

void HeadlessUi::beep() { ++beeps; }

OpenFileAnswer HeadlessUi::openFile(const OpenFileRequest& request) {
    openRequests.push_back(request);
    if (!openAnswers.empty()) {
        OpenFileAnswer answer = openAnswers.front();
        openAnswers.erase(openAnswers.begin());
        return answer;
    }
    OpenFileAnswer cancelled;
    cancelled.status = -1;
    cancelled.filterIndex = request.filterIndex;
    return cancelled;
}

bool UiServices::runDialog(DialogSession&) { return false; }

std::unique_ptr<DialogWindow> UiServices::openDialogWindow(DialogSession&) { return nullptr; }

bool UiServices::shotGraph(const std::string&, const std::string&, std::string* why) {
    if (why) *why = "pictures need the windows of a display (built with Qt)";
    return false;
}

bool HeadlessUi::runDialog(DialogSession& session) {
    dialogsRun.emplace_back(session.templ().title);
    std::function<void(DialogSession&)> driver;
    if (!dialogDrivers.empty()) {
        driver = std::move(dialogDrivers.front());
        dialogDrivers.erase(dialogDrivers.begin());
    }
    session.start();
    if (driver && !session.ended()) driver(session);
    if (!session.ended()) session.userClose();
    session.finish();
    return true;
}

namespace {
UiServices* gUi = nullptr;
HeadlessUi& builtinUi() {
    static HeadlessUi ui;
    return ui;
}
}  // namespace

UiServices& hostUi() { return gUi ? *gUi : builtinUi(); }
void hostSetUi(UiServices* ui) { gUi = ui; }

int hostMessageBox(void* owner, const char* text, const char* caption, int style) {
    try {
        return hostUi().messageBox(owner, text ? text : "", caption ? caption : "", style);
    } catch (...) {
        return kIdCancel;
    }
}

void hostBeep() {
    try {
        hostUi().beep();
    } catch (...) {
    }
}

OpenFileAnswer hostOpenFileDialog(const OpenFileRequest& request) {
    try {
        return hostUi().openFile(request);
    } catch (...) {
        OpenFileAnswer failed;
        failed.status = -1;
        return failed;
    }
}

namespace {
GraphPainter gPainter = nullptr;
}  // namespace

void hostSetGraphPainter(GraphPainter painter) { gPainter = painter; }

bool hostPaintGraph(const HostWindow& window, const std::string& path, int width, int height, std::string* why,
                    double scale) {
    std::string ignored;
    if (!why) why = &ignored;
    if (!gPainter) {
        *why = "pictures of graphs need velmora built with Qt";
        return false;
    }
    try {
        std::string png;
        if (!gPainter(window, width, height, scale, &png, why)) return false;
        return saveWholeFile(path, png, why);
    } catch (...) {
        *why = "the picture could not be drawn";
        return false;
    }
}

namespace {
std::string gRefusedDialog;
}  // namespace

std::string hostTakeDialogRefusal() {
    std::string title;
    title.swap(gRefusedDialog);
    return title;
}

int hostDialogBox(const DialogTemplate& tpl, void* owner, DialogProc proc, intptr_t createParam) {
    try {
        DialogSession session(tpl, owner, proc, createParam);
        if (!hostUi().runDialog(session)) {
            gRefusedDialog = tpl.title ? tpl.title : "";
            return -1;
        }
        // Whatever the backend did, the module gets its destroy message and an ending.
        if (!session.ended()) dlgEnd(&session.dialog(), 2);
        if (!session.finished()) session.finish();
        return session.result();
    } catch (...) {
        return -1;
    }
}
