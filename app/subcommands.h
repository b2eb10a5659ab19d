// The program's subcommands: `velmora NAME ARGS...` hands ARGS to NAME's own entry point, which
// returns the program's exit status. To add one, add a row to kSubcommands (subcommands.cpp).
#pragma once

#include <string>
#include <string_view>
#include <vector>

struct Subcommand {
    std::string_view name;                 // the first argument that chooses it: "tree"
    int (*run)(int argc, char** argv);     // the arguments after the name
};

// The subcommand of that name; null when it is none (the arguments are options and commands).
const Subcommand* FindSubcommand(std::string_view name);
// Runs it on the arguments after its name.
int RunSubcommand(const Subcommand& command, const std::vector<std::string>& args);
