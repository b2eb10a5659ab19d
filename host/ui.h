// User-interface services the module asks for: message boxes, the warning beep, the open-file
// dialog and (later) modal dialogs built from a template of controls. One interface, one
// implementation per environment: the headless one records what was asked and answers from a
// script, for tests and for the command-line program.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Message box styles and answers (our own numbering).
enum : int {
    kMbOk = 0x0,
    kMbOkCancel = 0x1,
    kMbYesNo = 0x4,
    kMbIconStop = 0x10,
    kMbIconQuestion = 0x20,
    kMbIconWarning = 0x30,
    kMbIconInfo = 0x40,
};
enum : int { kIdOk = 1, kIdCancel = 2, kIdYes = 6, kIdNo = 7 };

int hostMessageBox(void* owner, const char* text, const char* caption, int style);
void hostBeep();

struct OpenFileRequest {
    void* owner = nullptr;
    std::string title;
    std::string filter;          // pairs "Text|pattern|" joined; empty for all files
    int filterIndex = 1;
    std::string initialDir;
    std::string fileName;        // file-name field at start
    bool mustExist = true;
};
struct OpenFileAnswer {
    int status = 0;              // 0 chosen, -1 cancelled, >0 a system error
    std::string path;
    int filterIndex = 1;
};
OpenFileAnswer hostOpenFileDialog(const OpenFileRequest& request);

// ---- the environment behind these calls ---------------------------------------------------
struct MessageBoxCall {
    std::string text, caption;
    int style = 0;
};

class UiServices {
public:
    virtual ~UiServices() = default;
    virtual int messageBox(void* owner, const std::string& text, const std::string& caption,
                           int style) = 0;
    virtual void beep() = 0;
    virtual OpenFileAnswer openFile(const OpenFileRequest& request) = 0;
};

// Records every call and answers from queues (empty queue: OK / cancel).
class HeadlessUi : public UiServices {
public:
    int messageBox(void* owner, const std::string& text, const std::string& caption,
                   int style) override;
    void beep() override;
    OpenFileAnswer openFile(const OpenFileRequest& request) override;

    std::vector<MessageBoxCall> messageBoxes;
    int beeps = 0;
    std::vector<OpenFileRequest> openRequests;
    std::vector<int> messageBoxAnswers;       // consumed front to back
    std::vector<OpenFileAnswer> openAnswers;  // consumed front to back
};

// The services in use; the host starts with a HeadlessUi of its own.
UiServices& hostUi();
void hostSetUi(UiServices* ui);  // null restores the built-in headless one
