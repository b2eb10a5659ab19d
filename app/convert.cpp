#include "app/convert.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <map>
#include <optional>
#include <thread>

#include "app/convert_file.h"
#include "app/convert_output.h"
#include "app/convert_workers.h"
#include "host/runtime.h"
#include "src/nwb/timezone.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kUsage =
    "usage: velmora convert [--to nwb|pxp|ibw] [--out DIR] [--jobs N] [--skip-existing] [--compress]\n"
    "                       [--timezone ZONE] [--manifest FILE] FILE...\n";

// ---- options -----------------------------------------------------------------------------------
struct ConvertFlag {
    std::string_view name;
    bool takesValue;
    std::string_view valueName;
    std::string_view help;
    std::string (*apply)(ConvertOptions& o, const std::string& value);
    bool hidden = false;  // for the program itself, not in the help
};

std::string setTarget(ConvertOptions& o, const std::string& v) {
    if (v == "nwb") o.target = ConvertOptions::Target::kNwb;
    else if (v == "pxp") o.target = ConvertOptions::Target::kPxp;
    else if (v == "ibw") o.target = ConvertOptions::Target::kIbw;
    else return "--to takes nwb, pxp or ibw, not \"" + v + "\"";
    return "";
}

std::string setJobs(ConvertOptions& o, const std::string& v) {
    char* end = nullptr;
    errno = 0;
    long n = std::strtol(v.c_str(), &end, 10);
    if (v.empty() || *end || errno || n < 1 || n > 1024) return "--jobs takes a number of files at once, 1 to 1024";
    o.jobs = static_cast<int>(n);
    return "";
}

const ConvertFlag kFlags[] = {
    {"--to", true, "FORMAT", "nwb (default): DIR/BASE.nwb; pxp: DIR/BASE.pxp, what vlm_LoadPM \"FILE\"\n"
     "                     (vlm_LoadXChart for X-Chart) and --save make; ibw: the folder DIR/BASE",
     setTarget},
    {"--out", true, "DIR", "the outputs' folder (made when missing); default: each input's own",
     [](ConvertOptions& o, const std::string& v) {
         if (v.empty()) return std::string("--out needs a folder");
         o.out = v;
         return std::string();
     }},
    {"--jobs", true, "N", "convert N files at once, each in a process of its own (default: the\n"
     "                     number of cores); the output is the same as with --jobs 1",
     setJobs},
    {"--skip-existing", false, "", "skip an input whose sidecar (OUTPUT.json) names the same input\n"
     "                     hash and Velmora version",
     [](ConvertOptions& o, const std::string&) {
         o.skipExisting = true;
         return std::string();
     }},
    {"--compress", false, "", "NWB data in chunks of about 1 MiB, gzip with shuffle (default:\n"
     "                     chunked, uncompressed)",
     [](ConvertOptions& o, const std::string&) {
         o.compress = true;
         return std::string();
     }},
    {"--timezone", true, "ZONE", "the rig's time zone, an IANA name such as Europe/Berlin (default:\n"
     "                     this machine's); HEKA files store local time without a zone",
     [](ConvertOptions& o, const std::string& v) {
         if (v.empty()) return std::string("--timezone needs a zone such as Europe/Berlin");
         o.timeZone = v;
         return std::string();
     }},
    {"--manifest", true, "FILE", "append one JSON line per input to FILE (its outcome and sidecar)",
     [](ConvertOptions& o, const std::string& v) {
         if (v.empty()) return std::string("--manifest needs a file");
         o.manifest = v;
         return std::string();
     }},
    {"--help", false, "", "show this help",
     [](ConvertOptions& o, const std::string&) {
         o.help = true;
         return std::string();
     }},
    {"--worker", false, "", "report to the run that started this one (app/convert_workers.h)",
     [](ConvertOptions& o, const std::string&) {
         o.worker = true;
         return std::string();
     },
     true},
};

const ConvertFlag* findFlag(std::string_view name) {
    for (const ConvertFlag& f : kFlags)
        if (f.name == name) return &f;
    if (name == "-h") return findFlag("--help");
    return nullptr;
}

std::string baseName(const std::string& input) {
    std::string name = fs::path(input).filename().string();
    size_t dot = name.find_last_of('.');
    return dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
}

// SOURCE_DATE_EPOCH, as reproducible builds define it: whole seconds since 1970.
std::string creationTime(std::optional<int64_t>* out) {
    const char* text = std::getenv("SOURCE_DATE_EPOCH");
    if (!text || !*text) return "";
    char* end = nullptr;
    errno = 0;
    long long v = std::strtoll(text, &end, 10);
    if (*end || errno || v < 0) return "SOURCE_DATE_EPOCH is \"" + std::string(text) + "\", not a number of seconds since 1970";
    *out = static_cast<int64_t>(v);
    return "";
}

