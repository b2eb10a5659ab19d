#include "app/convert_file.h"

#include <sys/stat.h>

#include <future>
#include <sstream>

#include "app/cli.h"
#include "app/report.h"
#include "host/module_loader.h"
#include "host/runtime.h"
#include "host/save.h"
#include "src/frame/helpers.h"
#include "src/frame/module.h"
#include "src/heka/recording.h"
#include "src/nwb/digest.h"
#include "src/nwb/output.h"
#include "src/nwb/schema.h"
#include "src/nwb/writer.h"

namespace {

ConvertOutcome failed(ConvertOutcome o, std::string error) {
    o.kind = ConvertOutcome::Kind::kFailed;
    o.error = std::move(error);
    return o;
}

// "FILE: reason" of a reader's status; the input alone when the status has no detail.
std::string readerText(const heka::Status& status, const std::string& input) {
    if (!status.detail.empty()) return status.detail;
    return input + ": " + hostErrorText(status.code);
}

bool exists(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

// Whether the sidecar of target names this input's hash and this program's version.
bool convertedAlready(const std::string& target, const std::string& sha256) {
    if (!exists(target)) return false;
    std::string text;
    {
        FILE* f = std::fopen(sidecarPath(target).c_str(), "rb");
        if (!f) return false;
        char buffer[4096];
        size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0 && text.size() < (1u << 20)) text.append(buffer, n);
        std::fclose(f);
    }
    SidecarIdentity id;
    return readSidecar(text, &id) && id.inputSha256 == sha256 && id.velmoraVersion == kVelmoraVersion;
}

// Writes the sidecar beside itself and renames it into place.
heka::Status writeSidecar(const ConversionRecord& record) {
    std::string path = sidecarPath(record.output);
    heka::Result<nwb::PendingFile> pending = nwb::PendingFile::beside(path);
    if (!pending) return pending.status();
    std::string json = sidecarJson(record);
    FILE* f = std::fopen(pending->path().c_str(), "wb");
    bool ok = f && std::fwrite(json.data(), 1, json.size(), f) == json.size();
    ok = (f && std::fclose(f) == 0) && ok;
    if (!ok) return heka::Status::failure(nwb::kErrWrite, path + ": cannot write the file");
    return pending->commit();
}

void countTree(const heka::Recording& r, ConversionRecord* record) {
    for (int32_t g = 1; g <= r.groupCount(); ++g)
        for (int32_t s = 1; s <= r.seriesCount(g); ++s) {
            ++record->series;
            for (int32_t w = 1; w <= r.sweepCount(g, s); ++w) {
                ++record->sweeps;
                record->traces += r.traceCount(g, s, w);
            }
        }
}

// The family's loader in the host, then the experiment saved as --save saves it.
ConvertOutcome toIgor(ConvertOutcome o, const heka::Recording& recording, const std::string& target,
                      const std::atomic<bool>* cancel) {
    if (cancel && cancel->load()) {
        o.kind = ConvertOutcome::Kind::kInterrupted;
        return o;
    }
    hostResetExperiment();
    // The lines as `velmora -c LINE` runs them (and records them in the history); the path is
    // the file system's bytes, which the program's lines are.
    const std::string file = quotedString(o.record.input);
    std::vector<std::string> lines;
    if (recording.family() != heka::Family::kXChart) {
        lines.push_back("vlm_LoadPM " + file);
    } else if (recording.groupCount() == 1) {
        lines.push_back("vlm_LoadXChart " + file);
    } else {
        // Every group, each in a folder of its own: the waves of two groups share their names.
        for (int32_t g = 1; g <= recording.groupCount(); ++g)
            lines.push_back("NewDataFolder/O/S root:grp" + std::to_string(g) + "; vlm_LoadXChart/G=" +
                            std::to_string(g) + " " + file + "; SetDataFolder root:");
    }
    for (const std::string& line : lines) {
        std::ostringstream quiet, error;
        if (RunOutsideLine(line, LineSource{}, quiet, error) != 0) {
            std::string why = error.str();
            if (why.rfind("error: ", 0) == 0) why.erase(0, 7);
            while (!why.empty() && why.back() == '\n') why.pop_back();
            for (size_t at; (at = why.find("\n  ")) != std::string::npos;) why.replace(at, 3, ": ");
            return failed(o, o.record.input + ": " + why);
        }
    }
    std::string why;
    int code = hostSaveExperiment(hostExperiment(), target, &why);
    hostResetExperiment();
    if (code == kHostAborted) {
        o.kind = ConvertOutcome::Kind::kInterrupted;
        return o;
    }
    if (code != 0) return failed(o, why);
    o.kind = ConvertOutcome::Kind::kConverted;
    return o;
}

}  // namespace

