// What every window of host/qt/ shares: the GUI thread, the texts and fonts of the host as Qt's.
#pragma once

#include <QFont>
#include <QImage>
#include <QString>
#include <functional>
#include <string>

#include "host/dialog.h"

struct HostFont;

// True on the thread that runs Qt's windows.
bool onGuiThread();
// Runs fn on the GUI thread and waits for it; at once when already there.
void onGui(const std::function<void()>& fn);
// Runs fn on the GUI thread later, in order with the other posted work; at once when there.
// With a context object, fn is dropped if that object is gone by then.
void postToGui(std::function<void()> fn, QObject* context = nullptr);

// The module's Windows-1252 bytes as Qt text; "\r" and "\r\n" line ends become "\n".
QString fromModel(const std::string& bytes);
// Qt text as Windows-1252; what that cannot hold becomes '?'.
std::string toModel(const QString& text);

// A picture as a PNG file, written as saves write (host/save/output.h): beside the file, then
// renamed over it. False with *why.
bool qtSavePicture(const QImage& image, const std::string& path, std::string* why);

// The installed font that stands in for a Windows face ("MS Shell Dlg" and the other sans
// faces: DejaVu Sans).
QString installedFace(const std::string& windowsFace);
// A dialog's font at dpi pixels per inch.
QFont dialogFont(const DialogTemplate& tpl, int dpi);
// A font the module made (hostCreateFont), on the installed faces.
QFont moduleFont(const HostFont& font, const QFont& dialog);
// The glyphs a symbol font ("Webdings") shows for text, from an installed font; empty when one
// of them has no glyph there.
QString symbolGlyphs(const std::string& text, const QFont& font);
