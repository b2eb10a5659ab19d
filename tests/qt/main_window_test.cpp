// velmora --gui's main window, offscreen: the command line with its history, the history pane,
// the data browser, the module's menu items, To Cmd Line, dropped files, and Abort while a long
// command runs on the host's thread.
#include <gtest/gtest.h>

#include <QAction>
#include <QCheckBox>
#include <QFileDialog>
#include <QPlainTextEdit>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenuBar>
#include <QMessageBox>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QTreeWidget>
#include <QUrl>
#include <chrono>
#include <filesystem>
#include <thread>
#include <unistd.h>

#include "host/interp.h"
#include "host/runtime.h"
#include "host/save/output.h"
#include "qt_fixture.h"
#include "src/frame/module.h"
#include "tests/ui/sampler.h"

namespace {

QTreeWidgetItem* findItem(QTreeWidget* tree, const QString& text) {
    for (QTreeWidgetItemIterator it(tree); *it; ++it)
        if ((*it)->text(0) == text) return *it;
    return nullptr;
}

// Acts on the next modal window of that type once it is up (inside its own event loop).
template <class T>
void whenModal(std::function<void(T*)> act) {
    auto* poll = new QTimer;
    QObject::connect(poll, &QTimer::timeout, [poll, act] {
        if (T* w = qobject_cast<T*>(QApplication::activeModalWidget())) {
            poll->stop();
            poll->deleteLater();
            act(w);
        }
    });
    poll->start(20);
}

QAction* findAction(QMenuBar* bar, const QString& text) {
    for (QAction* menu : bar->actions())
        if (menu->menu())
            for (QAction* a : menu->menu()->actions())
                if (a->text() == text) return a;
    return nullptr;
}

// The main window's parts that a person uses, once the window is up.
struct MainParts {
    QMainWindow* main = nullptr;
    QLineEdit* line = nullptr;
    QPlainTextEdit* history = nullptr;
    QTreeWidget* browser = nullptr;
    QWidget* busy = nullptr;

