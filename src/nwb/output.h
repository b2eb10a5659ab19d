// A file written beside its target under a hidden name of its own
// (".BASE.converting-PID-XXXXXX") and renamed into place only once it is complete, so that a
// failed or interrupted conversion leaves no partial file and the old target as it was. What a
// killed conversion left beside a target is removed by the next conversion to it.
#pragma once

#include <string>

#include "src/heka/core/status.h"

namespace nwb {

// The codes of a writer's failures, after the readers' (heka::k...): the output could not be
// written, or the caller stopped the conversion.
enum : int { kErrWrite = 20001, kErrInterrupted = 20002 };

class PendingFile {
public:
    // Reserves the hidden name beside target (an empty file there). Fails when the folder cannot
    // take a file or the target is a folder or no regular file.
    static heka::Result<PendingFile> beside(const std::string& target);
    PendingFile(PendingFile&& other) noexcept;
    PendingFile& operator=(PendingFile&&) = delete;
    PendingFile(const PendingFile&) = delete;
    ~PendingFile();  // removes the hidden file unless it was committed

    const std::string& path() const { return temp_; }
    const std::string& target() const { return target_; }
    // Puts the file in the target's place: a file that replaces an older one is flushed to the
    // disk first, so that a crash cannot cost the good copy.
    heka::Status commit();

private:
    PendingFile() = default;
    std::string target_, temp_;
    bool replacing_ = false;
};

// Removes the hidden files beside target of conversions whose process is gone.
void removeStaleTemporaries(const std::string& target);

// "the disk is full", ... for an errno value.
std::string errnoText(int error);

}  // namespace nwb
