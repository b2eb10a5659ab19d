// Built-ins to look at what a session holds, with Igor's names and behaviour:
//   functions   WaveList(match, sep, options), note(w), DimDelta(w, dim), DimOffset(w, dim),
//               WaveUnits(w, dim), NameOfWave(w), StringByKey(key, list [, keySep [, listSep
//               [, matchCase]]]), NumberByKey(...), GetDataFolder(mode), DataFolderDir(mode)
//   operations  SetScale [/P/I] x|d, num1, num2 [, units], wave [, wave]...
//               WaveStats [/Q] [/R=[p1,p2] | /R=(x1,x2)] wave
//               Duplicate [/O] source, dest [, dest]...
//               Note [/K/NOCR] wave [, text]
//               Rename old, new
// numpnts is one of the standard functions (functions.cpp).
#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <limits>

#include "host/commands.h"
#include "host/dispatch.h"
#include "host/expr.h"
#include "host/functions.h"
#include "host/parse.h"
#include "host/runtime.h"
#include "host/save/igorformat.h"
#include "host/tokens.h"
#include "host/xop.h"

namespace {

CommandState& cmd() { return *hostCurrentCommand(); }

Value text(std::string s) {
    Value v;
    v.isString = true;
    v.text = std::move(s);
    return v;
}

Value number(double n) {
    Value v;
    v.number = n;
    return v;
}

std::string handleText(Handle h) {
    char* data = hostHandleData(h);
    return data ? std::string(data, GetHandleSize(h)) : std::string();
}

double pointOf(const HostWave* w, int64_t i) {
    if (w->type == NT_FP64) return static_cast<const double*>(w->storage.data())[i];
    return static_cast<const float*>(w->storage.data())[i];
}

bool sameText(std::string_view a, std::string_view b, bool matchCase) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (!matchCase) {
            x = static_cast<char>(std::tolower(static_cast<unsigned char>(x)));
            y = static_cast<char>(std::tolower(static_cast<unsigned char>(y)));
        }
        if (x != y) return false;
    }
    return true;
}

