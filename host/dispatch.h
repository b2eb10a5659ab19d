// Dispatch of one command: the host's built-ins, the module's template and old-style
// operations, and assignments (see dispatch.cpp for the order).
#pragma once

#include <functional>
#include <string>
#include <vector>

struct CommandState;

// A built-in command parses the rest of its command with the parsing calls of xop.h and
// parse.h and returns 0 or an error code.
using HostBuiltin = std::function<int()>;

// What help tells of a built-in: its forms, what it does and, for a command of keyword=value
// settings (ModifyGraph), the keywords it knows, asked for when help shows them.
struct CommandHelp {
    std::string usage;    // "Rename old, new"
    std::string summary;  // "a wave or variable of the folder"; may be empty
    std::function<std::vector<std::string>()> keywords;  // "zero(axis)=mode", ...; may be null
};

// Adds or replaces a built-in command (case-insensitive name) with its help; a replacement
// without help keeps the help it had.
void hostRegisterBuiltin(const std::string& name, HostBuiltin fn, CommandHelp help = {});
// Gives a built-in registered elsewhere its help; false when there is no such built-in.
bool hostSetBuiltinHelp(const std::string& name, CommandHelp help);
// The help of a built-in; null when there is no such built-in.
const CommandHelp* hostBuiltinHelp(const std::string& name);
// The built-ins' names, in the order registered (the standard ones once a command line ran or
// hostRegisterStandardBuiltins was called).
std::vector<std::string> hostBuiltinNames();

// Runs one command, which must be the running one (RunningCommand); 0 or an error code, with
// what was wrong in c.detail.
int hostRunCommand(CommandState& c);
