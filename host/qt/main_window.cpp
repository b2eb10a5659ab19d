// velmora --gui: the main window (history, command line, the module's menu items, a data browser,
// a busy indicator with Abort, Save Experiment) and the host's worker thread. Commands run on the
// worker, so the window answers while one loads a large file; the GUI thread never touches the
// experiment, except to ask for an abort.
#include <QApplication>
#include <QCloseEvent>
#include <QDragEnterEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenuBar>
#include <QMessageBox>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSplitter>
#include <QStatusBar>
#include <QTreeWidget>
#include <QUrl>
#include <QVBoxLayout>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include "host/encoding.h"
#include "host/interp.h"
#include "host/qt/main_window.h"
#include "host/qt/qt.h"
#include "host/qt/qt_core.h"
#include "host/qt/qt_ui_impl.h"
#include "host/save.h"
#include "host/save/igorformat.h"

// ---- the host's thread --------------------------------------------------------------------------
HostWorker::HostWorker() : thread_([this] { loop(); }) {}

HostWorker::~HostWorker() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stop_ = true;
    }
    wake_.notify_one();
    thread_.join();
}

void HostWorker::post(std::function<void()> job) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        jobs_.push_back(std::move(job));
    }
    wake_.notify_one();
}

bool HostWorker::idle() {
    std::lock_guard<std::mutex> lock(mutex_);
    return jobs_.empty();
}

void HostWorker::loop() {
    hostClaimExperiment();
    for (;;) {
        std::function<void()> job;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            wake_.wait(lock, [this] { return stop_ || !jobs_.empty(); });
            if (jobs_.empty()) return;  // stopping, with nothing left to do
            job = std::move(jobs_.front());
            jobs_.pop_front();
            busy_ = true;
        }
        try {
            job();
        } catch (...) {
        }
        busy_ = false;
    }
}

// ---- what the data browser shows ---------------------------------------------------------------
namespace {

BrowserFolder browseFolder(const HostFolder& f) {
    BrowserFolder out;
    out.name = fromModel(f.name);
    out.path = fromModel(f.path());
    for (const auto& w : f.waves) {
        QString units = w->dataUnits.empty() ? QString() : " " + fromModel(w->dataUnits);
        out.waves.push_back({fromModel(w->name), f.path() + igorQuotedName(w->name),
                             QString("%1 points, %2").arg(w->points).arg(w->type == NT_FP64 ? "double" : "single") + units});
    }
    for (const auto& [name, value] : f.numVars)
        out.variables.push_back({fromModel(name), QString::fromStdString(hostFormatNumber(value))});
    for (const auto& [name, text] : f.strVars) {
        size_t n = GetHandleSize(text->text);
        std::string bytes(n ? hostHandleData(text->text) : "", n);
        QString shown = fromModel(bytes);
        if (shown.size() > 60) shown = shown.left(57) + "...";
        out.variables.push_back({fromModel(name), "\"" + shown + "\""});
    }
    for (const auto& child : f.children) out.children.push_back(browseFolder(*child));
    return out;
}

// Windows-1252 "\r" lines for the history pane.
QString historyText(const std::string& bytes) { return fromModel(bytes); }

// Igor's names of its menus, by the number the module's menu items give.
QString menuTitle(int menu) {
    switch (menu) {
        case 2: return "File";
        case 3: return "Edit";
        case 4: return "Data";
        case 5: return "Analysis";
        case 6: return "Macros";
        case 7: return "Windows";
        case 8: return "Misc";
        default: return QString("Menu %1").arg(menu);
    }
}

}  // namespace

// A command line with its history: Up and Down step through the lines run before.
class CommandLine : public QLineEdit {
public:
    using QLineEdit::QLineEdit;
    std::function<void(const QString&)> onRun;

    void remember(const QString& line) {
        if (history_.isEmpty() || history_.back() != line) history_.append(line);
        at_ = history_.size();
    }

protected:
    void keyPressEvent(QKeyEvent* e) override {
        if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) {
            if (onRun) onRun(text());
            return;
        }
        if ((e->key() == Qt::Key_Up || e->key() == Qt::Key_Down) && !history_.isEmpty()) {
            at_ = std::clamp(at_ + (e->key() == Qt::Key_Up ? -1 : 1), qsizetype{0}, history_.size());
            setText(at_ < history_.size() ? history_[at_] : QString());
            return;
        }
        QLineEdit::keyPressEvent(e);
    }

private:
    QStringList history_;
    qsizetype at_ = 0;
};

