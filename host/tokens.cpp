// The running commands and the splitting of a command line into commands.
#include "host/tokens.h"

#include <cassert>
#include <cctype>

namespace {
std::vector<CommandState*> gStack;  // innermost command last
}  // namespace

CommandState* hostCurrentCommand() { return gStack.empty() ? nullptr : gStack.back(); }
bool hostCommandRunning() { return !gStack.empty(); }

RunningCommand::RunningCommand(CommandState& c) : command_(&c) {
    assert(c.end <= c.text.size() && c.pos <= c.end);
    gStack.push_back(&c);
}
RunningCommand::~RunningCommand() {
    // Commands nest: the innermost ends first.
    assert(!gStack.empty() && gStack.back() == command_);
    gStack.pop_back();
}

std::vector<CommandPiece> hostSplitCommandLine(const std::string& line) {
    std::vector<CommandPiece> out;
    CommandPiece cur;
    // A ";" or "//" splits only outside string literals and quoted names ('a;b', /B='x//y'),
    // and a ";" not inside brackets either, where it comes before a step (w[0,10;2] = 1).
    char open = 0;    // '"' or '\'' while inside one
    int nesting = 0;  // of [ and (
    for (size_t i = 0; i < line.size(); ++i) {
        char ch = line[i];
        if (open) {
            cur.text += ch;
            if (open == '"' && ch == '\\' && i + 1 < line.size()) cur.text += line[++i];
            else if (ch == open) open = 0;
            continue;
        }
        if (ch == '"' || ch == '\'') {
            open = ch;
            cur.text += ch;
        } else if (ch == ';' && nesting == 0) {
            out.push_back(std::move(cur));
            cur = CommandPiece{i + 1, {}};
        } else if (ch == '/' && i + 1 < line.size() && line[i + 1] == '/') {
            break;
        } else {
            if (ch == '[' || ch == '(') ++nesting;
            else if ((ch == ']' || ch == ')') && nesting > 0) --nesting;
            cur.text += ch;
        }
    }
    out.push_back(std::move(cur));
    return out;
}

void hostNoteErrorDetailAt(const std::string& detail, size_t at) {
    if (CommandState* c = hostCurrentCommand()) {
        try {
            if (c->detail.empty()) {
                c->detail = detail;
                c->detailAt = at;
            }
        } catch (...) {
        }
    }
}

void hostNoteErrorDetail(const std::string& detail) {
    if (CommandState* c = hostCurrentCommand()) hostNoteErrorDetailAt(detail, c->pos);
}

std::string hostRestOfCommand() {
    CommandState* c = hostCurrentCommand();
    if (!c) return {};
    return c->text.substr(c->pos);
}

bool isIdentStart(char c) { return std::isalpha(static_cast<unsigned char>(c)) || c == '_'; }
bool isIdentChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }
