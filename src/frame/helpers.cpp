#include "src/frame/helpers.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <new>
#include <string_view>

#include "host/ui.h"
#include "src/frame/paths.h"

namespace {

DebugSink gDebugSink = nullptr;
uint32_t (*gAbortTicks)() = nullptr;
bool gAbortChecked = false;
uint32_t gLastAbortTick = 0;

}  // namespace

void takeBytes(const unsigned char** cursor, void* destination, size_t count) {
    std::memcpy(destination, *cursor, count);
    *cursor += count;
}

int appendText(std::string* text, const char* piece) {
    if (!text || !piece || !*piece) return 0;
    try {
        text->append(piece);
    } catch (const std::bad_alloc&) {
        return 1;
    }
    return 0;
}

int appendFormat(std::string* text, const char* format, ...) {
    if (!text) return 0;
    char piece[1024];
    va_list args;
    va_start(args, format);
    int n = std::vsnprintf(piece, sizeof piece, format, args);
    va_end(args);
    if (n <= 0 || n > 1023) return 0;  // empty, or would not fit: dropped whole
    try {
        text->append(piece, static_cast<size_t>(n));
    } catch (const std::bad_alloc&) {
        return 1;
    }
    return 0;
}

int historyPrintf(const char* format, ...) {
    char line[400];
    va_list args;
    va_start(args, format);
    std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    return hostHistory(line);
}

bool fitsIgorName(unsigned char c) {
    return c >= 0x20 && c != 0x7f && c != '"' && c != '\'' && c != ':' && c != ';';
}

void fitIgorName(std::string* text) {
    if (!text) return;
    for (char& c : *text)
        if (!fitsIgorName(static_cast<unsigned char>(c))) c = '_';
}

std::string quotedString(std::string_view text) {
    std::string out = "\"";
    for (char c : text) {
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\t': out += "\\t"; break;
            case '\r': out += "\\r"; break;
            case '\n': out += "\\n"; break;
            default: out += c; break;  // the parser takes every other byte as it is
        }
    }
    out += '"';
    return out;
}

void setDebugSink(DebugSink sink) { gDebugSink = sink; }

