// User-interface services the module asks for: message boxes, the warning beep, the open-file
// dialog and modal dialogs built from a template of controls (host/dialog.h). One interface,
// one implementation per environment: headless (tests: records what was asked and answers from
// queues), the console, a script (host/ui/script.h) and windows (host/qt/).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class DialogSession;
struct HostWindow;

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

struct ScreenRect {
    int left = 0, top = 0, width = 0, height = 0;
};

// A dialog shown in a window of a backend, driven from outside (a script): the window mirrors
// the session's state.
class DialogWindow {
public:
    virtual ~DialogWindow() = default;
    // Lets the window catch up with the session's state (paint, process events).
    virtual void sync() = 0;
    // A picture of the dialog as it stands; false with *why when none can be made.
    virtual bool shot(const std::string& path, std::string* why) = 0;
};

class UiServices {
public:
    virtual ~UiServices() = default;
    virtual int messageBox(void* owner, const std::string& text, const std::string& caption,
                           int style) = 0;
    virtual void beep() = 0;
    virtual OpenFileAnswer openFile(const OpenFileRequest& request) = 0;

    // Runs a modal dialog: session.start(), the user's actions until it ended, session.finish().
    // False when this environment cannot show dialogs; it has then said why and sent nothing.
    virtual bool runDialog(DialogSession& session);
    // A window for a dialog that someone else drives; null when there are no windows. Open it
    // before session.start(): the window sets the dialog units from its font.
    virtual std::unique_ptr<DialogWindow> openDialogWindow(DialogSession& session);

    // Screen geometry for placing dialogs, in pixels.
    virtual ScreenRect mainWindowRect() { return {0, 0, 1280, 800}; }
    virtual ScreenRect screenRect() { return {0, 0, 1280, 800}; }
    virtual int logPixelsY() { return 96; }

    // What the host did, for the environments that show or log it (the graphs' windows follow
    // the experiment through an ExperimentListener of runtime.h).
    virtual void commandExecuted(const std::string& /*line*/, int /*result*/) {}
    virtual void clipboardSet(const std::string& /*text*/) {}
    virtual void commandLineInserted(const std::string& /*text*/) {}
    // A picture of a graph window; false with *why when none can be made.
    virtual bool shotGraph(const std::string& name, const std::string& path, std::string* why);
    // Lets windows handle their events during a long command (called by the abort check).
    virtual void processEvents() {}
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

    // Dialogs: each run takes the next driver, which acts on the session as a person would; a
    // dialog still open afterwards (or run with no driver left) is closed by its close box.
    bool runDialog(DialogSession& session) override;
    std::vector<std::function<void(DialogSession&)>> dialogDrivers;  // consumed front to back
    std::vector<std::string> dialogsRun;  // their titles
};

// Pictures of graphs, drawn without a display by a backend that can (Qt); the program installs
// it. The painter draws width x height pixels, its text and lines `scale` times their size at
// 96 pixels per inch, into PNG bytes; false with *why when it drew nothing.
using GraphPainter = bool (*)(const HostWindow& window, int width, int height, double scale, std::string* png,
                              std::string* why);
void hostSetGraphPainter(GraphPainter painter);  // null: none
// A graph as a PNG file: drawn by the painter, then written beside the file and renamed over
// it (host/save/output.h), so that a full disk or a file-size limit leaves the old file and
// says why; only a regular file is replaced. False with *why when no picture was written.
bool hostPaintGraph(const HostWindow& window, const std::string& path, int width, int height, std::string* why,
                    double scale = 1);

// The title of a dialog that could not be shown since the last call (no display, no script);
// empty when every dialog ran. Clears it.
std::string hostTakeDialogRefusal();

// The services in use; the host starts with a HeadlessUi of its own.
UiServices& hostUi();
void hostSetUi(UiServices* ui);  // null restores the built-in headless one
