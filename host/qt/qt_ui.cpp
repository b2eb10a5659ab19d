// The user-interface services in Qt windows: message boxes, the open-file dialog, modal dialogs,
// graph windows and pictures of graphs, and the terminal prompt's wait beside Qt's event loop.
#include <QApplication>
#include <QBuffer>
#include <QFile>
#include <QFileDialog>
#include <QMessageBox>
#include <QScreen>
#include <QSocketNotifier>
#include <map>
#include <mutex>
#include <qcustomplot.h>

#include "host/qt/dialog_window.h"
#include "host/qt/graph.h"
#include "host/qt/qt.h"
#include "host/qt/qt_core.h"
#include "host/qt/qt_ui_impl.h"

namespace {

QString graphKey(const QString& name) { return name.toLower(); }  // Igor names ignore case

ScreenRect toRect(const QRect& r) { return {r.x(), r.y(), r.width(), r.height()}; }

QRect screenArea() {
    QScreen* screen = QGuiApplication::primaryScreen();
    return screen ? screen->availableGeometry() : QRect(0, 0, 1280, 800);
}

// "Text|pattern|Text|pattern|" as Qt's name filters "Text (pattern)".
QStringList nameFilters(const std::string& filter) {
    QStringList out;
    QStringList parts = fromModel(filter).split('|');
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        QString text = parts[i], patterns = parts[i + 1];
        patterns.replace(';', ' ');
        out << (text.contains("(" + patterns + ")") ? text : text + " (" + patterns + ")");
    }
    return out;
}

}  // namespace

QWidget* QtUi::Impl::owner() const {
    if (!dialogs.empty()) return dialogs.back()->widget();
    return mainWindow;
}

void QtUi::Impl::flushDialogs() {
    for (QtDialogWindow* d : dialogs) d->flush();
}

void QtUi::Impl::graphClosed(const QString& name) {
    std::string graph = toModel(name);
    if (hostPost) {
        hostPost([graph] { hostKillGraph(graph); });
        return;
    }
    std::lock_guard<std::mutex> lock(closedMutex);
    closed.push_back(graph);
}

void QtUi::Impl::showGraph(const GraphSnapshot& snapshot) {
    auto it = graphs.find(graphKey(snapshot.name));
    if (it != graphs.end()) {
        it->second->show(snapshot);
        return;
    }
    graphs[graphKey(snapshot.name)] =
        new GraphWindow(snapshot, [this](const QString& name) { graphClosed(name); }, mainWindow);
}

GraphWindow* QtUi::Impl::graph(const std::string& name) const {
    auto it = graphs.find(graphKey(fromModel(name)));
    return it == graphs.end() ? nullptr : it->second;
}

QtUi::QtUi() : d_(std::make_unique<Impl>()) { hostAddListener(this); }

QtUi::~QtUi() {
    hostRemoveListener(this);
    onGui([&] {
        for (auto& [name, window] : d_->graphs) delete window;
        d_->graphs.clear();
    });
}

int QtUi::messageBox(void*, const std::string& text, const std::string& caption, int style) {
    d_->flushDialogs();
    int answer = kIdCancel;
    onGui([&] {
        QMessageBox::Icon icon = QMessageBox::NoIcon;
        switch (style & 0xF0) {
            case kMbIconStop: icon = QMessageBox::Critical; break;
            case kMbIconQuestion: icon = QMessageBox::Question; break;
            case kMbIconWarning: icon = QMessageBox::Warning; break;
            case kMbIconInfo: icon = QMessageBox::Information; break;
            default: break;
        }
        QMessageBox::StandardButtons buttons = QMessageBox::Ok;
        QMessageBox::StandardButton escape = QMessageBox::Ok;
        if ((style & 0xF) == kMbOkCancel) buttons = QMessageBox::Ok | QMessageBox::Cancel, escape = QMessageBox::Cancel;
        if ((style & 0xF) == kMbYesNo) buttons = QMessageBox::Yes | QMessageBox::No, escape = QMessageBox::No;
        QMessageBox box(icon, fromModel(caption), fromModel(text), buttons, d_->owner());
        box.setEscapeButton(escape);
        int chosen = box.exec();
        answer = chosen == QMessageBox::Ok ? kIdOk : chosen == QMessageBox::Yes ? kIdYes
               : chosen == QMessageBox::No ? kIdNo : kIdCancel;
    });
    return answer;
}

void QtUi::beep() {
    onGui([] { QApplication::beep(); });
}

