// Dispatch: which command a word names and running it. A command is, in this order, a
// built-in of the host, a template operation the module registered, an old-style operation the
// module declares (message 3 with its operation number; the module parses the rest itself), or
// else an assignment. Template calls are parsed here into the operation's parameter record.
#include "host/dispatch.h"

#include <algorithm>
#include <cassert>
#include <cctype>
#include <cstring>
#include <new>

#include "host/assign.h"
#include "host/expr.h"
#include "host/module_loader.h"
#include "host/runtime.h"
#include "host/tokens.h"
#include "host/xop.h"

namespace {

struct BuiltinEntry {
    std::string name;
    HostBuiltin fn;
    CommandHelp help;
};
std::vector<BuiltinEntry>& builtins() {
    static std::vector<BuiltinEntry> table;
    return table;
}

BuiltinEntry* findBuiltin(const std::string& name) {
    for (auto& b : builtins())
        if (sameIgorName(b.name, name)) return &b;
    return nullptr;
}

const TemplateOperation* gRunningTemplate = nullptr;

}  // namespace

void hostRegisterBuiltin(const std::string& name, HostBuiltin fn, CommandHelp help) {
    assert(fn);
    if (BuiltinEntry* b = findBuiltin(name)) {
        b->fn = std::move(fn);
        if (!help.usage.empty()) b->help = std::move(help);
        return;
    }
    builtins().push_back({name, std::move(fn), std::move(help)});
}

bool hostSetBuiltinHelp(const std::string& name, CommandHelp help) {
    BuiltinEntry* b = findBuiltin(name);
    if (b) b->help = std::move(help);
    return b != nullptr;
}

const CommandHelp* hostBuiltinHelp(const std::string& name) {
    const BuiltinEntry* b = findBuiltin(name);
    return b ? &b->help : nullptr;
}

std::vector<std::string> hostBuiltinNames() {
    std::vector<std::string> names;
    for (const auto& b : builtins()) names.push_back(b.name);
    return names;
}

// ---- template operations ---------------------------------------------------------------------
int hostSetOperationStrVar(const char* name, const char* text) try {
    if (!name) return kHostBadParam;
    if (gRunningTemplate) {
        const auto& outs = gRunningTemplate->strOutputs;
        if (std::none_of(outs.begin(), outs.end(), [&](const std::string& o) { return sameIgorName(o, name); }))
            return kHostBadParam;
    }
    return hostSetStrVar(name, text);
} catch (const std::bad_alloc&) {
    return kHostNoMem;
} catch (...) {
    return kHostBadParam;
}

