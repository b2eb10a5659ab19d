// Parsing calls for the host's own built-in commands, beside those of xop.h that the module
// uses (hostNextFlag, hostGetNumber, hostGetName, ...) and hostRestOfCommand and
// hostNoteErrorDetail of tokens.h. All work on the rest of the current command.
#pragma once

#include <string>
#include <vector>

// A name, a path to an object ("root:a:w", ":w", "'liberal name'") or "$strexpr".
// Returns the folder part (empty: current folder) and the last element.
int hostGetObjectPath(std::string* folderPath, std::string* name);
// A string expression's value as a std::string.
int hostGetStringValue(std::string* text);
// A number given where an int is meant; false (and the number noted) when no int holds it.
bool hostIntArgument(double value, int* out);
// A flag's value after its letter: "=number", "=name" (liberal names quoted).
int hostFlagNumber(double* value);
int hostFlagName(std::string* name);

// What an old-style operation of the module asks of its command, watched for help: the host
// runs it on a command of its choosing and records the parsing calls it makes, in order
// ("flag", "peek", "consume=", "consume", "number", "string", "name"). While probing, the
// second flag asked for fails (so the operation stops before it would load), and the history
// takes nothing.
struct ParseCalls {
    std::string flagLetters;          // what the first hostNextFlag call accepts
    std::vector<std::string> calls;
};
void hostBeginParseProbe();
ParseCalls hostEndParseProbe();
bool hostParseProbeActive();