// ---- interruption ------------------------------------------------------------------------------
std::atomic<bool> gCancel{false};
std::atomic<int> gSignals{0};
std::atomic<bool> gEndAtSecondSignal{true};  // false while workers convert: the run kills them then

extern "C" void onConvertSignal(int) {
    // A second Ctrl-C ends at once; the next run removes what is left.
    if (gSignals.fetch_add(1) > 0 && gEndAtSecondSignal.load()) {
        const char nl = '\n';
        ssize_t ignored = ::write(STDERR_FILENO, &nl, 1);
        (void)ignored;
        _exit(130);
    }
    gCancel.store(true);
    hostExperiment().abortRequest.store(true);
}

class SignalScope {
public:
    SignalScope() {
        struct sigaction sa {};
        sa.sa_handler = onConvertSignal;
        sigemptyset(&sa.sa_mask);
        sa.sa_flags = SA_RESTART;
        sigaction(SIGINT, &sa, &savedInt_);
        sigaction(SIGTERM, &sa, &savedTerm_);
    }
    ~SignalScope() {
        sigaction(SIGINT, &savedInt_, nullptr);
        sigaction(SIGTERM, &savedTerm_, nullptr);
    }

private:
    struct sigaction savedInt_ {}, savedTerm_ {};
};

// The inputs one after another in this process: --jobs 1, a single input, and each worker.
ConvertRunEnd convertHere(const ConvertOptions& options, const ConvertSettings& settings,
                          const std::vector<std::string>& targets, RunOutput& output, Manifest& manifest) {
    ConvertRunEnd end;
    for (size_t i = 0; i < options.inputs.size() && !end.interrupted; ++i) {
        if (gCancel.load()) {
            end.interrupted = true;
            break;
        }
        ConvertOutcome o = ConvertOne(settings, options.inputs[i], targets[i]);
        output.fileDone();
        const char* status = "converted";
        switch (o.kind) {
            case ConvertOutcome::Kind::kConverted:
                for (const std::string& w : o.record.warnings) output.message("warning: " + options.inputs[i] + ": " + w);
                break;
            case ConvertOutcome::Kind::kSkipped: status = "skipped"; break;
            case ConvertOutcome::Kind::kFailed:
                status = "failed";
                end.anyFailed = true;
                output.message(o.error);
                break;
            case ConvertOutcome::Kind::kInterrupted:
                status = "interrupted";
                end.interrupted = true;
                break;
        }
        std::string line = manifestLine(o.record, status, o.error);
        if (options.worker) {
            output.report("manifest " + line);
        } else if (!manifest.add(i, std::move(line))) {
            end.anyFailed = true;
            output.message("velmora convert: cannot append to the manifest " + options.manifest);
        }
    }
    end.interrupted |= gCancel.load();
    return end;
}

}  // namespace

std::string ParseConvertArgs(const std::vector<std::string>& args, ConvertOptions* options) {
    bool filesOnly = false;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (filesOnly || a.size() < 2 || a[0] != '-') {
            options->inputs.push_back(a);
            continue;
        }
        if (a == "--") {
            filesOnly = true;
            continue;
        }
        size_t eq = a.find('=');
        std::string name = a.substr(0, eq);
        const ConvertFlag* flag = findFlag(name);
        if (!flag) return "unknown option " + a;
        std::string value;
        if (flag->takesValue) {
            if (eq != std::string::npos) value = a.substr(eq + 1);
            else if (i + 1 < args.size()) value = args[++i];
            else return name + " needs " + std::string(flag->valueName);
        } else if (eq != std::string::npos) {
            return name + " takes no value";
        }
        if (std::string problem = flag->apply(*options, value); !problem.empty()) return problem;
    }
    if (options->help) return "";
    if (options->inputs.empty()) return "no FILE to convert";
    if (options->target != ConvertOptions::Target::kNwb && (options->compress || !options->timeZone.empty()))
        return std::string(options->compress ? "--compress" : "--timezone") + " is for NWB output (--to nwb)";
    return "";
}

std::string ConvertTarget(const ConvertOptions& options, const std::string& input) {
    fs::path folder = options.out.empty() ? fs::path(input).parent_path() : fs::path(options.out);
    std::string base = baseName(input);
    std::string name = options.target == ConvertOptions::Target::kNwb   ? base + ".nwb"
                       : options.target == ConvertOptions::Target::kPxp ? base + ".pxp"
                                                                        : base;
    return folder.empty() ? name : (folder / name).string();
}