// ---- the window ----------------------------------------------------------------------------------
MainWindow::MainWindow(QtUi& ui, HostWorker& worker) : ui_(ui), worker_(worker) {
    setObjectName("velmora-main");
    setWindowTitle("Velmora");
    setAcceptDrops(true);
    resize(960, 640);

    QFont mono("DejaVu Sans Mono");
    mono.setPixelSize(13);
    history_ = new QPlainTextEdit;
    history_->setObjectName("history");
    history_->setReadOnly(true);
    history_->setFont(mono);
    history_->setMaximumBlockCount(200000);
    command_ = new CommandLine;
    command_->setObjectName("command-line");
    command_->setFont(mono);
    command_->setPlaceholderText("Igor command line: Enter runs it, Up and Down recall earlier lines");
    command_->onRun = [this](const QString& line) { submit(line); };

    browser_ = new QTreeWidget;
    browser_->setObjectName("data-browser");
    browser_->setHeaderLabels({"Data", "Value"});
    browser_->header()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
    connect(browser_, &QTreeWidget::itemDoubleClicked, this, [this](QTreeWidgetItem* item) {
        QString path = item->data(0, Qt::UserRole).toString();
        if (path.isEmpty()) return;
        if (running_) QApplication::beep();
        else runCommand(toModel("Display " + path), true);
    });

    auto* left = new QWidget;
    auto* column = new QVBoxLayout(left);
    column->setContentsMargins(4, 4, 4, 4);
    column->addWidget(new QLabel("History"));
    column->addWidget(history_, 1);
    column->addWidget(command_);
    auto* split = new QSplitter;
    split->addWidget(left);
    split->addWidget(browser_);
    split->setStretchFactor(0, 3);
    split->setStretchFactor(1, 2);
    setCentralWidget(split);

    busy_ = new QProgressBar;
    busy_->setObjectName("busy");
    busy_->setRange(0, 0);
    busy_->setMaximumWidth(160);
    busy_->setVisible(false);
    abort_ = new QPushButton("Abort");
    abort_->setObjectName("abort");
    abort_->setVisible(false);
    connect(abort_, &QPushButton::clicked, this, [this] {
        hostExperiment().abortRequest.store(true);  // the one thing the window changes while a command runs
        statusBar()->showMessage("Aborting...");
    });
    statusBar()->addPermanentWidget(busy_);
    statusBar()->addPermanentWidget(abort_);

    QMenu* file = menuBar()->addMenu("&File");
    QAction* save = file->addAction("&Save Experiment", this, [this] { saveExperiment(false); });
    save->setShortcut(QKeySequence::Save);
    file->addAction("Save Experiment &As...", this, [this] { saveExperiment(true); });
    file->addSeparator();
    QAction* quit = file->addAction("&Quit", this, [this] { close(); });
    quit->setShortcut(QKeySequence::Quit);
    std::map<int, QMenu*> menus;
    for (const ModuleMenuItem& m : hostModuleInfo().menuItems) {
        QMenu*& menu = menus[m.menu];
        if (!menu) menu = menuBar()->addMenu(menuTitle(m.menu));
        int number = m.menu, item = m.item;
        QAction* action = menu->addAction(fromModel(m.text), this, [this, number, item] {
            runCommand("MenuItem " + std::to_string(number) + ", " + std::to_string(item), false);
        });
        moduleActions_.push_back(action);
    }
    command_->setFocus();
}

void MainWindow::appendHistory(const QString& text, bool error) {
    QTextCursor end = history_->textCursor();
    end.movePosition(QTextCursor::End);
    QTextCharFormat format;
    if (error) format.setForeground(QColor(200, 0, 0));
    end.insertText(text, format);
    history_->setTextCursor(end);
    history_->ensureCursorVisible();
}

void MainWindow::submit(const QString& line) {
    if (line.trimmed().isEmpty()) return;
    if (running_) {
        QApplication::beep();
        statusBar()->showMessage("A command is running; Abort stops it.", 4000);
        return;
    }
    command_->remember(line);
    command_->clear();
    runCommand(toModel(line), true);
}

void MainWindow::begin(const QString& what) {
    ++running_;
    busy_->setVisible(true);
    abort_->setVisible(true);
    abort_->setEnabled(true);
    for (QAction* a : moduleActions_) a->setEnabled(false);
    statusBar()->showMessage(what);
}

void MainWindow::end(const Outcome& outcome) {
    unsavedWaves_ = outcome.unsavedWaves;
    if (--running_ > 0) return;
    saving_ = false;
    busy_->setVisible(false);
    abort_->setVisible(false);
    for (QAction* a : moduleActions_) a->setEnabled(true);
    statusBar()->clearMessage();
    for (const QString& w : outcome.warnings) appendHistory("warning: " + w + "\n", true);
    if (outcome.code) appendHistory("error: " + outcome.message + "\n", true);
    showBrowser(outcome.data);
    if (!outcome.commandLine.isEmpty()) {
        command_->insert(outcome.commandLine);
        command_->setFocus();
    }
    if (leaving_) {
        leave();
    } else if (closeAfterSave_) {
        closeAfterSave_ = false;
        close();  // asks again when the save failed
    }
}

