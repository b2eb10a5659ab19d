#include "src/nwb/session.h"

#include "src/nwb/schema.h"

namespace nwb {

SessionGroups writeSession(const NwbFile& file, const SessionFields& fields) {
    const Node& root = file.root();
    file.markType(root.id, root.path, "NWBFile");
    h5::setAttribute(root.id, "nwb_version", kNwbVersion);
    // A list that later writers append their modification dates to.
    std::vector<std::string> created = {fields.createDate};
    h5::writeTexts(root.id, "file_create_date", created, true);
    if (!fields.identifier.empty()) h5::writeText(root.id, "identifier", fields.identifier);
    h5::writeText(root.id, "session_description", fields.sessionDescription);
    h5::writeText(root.id, "session_start_time", fields.sessionStart);
    h5::writeText(root.id, "timestamps_reference_time", fields.sessionStart);

    SessionGroups g;
    g.acquisition = file.group(root, "acquisition");
    g.analysis = file.group(root, "analysis");
    g.general = file.group(root, "general");
    g.processing = file.group(root, "processing");
    g.stimulus = file.group(root, "stimulus");
    g.presentation = file.group(g.stimulus, "presentation");
    g.templates = file.group(g.stimulus, "templates");
    g.devices = file.group(g.general, "devices");
    g.intracellular = file.group(g.general, "intracellular_ephys");
    if (!fields.experimentDescription.empty())
        h5::writeText(g.general.id, "experiment_description", fields.experimentDescription);
    if (!fields.sourceScript.empty()) {
        h5::Id script = h5::writeText(g.general.id, "source_script", fields.sourceScript);
        h5::setAttribute(script, "file_name", fields.sourceScriptName);
    }
    return g;
}

std::string writeDevice(const NwbFile& file, const SessionGroups& groups, const DeviceFields& fields) {
    Node device = file.typedGroup(groups.devices, fields.name, "Device");
    h5::setAttribute(device.id, "description", fields.description);
    h5::setAttribute(device.id, "manufacturer", fields.manufacturer);
    return device.path;
}

std::string writeElectrode(const NwbFile& file, const SessionGroups& groups, const ElectrodeFields& fields) {
    Node electrode = file.typedGroup(groups.intracellular, fields.name, "IntracellularElectrode");
    h5::writeText(electrode.id, "description", fields.description);
    const std::pair<const char*, const std::string*> optional[] = {
        {"filtering", &fields.filtering}, {"initial_access_resistance", &fields.initialAccessResistance},
        {"resistance", &fields.resistance}, {"seal", &fields.seal}, {"slice", &fields.slice}};
    for (const auto& [name, value] : optional)
        if (!value->empty()) h5::writeText(electrode.id, name, *value);
    h5::softLink(electrode.id, "device", fields.devicePath);
    return electrode.path;
}

}  // namespace nwb