void PrintConvertHelp(std::ostream& out) {
    out << kUsage
        << "\nConverts each HEKA recording (PatchMaster, PULSE, X-Chart) into one file: NWB 2.7.0 by\n"
           "default, with a JSON sidecar beside it (OUTPUT.json: the input's path, size and SHA-256,\n"
           "the versions, the counts and the warnings). Each output is written under a hidden name\n"
           "and renamed into place, so a failed or interrupted conversion leaves no partial file and\n"
           "keeps an existing one. SOURCE_DATE_EPOCH fixes the NWB file-creation date.\n\noptions:\n";
    for (const ConvertFlag& f : kFlags) {
        if (f.hidden) continue;
        std::string left = std::string(f.name) + (f.takesValue ? " " + std::string(f.valueName) : "");
        out << "  " << left << std::string(left.size() < 19 ? 19 - left.size() : 1, ' ') << f.help << "\n";
    }
    out << "\nExit status: 0 all converted (or skipped), 1 some failed (each named on standard error\n"
           "as FILE: reason; the others are still converted), 2 usage, 130 interrupted (Ctrl-C).\n";
}

int RunConvertMain(int argc, char** argv) {
    return RunConvertCommand(std::vector<std::string>(argv, argv + argc), std::cout, std::cerr);
}

int RunConvertCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    ConvertOptions options;
    if (std::string problem = ParseConvertArgs(args, &options); !problem.empty()) {
        err << "velmora convert: " << problem << "\n" << kUsage << "(see velmora convert --help)\n";
        return 2;
    }
    if (options.help) {
        PrintConvertHelp(out);
        return 0;
    }
    ConvertSettings settings;
    settings.target = options.target;
    settings.skipExisting = options.skipExisting;
    settings.compress = options.compress;
    if (options.target == ConvertOptions::Target::kNwb) {
        settings.timeZone = options.timeZone.empty() ? nwb::TimeZone::machineZoneName() : options.timeZone;
        if (heka::Result<nwb::TimeZone> zone = nwb::TimeZone::load(settings.timeZone); !zone) {
            err << "velmora convert: " << zone.status().detail << "\n";
            return 2;
        }
        if (std::string problem = creationTime(&settings.creationTime); !problem.empty()) {
            err << "velmora convert: " << problem << "\n";
            return 2;
        }
    }
    std::vector<std::string> targets;
    std::map<std::string, std::string> inputOf;
    for (const std::string& input : options.inputs) {
        std::string target = ConvertTarget(options, input);
        std::error_code ec;
        fs::path where = fs::weakly_canonical(target, ec);
        auto [it, fresh] = inputOf.emplace(ec ? target : where.string(), input);
        if (!fresh) {
            err << "velmora convert: " << it->second << " and " << input << " would both write " << target << "\n";
            return 2;
        }
        targets.push_back(target);
    }
    if (!options.out.empty()) {
        std::error_code ec;
        fs::create_directories(options.out, ec);
        if (ec) {
            err << "velmora convert: cannot make the folder " << options.out << ": " << ec.message() << "\n";
            return 1;
        }
    }
    Manifest manifest;
    std::string why;
    if (!manifest.open(options.manifest, &why)) {
        err << "velmora convert: cannot append to the manifest " << why << "\n";
        return 1;
    }
    if (options.target != ConvertOptions::Target::kNwb && !PrepareIgorConversions(&why)) {
        err << "velmora convert: " << why << "\n";
        return 1;
    }

    if (options.worker) {
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);  // a run that is gone stops its workers as Ctrl-C would
        ::signal(SIGPIPE, SIG_IGN);          // and its reports then fail quietly
    }
    gCancel.store(false);
    gSignals.store(0);
    hostExperiment().abortRequest.store(false);
    const size_t n = options.inputs.size();
    size_t jobs = options.jobs > 0 ? static_cast<size_t>(options.jobs)
                                   : std::max<size_t>(1, std::thread::hardware_concurrency());
    jobs = std::min(jobs, n);
    gEndAtSecondSignal.store(jobs == 1);
    SignalScope signals;
    std::atomic<uint64_t> bytes{0};
    settings.cancel = &gCancel;
    settings.bytesRead = &bytes;
    ConvertRunEnd end;
    {
        RunOutput output(err, n, bytes,
                         options.worker ? RunOutput::Mode::kReport
                         : &err == &std::cerr && ::isatty(STDERR_FILENO) ? RunOutput::Mode::kTerminal
                                                                         : RunOutput::Mode::kQuiet);
        if (jobs > 1) end = ConvertInWorkers(options, settings, targets, jobs, output, manifest, bytes, gSignals);
        else end = convertHere(options, settings, targets, output, manifest);
        if (end.interrupted && !options.worker) output.message("velmora convert: interrupted; complete outputs were kept");
    }
    out.flush();
    if (end.interrupted) return 130;
    return end.anyFailed ? 1 : 0;
}
