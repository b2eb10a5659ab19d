#include "app/prompt.h"

#include <sys/select.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <istream>
#include <ostream>
#include <vector>

#include "app/cli.h"
#include "app/completion.h"
#include "app/console.h"
#include "app/typed_history.h"
#include "host/encoding.h"
#include "host/interp.h"

#ifdef VELMORA_HAVE_READLINE
#include <readline/history.h>
#include <readline/readline.h>
#endif

namespace {

// Whether the user may leave now. The first time waves that were not saved would be lost, it
// says so and the answer is no; leaving again (with no change since) then leaves.
class Leaving {
public:
    Leaving(std::ostream& out, bool saves) : out_(out), saves_(saves) {}
    bool mayLeave() {
        const Experiment& e = hostExperiment();
        uint64_t waves = hostWaveCount();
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

private:
    std::ostream& out_;
    bool saves_;
    bool asked_ = false;
    uint64_t changesWhenAsked_ = 0;
};

// "exit" alone (Quit and quit are the Quit built-in).
bool isExitWord(const std::string& line) {
    size_t a = line.find_first_not_of(" \t");
    size_t b = line.find_last_not_of(" \t");
    return a != std::string::npos && line.substr(a, b - a + 1) == "exit";
}

bool isBlank(const std::string& line) { return line.find_first_not_of(" \t") == std::string::npos; }

#ifdef VELMORA_HAVE_READLINE
// ---- typed lines, with line editing ------------------------------------------------------------
std::vector<std::string> gMatches;  // readline's completion asks for them one at a time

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

// Text the module put on the command line (e.g. a dialog's "to command line") starts the next
// prompt's line, ready to edit.
int prefillLine() {
    Experiment& e = hostExperiment();
    if (!e.commandLine.empty()) {
        // As a person would have typed it, since the line is read back as typed text.
        std::string typed = hostOutsideUtf8() ? cp1252ToUtf8(e.commandLine) : e.commandLine;
        rl_insert_text(typed.c_str());
        e.commandLine.clear();
        e.insertionPoint = 0;
    }
    return 0;
}

// What readline's callback handed over; the prompt's thread only.
struct Typed {
    std::string line;
    bool done = false, eof = false;
} gTyped;

void onTypedLine(char* raw) {
    gTyped.done = true;
    gTyped.eof = raw == nullptr;
    if (raw) gTyped.line = raw;
    std::free(raw);
    rl_callback_handler_remove();  // the command runs outside line editing
}

class TypedLines {
public:
    explicit TypedLines(const Prompt& prompt) : prompt_(prompt), history_(TypedHistoryFile(), prompt.err) {
        rl_attempted_completion_function = completeName;
        rl_completer_quote_characters = "\"";
        for (const std::string& line : history_.load()) add_history(line.c_str());
        rl_startup_hook = prefillLine;
        rl_catch_signals = 0;  // Ctrl-C is ours: it drops a line or aborts a command
    }
    ~TypedLines() {
        rl_attempted_completion_function = nullptr;
        rl_startup_hook = nullptr;
        history_.trim();
    }
    TypedLines(const TypedLines&) = delete;
    TypedLines& operator=(const TypedLines&) = delete;

    // One line; false at the end of input. Ctrl-C drops the line being typed.
    bool read(std::string* line) {
        gTyped = Typed{};
        interrupts_.take();
        rl_callback_handler_install("velmora> ", onTypedLine);
        while (!gTyped.done) {
            int terminal = fileno(rl_instream);
            int ready = waitForInput(terminal);
            if (interrupts_.take()) {
                dropLine();
                continue;
            }
            if (ready < 0) {
                if (errno == EINTR) continue;
                rl_callback_handler_remove();
                gTyped.eof = true;
                break;
            }
            if (ready == terminal) rl_callback_read_char();
        }
        *line = gTyped.line;
        return !gTyped.eof;
    }

    void remember(const std::string& line) {
        add_history(line.c_str());
        history_.add(line);
    }

private:
    // "^C" after what was typed, as a shell shows it, and a fresh line.
    static void dropLine() {
        rl_point = rl_end;
        rl_redisplay();
        std::fputs("^C", rl_outstream);
        rl_replace_line("", 0);
        rl_crlf();
        rl_on_new_line();
        rl_redisplay();
    }

    // Waits until the terminal or the interrupt pipe can be read: the descriptor, or -1 (errno).
    int waitForInput(int terminal) {
        int fds[2] = {terminal, interrupts_.wakeFd()};
        int count = fds[1] >= 0 ? 2 : 1;
        if (prompt_.wait) return prompt_.wait(std::span<const int>(fds, size_t(count)));
        fd_set set;
        FD_ZERO(&set);
        int top = 0;
        for (int i = 0; i < count; ++i) {
            FD_SET(fds[i], &set);
            top = std::max(top, fds[i]);
        }
        int ready = select(top + 1, &set, nullptr, nullptr, nullptr);
        if (ready <= 0) return -1;
        return FD_ISSET(terminal, &set) ? terminal : fds[1];
    }

    const Prompt& prompt_;
    TypedHistory history_;
    PromptInterrupts interrupts_;
};
#else
// ---- typed lines, plain ------------------------------------------------------------------------
class TypedLines {
public:
    explicit TypedLines(const Prompt& prompt) : prompt_(prompt) {}
    bool read(std::string* line) {
        prompt_.out << "velmora> " << std::flush;
        if (std::getline(prompt_.in, *line)) return true;
        prompt_.in.clear();  // on a terminal a Ctrl-D ends one read, not the input
        return false;
    }
    void remember(const std::string&) {}

private:
    const Prompt& prompt_;  // Ctrl-C ends the program here: no line editing to drop a line from
};
#endif

}  // namespace

int RunPrompt(const Prompt& prompt) {
    prompt.out << "velmora " << kVelmoraVersion
               << ": Igor command lines with the Velmora module; help lists the commands, Quit or Ctrl-D leaves.\n"
               << std::flush;
    Leaving leaving(prompt.out, prompt.saves);
    TypedLines typed(prompt);
    std::string line;
    for (;;) {
        if (!typed.read(&line)) {
            prompt.out << "\n";
            if (leaving.mayLeave()) return 0;
            continue;
        }
        if (isBlank(line)) continue;
        typed.remember(line);
        if (isExitWord(line)) {
            if (leaving.mayLeave()) return 0;
            continue;
        }
        prompt.run(line);
        if (hostQuitRequested()) {
            bool asked = !hostQuitWithoutAsking();
            hostForgetQuit();
            if (!asked || leaving.mayLeave()) return 0;
        }
    }
}
