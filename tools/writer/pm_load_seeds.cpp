#include "tools/writer/pm_load_seeds.h"

#include <exception>
#include <filesystem>

#include "src/heka/pm/records.h"
#include "tools/writer/pm_writer.h"

namespace pm = heka::pm;

namespace pmwriter {

Recording interleavedRecording() {
    Recording rec;
    rec.pulse.set("versionName", std::string("seed")).set("startTime", 1.0);
    Node& sweep = rec.pulse.add(Node{}).add(Node{}).add(Node{});
    sweep.set("stimulusIndex", int64_t{1}).set("stimSweepNumber", int64_t{1}).set("time", 3.0);
    sweep.interleaveBlock = 8;
    for (int t = 0; t < 2; ++t) {
        Node trace;
        trace.set("label", std::string(t ? "Vmon-1" : "Imon-1"))
            .set("dataKind", int64_t{pm::kDataLittleEndian})
            .set("dataFormat", int64_t{t ? kFloat32Samples : kInt16Samples})
            .set("dataScaler", 1e-12)
            .set("xInterval", 1e-4)
            .set("linkedStimChannel", int64_t{1});
        for (int i = 0; i < 40; ++i) trace.samples.push_back(i * (t ? -1 : 1));
        sweep.add(std::move(trace));
    }
    Node& stim = rec.stim.add(Node{});
    stim.set("name", std::string("Sine")).set("sampleInterval", 1e-4).set("sweepCount", int64_t{1})
        .set("lockInFlag", int64_t{1});
    Node& channel = stim.add(Node{});
    channel.set("linkedTrace", int64_t{1}).set("linkFlag", int64_t{1}).set("outputKind", int64_t{1})
        .set("sineCycle", 1e-3).set("sineAmplitude", 0.01);
    for (int c = 0; c < 5; ++c) {
        Node& seg = channel.add(Node{});
        seg.set("segmentClass", int64_t{c}).set("storeFlag", int64_t{1}).set("duration", 1e-3)
            .set("voltage", -0.01 * c).set("deltaVFactor", 1.0).set("deltaTFactor", 1.0);
    }
    return rec;
}

int writeLoadFuzzSeeds(const std::string& target, const std::string& dir) {
    if (target != "pm_load") return 0;
    try {
        std::filesystem::create_directories(dir);
        writeRecording(smallRecording(false), dir, "small_little");
        Recording big = smallRecording(true);
        big.bundleBigEndian = true;
        writeRecording(std::move(big), dir, "small_big");
        writeRecording(interleavedRecording(), dir, "interleaved");
    } catch (const std::exception&) {
        return -1;
    }
    return 1;
}

}  // namespace pmwriter