    bool found() const { return main && line && history && browser && busy; }
    // Until no command runs.
    bool idle() const { return QTest::qWaitFor([this] { return !busy->isVisible(); }, 20000); }
    // A line typed and entered (not waiting for it to run).
    void enter(const QString& text) const {
        line->setFocus();
        QTest::keyClicks(line, text);
        QTest::keyClick(line, Qt::Key_Return);
    }
};

MainParts mainParts() {
    MainParts p;
    p.main = qobject_cast<QMainWindow*>(qtfix::topLevel("velmora-main"));
    if (!p.main) return p;
    p.line = p.main->findChild<QLineEdit*>("command-line");
    p.history = p.main->findChild<QPlainTextEdit*>("history");
    p.browser = p.main->findChild<QTreeWidget*>("data-browser");
    p.busy = p.main->findChild<QProgressBar*>("busy");
    return p;
}

TEST(QtMainWindow, CommandsMenuItemsAndTheBrowserRunOnTheHostsThreadAndAbortStopsThem) {
    qtfix::startQt();
    hostResetExperiment();
    hostExperiment().prefsPath =
        (std::filesystem::temp_directory_path() / ("velmora-qt-prefs-" + std::to_string(getpid()))).string();
    ASSERT_EQ(hostLoadModule(VelmoraModule()), 0);
    // What the load dialog's To Cmd Line does: text inserted on the command line.
    hostRegisterBuiltin("ToCmdLine", [] { return hostSetCommandLine("print 42", kCmdLineInsert); });
    QtUi ui;
    hostSetUi(&ui);
    bool checked = false;
    QTimer::singleShot(0, [&] {
        MainParts w = mainParts();
        ASSERT_TRUE(w.found());
        auto [main, line, history, browser, busy] = w;
        auto idle = [&] { return w.idle(); };
        auto type = [&](const QString& text) {
            w.enter(text);
            return w.idle();
        };
        ASSERT_TRUE(idle());  // the commands given on the command line
        EXPECT_TRUE(history->toPlainText().contains(QString::fromUtf8("\u2022Variable/G answer = 42")));
        ASSERT_NE(findItem(browser, "answer"), nullptr);
        EXPECT_EQ(findItem(browser, "answer")->text(1), "42");

        ASSERT_TRUE(type("Make/O/N=100 w = p/10"));
        EXPECT_TRUE(history->toPlainText().contains(QString::fromUtf8("\u2022Make/O/N=100 w = p/10")));
        QTreeWidgetItem* wave = findItem(browser, "w");
        ASSERT_NE(wave, nullptr);
        EXPECT_EQ(wave->text(1), "100 points, single");
        QTest::keyClick(line, Qt::Key_Up);
        EXPECT_EQ(line->text(), "Make/O/N=100 w = p/10");
        line->clear();
        ASSERT_TRUE(type("nosuch 1"));
        EXPECT_TRUE(history->toPlainText().contains("error: unknown command: nosuch")) << history->toPlainText().toStdString();

        // A double-click on a wave shows it in a graph window (the browser was filled anew).
        wave = findItem(browser, "w");
        ASSERT_NE(wave, nullptr);
        browser->scrollToItem(wave);
        QPoint at = browser->visualItemRect(wave).center();
        QTest::mouseClick(browser->viewport(), Qt::LeftButton, Qt::NoModifier, at);
        QTest::mouseDClick(browser->viewport(), Qt::LeftButton, Qt::NoModifier, at);
        ASSERT_TRUE(idle());
        EXPECT_NE(qtfix::topLevel("graph-Graph0"), nullptr);
        EXPECT_TRUE(history->toPlainText().contains(QString::fromUtf8("\u2022Display root:w")));

        // The module's menu items, under Igor's Data menu.
        QAction* import = findAction(main->menuBar(), "Import PULSE or PM File");
        ASSERT_NE(import, nullptr);
        EXPECT_NE(findAction(main->menuBar(), "Import X-Chart File"), nullptr);
        // The load dialog opens modal over the window with its preview graph; Cancel closes both.
        QString title;
        bool previewShown = false;
        whenModal<QDialog>([&](QDialog* dialog) {
            title = dialog->windowTitle();
            for (QWidget* w : QApplication::topLevelWidgets())
                if (w->isVisible() && w->windowTitle() == "Pulse/Patchmaster Preview") previewShown = true;
            // The window may show before its dialog took its first message: click until it is gone.
            QPointer<QDialog> open(dialog);
            auto* again = new QTimer;
            QObject::connect(again, &QTimer::timeout, [again, open] {
                if (!open || !open->isVisible()) {
                    again->stop();
                    again->deleteLater();
                    return;
                }
                for (QPushButton* b : open->findChildren<QPushButton*>())
                    if (b->text() == "Cancel") QTest::mouseClick(b, Qt::LeftButton);
            });
            again->start(50);
        });
        import->trigger();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !title.isEmpty(); }, 10000));
        ASSERT_TRUE(idle());
        EXPECT_EQ(title, "Load Pulse/PatchMaster File");
        EXPECT_TRUE(previewShown);
        EXPECT_EQ(hostFindWindow("Graph0") != nullptr, true);  // the user's own graph stays
        EXPECT_EQ(hostExperiment().windows.size(), 1u) << "the preview graph is gone";

        // To Cmd Line lands on the command line, ready to edit.
        ASSERT_TRUE(type("ToCmdLine"));
        EXPECT_EQ(line->text(), "print 42");
        line->clear();

