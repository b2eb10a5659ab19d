// The functions of command-line expressions: numpnts(w), strlen(s), WaveList("*", ";", ""), ...
// A function declares its parameters, and the expression evaluator reads its arguments by them:
// a wave (its name or path, or $ and a string), a number or a string. The table knows nothing
// of how expressions are parsed: a function sees only its arguments' values.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <vector>

#include "host/value.h"

struct HostWave;

struct FunctionArg {
    Value value;               // numbers and strings
    HostWave* wave = nullptr;  // waves; null for a 'W' parameter that names no wave
};

// At most this many arguments, as Igor's min and max take.
inline constexpr size_t kMaxFunctionArgs = 200;

struct HostFunction {
    std::string name;
    // One letter a parameter: 'w' a wave, 'W' a wave or nothing (a name of no wave passes
    // null), 'n' a number, 's' a string; a final '*' repeats the letter before it. Those after
    // the first `required` may be left out.
    std::string params;
    size_t required = 0;
    // Returns 0 with the result in out, or an error code with the detail noted.
    int (*body)(std::span<const FunctionArg> args, Value& out) = nullptr;
    std::string usage;    // its forms: "mean(wave [, x1, x2])"
    std::string summary;  // what it gives, for help; may be empty

    // The kind of parameter i, 0 past the last.
    char kind(size_t i) const;
    // The most arguments it takes.
    size_t maxArgs() const;
};

// Adds or replaces a function (case-insensitive name), or each of a family.
void hostRegisterFunction(HostFunction function);
void hostRegisterFunctions(std::span<const HostFunction> functions);
const HostFunction* hostFindFunction(const std::string& name);
// Every function, in the order registered.
const std::vector<HostFunction>& hostFunctions();

// The families of functions, registered with the built-in commands: builtins_strings.cpp
// (strings and lists), builtins_wavefunctions.cpp (what waves hold and their X scaling).
void registerStringFunctions();
void registerWaveFunctions();