bool PrepareIgorConversions(std::string* why) {
    hostResetExperiment();
    if (int code = hostLoadModule(VelmoraModule())) {
        *why = "cannot load " + std::string(VelmoraModule().fileName) + ": " + hostErrorText(code);
        return false;
    }
    return true;
}

ConversionRecord NewConversionRecord(const ConvertSettings& settings, const std::string& input, const std::string& target) {
    ConversionRecord record;
    record.input = input;
    record.output = target;
    record.velmoraVersion = kVelmoraVersion;
    if (settings.target == ConvertOptions::Target::kNwb) {
        record.nwbVersion = std::string(nwb::kNwbVersion);
        record.timeZone = settings.timeZone;
    }
    return record;
}

ConvertOutcome ConvertOne(const ConvertSettings& settings, const std::string& input, const std::string& target) {
    ConvertOutcome o;
    o.record = NewConversionRecord(settings, input, target);
    ConversionRecord& record = o.record;
    const bool nwbTarget = settings.target == ConvertOptions::Target::kNwb;

    // The input's hash: first when a re-run may skip it, else while it converts.
    std::future<heka::Result<std::string>> hashing;
    if (settings.skipExisting) {
        heka::Result<std::string> sha = nwb::fileSha256(input, &record.inputBytes, settings.cancel);
        if (!sha) return failed(o, sha.status().detail);
        record.inputSha256 = *sha;
        if (convertedAlready(target, record.inputSha256)) {
            o.kind = ConvertOutcome::Kind::kSkipped;
            return o;
        }
    } else {
        hashing = std::async(std::launch::async,
                             [input, &record, cancel = settings.cancel] {
                                 return nwb::fileSha256(input, &record.inputBytes, cancel);
                             });
    }
    auto hashed = [&]() -> heka::Result<std::string> {
        if (!hashing.valid()) return record.inputSha256;
        heka::Result<std::string> sha = hashing.get();
        if (sha) record.inputSha256 = *sha;
        return sha;
    };

    heka::Result<heka::Recording> recording = heka::open(input);
    if (!recording) {
        if (hashing.valid()) hashing.wait();
        return failed(o, readerText(recording.status(), input));
    }
    if (nwbTarget) {
        nwb::Options options;
        options.compress = settings.compress;
        options.timeZone = settings.timeZone;
        options.creationTime = settings.creationTime;
        options.cancel = settings.cancel;
        options.bytesRead = settings.bytesRead;
        options.inputSha256 = hashed;
        heka::Result<nwb::Summary> summary = nwb::write(*recording, target, options);
        if (hashing.valid()) hashing.wait();
        if (!summary) {
            if (summary.status().code == nwb::kErrInterrupted) {
                o.kind = ConvertOutcome::Kind::kInterrupted;
                return o;
            }
            return failed(o, readerText(summary.status(), input));
        }
        record.series = summary->series;
        record.sweeps = summary->sweeps;
        record.traces = summary->traces;
        record.warnings = summary->warnings;
        record.timeZone = summary->timeZone;
        o.kind = ConvertOutcome::Kind::kConverted;
    } else {
        heka::Result<std::string> sha = hashed();
        if (!sha) return failed(o, sha.status().detail);
        countTree(*recording, &record);
        o = toIgor(std::move(o), *recording, target, settings.cancel);
        if (o.kind != ConvertOutcome::Kind::kConverted) return o;
    }
    if (heka::Status s = writeSidecar(record); !s.ok()) return failed(o, s.detail);
    return o;
}
