#include "tests/save/save_support.h"

#include <stdio.h>
#include <sys/wait.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;

ScratchDir::ScratchDir() {
    std::string pattern = (fs::temp_directory_path() / "velmora-save-XXXXXX").string();
    if (::mkdtemp(pattern.data())) path = pattern;
}

ScratchDir::~ScratchDir() {
    std::error_code ec;
    if (!path.empty()) fs::remove_all(path, ec);
}

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

void writeFile(const std::string& path, std::string_view bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::vector<std::string> listFolder(const std::string& path) {
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(path, ec)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

namespace {


// Debian installs python3-igor for its own interpreter; a python3 earlier on PATH (a virtual
// environment, pyenv) may not see it.
const std::string& pythonWithIgor() {
    static const std::string found = [] {
        for (const char* candidate : {"python3", "/usr/bin/python3"}) {
            std::string probe = std::string(candidate) + " -c 'import igor.packed' 2>/dev/null";
            if (runCommand(probe).status == 0) return std::string(candidate);
        }
        return std::string();
    }();
    return found;
}

std::string hex(std::string_view bytes) {
    static const char* digits = "0123456789abcdef";
    std::string out;
    out.reserve(bytes.size() * 2);
    for (char c : bytes) {
        auto b = static_cast<unsigned char>(c);
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

std::string dhex(double value) {
    return hex(std::string_view(reinterpret_cast<const char*>(&value), sizeof value));
}

std::string esc(std::string_view name) {
    std::string out;
    char buf[8];
    for (char c : name) {
        auto b = static_cast<unsigned char>(c);
        if (b >= 0x21 && b <= 0x7e && b != 0x5c) {
            out += c;
        } else {
            std::snprintf(buf, sizeof buf, "\\x%02x", b);
            out += buf;
        }
    }
    return out;
}

void describe(const FolderToSave& f, const std::string& path, bool folderSave,
              std::vector<std::string>& lines) {
    lines.push_back("folder " + path);
    for (const auto& [name, value] : f.variables.numbers) {
        double v = value;
        if (folderSave && std::isnan(v)) v = std::nan("");  // text keeps no payload or sign
        lines.push_back("num " + path + esc(name) + " " + dhex(v));
    }
    for (const auto& [name, text] : f.variables.strings)
        lines.push_back("str " + path + esc(name) + " " + hex(text));
    for (const auto& w : f.waves) {
        size_t bytes = static_cast<size_t>(w.points) * (w.type == 4 ? 8 : 4);
        lines.push_back("wave " + path + esc(w.name) + " type=" + std::to_string(w.type) +
                        " points=" + std::to_string(w.points) + " x0=" + dhex(w.xStart) +
                        " dx=" + dhex(w.xStep) + " xunits=" + hex(w.xUnits) +
                        " units=" + hex(w.dataUnits) + " note=" + hex(w.note) + " data=" +
                        hex(std::string_view(static_cast<const char*>(w.data), bytes)));
    }
    for (const auto& c : f.folders) describe(c, path + esc(c.name) + ":", folderSave, lines);
}

}  // namespace

std::string hexOf(std::string_view bytes) { return hex(bytes); }

ReaderResult readWithPythonIgor(const std::string& path) {
    if (pythonWithIgor().empty()) return {127, "no python3 with python3-igor (see scripts/bootstrap)"};
    return runCommand(pythonWithIgor() + " " VELMORA_SOURCE_DIR "/tests/save/read_igor.py '" + path +
               "' 2>&1");
}

std::string expectedLines(const FolderToSave& root, std::string_view history, bool folderSave,
                          std::string_view macros) {
    std::vector<std::string> lines{"history " + hex(history)};
    describe(root, "root:", folderSave, lines);
    if (!folderSave) lines.push_back("recreation " + hex(macros.empty() ? kRecreationWithoutGraphs : macros));
    if (folderSave && !macros.empty()) lines.push_back("procedures " + hex(macros));
    if (folderSave) std::sort(lines.begin(), lines.end());
    std::string out;
    for (const auto& l : lines) out += l + "\n";
    return out;
}

std::string expectedProcedureFile(const std::vector<std::string>& macros) {
    std::string text =
        "#pragma TextEncoding = \"UTF-8\"\n"
        "// The graphs of the saved experiment as window recreation macros. Load the waves first\n"
        "// (root: as the current data folder: LoadData/D/R on this folder), then choose a graph\n"
        "// in Windows > Graph Macros.\n";
    for (const auto& m : macros) {
        text += "\n";
        for (char c : m) {
            auto b = static_cast<unsigned char>(c);
            if (c == '\r') {
                text += '\n';
            } else if (b >= 0xA0) {
                text += static_cast<char>(0xC0 | (b >> 6));
                text += static_cast<char>(0x80 | (b & 0x3F));
            } else {
                text += c;
            }
        }
    }
    return text;
}

::testing::AssertionResult sameLines(const std::string& actual, const std::string& expected) {
    if (actual == expected) return ::testing::AssertionSuccess();
    std::istringstream a(actual), e(expected);
    std::string la, le;
    int line = 1;
    while (true) {
        bool ga = static_cast<bool>(std::getline(a, la)), ge = static_cast<bool>(std::getline(e, le));
        if (!ga && !ge) break;
        if (!ga || !ge || la != le) {
            size_t at = 0;
            while (at < la.size() && at < le.size() && la[at] == le[at]) ++at;
            size_t from = at > 60 ? at - 60 : 0;
            return ::testing::AssertionFailure()
                   << "line " << line << " differs at column " << at << "\n  actual:   "
                   << (ga ? la.substr(from, 160) : "<end>") << "\n  expected: "
                   << (ge ? le.substr(from, 160) : "<end>");
        }
        ++line;
    }
    return ::testing::AssertionFailure() << "texts differ";
}

ReaderResult runCommand(const std::string& command) {
    ReaderResult r;
    FILE* p = ::popen(command.c_str(), "r");
    if (!p) return r;
    char buf[65536];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) r.out.append(buf, n);
    int status = ::pclose(p);
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
}

std::vector<TraceToSave> tracesOf(const std::vector<WaveInGraph>& waves) {
    std::vector<TraceToSave> traces;
    for (const WaveInGraph& w : waves) {
        TraceToSave t;
        t.wave = w;
        t.name = w.name;
        traces.push_back(t);
    }
    return traces;
}

namespace igorpath {

std::string lower(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

IgorPath parsePath(std::string_view text) {
    IgorPath p;
    size_t at = 0;
    if (lower(std::string(text.substr(0, 5))) == "root:") {
        p.absolute = true;
        at = 5;
    } else {
        while (at < text.size() && text[at] == ':') ++at;
        p.up = at > 0 ? at - 1 : 0;
    }
    while (at < text.size()) {
        std::string name;
        if (text[at] == '\'') {
            size_t end = text.find('\'', at + 1);
            name = std::string(text.substr(at + 1, end - at - 1));
            at = end + 1;
        } else {
            size_t end = std::min(text.find(':', at), text.size());
            name = std::string(text.substr(at, end - at));
            at = end;
        }
        p.names.push_back(lower(name));
        if (at < text.size() && text[at] == ':') ++at;
    }
    return p;
}

bool walk(const IgorPath& p, std::vector<std::string> current, size_t keep, std::vector<std::string>* out) {
    if (p.absolute) current.clear();
    if (p.up > current.size()) return false;
    current.resize(current.size() - p.up);
    for (size_t i = 0; i < keep; ++i) current.push_back(p.names[i]);
    *out = current;
    return true;
}

std::string key(const std::vector<std::string>& folders, const std::string& name) {
    std::string k = "root:";
    for (const auto& f : folders) k += f + ":";
    return k + name;
}

std::vector<std::string> items(std::string_view list) {
    std::vector<std::string> out(1);
    bool quoted = false;
    for (char c : list) {
        if (c == '\'') quoted = !quoted;
        if (c == ',' && !quoted) out.emplace_back();
        else out.back() += c;
    }
    return out;
}

}  // namespace igorpath
