#include "app/prompt.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <ostream>

#include "app/cli.h"
#include "host/encoding.h"
#include "host/expr.h"
#include "host/functions.h"
#include "host/commands.h"
#include "host/interp.h"

#ifdef VELMORA_HAVE_READLINE
#include <readline/history.h>
#include <readline/readline.h>
#endif

namespace {

constexpr int kHistoryLines = 1000;

bool startsWithNoCase(const std::string& text, const std::string& prefix) {
    return text.size() >= prefix.size() && sameIgorName(text.substr(0, prefix.size()), prefix);
}

#ifdef VELMORA_HAVE_READLINE
std::vector<std::string> gMatches;

char* nextMatch(const char*, int state) {
    static size_t next = 0;
    if (state == 0) next = 0;
    if (next >= gMatches.size()) return nullptr;
    return strdup(gMatches[next++].c_str());
}

char** completeName(const char* text, int, int) {
    // Inside a string literal readline completes file names, as it always did.
    if (rl_completion_quote_character == '"') return nullptr;
    rl_attempted_completion_over = 1;  // no file names for Igor names
    gMatches = PromptCompletions(text);
    return rl_completion_matches(text, nextMatch);
}
#endif

}  // namespace

std::string PromptHistoryFile() {
    const char* state = std::getenv("XDG_STATE_HOME");
    if (state && *state) return std::string(state) + "/velmora/history";
    const char* home = std::getenv("HOME");
    if (home && *home) return std::string(home) + "/.local/state/velmora/history";
    return {};
}

std::vector<std::string> PromptCompletions(const std::string& word) {
    std::string text;
    if (!hostTextFromOutside(word, &text)) return {};
    std::vector<std::string> found;
    auto offer = [&](const std::string& name, const std::string& prefix, const std::string& typed) {
        if (startsWithNoCase(name, typed)) found.push_back(cp1252ToUtf8(prefix + name));
    };
    size_t colon = text.rfind(':');
    HostFolder* folder = hostExperiment().current;
    std::string folderPart, last = text;
    if (colon != std::string::npos) {
        folderPart = text.substr(0, colon + 1);
        last = text.substr(colon + 1);
        folder = hostResolveFolder(folderPart);
        if (!folder) return {};
    } else {
        hostRegisterStandardBuiltins();
        for (const auto& name : hostBuiltinNames()) offer(name, "", last);
        for (const auto& f : hostFunctions()) offer(f.name, "", last);
        for (const auto& op : hostModuleInfo().operations) offer(op.name, "", last);
        if (startsWithNoCase("root", last)) found.push_back("root:");
    }
    for (const auto& w : folder->waves) offer(w->name, folderPart, last);
    for (const auto& v : folder->numVars) offer(v.first, folderPart, last);
    for (const auto& v : folder->strVars) offer(v.first, folderPart, last);
    for (const auto& c : folder->children) offer(c->name + ":", folderPart, last);
    std::sort(found.begin(), found.end());
    found.erase(std::unique(found.begin(), found.end()), found.end());
    return found;
}

namespace {

// Names joined by ", " in lines of at most 78 characters.
void printNames(std::ostream& out, const char* title, const std::vector<std::string>& names) {
    std::string line = title;
    for (size_t i = 0; i < names.size(); ++i) {
        std::string item = names[i] + (i + 1 < names.size() ? "," : "");
        if (line.size() + 1 + item.size() > 78) {
            out << line << "\n";
            line = " ";
        }
        line += " " + item;
    }
    out << line << "\n";
}

}  // namespace

void PrintCommandsHelp(std::ostream& out) {
    hostRegisterStandardBuiltins();
    out << "\n";
    printNames(out, "built-in commands:", hostBuiltinNames());
    std::vector<std::string> functions;
    for (const auto& f : hostFunctions()) functions.push_back(f.name);
    printNames(out, "functions:", functions);
    out << "and assignments (name = expression). help NAME at the prompt or with -c tells more.\n"
           "\nthe module's operations, with the flags the module takes:\n";
    for (const auto& line : hostDescribeModuleOperations()) out << "  " << cp1252ToUtf8(line) << "\n";
    out << "\n";
}

uint64_t ExperimentWaveCount() { return hostWaveCount(); }

PromptSession::PromptSession(std::ostream& out, bool saves) : out_(out), saves_(saves) {
    out_ << "velmora " << kVelmoraVersion
         << ": Igor command lines with the Velmora module; help lists the commands, Quit or Ctrl-D leaves.\n"
         << std::flush;
#ifdef VELMORA_HAVE_READLINE
    rl_attempted_completion_function = completeName;
    rl_completer_quote_characters = "\"";
    std::string file = PromptHistoryFile();
    if (!file.empty()) read_history(file.c_str());
#endif
}

PromptSession::~PromptSession() {
#ifdef VELMORA_HAVE_READLINE
    rl_attempted_completion_function = nullptr;
    std::string file = PromptHistoryFile();
    if (file.empty()) return;
    std::error_code ec;
    std::filesystem::create_directories(std::filesystem::path(file).parent_path(), ec);
    if (write_history(file.c_str()) == 0) history_truncate_file(file.c_str(), kHistoryLines);
#endif
}

bool PromptSession::mayLeave() {
    const Experiment& e = hostExperiment();
    uint64_t waves = ExperimentWaveCount();
    if (saves_ || waves == 0 || e.changes == e.savedChanges) return true;
    if (asked_ && e.changes == changesWhenAsked_) return true;
    asked_ = true;
    changesWhenAsked_ = e.changes;
    out_ << "The experiment holds " << hostWithThousands(waves)
         << (waves == 1 ? " wave that was not saved. Leave again (Ctrl-D, Quit) to lose it"
                        : " waves that were not saved. Leave again (Ctrl-D, Quit) to lose them")
         << ", or save first: SaveExperiment \"file.pxp\".\n"
         << std::flush;
    return false;
}

bool PromptSession::isExitWord(const std::string& line) {
    size_t a = line.find_first_not_of(" \t");
    size_t b = line.find_last_not_of(" \t");
    return a != std::string::npos && line.substr(a, b - a + 1) == "exit";
}
