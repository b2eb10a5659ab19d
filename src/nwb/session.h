// The file-level parts of an NWB file: the NWBFile root with its required datasets and groups,
// devices and intracellular electrodes under /general.
#pragma once

#include <string>
#include <vector>

#include "src/nwb/objects.h"

namespace nwb {

struct SessionFields {
    std::string identifier;  // empty: the caller writes it later (once the input's hash is known)
    std::string sessionDescription;
    std::string sessionStart;  // ISO 8601 with its offset; also timestamps_reference_time
    std::string createDate;    // ISO 8601 with its offset
    std::string experimentDescription;
    std::string sourceScript, sourceScriptName;  // what wrote the file
};

// The groups every NWB file has, as one file keeps them while it is written.
struct SessionGroups {
    Node acquisition, analysis, processing, stimulus, presentation, templates, general, devices, intracellular;
};

// Marks the root as NWBFile and writes its datasets and standard groups.
SessionGroups writeSession(const NwbFile& file, const SessionFields& fields);

struct DeviceFields {
    std::string name, description, manufacturer = "HEKA";
};
// The device's path.
std::string writeDevice(const NwbFile& file, const SessionGroups& groups, const DeviceFields& fields);

// What a recording knows of one electrode; empty texts are left out.
struct ElectrodeFields {
    std::string name, description, devicePath;
    std::string filtering, initialAccessResistance, seal, slice, resistance;
};
// The electrode's path.
std::string writeElectrode(const NwbFile& file, const SessionGroups& groups, const ElectrodeFields& fields);

}  // namespace nwb
