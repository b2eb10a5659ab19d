#include "app/report.h"

#include <ostream>
#include <string_view>

#include "app/progress.h"
#include "host/encoding.h"
#include "host/interp.h"

namespace {

// A load into names that exist: the module says it could not make a wave; which one, and the
// flags of that operation that avoid it.
struct NameInUseHint {
    std::string_view operation;
    std::string_view avoid;
};
// Per operation, since a letter means another thing in each (/B is a series in vlm_LoadPM, the
// base name in vlm_LoadXChart), and only from the flags each declares.
constexpr NameInUseHint kNameInUseHints[] = {
    {"vlm_LoadPM", "/O overwrites it; /N=name (another base name) or /Y (a data folder per series) loads beside it"},
    {"vlm_LoadPulse", "/O overwrites it; /N=name (another base name) or /Y (a data folder per series) loads beside it"},
    {"vlm_LoadPulseNew", "/O overwrites it; /N=name (another base name) loads beside it"},
    {"vlm_LoadXChart", "/O overwrites it; /B=name (another base name) or /S=name (a suffix) loads beside it"},
};

std::string firstWord(const std::string& command) {
    size_t start = command.find_first_not_of(" \t");
    if (start == std::string::npos) return {};
    size_t end = start;
    while (end < command.size() && isIdentChar(command[end])) ++end;
    return command.substr(start, end - start);
}

std::string nameInUseHint(const CommandLineError& error) {
    const std::string& name = hostExperiment().nameInUse;
    if (name.empty()) return {};
    std::string word = firstWord(error.command);
    for (const auto& h : kNameInUseHints)
        if (sameIgorName(std::string(h.operation), word))
            return "the wave \"" + name + "\" exists already: " + std::string(h.avoid);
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