// Igor's wildcard match of a name: "*" stands for any text, case does not count, a leading
// "!" turns the answer round.
bool wildcardMatch(std::string_view name, std::string_view pattern) {
    if (!pattern.empty() && pattern[0] == '!') return !wildcardMatch(name, pattern.substr(1));
    size_t n = 0, p = 0, starAt = std::string_view::npos, resume = 0;
    while (n < name.size()) {
        if (p < pattern.size() && pattern[p] == '*') {
            starAt = p++;
            resume = n;
        } else if (p < pattern.size() && sameText(name.substr(n, 1), pattern.substr(p, 1), false)) {
            ++n;
            ++p;
        } else if (starAt != std::string_view::npos) {
            p = starAt + 1;
            n = ++resume;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*') ++p;
    return p == pattern.size();
}

// ---- functions -------------------------------------------------------------------------------

// The value of key in a "key:value;key2:value2" list: the text after the first item that
// begins with key and keySep, up to the next listSep. Igor 7 and later use the whole of each
// separator; the module's notes are lines "key: value;" followed by "\r", which ": " and ";\r"
// read.
bool valueByKey(std::span<const FunctionArg> a, std::string* value) {
    const std::string& key = a[0].value.text;
    const std::string& list = a[1].value.text;
    std::string keySep = a.size() > 2 ? a[2].value.text : ":";
    std::string listSep = a.size() > 3 ? a[3].value.text : ";";
    bool matchCase = a.size() > 4 && a[4].value.number != 0;
    if (key.empty() || list.empty() || keySep.empty() || listSep.empty()) return false;
    for (size_t at = 0; at <= list.size();) {
        size_t next = list.find(listSep, at);
        std::string_view item(list.data() + at, (next == std::string::npos ? list.size() : next) - at);
        if (item.size() >= key.size() + keySep.size() && sameText(item.substr(0, key.size()), key, matchCase) &&
            item.substr(key.size(), keySep.size()) == keySep) {
            *value = std::string(item.substr(key.size() + keySep.size()));
            return true;
        }
        if (next == std::string::npos) break;
        at = next + listSep.size();
    }
    return false;
}

int stringByKey(std::span<const FunctionArg> a, Value& out) {
    std::string value;
    out = text(valueByKey(a, &value) ? value : "");
    return 0;
}

int numberByKey(std::span<const FunctionArg> a, Value& out) {
    std::string value;
    out = number(std::numeric_limits<double>::quiet_NaN());
    if (!valueByKey(a, &value)) return 0;
    const char* start = value.c_str();
    char* end = nullptr;
    double n = std::strtod(start, &end);
    if (end != start) out.number = n;
    return 0;
}

// Igor's options of WaveList, "KEY:value" joined by ","; the keys a one-dimensional numeric
// wave can meet or fail.
int waveListOptions(const std::string& options, const HostWave& w, bool* keep) {
    *keep = true;
    size_t at = 0;
    while (at < options.size()) {
        size_t comma = options.find(',', at);
        std::string item = options.substr(at, comma == std::string::npos ? std::string::npos : comma - at);
        at = comma == std::string::npos ? options.size() : comma + 1;
        size_t colon = item.find(':');
        if (colon == std::string::npos) {
            hostNoteErrorDetail("WaveList option \"" + item + "\" is not KEY:value");
            return kHostBadParam;
        }
        std::string key = item.substr(0, colon), value = item.substr(colon + 1);
        for (char& c : key) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        if (key == "WIN") {
            const auto& windows = hostExperiment().windows;
            const HostWindow* win = value.empty() ? (windows.empty() ? nullptr : &windows.back()) : hostFindWindow(value);
            if (!win || !win->displays(&w)) *keep = false;
            continue;
        }
        char* end = nullptr;
        double v = std::strtod(value.c_str(), &end);
        if (value.empty() || *end) {
            hostNoteErrorDetail("WaveList option " + key + " takes a number");
            return kHostBadParam;
        }
        auto n = static_cast<double>(w.points);
        if (key == "DIMS") *keep = *keep && v == 1;
        else if (key == "MINROWS") *keep = *keep && n >= v;
        else if (key == "MAXROWS") *keep = *keep && n <= v;
        else if (key == "TEXT" || key == "CMPLX") *keep = *keep && v == 0;
        else if (key == "SP") *keep = *keep && (w.type == NT_FP32) == (v != 0);
        else if (key == "DP") *keep = *keep && (w.type == NT_FP64) == (v != 0);
        else {
            hostNoteErrorDetail("WaveList knows no option " + key);
            return kHostBadParam;
        }
    }
    return 0;
}

int waveList(std::span<const FunctionArg> a, Value& out) {
    std::string list;
    for (const auto& w : hostExperiment().current->waves) {
        if (!wildcardMatch(w->name, a[0].value.text)) continue;
        bool keep = true;
        if (int err = waveListOptions(a[2].value.text, *w, &keep)) return err;
        if (keep) list += igorQuotedName(w->name) + a[1].value.text;
    }
    out = text(list);
    return 0;
}

int dimension(std::span<const FunctionArg> a, int* dim) {
    double d = a[1].value.number;
    *dim = d >= -1 && d <= 3 && d == std::trunc(d) ? static_cast<int>(d) : 99;
    return 0;
}

int dimDelta(std::span<const FunctionArg> a, Value& out) {
    int dim = 0;
    dimension(a, &dim);
    // A one-dimensional wave: the dimensions it does not have keep Igor's defaults.
    out = number(dim == 0 ? a[0].wave->xStep : dim >= 1 && dim <= 3 ? 1 : std::nan(""));
    return 0;
}

int dimOffset(std::span<const FunctionArg> a, Value& out) {
    int dim = 0;
    dimension(a, &dim);
    out = number(dim == 0 ? a[0].wave->xStart : dim >= 1 && dim <= 3 ? 0 : std::nan(""));
    return 0;
}

int waveUnits(std::span<const FunctionArg> a, Value& out) {
    int dim = 0;
    dimension(a, &dim);
    out = text(dim == -1 ? a[0].wave->dataUnits : dim == 0 ? a[0].wave->xUnits : "");
    return 0;
}

std::string folderName(const HostFolder* f) { return f->parent ? f->name : "root"; }

int getDataFolder(std::span<const FunctionArg> a, Value& out) {
    const HostFolder* f = hostExperiment().current;
    out = text(a[0].value.number != 0 ? f->path() : folderName(f));
    return 0;
}

int dataFolderDir(std::span<const FunctionArg> a, Value& out) {
    int mode = 0;
    if (!hostIntArgument(a[0].value.number, &mode)) return kHostBadParam;
    const HostFolder* f = hostExperiment().current;
    auto section = [&](const char* title, const std::vector<std::string>& names) {
        std::string s = std::string(title) + ":";
        for (size_t i = 0; i < names.size(); ++i) s += (i ? "," : "") + igorQuotedName(names[i]);
        return s + ";\r";
    };
    std::vector<std::string> folders, waves, numbers, strings;
    for (const auto& c : f->children) folders.push_back(c->name);
    for (const auto& w : f->waves) waves.push_back(w->name);
    for (const auto& v : f->numVars) numbers.push_back(v.first);
    for (const auto& v : f->strVars) strings.push_back(v.first);
    std::string dir;
    if (mode & 1) dir += section("FOLDERS", folders);
    if (mode & 2) dir += section("WAVES", waves);
    if (mode & 4) dir += section("VARIABLES", numbers);
    if (mode & 8) dir += section("STRINGS", strings);
    out = text(dir);
    return 0;
}

void registerFunctions() {
    hostRegisterFunction({"WaveList", "sss", 3, waveList, "WaveList(matchStr, separatorStr, optionsStr)"});
    hostRegisterFunction({"note", "w", 1,
                          [](std::span<const FunctionArg> a, Value& out) {
                              out = text(handleText(a[0].wave->note));
                              return 0;
                          },
                          "note(wave)"});
    hostRegisterFunction({"DimDelta", "wn", 2, dimDelta, "DimDelta(wave, dim): 0 is X"});
    hostRegisterFunction({"DimOffset", "wn", 2, dimOffset, "DimOffset(wave, dim): 0 is X"});
    hostRegisterFunction({"WaveUnits", "wn", 2, waveUnits, "WaveUnits(wave, dim): 0 X, -1 the data"});
    hostRegisterFunction({"NameOfWave", "w", 1,
                          [](std::span<const FunctionArg> a, Value& out) {
                              out = text(a[0].wave->name);
                              return 0;
                          },
                          "NameOfWave(wave)"});
    hostRegisterFunction({"StringByKey", "ssssn", 2, stringByKey,
                          "StringByKey(key, list [, keySep \":\" [, listSep \";\" [, matchCase]]]); "
                          "a note's lines: StringByKey(key, note(w), \": \", \";\\r\")"});
    hostRegisterFunction({"NumberByKey", "ssssn", 2, numberByKey,
                          "NumberByKey(key, list [, keySep \":\" [, listSep \";\" [, matchCase]]]); NaN when missing"});
    hostRegisterFunction({"GetDataFolder", "n", 1, getDataFolder, "GetDataFolder(mode): 1 the full path, 0 the name"});
    hostRegisterFunction({"DataFolderDir", "n", 1, dataFolderDir,
                          "DataFolderDir(mode): 1 folders, 2 waves, 4 variables, 8 strings, -1 all"});
}

// ---- operations ------------------------------------------------------------------------------

// An object named as written ("w", ":a:w", "root:'b c'", $str): its folder and name, the
// text and where it starts.
struct Named {
    HostFolder* folder = nullptr;
    std::string name, raw;
    size_t at = 0;
};

int namedArg(Named* n) {
    CommandState& c = cmd();
    c.skipBlanks();
    n->at = c.pos;
    Evaluator ev(c);
    if (int err = ev.pathText(n->raw)) return err;
    return resolveObjectPath(n->raw, &n->folder, &n->name);
}

int waveArg(HostWave** wave) {
    Named n;
    if (int err = namedArg(&n)) return err;
    *wave = n.folder->wave(n.name);
    if (*wave) return 0;
    hostNoteErrorDetailAt(n.raw, n.at);
    return kHostNoSuchWave;
}

// The flags of an operation whose flags are words (/NOCR), in upper case; "" when none is left.
int flagWord(std::string* word) {
    CommandState& c = cmd();
    word->clear();
    c.skipBlanks();
    if (c.peek() != '/') return 0;
    size_t at = c.pos++;
    while (std::isalpha(static_cast<unsigned char>(c.peek())))
        *word += static_cast<char>(std::toupper(static_cast<unsigned char>(c.text[c.pos++])));
    if (word->empty()) {
        hostNoteErrorDetailAt("expected a flag after \"/\"", at);
        return kHostUnknownFlag;
    }
    return 0;
}

int unknownFlag(const std::string& word, const char* usage) {
    hostNoteErrorDetail("/" + word + " (" + usage + ")");
    return kHostUnknownFlag;
}

int expectComma(const char* usage) {
    if (hostConsumeSymbol(',')) return 0;
    hostNoteErrorDetail(std::string("expected \",\": ") + usage);
    return kHostSyntax;
}

constexpr const char* kSetScaleUsage = "SetScale [/P/I] x|d, num1, num2 [, units], wave [, wave]...";

int cmdSetScale() {
    char mode = 0;  // 0: num2 is the end, excluded; 'I': the end, included; 'P': the step
    for (std::string w; !flagWord(&w) && !w.empty();) {
        if (w != "P" && w != "I") return unknownFlag(w, kSetScaleUsage);
        mode = w[0];
    }
    char dim[8] = "";
    if (int err = hostGetName(dim, sizeof dim, 0)) return err;
    std::string which = dim;
    for (char& ch : which) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    if (which != "x" && which != "d") {
        if (which == "y" || which == "z" || which == "t") hostNoteErrorDetail("the waves have rows (x) only");
        else hostNoteErrorDetail(kSetScaleUsage);
        return kHostBadParam;
    }
    double num1 = 0, num2 = 0;
    if (int err = expectComma(kSetScaleUsage)) return err;
    if (int err = hostGetNumber(&num1)) return err;
    if (int err = expectComma(kSetScaleUsage)) return err;
    if (int err = hostGetNumber(&num2)) return err;
    if (int err = expectComma(kSetScaleUsage)) return err;
    std::string units;
    bool hasUnits = hostPeekSymbol() == '"';
    if (hasUnits) {
        if (int err = hostGetStringValue(&units)) return err;
        if (int err = expectComma(kSetScaleUsage)) return err;
    }
    do {
        HostWave* w = nullptr;
        if (int err = waveArg(&w)) return err;
        if (which == "d") {
            // The data's full scale is Igor's note to itself; only the units matter here.
            if (hasUnits)
                if (int err = hostSetWaveUnits(w, nullptr, units.c_str())) return err;
            continue;
        }
        double n = static_cast<double>(w->points);
        double step = mode == 'P' ? num2 : mode == 'I' ? (num2 - num1) / (n - 1) : (num2 - num1) / n;
        if (int err = hostSetWaveScaling(w, num1, step)) {
            hostNoteErrorDetail("no X step from " + hostFormatNumber(num1) + " and " + hostFormatNumber(num2) +
                                " over " + hostFormatNumber(n) + " points");
            return err;
        }
        if (hasUnits)
            if (int err = hostSetWaveUnits(w, units.c_str(), nullptr)) return err;
    } while (hostConsumeSymbol(','));
    return hostAtEnd();
}

constexpr const char* kWaveStatsUsage = "WaveStats [/Q] [/R=[p1,p2] | /R=(x1,x2)] wave";

// /R=[p1,p2] by points or /R=(x1,x2) by X, both ends included.
int rangeFlag(bool* byX, double* from, double* to) {
    if (!hostConsumeSymbol('=')) return kHostExpectedEqual;
    int open = hostPeekSymbol();
    if (open != '[' && open != '(') {
        hostNoteErrorDetail(kWaveStatsUsage);
        return kHostSyntax;
    }
    hostConsumeSymbol(open);
    *byX = open == '(';
    CommandState& c = cmd();
    c.inFlags = false;  // whole expressions inside the brackets
    if (int err = hostGetNumber(from)) return err;
    if (int err = expectComma(kWaveStatsUsage)) return err;
    if (int err = hostGetNumber(to)) return err;
    if (!hostConsumeSymbol(open == '[' ? ']' : ')')) {
        hostNoteErrorDetail(kWaveStatsUsage);
        return kHostSyntax;
    }
    return 0;
}

int cmdWaveStats() {
    bool quiet = false, ranged = false, byX = false;
    double from = 0, to = 0;
    for (std::string w; !flagWord(&w) && !w.empty();) {
        if (w == "Q") quiet = true;
        else if (w == "R") {
            ranged = true;
            if (int err = rangeFlag(&byX, &from, &to)) return err;
        } else {
            return unknownFlag(w, kWaveStatsUsage);
        }
    }
    HostWave* w = nullptr;
    if (int err = waveArg(&w)) return err;
    if (int err = hostAtEnd()) return err;
    int64_t first = 0, last = w->points - 1;
    if (ranged) {
        double p1 = byX ? (from - w->xStart) / w->xStep : from, p2 = byX ? (to - w->xStart) / w->xStep : to;
        if (p1 > p2) std::swap(p1, p2);
        // Clamped before the cast: an end far outside the wave (or NaN) holds no int64.
        const double end = static_cast<double>(w->points);
        first = std::isnan(p1) ? w->points : static_cast<int64_t>(std::clamp(std::round(p1), 0.0, end));
        last = std::isnan(p2) ? -1 : static_cast<int64_t>(std::clamp(std::round(p2), -1.0, end - 1));
    }
    // Igor's moments: the standard deviation over n - 1, skewness and kurtosis (less 3) in
    // units of it; NaN and infinite points are counted and left out.
    double n = 0, sum = 0, sumSquares = 0, minV = INFINITY, maxV = -INFINITY, nans = 0, infs = 0;
    int64_t minAt = -1, maxAt = -1;
    for (int64_t i = first; i <= last; ++i) {
        double v = pointOf(w, i);
        if (std::isnan(v)) ++nans;
        else if (std::isinf(v)) ++infs;
        else {
            ++n;
            sum += v;
            sumSquares += v * v;
            if (v < minV) minV = v, minAt = i;
            if (v > maxV) maxV = v, maxAt = i;
        }
    }
    const double nan = std::nan("");
    double avg = n ? sum / n : nan, adev = 0, var = 0, m3 = 0, m4 = 0;
    for (int64_t i = first; i <= last; ++i) {
        double v = pointOf(w, i);
        if (!std::isfinite(v)) continue;
        double d = v - avg;
        adev += std::fabs(d);
        var += d * d;
    }
    double sdev = n > 1 ? std::sqrt(var / (n - 1)) : nan;
    for (int64_t i = first; i <= last; ++i) {
        double v = pointOf(w, i);
        if (!std::isfinite(v) || !(sdev > 0)) continue;
        double z = (v - avg) / sdev;
        m3 += z * z * z;
        m4 += z * z * z * z;
    }
    auto xOf = [&](int64_t p) { return p < 0 ? nan : w->xStart + static_cast<double>(p) * w->xStep; };
    const std::pair<const char*, double> values[] = {
        {"V_npnts", n},
        {"V_numNaNs", nans},
        {"V_numINFs", infs},
        {"V_avg", avg},
        {"V_Sum", n ? sum : nan},
        {"V_sdev", sdev},
        {"V_sem", n > 1 ? sdev / std::sqrt(n) : nan},
        {"V_rms", n ? std::sqrt(sumSquares / n) : nan},
        {"V_adev", n ? adev / n : nan},
        {"V_skew", sdev > 0 ? m3 / n : nan},
        {"V_kurt", sdev > 0 ? m4 / n - 3 : nan},
        {"V_minloc", xOf(minAt)},
        {"V_maxloc", xOf(maxAt)},
        {"V_min", n ? minV : nan},
        {"V_max", n ? maxV : nan},
        {"V_minRowLoc", minAt < 0 ? nan : static_cast<double>(minAt)},
        {"V_maxRowLoc", maxAt < 0 ? nan : static_cast<double>(maxAt)},
        {"V_startRow", static_cast<double>(first)},
        {"V_endRow", static_cast<double>(last)},
    };
    std::string report;
    int inLine = 0;
    for (const auto& [name, value] : values) {
        if (int err = hostSetNumVar(name, value)) {
            hostNoteErrorDetail(name);
            return err;
        }
        report += std::string(inLine ? " " : "  ") + name + "= " + hostFormatNumber(value) + ";";
        if (++inLine == 4) {
            report += "\r";
            inLine = 0;
        }
    }
    if (inLine) report += "\r";
    return quiet ? 0 : hostHistory(report.c_str());
}

constexpr const char* kDuplicateUsage = "Duplicate [/O] source, dest [, dest]...";

int cmdDuplicate() {
    bool overwrite = false;
    for (std::string w; !flagWord(&w) && !w.empty();) {
        if (w != "O") return unknownFlag(w, kDuplicateUsage);
        overwrite = true;
    }
    HostWave* source = nullptr;
    if (int err = waveArg(&source)) return err;
    if (int err = expectComma(kDuplicateUsage)) return err;
    do {
        Named dest;
        if (int err = namedArg(&dest)) return err;
        if (dest.folder->wave(dest.name) == source) continue;  // onto itself: nothing to do
        WaveRef copy = nullptr;
        int err = hostInFolder(dest.folder, [&] {
            return hostMakeWave(&copy, dest.name.c_str(), source->points, source->type, overwrite ? 1 : 0);
        });
        if (err) {
            hostNoteErrorDetailAt(dest.raw, dest.at);
            return err;
        }
        if (source->storage.size()) std::memcpy(copy->storage.data(), source->storage.data(), source->storage.size());
        copy->xStart = source->xStart;
        copy->xStep = source->xStep;
        copy->xUnits = source->xUnits;
        copy->dataUnits = source->dataUnits;
        std::string note = handleText(source->note);
        if (!note.empty()) {
            Handle h = NewHandle(note.size());
            if (!h) return kHostNoMem;
            std::memcpy(hostHandleData(h), note.data(), note.size());
            hostSetWaveNote(copy, h);
        }
    } while (hostConsumeSymbol(','));
    return hostAtEnd();
}

constexpr const char* kNoteUsage = "Note [/K/NOCR] wave [, text]";

int cmdNote() {
    bool kill = false, noReturn = false;
    for (std::string w; !flagWord(&w) && !w.empty();) {
        if (w == "K") kill = true;
        else if (w == "NOCR") noReturn = true;
        else return unknownFlag(w, kNoteUsage);
    }
    HostWave* w = nullptr;
    if (int err = waveArg(&w)) return err;
    std::string added;
    bool hasText = hostConsumeSymbol(',') != 0;
    if (hasText) {
        if (int err = hostGetStringValue(&added)) return err;
    } else if (!kill) {
        hostNoteErrorDetail(kNoteUsage);
        return kHostExpectedString;
    }
    if (int err = hostAtEnd()) return err;
    std::string note = kill ? std::string() : handleText(w->note);
    // Igor puts each text on a line of its own unless /NOCR.
    if (!note.empty() && !noReturn) note += "\r";
    note += added;
    Handle h = note.empty() ? nullptr : NewHandle(note.size());
    if (!note.empty() && !h) return kHostNoMem;
    if (h) std::memcpy(hostHandleData(h), note.data(), note.size());
    return hostSetWaveNote(w, h);
}

int cmdRename() {
    Named old;
    if (int err = namedArg(&old)) return err;
    HostFolder* folder = old.folder;
    const std::string& name = old.name;
    if (int err = expectComma("Rename old, new")) return err;
    char fresh[256];
    if (int err = hostGetName(fresh, sizeof fresh, 1)) return err;
    if (int err = hostAtEnd()) return err;
    std::string newName = fresh;
    HostWave* w = folder->wave(name);
    auto num = std::find_if(folder->numVars.begin(), folder->numVars.end(),
                            [&](const auto& v) { return sameIgorName(v.first, name); });
    auto str = std::find_if(folder->strVars.begin(), folder->strVars.end(),
                            [&](const auto& v) { return sameIgorName(v.first, name); });
    if (!w && num == folder->numVars.end() && str == folder->strVars.end()) {
        hostNoteErrorDetailAt(old.raw, old.at);
        return kHostNoSuchWave;
    }
    if (newName.empty() || !isLiberalName(newName)) {
        hostNoteErrorDetail(newName);
        return newName.size() > 31 ? kHostNameTooLong : kHostBadName;
    }
    bool taken = folder->wave(newName) || folder->numVar(newName) || folder->strVar(newName);
    if (taken && !sameIgorName(newName, name)) {
        hostNoteErrorDetail(newName);
        return kHostNameInUse;
    }
    if (w) {
        folder->renameWave(w, newName);
        ++w->revision;
    } else if (num != folder->numVars.end()) {
        num->first = newName;
    } else {
        str->first = newName;
    }
    return 0;
}

}  // namespace

void registerInspectBuiltins() {
    registerFunctions();
    hostRegisterBuiltin("SetScale", cmdSetScale);
    hostRegisterBuiltin("WaveStats", cmdWaveStats);
    hostRegisterBuiltin("Duplicate", cmdDuplicate);
    hostRegisterBuiltin("Note", cmdNote);
    hostRegisterBuiltin("Rename", cmdRename);
}
