// help: the built-ins and the functions, each with the help it was registered with (and the
// keywords of a command of settings, asked of it), and the module's operations with their
// flags, as the module itself declares them: a template operation by its registered template, an
// old-style one by watching it parse (the letters its flag call accepts, and for each letter
// whether an "=" and which kind of value follow).
//   help            everything, one line each
//   help NAME       a command, function or operation
#include <algorithm>
#include <cctype>

#include "host/commands.h"
#include "host/dispatch.h"
#include "host/functions.h"
#include "host/module_loader.h"
#include "host/parse.h"
#include "host/runtime.h"
#include "host/tokens.h"
#include "host/xop.h"

namespace {

// One line of help: the forms, and what it does after ": ".
std::string helpLine(const std::string& usage, const std::string& summary) {
    return summary.empty() ? usage : usage + ": " + summary;
}

std::string builtinLine(const std::string& name) {
    const CommandHelp* help = hostBuiltinHelp(name);
    return help && !help->usage.empty() ? helpLine(help->usage, help->summary) : name;
}

// The parsing calls of the old-style operation `op` on the command `text`.
ParseCalls probe(size_t op, const std::string& text) {
    CommandState c;
    c.text = text;
    c.end = text.size();
    hostBeginParseProbe();
    {
        RunningCommand running(c);
        hostSendMessage(kMsgCommand, {0, static_cast<intptr_t>(op)});
    }
    return hostEndParseProbe();
}

// The first call of kind getter after position `from`; "" when none.
std::string firstValueCall(const std::vector<std::string>& calls, size_t from) {
    for (size_t i = from; i < calls.size(); ++i)
        if (calls[i] == "number" || calls[i] == "string" || calls[i] == "name") return calls[i];
        else if (calls[i] == "flag") break;
    return {};
}

std::string oldStyleSynopsis(size_t op, const std::string& name) {
    ParseCalls flags = probe(op, "/");
    std::string letters = flags.flagLetters;
    std::sort(letters.begin(), letters.end());
    std::string text = name;
    for (char letter : letters) {
        std::string flag = std::string("/") + letter;
        ParseCalls alone = probe(op, flag);
        // What the operation does right after the flag letter: wants "=", looks for one, or
        // goes on to the next flag.
        std::string next = alone.calls.size() > 1 ? alone.calls[1] : "";
        if (next != "consume=" && next != "peek") {
            text += " " + flag;
            continue;
        }
        ParseCalls valued = probe(op, flag + "=\x01");
        std::string kind = firstValueCall(valued.calls, 1);
        if (kind.empty()) kind = "value";
        text += next == "peek" ? " " + flag + "[=" + kind + "]" : " " + flag + "=" + kind;
    }
    ParseCalls plain = probe(op, "");
    if (std::string kind = firstValueCall(plain.calls, 1); !kind.empty()) text += " " + kind;
    return text;
}

std::string describeFunction(const HostFunction& f) { return helpLine(f.usage, f.summary); }

int cmdHelp() {
    CommandState& c = *hostCurrentCommand();
    c.skipBlanks();
    std::string topic = c.text.substr(c.pos, c.end - c.pos);
    while (!topic.empty() && std::isspace(static_cast<unsigned char>(topic.back()))) topic.pop_back();
    c.pos = c.end;
    std::string out;
    if (topic.empty()) {
        out += "Built-in commands (help NAME for one):\r";
        for (const auto& name : hostBuiltinNames()) out += "  " + builtinLine(name) + "\r";
        out += "Functions:\r";
        for (const auto& f : hostFunctions()) out += "  " + describeFunction(f) + "\r";
        out += "The module's operations:\r";
        for (const auto& line : hostDescribeModuleOperations()) out += "  " + line + "\r";
        return hostHistory(out.c_str());
    }
    // Every kind that has the name: Note the command and note() the function.
    for (const auto& name : hostBuiltinNames()) {
        if (!sameIgorName(name, topic)) continue;
        out += builtinLine(name) + "\r";
        // A command of settings says which it knows, as its registration tells.
        const CommandHelp* help = hostBuiltinHelp(name);
        if (help && help->keywords)
            for (const auto& keyword : help->keywords()) out += "  " + keyword + "\r";
    }
    if (const HostFunction* f = hostFindFunction(topic)) out += describeFunction(*f) + "\r";
    const auto& ops = hostModuleInfo().operations;
    for (size_t i = 0; i < ops.size(); ++i)
        if (sameIgorName(ops[i].name, topic)) out += hostDescribeModuleOperation(i) + "\r";
    if (!out.empty()) return hostHistory(out.c_str());
    hostNoteErrorDetailAt("help knows no " + topic, c.text.find(topic));
    return kHostUnknownCommand;
}

}  // namespace

std::string hostDescribeModuleOperation(size_t op) {
    const auto& ops = hostModuleInfo().operations;
    if (op >= ops.size()) return {};
    const ModuleOperation& m = ops[op];
    if (m.category & 0x0040) {
        const TemplateOperation* t = hostFindTemplateOperation(m.name);
        return t ? t->text : m.name + " (declared by the module, not registered)";
    }
    return oldStyleSynopsis(op, m.name);
}

std::vector<std::string> hostDescribeModuleOperations() {
    std::vector<std::string> lines;
    for (size_t i = 0; i < hostModuleInfo().operations.size(); ++i) lines.push_back(hostDescribeModuleOperation(i));
    return lines;
}

void registerHelpBuiltin() {
    hostRegisterBuiltin("help", cmdHelp, {"help [name]", "every command and function, or the forms of one", {}});
}