void MainWindow::runCommand(const std::string& line, bool echo) {
    begin(fromModel(echo ? "Running " + line : "Working..."));
    worker_.post([this, line, echo] {
        Experiment& e = hostExperiment();
        // Typed commands appear in the history as Igor writes them, after a bullet.
        if (echo) hostHistory(("\x95" + line + "\r").c_str());
        e.abortRequest = false;
        std::string message;
        int code = hostRunCommandLine(line, &message);
        finishJob(code, message);
    });
}

void MainWindow::finishJob(int code, const std::string& message, const std::vector<std::string>& warnings) {
    // The host's thread: what the window shows next, read while nothing else runs.
    Experiment& e = hostExperiment();
    Outcome outcome;
    outcome.code = code;
    outcome.message = fromModel(message);
    for (const std::string& w : warnings) outcome.warnings << fromModel(w);
    outcome.unsavedWaves = hostHasUnsavedWaves() ? hostWaveCount() : 0;
    outcome.data = browseFolder(*e.root);
    outcome.commandLine = fromModel(e.commandLine);
    e.commandLine.clear();
    e.insertionPoint = 0;
    postToGui([this, outcome] { end(outcome); }, this);
}

void MainWindow::showBrowser(const BrowserFolder& root) {
    // Keep what the person had opened.
    QSet<QString> open;
    for (QTreeWidgetItemIterator it(browser_); *it; ++it)
        if ((*it)->isExpanded()) open.insert((*it)->data(0, Qt::UserRole + 1).toString());
    browser_->clear();
    std::function<void(const BrowserFolder&, QTreeWidgetItem*)> add = [&](const BrowserFolder& f, QTreeWidgetItem* parent) {
        auto* item = parent ? new QTreeWidgetItem(parent) : new QTreeWidgetItem(browser_);
        item->setText(0, f.name);
        item->setData(0, Qt::UserRole + 1, f.path);
        item->setExpanded(!parent || open.contains(item->data(0, Qt::UserRole + 1).toString()));
        for (const BrowserFolder& child : f.children) add(child, item);
        for (const BrowserWave& w : f.waves) {
            auto* wave = new QTreeWidgetItem(item, {w.name, w.info});
            wave->setData(0, Qt::UserRole, fromModel(w.path));
            wave->setToolTip(0, "Double-click: Display " + fromModel(w.path));
        }
        for (const BrowserVariable& v : f.variables) new QTreeWidgetItem(item, {v.name, v.value});
    };
    add(root, nullptr);
    for (QTreeWidgetItemIterator it(browser_); *it; ++it)
        if (open.contains((*it)->data(0, Qt::UserRole + 1).toString())) (*it)->setExpanded(true);
}

bool MainWindow::saveExperiment(bool askPath) {
    if (running_) {
        QApplication::beep();
        return false;
    }
    if (askPath || experimentPath_.isEmpty()) {
        QString path = QFileDialog::getSaveFileName(this, "Save Experiment", experimentPath_,
                                                    "Packed Experiment Files (*.pxp)");
        if (path.isEmpty()) return false;
        if (!path.endsWith(".pxp", Qt::CaseInsensitive)) path += ".pxp";
        experimentPath_ = path;
    }
    std::string path = QFile::encodeName(experimentPath_).toStdString();
    begin("Saving " + experimentPath_);
    saving_ = true;
    worker_.post([this, path] {
        std::string why;
        std::vector<std::string> warnings;
        int code = hostSaveExperiment(hostExperiment(), path, &why, &warnings);
        // The path and the reason are the file system's bytes; the history holds Windows-1252.
        if (code == 0) hostHistory(("Saved the experiment in " + hostTextFromFileSystem(path) + "\r").c_str());
        finishJob(code, hostTextFromFileSystem(why), warnings);
    });
    return true;
}

void MainWindow::offerLoad(const QString& file) {
    std::string operation = hostOperationForFile(toModel(QFileInfo(file).fileName()));
    if (operation.empty()) return;
    std::string command = operation + " " + igorStringLiteral(toModel(file));
    QMessageBox box(QMessageBox::Question, "Load", QString("Load %1 with %2?").arg(QFileInfo(file).fileName(),
                    QString::fromStdString(operation)), QMessageBox::NoButton, this);
    QPushButton* load = box.addButton("Load", QMessageBox::AcceptRole);
    QPushButton* edit = box.addButton("To Cmd Line", QMessageBox::ActionRole);
    box.addButton(QMessageBox::Cancel);
    box.exec();
    if (box.clickedButton() == load) {
        if (running_) QApplication::beep();
        else runCommand(command, true);
    } else if (box.clickedButton() == edit) {
        command_->setText(fromModel(command));
        command_->setFocus();
    }
}

