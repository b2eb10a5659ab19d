// Windows on a display through Qt 6: dialogs from templates, graph windows, pictures of graphs
// and the main window of velmora --gui. Only host/qt/ includes Qt; the program uses this header.
#pragma once

#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "host/runtime.h"
#include "host/ui.h"

// Whether the environment names a platform for windows (DISPLAY, WAYLAND_DISPLAY or
// QT_QPA_PLATFORM).
bool qtPlatformNamed();
// Starts Qt once for the process, on the named platform, or offscreen when none is named or
// the named one cannot be reached. False only when Qt cannot start at all.
bool qtStartApplication();
// True when Qt runs on a display that a person sees (not offscreen).
bool qtOnDisplay();
// Paints a graph into PNG bytes without showing it; starts Qt offscreen when needed. This is
// the host's GraphPainter.
bool qtPaintGraph(const HostWindow& window, int width, int height, double scale, std::string* png, std::string* why);

// The user-interface services in Qt windows. Call from the host's thread: the GUI thread (the
// terminal prompt, scripts, tests) or the worker of the main window, whose requests are carried
// over to the GUI thread. Needs qtStartApplication(). Its graph windows follow the experiment's
// graphs from the moment it is made.
class QtUi : public UiServices, public ExperimentListener {
public:
    QtUi();
    ~QtUi() override;
    QtUi(const QtUi&) = delete;
    QtUi& operator=(const QtUi&) = delete;

    int messageBox(void* owner, const std::string& text, const std::string& caption, int style) override;
    void beep() override;
    OpenFileAnswer openFile(const OpenFileRequest& request) override;
    bool runDialog(DialogSession& session) override;
    std::unique_ptr<DialogWindow> openDialogWindow(DialogSession& session) override;
    ScreenRect mainWindowRect() override;
    ScreenRect screenRect() override;
    int logPixelsY() override;
    void graphShown(const HostWindow& window) override;
    void graphChanged(const HostWindow& window) override;
    void graphKilled(const std::string& name) override;
    bool shotGraph(const std::string& name, const std::string& path, std::string* why) override;
    void processEvents() override;

    // Graph windows that a person closed are killed here, while no command runs.
    void idle();
    // Draws a graph window at once (tests, benchmarks); false when there is none of that name.
    bool redrawGraph(const std::string& name);

    struct Impl;
    Impl& impl() { return *d_; }

private:
    std::unique_ptr<Impl> d_;
};

// Runs Qt's event loop until one of the descriptors can be read: the terminal prompt waits so,
// with the windows alive. Returns that descriptor, or -1 when waiting failed.
int qtWaitReadable(QtUi& ui, std::span<const int> fds);

// velmora --gui: the main window, with the commands of the command line run first; returns the
// program's exit status when the window closes. The module must be loaded.
int qtRunMainWindow(QtUi& ui, const std::vector<std::string>& commands);
