// The experiment's data model: folders, waves, variables, windows, and the texts of result codes.
#include "host/runtime.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>


HostWave::~HostWave() { DisposeHandle(note); }
HostStrVar::~HostStrVar() { DisposeHandle(text); }

bool sameIgorName(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(a[i])) !=
            std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    }
    return true;
}

bool isStandardName(const std::string& name) {
    if (name.empty() || name.size() > 31) return false;
    if (!std::isalpha(static_cast<unsigned char>(name[0]))) return false;
    return std::all_of(name.begin(), name.end(), [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) || c == '_';
    });
}

bool isLiberalName(const std::string& name) {
    if (name.empty() || name.size() > 31) return false;
    return std::none_of(name.begin(), name.end(), [](char c) {
        auto u = static_cast<unsigned char>(c);
        return c == '"' || c == '\'' || c == ':' || c == ';' || u < 0x20 || u == 0x7F;
    });
}

HostFolder* HostFolder::child(const std::string& n) const {
    for (const auto& c : children)
        if (sameIgorName(c->name, n)) return c.get();
    return nullptr;
}

namespace {
std::string lowerName(const std::string& n) {
    std::string key(n);
    for (char& c : key) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return key;
}
}  // namespace

HostWave* HostFolder::wave(const std::string& n) const {
    if (waveIndex_.size() != waves.size()) {
        waveIndex_.clear();
        for (const auto& w : waves) waveIndex_.emplace(lowerName(w->name), w.get());
    }
    auto it = waveIndex_.find(lowerName(n));
    return it == waveIndex_.end() ? nullptr : it->second;
}

HostWave* HostFolder::addWave(std::unique_ptr<HostWave> w) {
    HostWave* p = w.get();
    p->folder = this;
    bool indexed = waveIndex_.size() == waves.size();
    waves.push_back(std::move(w));
    if (indexed) waveIndex_.emplace(lowerName(p->name), p);
    return p;
}

bool HostFolder::removeWave(HostWave* w) {
    // From the back: the waves killed most are the ones just made.
    for (auto rit = waves.rbegin(); rit != waves.rend(); ++rit) {
        if (rit->get() != w) continue;
        bool indexed = waveIndex_.size() == waves.size();
        if (indexed) waveIndex_.erase(lowerName(w->name));
        waves.erase(std::next(rit).base());
        if (!indexed) waveIndex_.clear();
        return true;
    }
    return false;
}

void HostFolder::renameWave(HostWave* w, const std::string& n) {
    waveIndex_.erase(lowerName(w->name));
    w->name = n;
    waveIndex_[lowerName(n)] = w;
}

double* HostFolder::numVar(const std::string& n) {
    for (auto& v : numVars)
        if (sameIgorName(v.first, n)) return &v.second;
    return nullptr;
}

HostStrVar* HostFolder::strVar(const std::string& n) {
    for (auto& v : strVars)
        if (sameIgorName(v.first, n)) return v.second.get();
    return nullptr;
}

std::string HostFolder::path() const {
    std::vector<const HostFolder*> chain;
    for (const HostFolder* f = this; f->parent; f = f->parent) chain.push_back(f);
    std::string text = "root:";
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
        const std::string& n = (*it)->name;
        text += (isStandardName(n) ? n : "'" + n + "'") + ":";
    }
    return text;
}

int hostFolderDepth(const HostFolder* folder) {
    int depth = 0;
    for (const HostFolder* f = folder; f && f->parent; f = f->parent) ++depth;
    return depth;
}

Experiment::Experiment() {
    root = std::make_unique<HostFolder>();
    root->name = "root";
    current = root.get();
}

Experiment& hostExperiment() {
    static Experiment experiment;
    return experiment;
}

void hostResetExperiment() {
    HOST_ASSERT_EXPERIMENT_THREAD();
    Experiment& e = hostExperiment();
    while (!e.windows.empty()) hostKillGraph(e.windows.back().name);
    e.root = std::make_unique<HostFolder>();
    e.root->name = "root";
    e.current = e.root.get();
    e.history.clear();
    e.commandLine.clear();
    e.insertionPoint = 0;
    e.clipboard.clear();
    e.abortRequest = false;
    e.abortGranted = false;
    e.wavesMade = e.waveBytesMade = 0;
    e.changes = e.savedChanges = 0;
    e.nameInUse.clear();
}

uint64_t hostWaveCount() {
    HOST_ASSERT_EXPERIMENT_THREAD();
    uint64_t count = 0;
    std::vector<const HostFolder*> pending{hostExperiment().root.get()};
    while (!pending.empty()) {
        const HostFolder* f = pending.back();
        pending.pop_back();
        count += f->waves.size();
        for (const auto& c : f->children) pending.push_back(c.get());
    }
    return count;
}

bool hostHasUnsavedWaves() {
    const Experiment& e = hostExperiment();
    return e.changes != e.savedChanges && hostWaveCount() > 0;
}

namespace {

// One path element at i: 'quoted' or plain up to the next ':'. False on an unclosed quote.
bool readElement(const std::string& path, size_t& i, std::string& out) {
    out.clear();
    if (path[i] == '\'') {
        size_t close = path.find('\'', i + 1);
        if (close == std::string::npos) return false;
        out = path.substr(i + 1, close - i - 1);
        i = close + 1;
        return true;
    }
    while (i < path.size() && path[i] != ':') out += path[i++];
    return true;
}

}  // namespace

