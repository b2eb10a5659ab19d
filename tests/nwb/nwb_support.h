// What the NWB tests share: a scratch folder, commands run with their output, the validator (a
// missing one fails the test that needs it) and h5py scripts run by a Python that has h5py.
#pragma once

#include <string>
#include <string_view>
#include <vector>

struct NwbScratch {
    NwbScratch();
    ~NwbScratch();
    NwbScratch(const NwbScratch&) = delete;
    NwbScratch& operator=(const NwbScratch&) = delete;
    std::string path;
    std::string file(std::string_view name) const { return path + "/" + std::string(name); }
};

struct CommandResult {
    int status = -1;
    std::string output;  // standard output and error
};
// Runs a shell command line.
CommandResult runShell(const std::string& command);
std::string shellQuote(std::string_view text);

// ../shared/nwb/validate (the VELMORA_NWB_VALIDATE cache variable) on files; "" when the
// validator is missing, so that the test names that as its failure.
std::string nwbValidator();
CommandResult validateNwb(const std::vector<std::string>& files, bool strict = true);

// Runs a Python script with h5py (Debian's interpreter: a python3 earlier on PATH may lack it);
// args follow the script as sys.argv[1:].
CommandResult runH5py(std::string_view script, const std::vector<std::string>& args = {});
// The same for a script file of tests/nwb.
CommandResult runH5pyFile(std::string_view name, const std::vector<std::string>& args = {});

// The velmora program (VELMORA_BIN) with these arguments and extra environment ("NAME=value"),
// standard input empty; its exit status (-1 for a signal) and both outputs.
struct ProgramResult {
    int status = -1;
    std::string out, err;
};
ProgramResult runVelmora(const std::vector<std::string>& args, const std::vector<std::string>& env = {});
std::string velmoraBinary();

std::string readBytes(const std::string& path);
void writeBytes(const std::string& path, std::string_view bytes);
