// Built-ins to look at what a session holds, with Igor's names and behaviour:
//   functions   WaveList(match, sep, options), note(w), DimDelta(w, dim), DimOffset(w, dim),
//               WaveUnits(w, dim), NameOfWave(w), GetDataFolder(mode), DataFolderDir(mode)
//   operations  SetScale [/P/I] x|d[,] num1, num2 [, units], wave [, wave]...
//               WaveStats [/Q] [/R=[p1,p2] | /R=(x1,x2)] wave
//               Duplicate [/O] [/R=[p1,p2] | /R=(x1,x2)] source, dest [, dest]...
//               Note [/K/NOCR] wave [, text]
//               Rename old, new
// The functions of strings and of what waves hold are builtins_strings.cpp's and
// builtins_wavefunctions.cpp's; they are registered with these.
#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <limits>
#include <optional>

#include "host/commands.h"
#include "host/dispatch.h"
#include "host/expr.h"
#include "host/functions.h"
#include "host/parse.h"
#include "host/ranges.h"
#include "host/runtime.h"
#include "host/save/igorformat.h"
#include "host/textmatch.h"
#include "host/tokens.h"
#include "host/xop.h"

namespace {

CommandState& cmd() { return *hostCurrentCommand(); }

std::string handleText(Handle h) {
    char* data = hostHandleData(h);
    return data ? std::string(data, GetHandleSize(h)) : std::string();
}

// ---- functions -------------------------------------------------------------------------------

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
    out = textValue(list);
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
    out = numberValue(dim == 0 ? a[0].wave->xStep : dim >= 1 && dim <= 3 ? 1 : std::nan(""));
    return 0;
}

int dimOffset(std::span<const FunctionArg> a, Value& out) {
    int dim = 0;
    dimension(a, &dim);
    out = numberValue(dim == 0 ? a[0].wave->xStart : dim >= 1 && dim <= 3 ? 0 : std::nan(""));
    return 0;
}

int waveUnits(std::span<const FunctionArg> a, Value& out) {
    int dim = 0;
    dimension(a, &dim);
    out = textValue(dim == -1 ? a[0].wave->dataUnits : dim == 0 ? a[0].wave->xUnits : "");
    return 0;
}

std::string folderName(const HostFolder* f) { return f->parent ? f->name : "root"; }

int getDataFolder(std::span<const FunctionArg> a, Value& out) {
    const HostFolder* f = hostExperiment().current;
    out = textValue(a[0].value.number != 0 ? f->path() : folderName(f));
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
    out = textValue(dir);
    return 0;
}

int noteOf(std::span<const FunctionArg> a, Value& out) {
    out = textValue(handleText(a[0].wave->note));
    return 0;
}

int nameOfWave(std::span<const FunctionArg> a, Value& out) {
    out = textValue(a[0].wave->name);
    return 0;
}

