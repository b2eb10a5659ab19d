// User-interface services: the headless implementation and the calls the module makes.
#include "host/ui.h"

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