void MainWindow::dragEnterEvent(QDragEnterEvent* e) {
    for (const QUrl& url : e->mimeData()->urls()) {
        if (url.isLocalFile() && !hostOperationForFile(toModel(QFileInfo(url.toLocalFile()).fileName())).empty()) {
            e->acceptProposedAction();
            return;
        }
    }
}

void MainWindow::dropEvent(QDropEvent* e) {
    for (const QUrl& url : e->mimeData()->urls()) {
        if (!url.isLocalFile()) continue;
        e->acceptProposedAction();
        QString file = url.toLocalFile();
        // The question waits until the drop is over.
        QMetaObject::invokeMethod(this, [this, file] { offerLoad(file); }, Qt::QueuedConnection);
        return;
    }
}

// File > Quit and the close box. A running save is never cut short: the window goes once it is
// done. Waves that were not saved, or a command that is still making them, are asked about once;
// only then is a running command stopped.
void MainWindow::closeEvent(QCloseEvent* e) {
    e->ignore();
    if (leaving_) return;  // already on the way out, waiting for a command to stop
    if (saving_) {
        closeAfterSave_ = true;
        statusBar()->showMessage("Quitting once the save is done...");
        return;
    }
    if (!mayLeave()) return;
    leaving_ = true;
    if (running_) {
        hostExperiment().abortRequest.store(true);  // the one thing the window changes while a command runs
        statusBar()->showMessage("Stopping the command before quitting...");
        return;
    }
    leave();
}

bool MainWindow::mayLeave() {
    if (!running_ && unsavedWaves_ == 0) return true;
    QMessageBox box(QMessageBox::Warning, "Quit Velmora", QString(), QMessageBox::NoButton, this);
    box.setObjectName("quit-question");
    QString waves = unsavedWaves_ == 1 ? "1 wave that was not saved"
                                       : QString("%1 waves that were not saved").arg(QLocale().toString(qulonglong(unsavedWaves_)));
    QPushButton* leave = nullptr;
    QPushButton* save = nullptr;
    if (running_) {
        box.setText("A command is running.");
        box.setInformativeText(unsavedWaves_ ? "Quitting stops it; the experiment holds " + waves + "."
                                             : "Quitting stops it, and what it made is not saved.");
        leave = box.addButton("Stop and Quit", QMessageBox::DestructiveRole);
    } else {
        box.setText("The experiment holds " + waves + ".");
        box.setInformativeText("Save it before quitting?");
        save = box.addButton("Save...", QMessageBox::AcceptRole);
        leave = box.addButton("Don't Save", QMessageBox::DestructiveRole);
    }
    QPushButton* stay = box.addButton(QMessageBox::Cancel);
    box.setDefaultButton(save ? save : stay);
    box.setEscapeButton(stay);
    box.exec();
    if (box.clickedButton() == leave) return true;
    if (save && box.clickedButton() == save && saveExperiment(false)) closeAfterSave_ = true;
    return false;
}

void MainWindow::leave() {
    // exit, not quit: quit would close the graph windows first, which kills their graphs.
    QCoreApplication::exit(0);
}

void MainWindow::start(const std::vector<std::string>& commands) {
    begin("Starting");
    worker_.post([this] { finishJob(0, ""); });  // the data browser of what is there already
    if (commands.empty()) return;
    begin("Running the command line's commands");
    worker_.post([this, commands] {
        for (const std::string& line : commands) {
            hostHistory(("\x95" + line + "\r").c_str());
            hostExperiment().abortRequest = false;
            std::string message;
            if (int code = hostRunCommandLine(line, &message)) {
                finishJob(code, message);
                return;
            }
        }
        finishJob(0, "");
    });
}

int qtRunMainWindow(QtUi& ui, const std::vector<std::string>& commands) {
    Experiment& e = hostExperiment();
    auto savedSink = e.historySink;
    int status = 0;
    {
        auto worker = std::make_unique<HostWorker>();
        MainWindow window(ui, *worker);
        ui.impl().mainWindow = &window;
        ui.impl().hostPost = [w = worker.get()](std::function<void()> job) { w->post(std::move(job)); };
        e.historySink = [&window](const std::string& piece) {
            QString text = historyText(piece);
            postToGui([&window, text] { window.appendHistory(text, false); }, &window);
        };
        window.appendHistory(historyText(e.history), false);
        window.show();
        window.start(commands);
        status = QApplication::exec();
        // No new work; what is queued still runs, and may still ask the GUI thread for things.
        ui.impl().hostPost = nullptr;
        HostWorker* w = worker.get();
        w->post([] {});
        while (w->busy() || !w->idle()) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        worker.reset();
        hostClaimExperiment();  // back to this thread, the worker's is gone
        e.historySink = nullptr;
        QCoreApplication::processEvents();
        ui.impl().mainWindow = nullptr;
    }
    e.historySink = savedSink;
    return status;
}