HostFolder* hostResolveFolder(const std::string& path) {
    HOST_ASSERT_EXPERIMENT_THREAD();
    Experiment& e = hostExperiment();
    HostFolder* f = e.current;
    size_t i = 0;
    std::string elem;
    const size_t n = path.size();
    if (n == 0) return f;
    if (path[0] != ':') {
        if (!readElement(path, i, elem)) return nullptr;
        if (path[0] != '\'' && sameIgorName(elem, "root")) f = e.root.get();
        else f = f->child(elem);
        if (!f) return nullptr;
    }
    while (i < n) {
        if (path[i] != ':') return nullptr;  // text after a closing quote
        ++i;
        // Every further colon goes one folder up.
        while (i < n && path[i] == ':') {
            if (!f->parent) return nullptr;
            f = f->parent;
            ++i;
        }
        if (i == n) break;
        if (!readElement(path, i, elem)) return nullptr;
        f = f->child(elem);
        if (!f) return nullptr;
    }
    return f;
}

namespace {
bool folderInUse(const HostFolder* f) {
    for (const auto& w : f->waves)
        if (hostWaveInUse(w.get())) return true;
    for (const auto& c : f->children)
        if (folderInUse(c.get())) return true;
    return false;
}
bool isAncestorOrSelf(const HostFolder* a, const HostFolder* f) {
    for (; f; f = f->parent)
        if (f == a) return true;
    return false;
}
}  // namespace

int hostKillFolder(HostFolder* folder) {
    HOST_ASSERT_EXPERIMENT_THREAD();
    Experiment& e = hostExperiment();
    if (!folder) return kHostNoSuchFolder;
    if (!folder->parent) return kHostFolderInUse;
    if (folderInUse(folder)) return kHostFolderInUse;
    if (isAncestorOrSelf(folder, e.current)) e.current = folder->parent;
    auto& siblings = folder->parent->children;
    siblings.erase(std::remove_if(siblings.begin(), siblings.end(),
                                  [folder](const auto& c) { return c.get() == folder; }),
                   siblings.end());
    return 0;
}

namespace {
std::vector<std::string> gModuleErrorTexts;  // text n (1-based) is element n-1
}  // namespace

void hostSetModuleErrorTexts(std::vector<std::string> texts) { gModuleErrorTexts = std::move(texts); }

std::string hostModuleErrorText(int code) {
    int n = code - 10000;
    if (n < 1 || static_cast<size_t>(n) > gModuleErrorTexts.size()) return {};
    return gModuleErrorTexts[static_cast<size_t>(n - 1)];
}

std::string hostErrorText(int code) {
    switch (code) {
        case 0: return "no error";
        case kHostNoMem: return "out of memory";
        case kHostUnknownFlag: return "unknown flag";
        case kHostExpectedEqual: return "expected \"=\" after the flag";
        case kHostNotStringVar: return "expected the name of a global string variable";
        case kHostNameTooLong: return "name is longer than 31 bytes";
        case kHostBadName: return "not a valid name";
        case kHostNameInUse: return "name already in use";
        case kHostNoSuchWave: return "no such wave";
        case kHostNoSuchFolder: return "no such data folder";
        case kHostSyntax: return "syntax error";
        case kHostExpectedNumber: return "expected a numeric expression";
        case kHostExpectedString: return "expected a string expression";
        case kHostExpectedName: return "expected a name";
        case kHostExpectedEnd: return "expected the end of the command";
        case kHostUnknownCommand: return "unknown command";
        case kHostNoSuchVar: return "no such variable";
        case kHostBadIndex: return "index out of range";
        case kHostFileError: return "file error";
        case kHostAborted: return "aborted by the user";
        case kHostBadParam: return "invalid parameter";
        case kHostTypeMismatch: return "a number and a string were mixed";
        case kHostFolderInUse: return "data folder is in use";
        case kHostDivByZero: return "division by zero";
        case kHostWaveInUse: return "wave is displayed in a window";
        case kHostNoSuchWindow: return "no such window";
        case kHostNotRegistered: return "operation is declared by the module but not registered";
        case kHostBadModule: return "the module's resources are malformed";
        case kHostNoDisplay: return "no display";
        case kHostUnknownFunction: return "unknown function";
        default: break;
    }
    std::string moduleText = hostModuleErrorText(code);
    if (!moduleText.empty()) return moduleText;
    if (code < 0) return "the operation failed (code " + std::to_string(code) + ")";
    return "error " + std::to_string(code);
}

std::string hostPrefsFile() {
    Experiment& e = hostExperiment();
    std::string dir = e.prefsPath;
    if (dir.empty()) {
        const char* xdg = std::getenv("XDG_CONFIG_HOME");
        if (xdg && *xdg) {
            dir = xdg;
        } else {
            const char* home = std::getenv("HOME");
            dir = std::string(home && *home ? home : ".") + "/.config";
        }
        dir += "/velmora";
    }
    return dir + "/" + e.moduleName + ".prefs";
}

std::string hostFormatNumber(double value) {
    if (std::isnan(value)) return "NaN";
    if (std::isinf(value)) return value > 0 ? "inf" : "-inf";
    char buf[64];
    std::snprintf(buf, sizeof buf, "%g", value);
    return buf;
}

std::string hostWithThousands(uint64_t n) {
    std::string digits = std::to_string(n), out;
    for (size_t i = 0; i < digits.size(); ++i) {
        if (i && (digits.size() - i) % 3 == 0) out += ',';
        out += digits[i];
    }
    return out;
}
