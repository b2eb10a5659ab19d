// The main window of velmora --gui and the host's worker thread behind it.
#pragma once

#include <QMainWindow>
#include <QString>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class QAction;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QTreeWidget;
class QtUi;
class CommandLine;

// The host's thread: runs the jobs the window gives it, one after the other.
class HostWorker {
public:
    HostWorker();
    ~HostWorker();  // does the jobs still queued, then ends
    void post(std::function<void()> job);
    bool busy() const { return busy_; }
    bool idle();  // nothing queued

private:
    void loop();
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> jobs_;
    bool stop_ = false;
    std::atomic<bool> busy_ = false;
    std::thread thread_;
};

// The experiment's folders as the data browser shows them, read on the host's thread.
struct BrowserWave {
    QString name;
    std::string path;  // as a command takes it: "root:a:w", liberal names quoted
    QString info;
};
struct BrowserVariable {
    QString name, value;
};
struct BrowserFolder {
    QString name, path;
    std::vector<BrowserWave> waves;
    std::vector<BrowserVariable> variables;
    std::vector<BrowserFolder> children;
};

class MainWindow : public QMainWindow {
public:
    MainWindow(QtUi& ui, HostWorker& worker);
    // Runs the command line's commands (host thread), stopping at the first that fails.
    void start(const std::vector<std::string>& commands);
    void appendHistory(const QString& text, bool error);
    // A command line run on the host's thread; echo: written to the history as typed.
    void runCommand(const std::string& line, bool echo);
    // False when no save started (a running command, or no file chosen).
    bool saveExperiment(bool askPath);
    void offerLoad(const QString& file);
    bool running() const { return running_ > 0; }

protected:
    void closeEvent(QCloseEvent* e) override;
    void dragEnterEvent(QDragEnterEvent* e) override;
    void dropEvent(QDropEvent* e) override;

private:
    struct Outcome {
        int code = 0;
        QString message, commandLine;
        QStringList warnings;
        BrowserFolder data;
        uint64_t unsavedWaves = 0;  // the waves a quit would lose
    };
    void submit(const QString& line);
    void begin(const QString& what);
    void end(const Outcome& outcome);
    // Host thread: what the window shows once a job is done.
    void finishJob(int code, const std::string& message, const std::vector<std::string>& warnings = {});
    void showBrowser(const BrowserFolder& root);
    // Quitting: whether the person wants to leave now (false: the window stays); may start a save
    // first, after which the window tries again.
    bool mayLeave();
    void leave();

    QtUi& ui_;
    HostWorker& worker_;
    QPlainTextEdit* history_;
    CommandLine* command_;
    QTreeWidget* browser_;
    QProgressBar* busy_;
    QPushButton* abort_;
    std::vector<QAction*> moduleActions_;
    QString experimentPath_;
    int running_ = 0;
    bool saving_ = false;
    uint64_t unsavedWaves_ = 0;
    bool leaving_ = false;        // the person chose to leave: once idle, without asking again
    bool closeAfterSave_ = false; // close once the running save is done (asking if it failed)
};