namespace {

template <class T>
void putField(std::vector<unsigned char>& record, size_t offset, T value) {
    std::memcpy(record.data() + offset, &value, sizeof(T));
}
template <class T>
T getField(const std::vector<unsigned char>& record, size_t offset) {
    T value;
    std::memcpy(&value, record.data() + offset, sizeof(T));
    return value;
}

void disposeStrings(const TemplateOperation& op, std::vector<unsigned char>& record) {
    for (const auto& p : op.params) {
        if (p.type != TemplateParam::kString) continue;
        DisposeHandle(getField<Handle>(record, p.valueOffset));
        putField<Handle>(record, p.valueOffset, nullptr);
    }
}

int storeValue(const TemplateParam& p, std::vector<unsigned char>& record, bool flagValue) {
    CommandState* c = hostCurrentCommand();
    Value v;
    Evaluator ev(*c);
    if (int err = flagValue ? ev.flagValue(v) : ev.expression(v)) return err;
    if (p.type == TemplateParam::kNumber) {
        if (v.isString) {
            hostNoteErrorDetail(p.name + " takes a number");
            return kHostExpectedNumber;
        }
        putField<double>(record, p.valueOffset, v.number);
    } else {
        if (!v.isString) {
            hostNoteErrorDetail(p.name + " takes a string");
            return kHostExpectedString;
        }
        Handle h = NewHandle(v.text.size());
        if (!h) return kHostNoMem;
        if (!v.text.empty()) std::memcpy(hostHandleData(h), v.text.data(), v.text.size());
        DisposeHandle(getField<Handle>(record, p.valueOffset));  // a repeated flag: the last wins
        putField<Handle>(record, p.valueOffset, h);
    }
    putField<int32_t>(record, p.setOffset, 1);
    return 0;
}

int parseTemplateCall(const TemplateOperation& op, std::vector<unsigned char>& record) {
    CommandState* c = hostCurrentCommand();
    for (;;) {
        c->skipBlanks();
        if (c->peek() != '/') break;
        ++c->pos;
        size_t start = c->pos;
        while (std::isalpha(static_cast<unsigned char>(c->peek()))) ++c->pos;
        std::string letters = c->text.substr(start, c->pos - start);
        const TemplateParam* found = nullptr;
        for (const auto& p : op.params)
            if (p.flag && sameIgorName(p.flagName, letters)) found = &p;
        if (!found) {
            hostNoteErrorDetail("/" + letters);
            return kHostUnknownFlag;
        }
        putField<int32_t>(record, found->encounteredOffset, 1);
        if (found->type == TemplateParam::kNone) {
            c->skipBlanks();
            if (c->peek() == '=') {
                hostNoteErrorDetail("/" + letters + " takes no value");
                return kHostSyntax;
            }
            continue;
        }
        c->skipBlanks();
        if (c->peek() != '=') {
            hostNoteErrorDetail("/" + letters);
            return kHostExpectedEqual;
        }
        ++c->pos;
        if (int err = storeValue(*found, record, true)) return err;
    }
    bool first = true;
    for (const auto& p : op.params) {
        if (p.flag) continue;
        c->skipBlanks();
        if (c->pos >= c->end) break;
        if (!first) {
            if (c->peek() != ',') break;
            ++c->pos;
        }
        first = false;
        putField<int32_t>(record, p.encounteredOffset, 1);
        if (int err = storeValue(p, record, false)) return err;
    }
    return hostAtEnd();
}

int runTemplateOperation(const TemplateOperation& op) {
    std::vector<uint64_t> storage((op.size + 7) / 8 + 1, 0);  // aligned for the exec call
    std::vector<unsigned char> record(op.size, 0);
    int err = parseTemplateCall(op, record);
    if (err == 0) {
        putField<int32_t>(record, op.fromFunctionOffset, 0);
        putField<int32_t>(record, op.fromMacroOffset, 0);
        std::memcpy(storage.data(), record.data(), op.size);
        const TemplateOperation* saved = gRunningTemplate;
        gRunningTemplate = &op;
        err = op.exec(storage.data());
        gRunningTemplate = saved;
        std::memcpy(record.data(), storage.data(), op.size);
    }
    disposeStrings(op, record);
    return err;
}

int runOldStyle(size_t opNumber) {
    return static_cast<int>(hostSendMessage(kMsgCommand, {0, static_cast<intptr_t>(opNumber)}));
}

}  // namespace

// ---- one command -------------------------------------------------------------------------------
int hostRunCommand(CommandState& c) {
    assert(hostCurrentCommand() == &c);
    c.skipBlanks();
    if (c.pos >= c.end) return 0;
    size_t start = c.pos;
    std::string word;
    if (isIdentStart(c.peek())) {
        while (isIdentChar(c.peek())) ++c.pos;
        word = c.text.substr(start, c.pos - start);
    }
    if (!word.empty()) {
        if (const BuiltinEntry* b = findBuiltin(word)) {
            HostBuiltin fn = b->fn;  // the table may change while it runs
            return fn();
        }
        if (const TemplateOperation* op = hostFindTemplateOperation(word)) {
            TemplateOperation copy = *op;
            return runTemplateOperation(copy);
        }
        const std::vector<ModuleOperation>& operations = hostModuleInfo().operations;
        for (size_t i = 0; i < operations.size(); ++i) {
            const ModuleOperation& m = operations[i];
            if (!sameIgorName(m.name, word)) continue;
            if (m.category & 0x0040) {
                hostNoteErrorDetail(m.name);
                return kHostNotRegistered;
            }
            return runOldStyle(i);
        }
    }
    c.pos = start;
    int err = runAssignment(c);
    if (err == kHostUnknownCommand && !word.empty()) {
        c.detail = word;
        c.detailAt = start;
    }
    return err;
}