OpenFileAnswer QtUi::openFile(const OpenFileRequest& request) {
    d_->flushDialogs();
    OpenFileAnswer answer;
    answer.status = -1;
    answer.filterIndex = request.filterIndex;
    onGui([&] {
        QFileDialog dialog(d_->owner(), fromModel(request.title), fromModel(request.initialDir));
        dialog.setFileMode(request.mustExist ? QFileDialog::ExistingFile : QFileDialog::AnyFile);
        QStringList filters = nameFilters(request.filter);
        if (!filters.isEmpty()) {
            dialog.setNameFilters(filters);
            int index = std::clamp(request.filterIndex, 1, static_cast<int>(filters.size()));
            dialog.selectNameFilter(filters[index - 1]);
        }
        if (!request.fileName.empty()) dialog.selectFile(fromModel(request.fileName));
        if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return;
        answer.status = 0;
        answer.path = QFile::encodeName(dialog.selectedFiles().front()).toStdString();
        answer.filterIndex = static_cast<int>(filters.indexOf(dialog.selectedNameFilter())) + 1;
        if (answer.filterIndex <= 0) answer.filterIndex = request.filterIndex;
    });
    return answer;
}

bool QtUi::runDialog(DialogSession& session) {
    QtDialogWindow window(session, d_->mainWindow, &d_->dialogs);
    session.start();
    window.runModal();
    session.finish();
    return true;
}

std::unique_ptr<DialogWindow> QtUi::openDialogWindow(DialogSession& session) {
    return std::make_unique<QtDialogWindow>(session, d_->mainWindow, &d_->dialogs);
}

ScreenRect QtUi::mainWindowRect() {
    ScreenRect r;
    onGui([&] { r = toRect(d_->mainWindow ? d_->mainWindow->frameGeometry() : screenArea()); });
    return r;
}

ScreenRect QtUi::screenRect() {
    ScreenRect r;
    onGui([&] { r = toRect(screenArea()); });
    return r;
}

int QtUi::logPixelsY() {
    int dpi = 96;
    onGui([&] {
        if (QScreen* screen = QGuiApplication::primaryScreen())
            dpi = static_cast<int>(screen->logicalDotsPerInchY() + 0.5);
    });
    return dpi;
}

void QtUi::graphShown(const HostWindow& window) {
    postToGui([this, snapshot = snapshotGraph(window)] { d_->showGraph(snapshot); });
}

void QtUi::graphChanged(const HostWindow& window) { graphShown(window); }

void QtUi::graphKilled(const std::string& name) {
    postToGui([this, name] {
        auto it = d_->graphs.find(graphKey(fromModel(name)));
        if (it == d_->graphs.end()) return;
        delete it->second;
        d_->graphs.erase(it);
    });
}

bool QtUi::shotGraph(const std::string& name, const std::string& path, std::string* why) {
    QImage picture;
    bool found = false;
    onGui([&] {
        if (GraphWindow* w = d_->graph(name)) {
            found = true;
            picture = w->picture();
        }
    });
    std::string reason = "there is no graph window " + name;
    bool ok = found && qtSavePicture(picture, path, &reason);
    if (!ok && why) *why = reason;
    return ok;
}

void QtUi::processEvents() {
    // A long action of a dialog (a load that reports its progress) shows where it is.
    d_->flushDialogs();
    if (onGuiThread()) QCoreApplication::processEvents();
}

void QtUi::idle() {
    std::vector<std::string> closed;
    {
        std::lock_guard<std::mutex> lock(d_->closedMutex);
        closed.swap(d_->closed);
    }
    for (const std::string& name : closed) hostKillGraph(name);
}

bool QtUi::redrawGraph(const std::string& name) {
    bool found = false;
    onGui([&] {
        if (GraphWindow* w = d_->graph(name)) {
            w->redrawNow();
            found = true;
        }
    });
    return found;
}

// ---- pictures without a display ----------------------------------------------------------------
bool qtPaintGraph(const HostWindow& window, int width, int height, double scale, std::string* png, std::string* why) {
    if (!qtStartApplication()) {
        *why = "Qt cannot start (are the Qt platform plugins, qt6-qpa-plugins, installed?)";
        return false;
    }
    if (width < 16 || height < 16 || width > 20000 || height > 20000) {
        *why = "a picture takes 16 to 20000 pixels a side";
        return false;
    }
    if (!(scale >= 0.1 && scale <= 20)) {
        *why = "a picture is drawn at 0.1 to 20 times its size at 96 pixels per inch";
        return false;
    }
    GraphSnapshot snapshot = snapshotGraph(window);
    QByteArray bytes;
    onGui([&] {
        QImage image = paintSnapshot(snapshot, width, height, scale);
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        if (!image.save(&buffer, "PNG")) bytes.clear();
    });
    if (bytes.isEmpty()) {
        *why = "the picture could not be made";
        return false;
    }
    png->assign(bytes.constData(), static_cast<size_t>(bytes.size()));
    return true;
}

// ---- the terminal prompt -------------------------------------------------------------------------
int qtWaitReadable(QtUi& ui, std::span<const int> fds) {
    int ready = -1;
    std::vector<std::unique_ptr<QSocketNotifier>> notifiers;
    for (int fd : fds) {
        auto n = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
        QObject::connect(n.get(), &QSocketNotifier::activated, n.get(), [&ready, fd] { ready = fd; });
        notifiers.push_back(std::move(n));
    }
    while (ready < 0) {
        ui.idle();
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    ui.idle();
    return ready;
}