void debugPrintf(const char* format, ...) {
    if (!gDebugSink) return;
    char line[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    gDebugSink(line);
}

int appendWaveNote(WaveRef wave, const char* text) {
    if (!wave || !text || !*text) return 0;
    size_t add = std::strlen(text);
    Handle old = hostWaveNote(wave);
    size_t oldSize = GetHandleSize(old);
    Handle note = NewHandle(oldSize + add);
    if (!note) return 0;
    char* dst = hostHandleData(note);
    if (oldSize) std::memcpy(dst, hostHandleData(old), oldSize);
    std::memcpy(dst + oldSize, text, add);
    if (hostSetWaveNote(wave, note) != 0) {
        DisposeHandle(note);
        return 0;
    }
    return 1;
}

int GetFileNameArgument(std::string* name, const char* missing) {
    Handle text = nullptr;
    if (int err = hostGetString(&text)) {
        historyPrintf("%s", missing);
        return err;
    }
    const char* bytes = hostHandleData(text);
    name->assign(bytes ? bytes : "", bytes ? GetHandleSize(text) : 0);
    DisposeHandle(text);
    return hostAtEnd();
}

int seriesFolder(int group, int series, FolderRef* folder, int makeCurrent) {
    if (group <= 0 || series <= 0) return 0;
    char name[64];
    std::snprintf(name, sizeof name, "grp%dsrs%d", group, series);
    FolderRef root = nullptr;
    if (int err = hostRootFolder(&root)) return err;
    FolderRef found = nullptr;
    if (hostChildFolder(root, name, &found) != 0 || !found) {
        if (int err = hostNewFolder(root, name, &found)) return err;
    }
    if (makeCurrent) {
        if (int err = hostSetCurrentFolder(found)) return err;
    }
    if (folder) *folder = found;
    return 0;
}

int isToken(const char* list, const char* token, const char* delimiters) {
    if (!list || !token || !delimiters) return 0;
    std::string_view rest(list), want(token), delims(delimiters);
    while (!rest.empty()) {
        size_t start = rest.find_first_not_of(delims);
        if (start == std::string_view::npos) break;
        rest.remove_prefix(start);
        size_t end = rest.find_first_of(delims);
        std::string_view piece = rest.substr(0, end);
        if (piece == want) return 1;
        if (end == std::string_view::npos) break;
        rest.remove_prefix(end);
    }
    return 0;
}

double timeText(char text[80], double seconds, int timeOnly) {
    // Seconds between 1970-01-01 UTC and 1990-01-01 as the recording programs count them.
    double now = static_cast<double>(std::time(nullptr)) - 631148400.0;
    double s = seconds;
    if (now < seconds) {
        double wrapped = seconds - 4294967296.0;
        if (wrapped >= 0) s = wrapped;
    }
    std::tm base{};
    base.tm_year = 90;
    base.tm_mon = 0;
    base.tm_mday = 1;
    base.tm_isdst = 0;
    std::time_t instant = std::mktime(&base);
    // Bounded so that no corrupt time can overflow the calendar arithmetic (year 30,000 or so).
    constexpr double kLatest = 9.0e11;
    double whole = std::floor(s);
    if (whole > 0) instant += static_cast<std::time_t>(std::fmin(whole, kLatest));
    std::tm local{};
    text[0] = 0;
    if (localtime_r(&instant, &local))
        std::strftime(text, 80, timeOnly ? "%H:%M:%S" : "%a %b %d %Y %H:%M:%S", &local);
    return s;
}

void setAbortTickSource(uint32_t (*ticks)()) { gAbortTicks = ticks; }

void resetAbortThrottle() {
    gAbortChecked = false;
    gLastAbortTick = 0;
}

int abortRequested() {
    uint32_t now = gAbortTicks ? gAbortTicks() : hostTickCount();
    if (gAbortChecked && now >= gLastAbortTick && now - gLastAbortTick < 2000) return 0;
    gAbortChecked = true;
    gLastAbortTick = now;
    return hostSpinProcess();
}

void randomName(char* text, int length, char first) {
    static constexpr char kAlphabet[] = "0123456789abcdefghijklmnopqrstuvwxyz";
    if (!text || length <= 0) return;
    text[0] = first;
    for (int i = 1; i < length; ++i) text[i] = kAlphabet[std::rand() % 36];
    text[length] = 0;
}

int MyXOPOpenFileDialog(void* owner, const char* title, const char* filter, int* filterIndex,
                        const char* initialDir, const char* initialPath, std::string* chosen) {
    OpenFileRequest request;
    request.owner = owner;
    request.title = title ? title : "";
    request.filter = (filter && *filter) ? filter : "All Files (*.*)|*.*|";
    if (initialDir && *initialDir) {
        request.initialDir = initialDir;
    } else {
        char dir[260] = "";
        GetStandardFileWinPath(dir, sizeof dir);
        request.initialDir = dir;
    }
    request.fileName = std::string(fileNamePart(initialPath ? initialPath : ""));
    request.filterIndex = (filterIndex && *filterIndex > 0) ? *filterIndex : 1;

    OpenFileAnswer answer = hostOpenFileDialog(request);
    if (answer.status > 0) {
        request.fileName.clear();
        char dir[260] = "";
        GetStandardFileWinPath(dir, sizeof dir);
        request.initialDir = dir;
        answer = hostOpenFileDialog(request);
    }
    if (answer.status < 0) return -1;
    if (answer.status > 0) {
        int code = WindowsErrorToIgorError(answer.status);
        hostReportError("MyXOPOpenFileDialog", code);
        return code;
    }
    if (filterIndex) *filterIndex = answer.filterIndex;
    if (chosen) *chosen = std::move(answer.path);
    return 0;
}

int MyXOPOpenFileDialog(void* owner, const char* title, const char* filter, int* filterIndex,
                        const char* initialDir, char path[260]) {
    std::string chosen;
    int result = MyXOPOpenFileDialog(owner, title, filter, filterIndex, initialDir, path, &chosen);
    if (result != 0) return result;
    // A cut path would name some other file.
    if (chosen.size() >= 260) {
        hostReportError("MyXOPOpenFileDialog", kHostNameTooLong);
        return kHostNameTooLong;
    }
    if (path) std::memcpy(path, chosen.c_str(), chosen.size() + 1);
    return 0;
}
