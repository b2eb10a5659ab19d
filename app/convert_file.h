// One input of `velmora convert`: skipped when its sidecar says it was converted already,
// otherwise read, written beside its target and renamed into place, and its sidecar written.
#pragma once

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>

#include "app/convert.h"
#include "app/convert_sidecar.h"

// What every conversion of one run shares.
struct ConvertSettings {
    ConvertOptions::Target target = ConvertOptions::Target::kNwb;
    bool skipExisting = false, compress = false;
    std::string timeZone;                 // resolved: never empty
    std::optional<int64_t> creationTime;  // SOURCE_DATE_EPOCH
    const std::atomic<bool>* cancel = nullptr;
    std::atomic<uint64_t>* bytesRead = nullptr;
};

struct ConvertOutcome {
    enum class Kind { kConverted, kSkipped, kFailed, kInterrupted };
    Kind kind = Kind::kFailed;
    std::string error;  // "FILE: reason"
    ConversionRecord record;
};

// What is known of a conversion before it starts: the input, the output and the versions.
ConversionRecord NewConversionRecord(const ConvertSettings& settings, const std::string& input, const std::string& target);

ConvertOutcome ConvertOne(const ConvertSettings& settings, const std::string& input, const std::string& target);

// Loads the module into the host once, before conversions to Igor formats run.
bool PrepareIgorConversions(std::string* why);
