// The scripted user: drives every modal dialog from the lines of a script, answers message
// boxes and open-file dialogs from answers queued by earlier lines, and logs what the module
// showed and did as one JSON object a line. It never waits for input.
//
// Script lines (one action a line; '#' comments and blank lines are ignored; texts in double
// quotes with the escapes \" \\ \t \r \n; positions are 0-based entry indices):
//   file "PATH" | file-cancel       the answer to the next open-file dialog
//   answer N                        the next message box's button (1 OK, 2 Cancel, 6 Yes, 7 No)
//   click ID | check ID             a click on a button, check box or radio button
//   select ID POS                   an entry of a drop-down list
//   listselect ID [POS...]          a list box's selection (none: empty)
//   text ID "TEXT"                  an edit's new text, as typed, then leaving the field
//   drop ID "PATH"...               files dropped on a control
//   enter | close                   the Enter key; the window's close box
//   state                           a log line with every control's state
//   shot "FILE.png" [graph [NAME]]  a picture of the dialog (or of a graph window; no NAME:
//                                   the graph shown last)
// A line no dialog could perform (an unknown action, a malformed one) is an error also when no
// dialog came to it.
#pragma once

#include <cstdint>
#include <deque>
#include <iosfwd>
#include <memory>
#include <string>
#include <vector>

#include "host/runtime.h"
#include "host/ui.h"

struct ScriptAction;  // a line's action, its form checked

class ScriptedUi : public UiServices, public ExperimentListener {
public:
    // A script is a few lines a person wrote; a file far larger is not one.
    static constexpr uint64_t kScriptLimit = 16u << 20;
    // The lines of the script at `path` (a regular file, or a pipe such as a shell's <(...)).
    // False with *why ("is a directory", "larger than 16 MiB") when it cannot be one.
    static bool readScript(const std::string& path, std::vector<std::string>* lines, std::string* why);

    // lines: the script (UTF-8); log: where the JSON lines go; display: windows to show the
    // dialogs in while the script drives them (null: headless; shots then say why not).
    ScriptedUi(std::vector<std::string> lines, std::ostream& log, UiServices* display = nullptr);
    ~ScriptedUi() override;

    int messageBox(void* owner, const std::string& text, const std::string& caption, int style) override;
    void beep() override;
    OpenFileAnswer openFile(const OpenFileRequest& request) override;
    bool runDialog(DialogSession& session) override;
    int logPixelsY() override;
    ScreenRect mainWindowRect() override;
    ScreenRect screenRect() override;
    void graphShown(const HostWindow& window) override;
    void graphKilled(const std::string& name) override;
    void commandExecuted(const std::string& line, int result) override;
    void clipboardSet(const std::string& text) override;
    void commandLineInserted(const std::string& text) override;
    bool shotGraph(const std::string& name, const std::string& path, std::string* why) override;
    void processEvents() override;

    // The first error of the script and its line; empty while there is none. After an error
    // every further dialog is cancelled at once.
    const std::string& failure() const { return failure_; }
    int failureLine() const { return failureLine_; }
    // Logs the script lines that no dialog used, and fails on the first of them that no dialog
    // could have performed; call once, when the commands ran.
    void finishScript();
    // A new command line of the program starts: what follows is no longer caused by the line
    // that ended the last dialog (its Do It command runs after the dialog closed).
    void commandLineStarting() { currentLine_ = 0; }

private:
    struct Line {
        int number = 0;
        std::vector<std::string> words;   // the action and its arguments, quotes removed
        std::vector<bool> quoted;
    };
    using Action = ScriptAction;
    bool nextLine(Line* line);                 // the next action line; false at the end
    bool takeQueued();                         // consumes queue lines at the front
    bool applyQueued(const Action& action);
    bool parse(int number, const std::string& text, Line* line, std::string* why);
    bool readAction(const Line& line, Action* action);  // fails the script when malformed
    void driveDialog(DialogSession& session, DialogWindow* window);  // until it ends
    bool perform(DialogSession& session, DialogWindow* window, const Action& action);
    bool performShot(DialogWindow* window, const Action& action);
    void fail(int lineNumber, const std::string& text);
    void log(const std::string& kind, const std::string& fields);
    std::string lineField() const;

    std::vector<std::string> lines_;
    size_t next_ = 0;
    std::ostream& log_;
    UiServices* display_;
    int currentLine_ = 0;                      // the line being performed; 0: none
    std::deque<int> answers_;
    std::deque<OpenFileAnswer> files_;
    std::string failure_;
    int failureLine_ = 0;
    bool finished_ = false;
};