        // A dropped recording offers its load; "To Cmd Line" puts the command there.
        whenModal<QMessageBox>([](QMessageBox* box) {
            EXPECT_TRUE(box->text().contains("exp1.dat with vlm_LoadPM")) << box->text().toStdString();
            for (QAbstractButton* b : box->buttons())
                if (b->text() == "To Cmd Line") b->click();
        });
        QMimeData files;
        files.setUrls({QUrl::fromLocalFile("/data/exp1.dat")});
        QDragEnterEvent enter(QPoint(50, 50), Qt::CopyAction, &files, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(main, &enter);
        EXPECT_TRUE(enter.isAccepted());
        QDropEvent drop(QPoint(50, 50), Qt::CopyAction, &files, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(main, &drop);
        EXPECT_TRUE(QTest::qWaitFor([&] { return !line->text().isEmpty(); }, 5000));
        EXPECT_EQ(line->text(), "vlm_LoadPM \"/data/exp1.dat\"");
        line->clear();

        // A long command: the window answers meanwhile, and Abort stops it.
        line->setFocus();
        QTest::keyClicks(line, "Make/O/N=200000000 big = sin(p)");
        QTest::keyClick(line, Qt::Key_Return);
        ASSERT_TRUE(QTest::qWaitFor([&] { return busy->isVisible(); }, 5000));
        std::string shot = qtfix::screenshot("main-window-busy.png");
        EXPECT_TRUE(main->grab().save(QString::fromStdString(shot)));
        QTest::mouseClick(main->findChild<QPushButton*>("abort"), Qt::LeftButton);
        ASSERT_TRUE(idle());
        EXPECT_TRUE(history->toPlainText().contains("error: aborted by the user")) << history->toPlainText().toStdString();

        ASSERT_TRUE(type("KillWaves big"));
        // File > Save Experiment asks for a file the first time and writes a packed experiment.
        std::string saved = qtfix::screenshot("saved-from-window-" + std::to_string(getpid()) + ".pxp");
        std::filesystem::remove(saved);
        whenModal<QFileDialog>([saved](QFileDialog* files) {
            // The dialog lists its folder in the background, which can reset a name chosen too
            // early: type the name as a person would, and accept until it has closed.
            QPointer<QFileDialog> open(files);
            auto* again = new QTimer;
            QObject::connect(again, &QTimer::timeout, [again, open, saved] {
                if (!open || !open->isVisible()) {
                    again->stop();
                    again->deleteLater();
                    return;
                }
                if (auto* name = open->findChild<QLineEdit*>("fileNameEdit")) name->setText(QString::fromStdString(saved));
                else open->selectFile(QString::fromStdString(saved));
                static_cast<QDialog*>(open.data())->accept();
            });
            again->start(50);
        });
        QAction* save = findAction(main->menuBar(), "&Save Experiment");
        ASSERT_NE(save, nullptr);
        save->trigger();
        ASSERT_TRUE(idle());
        EXPECT_TRUE(std::filesystem::exists(saved));
        EXPECT_TRUE(history->toPlainText().contains(QString::fromStdString("Saved the experiment in " + saved)));
        std::filesystem::remove(saved);

        EXPECT_TRUE(main->grab().save(QString::fromStdString(qtfix::screenshot("main-window.png"))));
        checked = true;
        main->close();
    });
    int status = qtRunMainWindow(ui, {"Variable/G answer = 42"});
    EXPECT_EQ(status, 0);
    EXPECT_TRUE(checked);
    EXPECT_NE(hostFindWindow("Graph0"), nullptr);  // the experiment outlives the window
    hostSetUi(nullptr);
    hostUnloadModule();
    hostResetExperiment();
}

