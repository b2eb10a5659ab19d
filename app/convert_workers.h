// `velmora convert --jobs N` over several inputs: each input converted by a worker process of
// this program (`convert --jobs 1 --worker ... -- FILE`), at most N at once, handed out as
// workers finish. The HDF5 library serialises its calls within a process and the embedded host
// is one session, so only separate processes convert files side by side.
#pragma once

#include <atomic>
#include <string>
#include <vector>

#include "app/convert.h"
#include "app/convert_file.h"
#include "app/convert_output.h"

struct ConvertRunEnd {
    bool anyFailed = false, interrupted = false;
};

// Converts options.inputs (to targets) in workers, relaying their warnings and failures through
// output whole line by line and writing their manifest lines; signals counts the SIGINT/SIGTERM
// the run received (one stops the workers, a second kills them). A worker that dies on a signal
// fails its file, and what it left beside its targets is removed.
ConvertRunEnd ConvertInWorkers(const ConvertOptions& options, const ConvertSettings& settings,
                               const std::vector<std::string>& targets, size_t jobs, RunOutput& output,
                               Manifest& manifest, std::atomic<uint64_t>& bytes, const std::atomic<int>& signals);