void registerFunctions() {
    const HostFunction functions[] = {
        {"WaveList", "sss", 3, waveList, "WaveList(matchStr, separatorStr, optionsStr)",
         "the waves of the current folder whose names match (* any text, ! negates), each followed by separatorStr; "
         "options DIMS:, MINROWS:, MAXROWS:, TEXT:, CMPLX:, SP:, DP:, WIN:"},
        {"note", "w", 1, noteOf, "note(wave)", ""},
        {"DimDelta", "wn", 2, dimDelta, "DimDelta(wave, dim)", "the step of dimension dim: 0 is X"},
        {"DimOffset", "wn", 2, dimOffset, "DimOffset(wave, dim)", "the start of dimension dim: 0 is X"},
        {"WaveUnits", "wn", 2, waveUnits, "WaveUnits(wave, dim)", "the units of dimension dim: 0 X, -1 the data"},
        {"NameOfWave", "w", 1, nameOfWave, "NameOfWave(wave)", "the wave's name"},
        {"GetDataFolder", "n", 1, getDataFolder, "GetDataFolder(mode)",
         "the current data folder: 1 its full path, 0 its name"},
        {"DataFolderDir", "n", 1, dataFolderDir, "DataFolderDir(mode)",
         "what the current data folder holds: 1 folders, 2 waves, 4 variables, 8 strings, -1 all"},
    };
    hostRegisterFunctions(functions);
    registerStringFunctions();
    registerWaveFunctions();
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
    hostConsumeSymbol(',');  // Igor's history writes "SetScale/P x 0,1,"s", w"; its manual "x, 0, 1"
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

// "/R=" and a range, after the flag's letter.
int rangeFlag(RangeSpec* range) {
    if (!hostConsumeSymbol('=')) return kHostExpectedEqual;
    int open = hostPeekSymbol();
    if (open != '[' && open != '(') {
        hostNoteErrorDetail("/R=[p1,p2] or /R=(x1,x2)");
        return kHostSyntax;
    }
    if (int err = hostParseRange(cmd(), range)) return err;
    if (hostPeekSymbol() == '[' || hostPeekSymbol() == '(') {
        hostNoteErrorDetail("the waves have one dimension: one range");
        return kHostBadIndex;
    }
    return 0;
}

// The points of /R, both ends included, each the nearest point and in order; a range beyond
// the wave (or with NaN) holds none of them.
PointSpan statsPoints(const HostWave& w, const RangeSpec* range) {
    PointSpan span{0, w.points - 1, 1};
    if (!range) return span;
    double p1 = 0, p2 = 0;
    hostRangeEnds(*range, w, &p1, &p2);
    if (p1 > p2) std::swap(p1, p2);
    // Clamped before the cast: an end far outside the wave (or NaN) holds no int64.
    const double end = static_cast<double>(w.points);
    span.first = std::isnan(p1) ? w.points : static_cast<int64_t>(std::clamp(std::round(p1), 0.0, end));
    span.last = std::isnan(p2) ? -1 : static_cast<int64_t>(std::clamp(std::round(p2), -1.0, end - 1));
    return span;
}

// Igor's moments: the standard deviation over n - 1, skewness and kurtosis (less 3) in units of
// it; NaN and infinite points are counted and left out.
struct Moments {
    double n = 0, sum = 0, sumSquares = 0, nans = 0, infs = 0;
    double min = INFINITY, max = -INFINITY;
    int64_t minAt = -1, maxAt = -1;
    double avg = NAN, adev = NAN, sdev = NAN, skew = NAN, kurt = NAN;
};

Moments moments(const HostWave& w, const PointSpan& span) {
    Moments m;
    for (int64_t i = span.first; i <= span.last; ++i) {
        double v = hostWavePoint(&w, i);
        if (std::isnan(v)) {
            ++m.nans;
        } else if (std::isinf(v)) {
            ++m.infs;
        } else {
            ++m.n;
            m.sum += v;
            m.sumSquares += v * v;
            if (v < m.min) m.min = v, m.minAt = i;
            if (v > m.max) m.max = v, m.maxAt = i;
        }
    }
    if (m.n == 0) return m;
    m.avg = m.sum / m.n;
    double adev = 0, var = 0;
    for (int64_t i = span.first; i <= span.last; ++i) {
        double v = hostWavePoint(&w, i);
        if (!std::isfinite(v)) continue;
        adev += std::fabs(v - m.avg);
        var += (v - m.avg) * (v - m.avg);
    }
    m.adev = adev / m.n;
    if (m.n > 1) m.sdev = std::sqrt(var / (m.n - 1));
    if (!(m.sdev > 0)) return m;
    double m3 = 0, m4 = 0;
    for (int64_t i = span.first; i <= span.last; ++i) {
        double v = hostWavePoint(&w, i);
        if (!std::isfinite(v)) continue;
        double z = (v - m.avg) / m.sdev;
        m3 += z * z * z;
        m4 += z * z * z * z;
    }
    m.skew = m3 / m.n;
    m.kurt = m4 / m.n - 3;
    return m;
}

// The V_ variables, and unless quiet the lines Igor prints, four to a line.
int publishStats(const HostWave& w, const PointSpan& span, const Moments& m, bool quiet) {
    const double nan = NAN;
    auto xOf = [&](int64_t p) { return p < 0 ? nan : w.xStart + static_cast<double>(p) * w.xStep; };
    const std::pair<const char*, double> values[] = {
        {"V_npnts", m.n},
        {"V_numNaNs", m.nans},
        {"V_numINFs", m.infs},
        {"V_avg", m.avg},
        {"V_Sum", m.n ? m.sum : nan},
        {"V_sdev", m.sdev},
        {"V_sem", m.n > 1 ? m.sdev / std::sqrt(m.n) : nan},
        {"V_rms", m.n ? std::sqrt(m.sumSquares / m.n) : nan},
        {"V_adev", m.adev},
        {"V_skew", m.skew},
        {"V_kurt", m.kurt},
        {"V_minloc", xOf(m.minAt)},
        {"V_maxloc", xOf(m.maxAt)},
        {"V_min", m.n ? m.min : nan},
        {"V_max", m.n ? m.max : nan},
        {"V_minRowLoc", m.minAt < 0 ? nan : static_cast<double>(m.minAt)},
        {"V_maxRowLoc", m.maxAt < 0 ? nan : static_cast<double>(m.maxAt)},
        {"V_startRow", static_cast<double>(span.first)},
        {"V_endRow", static_cast<double>(span.last)},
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

int cmdWaveStats() {
    bool quiet = false;
    std::optional<RangeSpec> range;
    for (std::string w; !flagWord(&w) && !w.empty();) {
        if (w == "Q") {
            quiet = true;
        } else if (w == "R") {
            range.emplace();
            if (int err = rangeFlag(&*range)) return err;
        } else {
            return unknownFlag(w, kWaveStatsUsage);
        }
    }
    HostWave* w = nullptr;
    if (int err = waveArg(&w)) return err;
    if (int err = hostAtEnd()) return err;
    PointSpan span = statsPoints(*w, range ? &*range : nullptr);
    return publishStats(*w, span, moments(*w, span), quiet);
}

constexpr const char* kDuplicateUsage = "Duplicate [/O] [/R=[p1,p2] | /R=(x1,x2)] source, dest [, dest]...";

// The points /R copies: as WaveStats takes them, but a range must meet the wave.
int duplicatePoints(const HostWave& w, const RangeSpec* range, PointSpan* span) {
    *span = statsPoints(w, range);
    if (!range || span->count() > 0 || w.points == 0) return 0;
    hostNoteErrorDetailAt("the range holds none of the " + hostWithThousands(static_cast<uint64_t>(w.points)) +
                              " points of " + w.name,
                          range->at);
    return kHostBadIndex;
}

// One copy: the points of span, with the X of the first of them, units and note.
int copyWave(const HostWave& source, const PointSpan& span, const Named& dest, bool overwrite) {
    WaveRef copy = nullptr;
    int err = hostInFolder(dest.folder, [&] {
        return hostMakeWave(&copy, dest.name.c_str(), span.count(), source.type, overwrite ? 1 : 0);
    });
    if (err) {
        hostNoteErrorDetailAt(dest.raw, dest.at);
        return err;
    }
    const size_t width = source.type == NT_FP64 ? sizeof(double) : sizeof(float);
    if (span.count() > 0)
        std::memcpy(copy->storage.data(), static_cast<const char*>(source.storage.data()) + span.first * width,
                    static_cast<size_t>(span.count()) * width);
    copy->xStart = source.xStart + static_cast<double>(span.first) * source.xStep;
    copy->xStep = source.xStep;
    copy->xUnits = source.xUnits;
    copy->dataUnits = source.dataUnits;
    std::string note = handleText(source.note);
    if (!note.empty()) {
        Handle h = NewHandle(note.size());
        if (!h) return kHostNoMem;
        std::memcpy(hostHandleData(h), note.data(), note.size());
        hostSetWaveNote(copy, h);
    }
    return 0;
}

int cmdDuplicate() {
    bool overwrite = false;
    std::optional<RangeSpec> range;
    for (std::string w; !flagWord(&w) && !w.empty();) {
        if (w == "O") {
            overwrite = true;
        } else if (w == "R" || w == "RMD") {
            range.emplace();
            if (int err = rangeFlag(&*range)) return err;
        } else {
            return unknownFlag(w, kDuplicateUsage);
        }
    }
    HostWave* source = nullptr;
    if (int err = waveArg(&source)) return err;
    PointSpan span;
    if (int err = duplicatePoints(*source, range ? &*range : nullptr, &span)) return err;
    if (int err = expectComma(kDuplicateUsage)) return err;
    do {
        Named dest;
        if (int err = namedArg(&dest)) return err;
        if (dest.folder->wave(dest.name) == source) {
            if (!range) continue;  // onto itself: nothing to do
            hostNoteErrorDetailAt("a part of " + source->name + " onto itself: copy it to another name first", dest.at);
            return kHostNameInUse;
        }
        if (int err = copyWave(*source, span, dest, overwrite)) return err;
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
    hostRegisterBuiltin("SetScale", cmdSetScale,
                        {"SetScale [/P/I] x|d, num1, num2 [, \"units\"], wave [, wave]...",
                         "/P num2 is the step, /I the last point's X, neither the X just past the last point", {}});
    hostRegisterBuiltin("WaveStats", cmdWaveStats,
                        {kWaveStatsUsage, "sets V_npnts, V_avg, V_sdev, V_min, ... and prints them unless /Q", {}});
    hostRegisterBuiltin("Duplicate", cmdDuplicate,
                        {kDuplicateUsage, "data, scaling, units and note; /R the points of a range only", {}});
    hostRegisterBuiltin("Note", cmdNote,
                        {kNoteUsage, "adds a line to the wave's note (/K: replaces it)", {}});
    hostRegisterBuiltin("Rename", cmdRename, {"Rename old, new", "a wave or variable of the folder", {}});
}
