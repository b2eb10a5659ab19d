// The application object, the GUI thread and the conversions between the host's texts and fonts
// and Qt's.
#include "host/qt/qt_core.h"

#include <QApplication>
#include <QBuffer>
#include <QFileInfo>
#include <QLibraryInfo>
#include <QFontInfo>
#include <QFontMetrics>
#include <QThread>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "host/encoding.h"
#include "host/qt/qt.h"
#include "host/save/output.h"
#include "host/ui/dialog_session.h"

namespace {

bool named(const char* variable) {
    const char* v = std::getenv(variable);
    return v && *v;
}

// Qt's own remarks about the session (no runtime folder, fonts it looked for) are not the user's
// business; real trouble still reaches standard error.
void qtMessages(QtMsgType type, const QMessageLogContext&, const QString& text) {
    if (type == QtDebugMsg || type == QtInfoMsg) return;
    if (type == QtWarningMsg && (text.startsWith("QStandardPaths:") || text.contains("propagateSizeHints"))) return;
    std::fprintf(stderr, "qt: %s\n", qPrintable(text));
}

}  // namespace

bool qtPlatformNamed() { return named("DISPLAY") || named("WAYLAND_DISPLAY") || named("QT_QPA_PLATFORM"); }

bool qtStartApplication() {
    if (QCoreApplication::instance()) return qobject_cast<QApplication*>(QCoreApplication::instance()) != nullptr;
    // A platform that cannot be reached falls back to offscreen instead of ending the program.
    if (!named("QT_QPA_PLATFORM")) {
        if (named("WAYLAND_DISPLAY")) qputenv("QT_QPA_PLATFORM", "wayland;xcb;offscreen");
        else if (named("DISPLAY")) qputenv("QT_QPA_PLATFORM", "xcb;offscreen");
        else qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    // Without any platform plugin Qt would end the program; a missing offscreen one means the
    // plugins are not installed at all (qt6-qpa-plugins).
    QString plugins = QLibraryInfo::path(QLibraryInfo::PluginsPath) + "/platforms/";
    if (!QFileInfo::exists(plugins + "libqoffscreen.so")) return false;
    qInstallMessageHandler(qtMessages);
    static int argc = 1;
    static char name[] = "velmora";
    static char* argv[] = {name, nullptr};
    try {
        // Lives until the program ends: Qt allows one per process, and the windows of every
        // run (tests call the program many times) share it.
        static auto* app = new QApplication(argc, argv);
        app->setQuitOnLastWindowClosed(false);
        return true;
    } catch (...) {
        return false;
    }
}

bool qtOnDisplay() {
    if (!QCoreApplication::instance()) return false;
    QString platform = QGuiApplication::platformName();
    return platform != "offscreen" && platform != "minimal";
}

bool onGuiThread() {
    QCoreApplication* app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

void onGui(const std::function<void()>& fn) {
    if (onGuiThread()) {
        fn();
        return;
    }
    QMetaObject::invokeMethod(QCoreApplication::instance(), [&fn] { fn(); }, Qt::BlockingQueuedConnection);
}

void postToGui(std::function<void()> fn, QObject* context) {
    if (onGuiThread()) {
        fn();
        return;
    }
    QMetaObject::invokeMethod(context ? context : QCoreApplication::instance(), std::move(fn), Qt::QueuedConnection);
}

QString fromModel(const std::string& bytes) {
    QString text = QString::fromStdString(cp1252ToUtf8(bytes));
    text.replace("\r\n", "\n");
    text.replace('\r', '\n');
    return text;
}

std::string toModel(const QString& text) {
    std::string out;
    if (utf8ToCp1252(text.toStdString(), &out)) return out;
    out.clear();
    for (QChar ch : text) {
        std::string one;
        out += utf8ToCp1252(QString(ch).toStdString(), &one) && one.size() == 1 ? one[0] : '?';
    }
    return out;
}

bool qtSavePicture(const QImage& image, const std::string& path, std::string* why) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    if (image.isNull() || !image.save(&buffer, "PNG")) {
        *why = "the picture could not be made";
        return false;
    }
    return saveWholeFile(path, std::string_view(bytes.constData(), static_cast<size_t>(bytes.size())), why);
}

QString installedFace(const std::string& windowsFace) {
    static const char* const kSans[] = {"MS Shell Dlg", "MS Shell Dlg 2", "MS Sans Serif", "Microsoft Sans Serif",
                                        "Tahoma", "Arial", "Segoe UI", "System", "Helvetica"};
    for (const char* face : kSans)
        if (QString::fromStdString(windowsFace).compare(face, Qt::CaseInsensitive) == 0) return "DejaVu Sans";
    if (QString::fromStdString(windowsFace).compare("Courier New", Qt::CaseInsensitive) == 0) return "DejaVu Sans Mono";
    return QString::fromStdString(windowsFace);
}

QFont dialogFont(const DialogTemplate& tpl, int dpi) {
    QFont font(installedFace(tpl.fontName ? tpl.fontName : "MS Shell Dlg"));
    // Points to pixels as Windows rounds them: 8 points at 96 dpi are 11 pixels, whose DejaVu
    // Sans metrics keep a Windows dialog's proportions (base units 7 x 13).
    int points = tpl.fontPoints > 0 ? tpl.fontPoints : 8;
    font.setPixelSize(std::max(6, (points * dpi + 36) / 72));
    font.setStyleHint(QFont::SansSerif);
    return font;
}

QFont moduleFont(const HostFont& f, const QFont& dialog) {
    QFont font = dialog;
    if (!f.symbol) font.setFamily(installedFace(f.face));
    // Windows heights: negative = character height, positive = cell height (about 8/10 of it
    // for the character).
    if (f.height < 0) font.setPixelSize(-f.height);
    else if (f.height > 0) font.setPixelSize(std::max(6, f.height * 8 / 10));
    font.setWeight(f.weight >= 600 ? QFont::Bold : QFont::Normal);
    return font;
}

QString symbolGlyphs(const std::string& text, const QFont& font) {
    // Webdings: "3" a left-pointing triangle, "4" a right-pointing one, "9" a triangle against a bar.
    QFontMetrics metrics(font);
    auto has = [&](const QString& s) {
        for (char32_t ch : s.toUcs4())
            if (!metrics.inFontUcs4(ch)) return false;
        return true;
    };
    QString out;
    for (char ch : text) {
        QString glyph;
        if (ch == '3') glyph = QString::fromUtf8("\u25C0");
        else if (ch == '4') glyph = QString::fromUtf8("\u25B6");
        else if (ch == '9') glyph = has(QString::fromUtf8("\u23EE")) ? QString::fromUtf8("\u23EE") : QString::fromUtf8("\u258F\u25C0");
        else return {};
        if (!has(glyph)) return {};
        out += glyph;
    }
    return out;
}
