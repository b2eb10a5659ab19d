#include "app/subcommands.h"

#include "app/convert.h"
#include "app/tree.h"

namespace {

constexpr Subcommand kSubcommands[] = {
    {"tree", RunTreeCommand},
    {"convert", RunConvertMain},
};

}  // namespace

const Subcommand* FindSubcommand(std::string_view name) {
    for (const Subcommand& s : kSubcommands)
        if (name == s.name) return &s;
    return nullptr;
}

int RunSubcommand(const Subcommand& command, const std::vector<std::string>& args) {
    std::vector<std::string> copies = args;  // argv's strings are the callee's to change
    std::vector<char*> argv;
    for (std::string& a : copies) argv.push_back(a.data());
    argv.push_back(nullptr);
    return command.run(static_cast<int>(copies.size()), argv.data());
}
