#include "src/ops/pm_templates.h"

#include "host/xop.h"
#include "src/heka/pm/stimulus.h"
#include "src/heka/pm/trees.h"
#include "src/ops/pm_notes.h"

int BuildStimTemplates(const heka::Recording& recording, const char* baseName, int g, int s, int w,
                       int t, double xStart, int overwrite, std::string* names) {
    names->clear();
    const heka::pm::Trees* trees = recording.patchMaster();
    if (!trees) return 0;
    heka::Result<std::vector<heka::StimulusChannel>> templates =
        heka::pm::stimulusTemplates(*trees, g, s, w, t, heka::StimulusUnits::kStored);
    if (!templates) return 0;
    const heka::pm::StimulationElement* stimulation =
        trees->sweepStimulation(trees->sweep(g, s, w)->record);
    for (const heka::StimulusChannel& channel : *templates) {
        const heka::pm::ChannelRecord& record = trees->channel(stimulation->index, channel.channel)->record;
        std::string name = TemplateName(*trees, baseName, record, g, s, w, t, channel.channel, true);
        if (name.empty()) return 0;
        WaveRef wave = nullptr;
        const auto points = static_cast<int64_t>(channel.values.size());
        if (hostMakeWave(&wave, name.c_str(), points, NT_FP32, overwrite) != 0 || !wave) return 0;
        *names += name;
        *names += ';';
        if (auto* data = static_cast<float*>(hostWaveData(wave)))
            for (int64_t i = 0; i < points; ++i) data[i] = static_cast<float>(channel.values[size_t(i)]);
        hostSetWaveScaling(wave, xStart, channel.interval);
        hostSetWaveUnits(wave, "s", channel.unit.c_str());
    }
    return 1;
}
