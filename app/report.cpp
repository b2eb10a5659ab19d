#include "app/report.h"

#include <cctype>
#include <ostream>
#include <string_view>
#include <vector>

#include "app/progress.h"
#include "host/encoding.h"
#include "host/interp.h"

namespace {

// A load into names that exist: the module says it could not make a wave; which one, and the
// flags of that operation that avoid it.
struct Avoidance {
    char flag;               // the flag's letter
    bool takesValue;         // given again with another value it still helps
    std::string_view words;  // "/Y (a data folder per series)"
};
struct NameInUseHint {
    std::string_view operation;
    std::string_view overwrite;           // "/O overwrites it"
    std::vector<Avoidance> beside;        // flags that load beside the wave that exists
};
// Per operation, since a letter means another thing in each (/B is a series in vlm_LoadPM, the
// base name in vlm_LoadXChart), and only from the flags each declares.
const NameInUseHint kNameInUseHints[] = {
    {"vlm_LoadPM", "/O overwrites it", {{'N', true, "/N=name (another base name)"}, {'Y', false, "/Y (a data folder per series)"}}},
    {"vlm_LoadPulse", "/O overwrites it", {{'N', true, "/N=name (another base name)"}, {'Y', false, "/Y (a data folder per series)"}}},
    {"vlm_LoadPulseNew", "/O overwrites it", {{'N', true, "/N=name (another base name)"}}},
    {"vlm_LoadXChart", "/O overwrites it", {{'B', true, "/B=name (another base name)"}, {'S', true, "/S=name (a suffix)"}}},
};

std::string firstWord(const std::string& command) {
    size_t start = command.find_first_not_of(" \t");
    if (start == std::string::npos) return {};
    size_t end = start;
    while (end < command.size() && isIdentChar(command[end])) ++end;
    return command.substr(start, end - start);
}

// The letters of the flags a command gives after its name ("vlm_LoadPM/Y/A=1 \"f\"": "YA"), up
// to its first argument. A value is skipped whole: a quoted text, a (list) or a word.
std::string givenFlags(const std::string& command) {
    std::string letters;
    size_t at = command.find_first_not_of(" \t");
    while (at < command.size() && isIdentChar(command[at])) ++at;
    auto skipBlanks = [&] {
        while (at < command.size() && (command[at] == ' ' || command[at] == '\t')) ++at;
    };
    for (skipBlanks(); at + 1 < command.size() && command[at] == '/'; skipBlanks()) {
        ++at;
        while (at < command.size() && std::isalpha(static_cast<unsigned char>(command[at])))
            letters += char(std::toupper(static_cast<unsigned char>(command[at++])));
        skipBlanks();
        if (at >= command.size() || command[at] != '=') continue;
        ++at;
        skipBlanks();
        if (at < command.size() && (command[at] == '"' || command[at] == '\'')) {
            size_t close = command.find(command[at], at + 1);
            at = close == std::string::npos ? command.size() : close + 1;
        } else if (at < command.size() && command[at] == '(') {
            size_t close = command.find(')', at);
            at = close == std::string::npos ? command.size() : close + 1;
        } else {
            while (at < command.size() && command[at] != '/' && command[at] != ' ' && command[at] != '\t') ++at;
        }
    }
    return letters;
}

std::string nameInUseHint(const CommandLineError& error) {
    const std::string& name = hostExperiment().nameInUse;
    if (name.empty()) return {};
    std::string word = firstWord(error.command);
    for (const auto& h : kNameInUseHints) {
        if (!sameIgorName(std::string(h.operation), word)) continue;
        // A flag without a value that was given already cannot help a second time.
        const std::string given = givenFlags(error.command);
        std::string beside;
        for (const Avoidance& a : h.beside) {
            if (!a.takesValue && given.find(a.flag) != std::string::npos) continue;
            beside += std::string(beside.empty() ? "" : " or ") + std::string(a.words);
        }
        std::string hint = "the wave \"" + name + "\" exists already: " + std::string(h.overwrite);
        if (!beside.empty()) hint += "; " + beside + " loads beside it";
        return hint;
    }
    return {};
}

// The line and a caret under byte `column` of it (the host's text: one byte a character).
void showPlace(const std::string& line, size_t column, std::ostream& err) {
    std::string shown = line, under;
    for (char& c : shown)
        if (static_cast<unsigned char>(c) < 0x20 && c != '\t') c = '?';  // one column, as the caret counts
    for (size_t i = 0; i < column && i < line.size(); ++i) under += line[i] == '\t' ? '\t' : ' ';
    err << "  " << cp1252ToUtf8(shown) << "\n  " << under << "^\n";
}

// Igor records a command it runs from its command line in the history with a bullet in front.
// The terminal shows a typed line already, and an option's or a file's line is the user's own
// text: the history's watchers are not told.
void recordCommand(const std::string& text) {
    Experiment& e = hostExperiment();
    e.history += "\x95";
    e.history += text;
    e.history += "\r";
}

}  // namespace

int RunOutsideLine(const std::string& outside, const LineSource& where, std::ostream& out,
                   std::ostream& err) {
    std::string prefix = where.name.empty() ? std::string()
                                            : where.name + ":" + std::to_string(where.line) + ": ";
    std::string text, why;
    if (!hostTextFromOutside(outside, &text, &why)) {
        out.flush();
        err << "error: " << prefix << why << "\n";
        err.flush();
        return kExitFailed;
    }
    recordCommand(text);
    CommandLineError error;
    Progress().begin();
    int code = hostRunCommandLine(text, &error);
    Progress().end();
    if (code == 0) {
        if (!error.warnings.empty()) {  // a file the module could not read, though it went on
            out.flush();
            err << "warning: " << prefix << cp1252LinesToUtf8(error.warnings) << "\n";
            err.flush();
        }
        return 0;
    }
    out.flush();
    err << "error: " << prefix << cp1252LinesToUtf8(error.message) << "\n";
    // A caret at the command's first word adds nothing: the message names the word.
    size_t first = text.find_first_not_of(" \t");
    if (error.column != std::string::npos && error.column != first) showPlace(text, error.column, err);
    if (std::string hint = nameInUseHint(error); !hint.empty()) err << "  " << cp1252LinesToUtf8(hint) << "\n";
    err.flush();
    return code == kHostAborted ? kExitAborted : kExitFailed;
}