// A dialog that a command opens runs on the host's thread while its window is on the GUI thread:
// modal over the main window, its clicks done by the worker, its message box and open-file
// dialog carried over to the GUI thread and back.
TEST(QtMainWindow, ADialogOfACommandIsModalOverTheWindowAndRunsOnTheHostsThread) {
    qtfix::startQt();
    hostResetExperiment();
    hostRegisterBuiltin("Sampler", [] {
        hostHistory(("result " + std::to_string(hostDialogBox(sampler::kTemplate, nullptr, sampler::proc, 0)) + "\r").c_str());
        return 0;
    });
    sampler::seen().clear();
    QtUi ui;
    hostSetUi(&ui);
    bool checked = false;
    QTimer::singleShot(0, [&] {
        MainParts w = mainParts();
        ASSERT_TRUE(w.found());
        ASSERT_TRUE(w.idle());
        w.enter("Sampler");
        QWidget* frame = nullptr;
        ASSERT_TRUE(QTest::qWaitFor([&] { return (frame = qtfix::topLevel("dialog-9999")) != nullptr; }, 5000));
        EXPECT_EQ(frame->parentWidget(), w.main);
        EXPECT_TRUE(frame->isModal());
        auto* autoBox = qtfix::control<QCheckBox>(frame, sampler::kAuto);
        qtfix::click(autoBox);
        EXPECT_TRUE(QTest::qWaitFor([&] { return autoBox->isChecked(); }, 5000));
        // "Ask": a message box, then an open-file dialog, each answered on the GUI thread.
        whenModal<QMessageBox>([](QMessageBox* box) {
            EXPECT_EQ(box->text(), "Sure?");
            whenModal<QFileDialog>([](QFileDialog* files) {
                EXPECT_EQ(files->windowTitle(), "Find a file");
                files->reject();
            });
            box->button(QMessageBox::No)->click();
        });
        qtfix::click(qtfix::control(frame, sampler::kAsk));
        auto* pane = qtfix::control<QPlainTextEdit>(frame, sampler::kPane);
        EXPECT_TRUE(QTest::qWaitFor([&] { return pane->toPlainText() == "7 -"; }, 10000)) << pane->toPlainText().toStdString();
        QTest::keyClick(frame, Qt::Key_Return);
        ASSERT_TRUE(w.idle());
        EXPECT_EQ(qtfix::topLevel("dialog-9999"), nullptr);
        EXPECT_TRUE(w.history->toPlainText().contains("result 1")) << w.history->toPlainText().toStdString();
        checked = true;
        w.main->close();
    });
    EXPECT_EQ(qtRunMainWindow(ui, {}), 0);
    EXPECT_TRUE(checked);
    hostSetUi(nullptr);
    hostResetExperiment();
}


// ---- quitting ------------------------------------------------------------------------------------
// Answers the quit question with the button of that text, and counts the questions; what it
// waits for ends with it.
struct QuitAnswers {
    int asked = 0;
    QString text;
    QTimer poll;
    void next(const QString& button, const std::string& shot = "") {
        poll.disconnect();
        QObject::connect(&poll, &QTimer::timeout, [this, button, shot] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box) return;
            poll.stop();
            ++asked;
            text = box->text() + " " + box->informativeText();
            if (!shot.empty()) box->grab().save(QString::fromStdString(qtfix::screenshot(shot)));
            for (QAbstractButton* b : box->buttons())
                if (b->text() == button) b->click();
        });
        poll.start(20);
    }
};

class QtQuit : public ::testing::Test {
protected:
    void SetUp() override {
        qtfix::startQt();
        hostResetExperiment();
        hostSetUi(&ui);
    }
    void TearDown() override {
        saveIo() = saveIoDefaults();
        hostSetUi(nullptr);
        hostResetExperiment();
    }
    static void quit(QMainWindow* main) {
        QAction* quit = findAction(main->menuBar(), "&Quit");
        ASSERT_NE(quit, nullptr);
        quit->trigger();
    }
    QtUi ui;
};

// A save that a person's Quit once cut short (an experiment of gigabytes lost, status 0): the
// window waits for it and goes once it is on the disk, without asking anything.
ssize_t slowWrite(int fd, const void* bytes, size_t size) {
    std::this_thread::sleep_for(std::chrono::milliseconds(15));
    return ::write(fd, bytes, std::min<size_t>(size, 1 << 20));
}

