#include "src/ops/pm_notes.h"

#include <cstdio>
#include <cstring>
#include <new>

#include "host/ui.h"
#include "host/xop.h"
#include "src/frame/helpers.h"
#include "src/frame/paths.h"

namespace hpm = heka::pm;

namespace {

constexpr const char* kOutputNames[3][4] = {
    {"DA0", "DA1", "Stim2", "Stim1"},   // amplifierKind 2
    {"DA0", "Stim3", "Stim2", "Stim1"},  // amplifierKind 3
    {"DA0", "DA1", "DA2", "StimDA"},     // any other, or no amplifier block
};

std::string OutputName(const hpm::AmplifierStateBlock* block, int daNumber) {
    int table = 2;
    if (block && block->amplifierKind == 2) table = 0;
    if (block && block->amplifierKind == 3) table = 1;
    if (daNumber >= 0 && daNumber <= 3) return kOutputNames[table][daNumber];
    // Outputs beyond the tables are named by their number, as DA0 to DA2 are.
    char text[16];
    std::snprintf(text, sizeof text, "DA%d", daNumber);
    return text;
}

}  // namespace

std::string TraceWaveName(const char* baseName, int group, int series, int sweep, int trace,
                          const char* label) {
    char text[33] = "";
    copyField(text, label ? label : "", 32);
    const char* suffix = text;
    if (std::strcmp(text, "Imon-1") == 0) suffix = "I1";
    else if (std::strcmp(text, "Imon-2") == 0) suffix = "I2";
    else if (std::strcmp(text, "Vmon-1") == 0) suffix = "V1";
    else if (std::strcmp(text, "Vmon-2") == 0) suffix = "V2";
    char name[512];
    std::snprintf(name, sizeof name, "%s_%d_%d_%03d_%d_%s", baseName ? baseName : "", group,
                  series, sweep, trace, suffix);
    // A label is free text and may carry characters that no name can hold.
    std::string result(name);
    fitIgorName(&result);
    return result;
}

std::string TemplateName(const hpm::Trees& trees, const char* baseName,
                         const hpm::ChannelRecord& channel, int g, int s, int w, int t,
                         int channelNumber, bool showMessage) {
    const hpm::AmplifierBlocks blocks = trees.amplifierBlocks(g, s, w, t);
    char prefix[400];
    std::snprintf(prefix, sizeof prefix, "%s_%d_%d_%d_%d", baseName ? baseName : "", g, s, w,
                  channelNumber);
    std::string name = prefix;
    switch (channel.outputKind) {
        case hpm::kOutputAnalog:
            name += "_" + OutputName(blocks.state, channel.daNumber);
            break;
        case hpm::kOutputDigitalWord:
            name += "_DigOut";
            break;
        case hpm::kOutputDigitalBit: {
            char bit[16];
            std::snprintf(bit, sizeof bit, "_DigO_%d", static_cast<int>(channel.digitalBit));
            name += bit;
            break;
        }
        default:
            return {};
    }
    if (!fitsIgorName(name.size())) {
        if (showMessage) {
            char text[600];
            std::snprintf(text, sizeof text,
                          "The stimulation wave name \"%s\" excceeds the Igor wave name lenght of "
                          "%d characters",
                          name.c_str(), int(kMaxIgorName));
            hostMessageBox(GetIgorClientHWND(), text, "TKR Error", kMbOk | kMbIconStop);
        }
        return {};
    }
    return name;
}

std::string NoteText(std::span<const heka::MetaField> fields) {
    std::string text;
    for (const heka::MetaField& f : fields) text.append(f.key).append(": ").append(f.text).append(";\r");
    return text;
}

bool BuildTraceNote(std::string* note, const heka::Recording& recording, int g, int s, int w,
                    int t, const char* baseName, const char* dataPath, bool withTemplates) {
    if (!note) return false;
    note->clear();
    const hpm::Trees* trees = recording.patchMaster();
    if (!trees) return false;
    heka::Result<std::vector<heka::MetaField>> fields = recording.metadata({g, s, w, t});
    if (!fields) return false;
    try {
        const hpm::SweepElement* sweep = trees->sweep(g, s, w);
        const hpm::StimulationElement* stimulation = trees->sweepStimulation(sweep->record);
        std::string text;
        text.reserve(2048);
        for (heka::MetaField& f : *fields) {
            // The note names the data file as the user gave it.
            if (f.key == "Filename") f.text = std::string(fileNamePart(dataPath ? dataPath : ""));
            if (withTemplates && f.key == "Channel" && stimulation) {
                const int c = int(std::get<int64_t>(f.value));
                const hpm::ChannelElement* channel = trees->channel(stimulation->index, c);
                std::string wave = TemplateName(*trees, baseName, channel->record, g, s, w, t, c, false);
                if (!wave.empty()) text.append("StimWave: ").append(wave).append(";\r");
            }
            text.append(f.key).append(": ").append(f.text).append(";\r");
        }
        *note = std::move(text);
    } catch (const std::bad_alloc&) {
        note->clear();
        return false;
    }
    return true;
}
