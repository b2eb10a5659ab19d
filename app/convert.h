// `velmora convert`: recordings into NWB files (or Igor experiments), one output per input; with
// --jobs N over several inputs, N at a time in worker processes (app/convert_workers.h).
//
//   velmora convert [--to nwb|pxp|ibw] [--out DIR] [--jobs N] [--skip-existing] [--compress]
//                   [--timezone ZONE] [--manifest FILE] FILE...
//
// Exit status: 0 when every input was converted (or skipped), 1 when some failed (each named
// with the reader's "FILE: reason" on standard error; the others are still converted), 2 for a
// usage error, 130 when Ctrl-C stopped it (what was complete stays, nothing partial is left).
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

struct ConvertOptions {
    enum class Target { kNwb, kPxp, kIbw };
    Target target = Target::kNwb;
    std::string out;  // folder of the outputs; empty: each input's own
    int jobs = 0;     // 0: the number of cores
    bool skipExisting = false;
    bool compress = false;
    std::string timeZone;  // empty: the machine's
    std::string manifest;
    std::vector<std::string> inputs;
    bool help = false;
    bool worker = false;  // --worker: one of a run's workers, reporting on standard output
};

// The arguments after "convert": "" when they are fine, else the usage error.
std::string ParseConvertArgs(const std::vector<std::string>& args, ConvertOptions* options);

// Where an input's output goes: DIR/BASE.nwb, DIR/BASE.pxp, or the folder DIR/BASE for ibw.
std::string ConvertTarget(const ConvertOptions& options, const std::string& input);

void PrintConvertHelp(std::ostream& out);

// The command; args are the arguments after "convert".
int RunConvertCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);
// The same as the program's subcommand (app/subcommands.h), on standard output and error.
int RunConvertMain(int argc, char** argv);