TEST_F(QtQuit, QuitWaitsForARunningSave) {
    std::string saved = qtfix::screenshot("quit-while-saving-" + std::to_string(getpid()) + ".pxp");
    std::filesystem::remove(saved);
    QuitAnswers answers;
    bool quitAsked = false;
    QTimer::singleShot(0, [&] {
        MainParts w = mainParts();
        ASSERT_TRUE(w.found());
        ASSERT_TRUE(w.idle());
        w.enter("Make/N=10000000 big = p");
        ASSERT_TRUE(w.idle());
        saveIo().write = slowWrite;
        whenModal<QFileDialog>([saved](QFileDialog* files) {
            if (auto* name = files->findChild<QLineEdit*>("fileNameEdit")) name->setText(QString::fromStdString(saved));
            else files->selectFile(QString::fromStdString(saved));
            static_cast<QDialog*>(files)->accept();
        });
        findAction(w.main->menuBar(), "&Save Experiment")->trigger();
        ASSERT_TRUE(QTest::qWaitFor([&] { return w.busy->isVisible(); }, 10000));
        answers.next("Cancel");  // there should be no question
        quit(w.main);
        quitAsked = true;
    });
    EXPECT_EQ(qtRunMainWindow(ui, {}), 0);
    EXPECT_TRUE(quitAsked);
    EXPECT_EQ(answers.asked, 0) << answers.text.toStdString();
    // The whole experiment: 40 MB of data and Igor's records around it.
    std::error_code ec;
    EXPECT_GT(std::filesystem::file_size(saved, ec), 40'000'000u) << ec.message();
    EXPECT_EQ(hostExperiment().changes, hostExperiment().savedChanges);
    std::filesystem::remove(saved);
}

// Quit with waves that were not saved once left without a word; now it asks, once a quit.
TEST_F(QtQuit, QuitAsksAboutUnsavedWaves) {
    QuitAnswers answers;
    bool stayed = false;
    QTimer::singleShot(0, [&] {
        MainParts w = mainParts();
        ASSERT_TRUE(w.found());
        ASSERT_TRUE(w.idle());
        w.enter("Make/N=10 w1, w2");
        ASSERT_TRUE(w.idle());
        answers.next("Cancel", "main-window-quit-question.png");
        quit(w.main);
        ASSERT_TRUE(QTest::qWaitFor([&] { return answers.asked == 1; }, 5000));
        QTest::qWait(50);
        stayed = w.main->isVisible();
        EXPECT_TRUE(answers.text.contains("2 waves that were not saved")) << answers.text.toStdString();
        answers.next("Don't Save");
        quit(w.main);
    });
    EXPECT_EQ(qtRunMainWindow(ui, {}), 0);
    EXPECT_TRUE(stayed) << "Cancel keeps the window";
    EXPECT_EQ(answers.asked, 2);
}

// A running command is stopped only after the person said so.
TEST_F(QtQuit, QuitDuringACommandAsksBeforeStoppingIt) {
    QuitAnswers answers;
    std::chrono::steady_clock::time_point asked;
    QTimer::singleShot(0, [&] {
        MainParts w = mainParts();
        ASSERT_TRUE(w.found());
        ASSERT_TRUE(w.idle());
        w.enter("Sleep/S 1");
        ASSERT_TRUE(QTest::qWaitFor([&] { return w.busy->isVisible(); }, 5000));
        answers.next("Cancel");
        quit(w.main);
        ASSERT_TRUE(w.idle());
        EXPECT_EQ(answers.asked, 1);
        EXPECT_TRUE(answers.text.contains("A command is running")) << answers.text.toStdString();
        EXPECT_FALSE(w.history->toPlainText().contains("aborted")) << "Cancel let the command finish";
        w.enter("Sleep/S 60");
        ASSERT_TRUE(QTest::qWaitFor([&] { return w.busy->isVisible(); }, 5000));
        answers.next("Stop and Quit");
        asked = std::chrono::steady_clock::now();
        quit(w.main);
    });
    EXPECT_EQ(qtRunMainWindow(ui, {}), 0);
    EXPECT_EQ(answers.asked, 2);
    EXPECT_LT(std::chrono::steady_clock::now() - asked, std::chrono::seconds(20)) << "the command was stopped";
}

}  // namespace
