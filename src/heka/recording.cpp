// The facade: opening a recording of any family, and its lookups, samples, metadata, stimuli
// and lock-in through the family that read it.
#include "src/heka/recording.h"

#include <cmath>
#include <functional>
#include <cstring>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <optional>

#include "src/heka/core/bytes.h"
#include "src/heka/core/metadata.h"
#include "src/heka/core/paths.h"
#include "src/heka/core/time.h"
#include "src/heka/lockin/lockin.h"
#include "src/heka/pm/bundle.h"
#include "src/heka/pm/lockin.h"
#include "src/heka/pm/metadata.h"
#include "src/heka/pm/stimulus.h"
#include "src/heka/pm/trees.h"
#include "src/heka/pulse/lockin.h"
#include "src/heka/pulse/metadata.h"
#include "src/heka/pulse/stimulus.h"
#include "src/heka/pulse/trees.h"
#include "src/heka/xchart/recording.h"
#include "src/heka/xchart/timebase.h"

namespace heka {

using xchart::XChartGroup;
using xchart::XChartTrace;

std::string_view familyName(Family family) {
    switch (family) {
        case Family::kPatchMaster: return "PatchMaster";
        case Family::kPulse: return "PULSE";
        case Family::kXChart: return "X-Chart";
    }
    return "";
}

struct Recording::Impl {
    Family family = Family::kPatchMaster;
    std::string path;
    ReadOnlyFile data;
    bool knownSignature = true;
    bool bundle = false;
    std::vector<Notice> notices;
    std::optional<pm::Trees> pm;
    std::optional<pulse::Trees> pulse;
    std::optional<xchart::Recording> xchart;

    // ---- where a trace's samples lie --------------------------------------------------------
    struct Samples {
        SampleLayout layout;
        SampleFormat format = SampleFormat::kInt16;
        bool swap = false;
        double scale = 1;
        bool gaps = false;
    };
    Result<Samples> samplesOf(const TraceRef& t) const;
    std::optional<TraceInfo> traceOf(const TraceRef& t) const;
    // X-Chart: group g's record, traces and data layout, and its traces with samples.
    struct XcGroup {
        XChartGroup group;
        xchart::Traces traces;
        xchart::DataLayout layout;
        std::vector<int> withSamples;  // trace numbers 0..16
    };
    std::optional<XcGroup> xcGroup(int g) const;
    // X-Chart: each group's time base, checked once at the first ask (a long group's whole
    // time trace is read for it, which opening need not wait for); the map's lock guards only
    // the finding of a group's entry, so that groups are checked at once on several threads.
    struct XcTimes {
        std::once_flag checked;
        std::optional<TimeBase> base;  // none: the group cannot be read
    };
    mutable std::mutex timesLock;
    mutable std::map<int32_t, std::unique_ptr<XcTimes>> times;
    std::optional<TimeBase> xcTimeBase(int32_t g) const;

    const ReadOnlyFile& dataFile() const { return xchart ? xchart->dataFile() : data; }
    // The data file mapped for views, at the first one; null when it cannot be mapped.
    mutable std::once_flag mapOnce;
    mutable std::shared_ptr<const FileMapping> mapping;
    const std::shared_ptr<const FileMapping>& mapped() const;
    // Where a trace's stored samples lie in the data file, when they lie there as readRaw gives
    // them (contiguous, in the machine's byte order, inside the file).
    struct InPlace {
        uint64_t offset = 0, bytes = 0;
    };
    std::optional<InPlace> inPlace(const TraceRef& t) const;
};

namespace {

bool isXChartPath(std::string_view path) {
    const std::string_view ext = extensionOf(path);
    return sameExtension(ext, ".tree") || sameExtension(ext, ".grp");
}

// Reads the first bytes of the data file for its signature: a first byte "D" must begin one of
// the signatures the readers know.
bool signatureKnown(const ReadOnlyFile& file) {
    unsigned char head[4] = {};
    size_t got = static_cast<size_t>(std::min<uint64_t>(file.size(), 4));
    if (got > 0 && !file.readAt(0, head, got)) return false;
    return got == 0 || head[0] != 'D' ||
           (got == 4 && (std::memcmp(head, "DAT1", 4) == 0 || std::memcmp(head, "DAT2", 4) == 0 ||
                         std::memcmp(head, "DATA", 4) == 0));
}

// The trees of a bundle: stimulation (kErrOpenPgf), pulse (kErrOpenPul), then the amplifier and
// solutions trees, whose failures only leave notices.
Status readBundle(const ReadOnlyFile& file, const pm::DataProbe& probe, pm::Trees& trees,
                  std::vector<Notice>& notices) {
    Result<TreePlace> stim = pm::bundleTreePlace(probe, file.askedPath(), pm::kBundleItemStim, kErrOpenPgf);
    if (!stim) return stim.status();
    if (Status s = trees.readStim(file, *stim, kErrOpenPgf); !s.ok()) return s;
    Result<TreePlace> pul = pm::bundleTreePlace(probe, file.askedPath(), pm::kBundleItemPulse, kErrOpenPul);
    if (!pul) return pul.status();
    if (Status s = trees.readPulse(file, *pul, kErrOpenPul); !s.ok()) return s;
    // Recordings without amplifier or solutions trees are complete all the same.
    if (Result<TreePlace> amp = pm::bundleTreePlace(probe, file.askedPath(), pm::kBundleItemAmpl, kErrOpenPul)) {
        Status s = trees.readAmpl(file, *amp);
        notices.insert(notices.end(), s.notices.begin(), s.notices.end());
    }
    if (Result<TreePlace> sol = pm::bundleTreePlace(probe, file.askedPath(), pm::kBundleItemSolutions, kErrOpenPul)) {
        Status s = trees.readSolutions(file, *sol);
        notices.insert(notices.end(), s.notices.begin(), s.notices.end());
    }
    return {};
}

// A stand-alone tree file beside the data file, read into `trees` by `read`.
Status readBeside(std::string_view path,
                  const std::function<Status(const ReadOnlyFile&, const TreePlace&)>& read,
                  int failCode) {
    if (path.find('.') == std::string_view::npos) return Status::failure(failCode);
    ReadOnlyFile file;
    if (!file.open(path)) return file.failure(failCode);
    return read(file, TreePlace{});
}

// The trees beside a .dat that is no bundle; with `matchPul` the .pul must be a PatchMaster one.
Status readPMFiles(std::string_view dataPath, bool matchPul, pm::Trees& trees,
                   std::vector<Notice>& notices) {
    const std::string pgf = withExtension(dataPath, ".pgf"), pul = withExtension(dataPath, ".pul");
    Status s = readBeside(pgf, [&](const ReadOnlyFile& f, const TreePlace& p) { return trees.readStim(f, p); },
                          kErrOpenPgf);
    if (!s.ok()) return s;
    if (matchPul) {
        Result<TreeProbe> probe = pulse::probe(pul);
        if (!probe || probe->levels != 5)
            return Status::failure(kErrPgfPulMismatch, pul + ": not the PatchMaster tree of " + pgf);
    }
    s = readBeside(pul, [&](const ReadOnlyFile& f, const TreePlace& p) { return trees.readPulse(f, p); },
                   kErrOpenPul);
    if (!s.ok()) return s;
    // A missing amplifier or solutions file says nothing; one over the budget says so.
    s = readBeside(withExtension(dataPath, ".amp"),
                   [&](const ReadOnlyFile& f, const TreePlace& p) { return trees.readAmpl(f, p); },
                   kErrOpenPul);
    notices.insert(notices.end(), s.notices.begin(), s.notices.end());
    s = readBeside(withExtension(dataPath, ".sol"),
                   [&](const ReadOnlyFile& f, const TreePlace& p) { return trees.readSolutions(f, p); },
                   kErrOpenPul);
    notices.insert(notices.end(), s.notices.begin(), s.notices.end());
    return {};
}

Status readPulseFiles(std::string_view base, pulse::Trees& trees) {
    if (Status s = trees.readStim(withExtension(base, ".pgf")); !s.ok()) return s;
    return trees.readPulse(withExtension(base, ".pul"));
}

// Appends the notices of a failure to those met before it.
Status withNotices(Status status, std::vector<Notice> before) {
    before.insert(before.end(), status.notices.begin(), status.notices.end());
    status.notices = std::move(before);
    return status;
}

}  // namespace

Recording::Recording(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Recording::Recording(Recording&&) noexcept = default;
Recording& Recording::operator=(Recording&&) noexcept = default;
Recording::~Recording() = default;

Result<Recording> open(std::string_view path) { return open(path, OpenOptions{}); }

Result<Recording> open(std::string_view path, const OpenOptions& options) {
    auto impl = std::make_unique<Recording::Impl>();
    impl->path = std::string(path);
    try {
        if (isXChartPath(path) && !options.pulseBeside) {
            Result<xchart::Recording> rec = xchart::Recording::open(path);
            if (!rec) return rec.status();
            impl->family = Family::kXChart;
            impl->path = rec->dataPath();
            impl->xchart.emplace(std::move(rec).value());
            return Recording(std::move(impl));
        }
        if (options.pulseBeside) {
            impl->family = Family::kPulse;
            impl->pulse.emplace();
            if (Status s = readPulseFiles(path, *impl->pulse); !s.ok()) return s;
            impl->data.open(path);
            return Recording(std::move(impl));
        }
        // As vlm_LoadPM: the .dat file decides; its trees are its items or the files beside it.
        const std::string dat = withExtension(path, ".dat");
        impl->path = dat;
        Result<pm::DataProbe> probe = pm::probeDataFile(dat, impl->data);
        if (!probe) return probe.status();
        impl->knownSignature = signatureKnown(impl->data);
        if (probe->kind == pm::kDatBundle) {
            impl->family = Family::kPatchMaster;
            impl->bundle = true;
            impl->pm.emplace();
            if (Status s = readBundle(impl->data, *probe, *impl->pm, impl->notices); !s.ok())
                return withNotices(std::move(s), impl->notices);
            return Recording(std::move(impl));
        }
        const std::string pgf = withExtension(dat, ".pgf");
        Result<int32_t> levels = pm::stimTreeLevelsBeside(dat, pgf);
        if (!levels) {
            // The dialog cannot read a .pul whose family its .pgf does not tell.
            if (options.matchTreeFamilies) {
                Status s = levels.status();
                s.code = kErrOpenPul;
                return s;
            }
            return levels.status();
        }
        if (*levels == 3) {
            impl->family = Family::kPulse;
            impl->pulse.emplace();
            if (Status s = impl->pulse->readStim(pgf); !s.ok()) return s;
            const std::string pul = withExtension(dat, ".pul");
            if (options.matchTreeFamilies) {
                Result<TreeProbe> p = pulse::probe(pul);
                if (!p || p->levels != 4)
                    return Status::failure(kErrPgfPulMismatch, pul + ": not the PULSE tree of " + pgf);
            }
            if (Status s = impl->pulse->readPulse(pul); !s.ok()) return s;
            return Recording(std::move(impl));
        }
        impl->family = Family::kPatchMaster;
        impl->pm.emplace();
        if (Status s = readPMFiles(dat, options.matchTreeFamilies, *impl->pm, impl->notices); !s.ok())
            return withNotices(std::move(s), impl->notices);
        return Recording(std::move(impl));
    } catch (const std::bad_alloc&) {
        return Status::failure(kOutOfMemory, std::string(path) + ": out of memory");
    }
}

// ---- the recording ------------------------------------------------------------------------------

Family Recording::family() const { return impl_->family; }

std::string_view Recording::version() const {
    switch (impl_->family) {
        case Family::kPatchMaster: {
            const char* v = impl_->pm->rootRecord().versionName;
            return std::string_view(v, strnlen(v, sizeof impl_->pm->rootRecord().versionName));
        }
        case Family::kPulse: return impl_->pulse->rootImage().record.versionName;
        case Family::kXChart: return impl_->xchart->root().xcVersion;
    }
    return {};
}

ByteOrder Recording::byteOrder() const {
    bool big = false;
    switch (impl_->family) {
        case Family::kPatchMaster: big = impl_->pm->bigEndian(); break;
        case Family::kPulse: big = impl_->pulse->bigEndian(); break;
        case Family::kXChart: big = impl_->xchart->bigEndian(); break;
    }
    return big ? ByteOrder::kBigEndian : ByteOrder::kLittleEndian;
}

const std::string& Recording::path() const { return impl_->path; }

double Recording::startTime() const {
    switch (impl_->family) {
        case Family::kPatchMaster: return impl_->pm->rootRecord().startTime;
        case Family::kPulse: return impl_->pulse->rootImage().record.startTime;
        case Family::kXChart: {
            Result<XChartGroup> g = impl_->xchart->group(1);
            return g ? g->xcStartTime : 0;
        }
    }
    return 0;
}

uint64_t Recording::dataBytes() const {
    return impl_->family == Family::kXChart ? impl_->xchart->dataFile().size() : impl_->data.size();
}

Status Recording::dataStatus() const {
    if (impl_->family == Family::kXChart) return impl_->xchart->dataStatus();
    return impl_->data.isOpen() ? Status{} : impl_->data.failure(kErrOpenDat);
}

bool Recording::knownSignature() const { return impl_->knownSignature; }

bool Recording::bundle() const { return impl_->bundle; }

const std::vector<Notice>& Recording::notices() const { return impl_->notices; }

const pm::Trees* Recording::patchMaster() const { return impl_->pm ? &*impl_->pm : nullptr; }
const pulse::Trees* Recording::pulse() const { return impl_->pulse ? &*impl_->pulse : nullptr; }
const xchart::Recording* Recording::xchart() const {
    return impl_->xchart ? &*impl_->xchart : nullptr;
}

// ---- counts and labels ----------------------------------------------------------------------------

std::optional<Recording::Impl::XcGroup> Recording::Impl::xcGroup(int g) const {
    Result<XChartGroup> group = xchart->group(g);
    if (!group) return std::nullopt;
    XcGroup out{*group, xchart->traces(g), {}, {}};
    out.layout = xchart->dataLayout(out.group, out.traces);
    for (int i = 0; i < out.layout.count; ++i)
        if (out.layout.traces[size_t(i)].hasSamples) out.withSamples.push_back(i);
    return out;
}

int32_t Recording::groupCount() const {
    switch (impl_->family) {
        case Family::kPatchMaster: return impl_->pm->root() ? impl_->pm->groupTotal() : 0;
        case Family::kPulse: return impl_->pulse->root() ? impl_->pulse->rootImage().groupTotal : 0;
        case Family::kXChart: return std::max(0, impl_->xchart->groupCount());
    }
    return 0;
}

int32_t Recording::seriesCount(int32_t g) const {
    switch (impl_->family) {
        case Family::kPatchMaster: return impl_->pm->seriesCount(g);
        case Family::kPulse: {
            const pulse::GroupElement* e = impl_->pulse->group(g);
            return e ? e->childCount : 0;
        }
        case Family::kXChart:
            return g >= 1 && g <= groupCount() && impl_->xchart->group(g) ? 1 : 0;
    }
    return 0;
}

int32_t Recording::sweepCount(int32_t g, int32_t s) const {
    switch (impl_->family) {
        case Family::kPatchMaster: return impl_->pm->sweepCount(g, s);
        case Family::kPulse: {
            const pulse::SeriesElement* e = impl_->pulse->series(g, s);
            return e ? e->childCount : 0;
        }
        case Family::kXChart: return s == 1 ? seriesCount(g) : 0;
    }
    return 0;
}

int32_t Recording::traceCount(int32_t g, int32_t s, int32_t w) const {
    switch (impl_->family) {
        case Family::kPatchMaster: return impl_->pm->traceCount(g, s, w);
        case Family::kPulse: {
            const pulse::SweepElement* e = impl_->pulse->sweep(g, s, w);
            const pulse::StimulationElement* st = e ? impl_->pulse->sweepStimulation(e->record) : nullptr;
            if (!e) return 0;
            return 1 + (e->record.hasLeak ? 1 : 0) + (e->record.hasSecondTrace ? 1 : 0) +
                   (st && st->record.hasFura ? 3 : 0);
        }
        case Family::kXChart: {
            if (s != 1 || w != 1 || g < 1 || g > groupCount()) return 0;
            std::optional<Impl::XcGroup> group = impl_->xcGroup(g);
            return group ? int32_t(group->withSamples.size()) : 0;
        }
    }
    return 0;
}

std::string Recording::groupLabel(int32_t g) const {
    switch (impl_->family) {
        case Family::kPatchMaster: {
            const pm::GroupElement* e = impl_->pm->group(g);
            return e ? fieldText(e->record.label) : std::string();
        }
        case Family::kPulse: {
            const pulse::GroupElement* e = impl_->pulse->group(g);
            return e ? std::string(e->record.label) : std::string();
        }
        case Family::kXChart: {
            if (g < 1 || g > groupCount()) return {};
            Result<XChartGroup> group = impl_->xchart->group(g);
            return group ? std::string(group->xcComments[0]) : std::string();
        }
    }
    return {};
}

std::string Recording::seriesLabel(int32_t g, int32_t s) const {
    if (impl_->family != Family::kPatchMaster) return {};
    const pm::SeriesElement* e = impl_->pm->series(g, s);
    return e ? fieldText(e->record.label) : std::string();
}

std::string Recording::seriesComment(int32_t g, int32_t s) const {
    switch (impl_->family) {
        case Family::kPatchMaster: {
            const pm::SeriesElement* e = impl_->pm->series(g, s);
            return e ? fieldText(e->record.comment) : std::string();
        }
        case Family::kPulse: {
            const pulse::SeriesElement* e = impl_->pulse->series(g, s);
            return e ? std::string(e->record.comment) : std::string();
        }
        case Family::kXChart: return {};
    }
    return {};
}

double Recording::seriesTime(int32_t g, int32_t s) const {
    switch (impl_->family) {
        case Family::kPatchMaster: {
            const pm::SeriesElement* e = impl_->pm->series(g, s);
            return e ? e->record.time : 0;
        }
        case Family::kPulse: {
            const pulse::SeriesElement* e = impl_->pulse->series(g, s);
            return e ? e->record.time : 0;
        }
        case Family::kXChart: {
            if (s != 1 || g < 1 || g > groupCount()) return 0;
            Result<XChartGroup> group = impl_->xchart->group(g);
            return group ? group->xcStartTime : 0;
        }
    }
    return 0;
}

std::string Recording::protocol(int32_t g, int32_t s, int32_t w) const {
    switch (impl_->family) {
        case Family::kPatchMaster: {
            const pm::SweepElement* e = impl_->pm->sweep(g, s, w);
            const pm::StimulationElement* st = e ? impl_->pm->sweepStimulation(e->record) : nullptr;
            return st ? fieldText(st->record.name) : std::string();
        }
        case Family::kPulse: {
            const pulse::SweepElement* e = impl_->pulse->sweep(g, s, w);
            const pulse::StimulationElement* st = e ? impl_->pulse->sweepStimulation(e->record) : nullptr;
            return st ? std::string(st->record.name) : std::string();
        }
        case Family::kXChart: return {};
    }
    return {};
}

double Recording::sweepTime(int32_t g, int32_t s, int32_t w) const {
    switch (impl_->family) {
        case Family::kPatchMaster: {
            const pm::SweepElement* e = impl_->pm->sweep(g, s, w);
            return e ? e->record.time : 0;
        }
        case Family::kPulse: {
            const pulse::SweepElement* e = impl_->pulse->sweep(g, s, w);
            return e ? e->record.time : 0;
        }
        case Family::kXChart: return w == 1 ? seriesTime(g, s) : 0;
    }
    return 0;
}

// ---- traces -------------------------------------------------------------------------------------

namespace {

// The PULSE traces of a sweep in order: first, leak, second, Fura 1..3.
struct PulseTrace {
    TraceRole role = TraceRole::kData;
    int furaIndex = 0;
    int block = 0;  // trace blocks of the sweep's size before it (Fura: before the first)
};

std::optional<PulseTrace> pulseTraceOf(const pulse::PulseSweep& sweep,
                                       const pulse::PulseStimulation* stim, int t) {
    std::vector<PulseTrace> order{{TraceRole::kData, 0, 0}};
    int block = 1;
    if (sweep.hasLeak) order.push_back({TraceRole::kLeak, 0, block++});
    if (sweep.hasSecondTrace) order.push_back({TraceRole::kSecond, 0, block++});
    if (stim && stim->hasFura)
        for (int k = 1; k <= 3; ++k) order.push_back({TraceRole::kFura, k, block});
    if (t < 1 || t > int(order.size())) return std::nullopt;
    return order[size_t(t - 1)];
}

ByteOrder orderOf(bool swapped) {
    // The machine is little-endian: a swapped trace is stored big-endian.
    return swapped ? ByteOrder::kBigEndian : ByteOrder::kLittleEndian;
}

}  // namespace

std::optional<TraceInfo> Recording::Impl::traceOf(const TraceRef& t) const {
    TraceInfo info;
    switch (family) {
        case Family::kPatchMaster: {
            const pm::TraceElement* e = pm->trace(t.group, t.series, t.sweep, t.trace);
            if (!e) return std::nullopt;
            const pm::TraceRecord& r = e->record;
            std::optional<SampleFormat> format = sampleFormat(r.dataFormat);
            if (!format) return std::nullopt;
            info.role = (r.dataKind & 0x02) ? TraceRole::kLeak
                        : (r.dataKind & pm::kDataNoStimulus) ? TraceRole::kVirtual
                                                             : TraceRole::kData;
            info.label = fieldText(r.label);
            info.unit = fieldText(r.yUnit);
            info.points = r.dataPoints;
            info.interval = r.xInterval;
            info.timeOffset = r.timeOffset;
            info.format = *format;
            info.byteOrder = orderOf(pm::Trees::samplesSwapped(r));
            info.scale = r.dataScaler;
            info.clamp = clampOfMode(r.recordingMode);
            return info;
        }
        case Family::kPulse: {
            const pulse::SeriesElement* se = pulse->series(t.group, t.series);
            const pulse::SweepElement* e = pulse->sweep(t.group, t.series, t.sweep);
            if (!se || !e) return std::nullopt;
            const pulse::PulseSweep& w = e->record;
            const pulse::StimulationElement* st = pulse->sweepStimulation(w);
            if (!st) return std::nullopt;
            std::optional<PulseTrace> which = pulseTraceOf(w, &st->record, t.trace);
            std::optional<SampleFormat> format = sampleFormat(pulse::sampleType(w));
            if (!which || !format) return std::nullopt;
            info.role = which->role;
            info.furaIndex = which->furaIndex;
            info.points = pulse::sweepPoints(w, st->record);
            info.interval = st->record.sampleInterval;
            info.format = *format;
            info.byteOrder = orderOf(pulse::samplesSwapped(w));
            info.scale = w.dataScaler;
            info.clamp = clampOfMode(se->record.recordingMode);
            switch (which->role) {
                case TraceRole::kData:
                    info.label = "trace";
                    info.unit = se->record.yUnit;
                    break;
                case TraceRole::kLeak:
                    info.label = "leak";
                    info.unit = st->record.leakUnit;
                    break;
                case TraceRole::kSecond:
                    info.label = "2nd";
                    info.unit = st->record.secondUnit;
                    info.scale = w.secondDataScaler;
                    break;
                default:
                    info.label = "F" + std::to_string(which->furaIndex);
                    info.unit = "V";
                    info.points = st->record.furaPoints;
                    info.interval = st->record.furaInterval;
                    info.timeOffset = st->record.furaTimeOffset;
                    info.format = SampleFormat::kFloat32;
                    info.scale = 1;
                    info.clamp = ClampMode::kUnknown;
                    break;
            }
            return info;
        }
        case Family::kXChart: {
            if (t.series != 1 || t.sweep != 1 || t.group < 1 || t.group > xchart->groupCount())
                return std::nullopt;
            std::optional<XcGroup> g = xcGroup(t.group);
            if (!g || t.trace < 1 || t.trace > int(g->withSamples.size())) return std::nullopt;
            const XChartTrace& r = g->traces.records[size_t(g->withSamples[size_t(t.trace - 1)])];
            info.label = r.xcParamName;
            info.unit = xchart::dataUnit(r.xcUnit);
            info.unitPrefix = xchart::unitPrefix(r.xcUnit);
            info.points = g->group.xcPoints;
            info.interval = 0;  // the group's time trace may give one (Recording::trace)
            info.format = SampleFormat::kFloat32;
            info.byteOrder = g->group.xcSampleOrder == 1 ? ByteOrder::kLittleEndian : ByteOrder::kBigEndian;
            info.gapsAreNaN = true;
            return info;
        }
    }
    return std::nullopt;
}

std::optional<TimeBase> Recording::Impl::xcTimeBase(int32_t g) const {
    XcTimes* entry;
    {
        std::lock_guard lock(timesLock);
        std::unique_ptr<XcTimes>& slot = times[g];
        if (!slot) slot = std::make_unique<XcTimes>();
        entry = slot.get();
    }
    std::call_once(entry->checked, [&] {
        const std::optional<XcGroup> group = xcGroup(g);
        if (!group) return;
        entry->base.emplace();
        for (size_t k = 0; k < group->withSamples.size(); ++k) {
            const int index = group->withSamples[k];
            const XChartTrace& record = group->traces.records[size_t(index)];
            if (!xchart::isTimeTrace(record)) continue;
            const int64_t samplesAt = group->layout.traces[size_t(index)].samplesAt;
            entry->base = xchart::checkTicks(
                group->group.xcPoints, xchart::unitPrefix(record.xcUnit), [&](int64_t first, std::span<float> out) {
                    return xchart->readSamples(group->group, samplesAt + first * 4, out);
                });
            entry->base->timeTrace = int32_t(k + 1);
            break;
        }
    });
    return entry->base;
}

std::optional<TimeBase> Recording::timeBase(int32_t g) const {
    if (impl_->family != Family::kXChart || g < 1 || g > groupCount()) return std::nullopt;
    return impl_->xcTimeBase(g);
}

std::optional<TraceInfo> Recording::trace(const TraceRef& t) const {
    std::optional<TraceInfo> info = impl_->traceOf(t);
    if (info && impl_->family == Family::kXChart) {
        const std::optional<TimeBase> times = timeBase(t.group);
        if (times && times->uniform) {
            info->interval = times->interval;
            info->timeOffset = times->offset;
        }
    }
    return info;
}

namespace {

// The compensation both families' amplifier states record under the same names.
template <class State>
void takeAmplifierState(const State& amp, AmplifierInfo* a) {
    a->cFast = amp.cFastAmp1;
    a->rsFraction = amp.rsFraction;
    a->rsOn = amp.rsOn != 0;
    a->cSlowOn = amp.cSlowCompOn != 0;
    a->filterFrequency = amp.filterFrequency;
    a->liquidJunction = amp.liquidJunction;
    a->vOffset = amp.vOffset;
}

}  // namespace

std::optional<AmplifierInfo> Recording::amplifier(const TraceRef& t) const {
    AmplifierInfo a;
    switch (impl_->family) {
        case Family::kPatchMaster: {
            const pm::Trees& trees = *impl_->pm;
            const pm::TraceElement* e = trees.trace(t.group, t.series, t.sweep, t.trace);
            const pm::SweepElement* sweep = trees.sweep(t.group, t.series, t.sweep);
            const pm::AmplifierBlocks blocks = trees.amplifierBlocks(t.group, t.series, t.sweep, t.trace);
            if (!e || !sweep || !blocks.state) return std::nullopt;
            const pm::TraceRecord& r = e->record;
            const pm::AmplifierStateBlock& amp = *blocks.state;
            a.clamp = clampOfMode(r.recordingMode);
            a.channel = r.amplifierIndex > 0 ? r.amplifierIndex : 1;
            a.serial = fieldText(amp.serialNumber);
            const pm::StimulationElement* stim = trees.sweepStimulation(sweep->record);
            const pm::ChannelElement* channel =
                stim ? trees.findStimChannel(stim->index, r.linkedStimChannel, nullptr) : nullptr;
            if (a.clamp == ClampMode::kCurrentClamp) {
                a.holding = amp.ccHolding;
            } else if (amp.useAmplifierHolding || channel) {
                a.holding = channel ? pm::holdingLevel(channel->record, amp, r)
                                    : ((r.recordingMode <= 1) ? -amp.holdingPotential : amp.holdingPotential);
            }
            if (r.seriesConductance != 0) a.seriesResistance = 1.0 / r.seriesConductance;
            a.cSlow = r.cSlow;
            takeAmplifierState(amp, &a);
            a.bandwidth = r.bandwidth;
            if (r.sealResistance > 0) a.sealResistance = r.sealResistance;
            if (r.pipetteResistance > 0) a.pipetteResistance = r.pipetteResistance;
            return a;
        }
        case Family::kPulse: {
            const pulse::SeriesElement* se = impl_->pulse->series(t.group, t.series);
            const pulse::SweepElement* e = impl_->pulse->sweep(t.group, t.series, t.sweep);
            if (!se || !e || !impl_->traceOf(t)) return std::nullopt;
            const pulse::PulseSeries& series = se->record;
            const pulse::PulseSweep& sweep = e->record;
            const pulse::PulseAmplifierState& amp = series.amplifierState;
            a.clamp = clampOfMode(series.recordingMode);
            a.kind = series.amplifierType;
            if (a.clamp != ClampMode::kCurrentClamp) a.holding = pulse::holding(series);
            if (sweep.seriesConductance != 0) a.seriesResistance = 1.0 / sweep.seriesConductance;
            a.cSlow = sweep.cSlow;
            takeAmplifierState(amp, &a);
            a.bandwidth = series.bandwidth;
            a.sealResistance = series.sealResistance;
            a.pipetteResistance = series.pipetteResistance;
            return a;
        }
        case Family::kXChart: return std::nullopt;
    }
    return std::nullopt;
}

// ---- samples ------------------------------------------------------------------------------------

Result<Recording::Impl::Samples> Recording::Impl::samplesOf(const TraceRef& t) const {
    Samples out;
    switch (family) {
        case Family::kPatchMaster: {
            const pm::TraceElement* e = pm->trace(t.group, t.series, t.sweep, t.trace);
            if (!e) return Status::failure(kErrReadTrace);
            const pm::TraceRecord& r = e->record;
            out.layout = {r.dataOffset, r.dataPoints, r.dataFormat, r.interleaveSize, r.interleaveSkip};
            out.swap = pm::Trees::samplesSwapped(r);
            out.scale = r.dataScaler;
            break;
        }
        case Family::kPulse: {
            const pulse::SweepElement* e = pulse->sweep(t.group, t.series, t.sweep);
            const pulse::StimulationElement* st = e ? pulse->sweepStimulation(e->record) : nullptr;
            if (!st) return Status::failure(kErrReadSweep);
            const pulse::PulseSweep& w = e->record;
            std::optional<PulseTrace> which = pulseTraceOf(w, &st->record, t.trace);
            if (!which) return Status::failure(kErrReadSweep);
            const int type = pulse::sampleType(w);
            const int64_t points = pulse::sweepPoints(w, st->record);
            const std::optional<SampleFormat> format = sampleFormat(type);
            const int64_t traceBytes = points * (format ? bytesPerSample(*format) : 0);
            out.layout = {int64_t(w.dataOffset) + traceBytes * which->block, points, type, 0, 0};
            out.scale = which->role == TraceRole::kSecond ? w.secondDataScaler : w.dataScaler;
            if (which->role == TraceRole::kFura) {
                const int64_t furaPoints = st->record.furaPoints;
                out.layout.dataOffset += int64_t(which->furaIndex - 1) * furaPoints * 4;
                out.layout.points = furaPoints;
                out.layout.format = int(SampleFormat::kFloat32);
                out.scale = 1;
            }
            out.swap = pulse::samplesSwapped(w);
            break;
        }
        case Family::kXChart:
            return Status::failure(kErrReadTrace);  // read through the group's data layout
    }
    const std::optional<SampleFormat> format = sampleFormat(out.layout.format);
    if (!format) return Status::failure(family == Family::kPulse ? kErrReadSweep : kErrReadTrace);
    out.format = *format;
    return out;
}

template <class Out>
Status Recording::readAs(const TraceRef& t, int64_t first, std::span<Out> out,
                         double subtract) const {
    const Recording& rec = *this;
    const Impl& impl = *impl_;
    if constexpr (std::is_same_v<Out, std::byte>) (void)subtract;
    const int missing = impl.family == Family::kPulse ? kErrReadSweep : kErrReadTrace;
    if (impl.family == Family::kXChart) {
        const std::optional<TraceInfo> info = impl.traceOf(t);
        if (!info) return Status::failure(missing);
        if (Status s = rec.dataStatus(); !s.ok()) return Status::failure(missing, s.detail, s.notices);
        const xchart::Recording& xc = *rec.xchart();
        Result<XChartGroup> group = xc.group(t.group);
        const xchart::Traces traces = xc.traces(t.group);
        const xchart::DataLayout layout = xc.dataLayout(*group, traces);
        int n = 0, index = -1;
        for (int i = 0; i < layout.count && index < 0; ++i)
            if (layout.traces[size_t(i)].hasSamples && ++n == t.trace) index = i;
        const size_t count = out.size() / (std::is_same_v<Out, std::byte> ? 4 : 1);
        if (index < 0 || first < 0 || first > info->points ||
            int64_t(count) > info->points - first ||
            (std::is_same_v<Out, std::byte> && out.size() % 4 != 0))
            return Status::failure(missing);
        const int64_t at = layout.traces[size_t(index)].samplesAt + first * 4;
        auto cut = [&] { return Status::failure(missing, xc.dataPath() + ": ends before the samples"); };
        if constexpr (std::is_same_v<Out, std::byte>) {
            // Raw: the stored bits in the machine's order, the gap pattern as it is.
            const bool reversed = group->xcSampleOrder != 1;
            if (!xc.dataFile().readAt(uint64_t(at), out.data(), out.size())) return cut();
            if (reversed)
                for (size_t i = 0; i < out.size(); i += 4) swap4(out.data() + i);
        } else {
            std::vector<float> values(count);
            if (!xc.readSamples(*group, at, values)) return cut();
            for (size_t i = 0; i < count; ++i) out[i] = Out(values[i]) - Out(subtract);
        }
        return {};
    }
    if (Status s = rec.dataStatus(); !s.ok()) return Status::failure(missing, s.detail, s.notices);
    Result<Impl::Samples> where = impl.samplesOf(t);
    if (!where) return where.status();
    const SampleLayout& layout = where->layout;
    if (checkSampleLayout(layout, int64_t(impl.data.size())) != LayoutFault::None)
        return Status::failure(missing, impl.data.path() + ": the samples lie beyond its end");
    const auto bytes = size_t(bytesPerSample(where->format));
    const size_t count = std::is_same_v<Out, std::byte> ? out.size() / bytes : out.size();
    if (first < 0 || first > layout.points || int64_t(count) > layout.points - first ||
        (std::is_same_v<Out, std::byte> && out.size() % bytes != 0))
        return Status::failure(missing);
    FileSamples samples(impl.data, layout);
    bool ok;
    if constexpr (std::is_same_v<Out, std::byte>)
        ok = readRawSamples(samples, where->format, where->swap, first, out);
    else
        ok = readConverted(samples, where->format, where->swap, first, out, where->scale, subtract);
    if (!ok) return Status::failure(missing, impl.data.path() + ": a read of the samples failed");
    return {};
}

Status Recording::samplesPresent(const TraceRef& t) const {
    const int missing = impl_->family == Family::kPulse ? kErrReadSweep : kErrReadTrace;
    if (Status s = dataStatus(); !s.ok()) return Status::failure(missing, s.detail, s.notices);
    if (impl_->family == Family::kXChart) {
        const std::optional<TraceInfo> info = impl_->traceOf(t);
        return info ? Status{} : Status::failure(missing);  // the layout holds only whole traces
    }
    Result<Impl::Samples> where = impl_->samplesOf(t);
    if (!where) return where.status();
    const int64_t size = int64_t(impl_->data.size());
    // A PULSE trace starts inside the file even when it has no samples.
    const int64_t at = where->layout.dataOffset;
    if (checkSampleLayout(where->layout, size) != LayoutFault::None ||
        (impl_->family == Family::kPulse && (at < 0 || at > size)))
        return Status::failure(missing, impl_->data.path() + ": the samples lie beyond its end");
    return {};
}

const std::shared_ptr<const FileMapping>& Recording::Impl::mapped() const {
    std::call_once(mapOnce, [this] { mapping = FileMapping::of(dataFile()); });
    return mapping;
}

std::optional<Recording::Impl::InPlace> Recording::Impl::inPlace(const TraceRef& t) const {
    const ReadOnlyFile& file = dataFile();
    if (!file.isOpen()) return std::nullopt;
    InPlace out;
    if (family == Family::kXChart) {
        if (t.series != 1 || t.sweep != 1 || t.group < 1 || t.group > xchart->groupCount()) return std::nullopt;
        const std::optional<XcGroup> g = xcGroup(t.group);
        if (!g || t.trace < 1 || t.trace > int(g->withSamples.size()) || g->group.xcSampleOrder != 1)
            return std::nullopt;
        // The layout holds only traces whose samples the file holds.
        out.offset = uint64_t(g->layout.traces[size_t(g->withSamples[size_t(t.trace - 1)])].samplesAt);
        out.bytes = uint64_t(g->group.xcPoints) * 4;
        return out;
    }
    Result<Samples> where = samplesOf(t);
    if (!where || where->swap) return std::nullopt;
    const SampleLayout& layout = where->layout;
    if (checkSampleLayout(layout, int64_t(file.size())) != LayoutFault::None) return std::nullopt;
    const int64_t total = layout.points * bytesPerSample(where->format);
    if (layout.interleaveSize > 0 && total > layout.interleaveSize) return std::nullopt;
    out.offset = uint64_t(layout.dataOffset);
    out.bytes = uint64_t(total);
    return out;
}

SampleView Recording::rawView(const TraceRef& t) const {
    const std::optional<Impl::InPlace> where = impl_->inPlace(t);
    if (!where || where->bytes == 0) return {};
    const std::shared_ptr<const FileMapping>& mapping = impl_->mapped();
    if (!mapping) return {};
    const std::span<const std::byte> file = mapping->bytes();
    if (where->offset > file.size() || where->bytes > file.size() - where->offset) return {};
    return {file.subspan(size_t(where->offset), size_t(where->bytes)), mapping};
}

Status Recording::readRaw(const TraceRef& t, int64_t first, std::span<std::byte> out) const {
    return readAs(t, first, out, 0);
}

Status Recording::read(const TraceRef& t, int64_t first, std::span<float> out, double subtract) const {
    return readAs(t, first, out, subtract);
}

Status Recording::read(const TraceRef& t, int64_t first, std::span<double> out,
                       double subtract) const {
    return readAs(t, first, out, subtract);
}

// ---- metadata, stimulus, lock-in ----------------------------------------------------------------

Result<std::vector<MetaField>> Recording::metadata(const TraceRef& t) const {
    const std::string file(fileNamePart(impl_->path));
    switch (impl_->family) {
        case Family::kPatchMaster:
            return pm::traceMetadata(*impl_->pm, t.group, t.series, t.sweep, t.trace, file);
        case Family::kPulse:
            return pulse::sweepMetadata(*impl_->pulse, t.group, t.series, t.sweep, file);
        case Family::kXChart: {
            if (t.series != 1 || t.sweep != 1 || t.group < 1 || t.group > impl_->xchart->groupCount())
                return Status::failure(kErrReadTrace);
            std::optional<Impl::XcGroup> g = impl_->xcGroup(t.group);
            if (!g || t.trace < 1 || t.trace > int(g->withSamples.size()))
                return Status::failure(kErrReadTrace);
            return xchart::traceMetadata(
                g->group, g->traces.records[size_t(g->withSamples[size_t(t.trace - 1)])]);
        }
    }
    return Status::failure(kErrReadTrace);
}

Result<std::vector<StimulusChannel>> Recording::stimulus(int32_t g, int32_t s, int32_t w,
                                                         StimulusUnits units) const {
    return stimulus(TraceRef{g, s, w, 1}, units);
}

Result<std::vector<StimulusChannel>> Recording::stimulus(const TraceRef& t,
                                                         StimulusUnits units) const {
    switch (impl_->family) {
        case Family::kPatchMaster:
            return pm::stimulusTemplates(*impl_->pm, t.group, t.series, t.sweep, t.trace, units);
        case Family::kPulse: {
            Result<StimulusChannel> one =
                pulse::stimulusTemplate(*impl_->pulse, t.group, t.series, t.sweep, units);
            if (!one) return one.status();
            return std::vector<StimulusChannel>{std::move(one).value()};
        }
        case Family::kXChart: return Status::failure(kErrReadTrace);
    }
    return Status::failure(kErrReadTrace);
}

bool Recording::hasLockIn(int32_t g, int32_t s, int32_t w) const {
    switch (impl_->family) {
        case Family::kPatchMaster: {
            const pm::SweepElement* e = impl_->pm->sweep(g, s, w);
            const pm::StimulationElement* st = e ? impl_->pm->sweepStimulation(e->record) : nullptr;
            return st && st->record.lockInFlag != 0;
        }
        case Family::kPulse: {
            const pulse::SweepElement* e = impl_->pulse->sweep(g, s, w);
            return e && impl_->pulse->hasSineSegments(e->record.stimulusIndex);
        }
        case Family::kXChart: return false;
    }
    return false;
}

Result<LockInResult> Recording::lockIn(const TraceRef& t, const LockInSettings& settings) const {
    switch (impl_->family) {
        case Family::kPatchMaster: {
            const pm::Trees& trees = *impl_->pm;
            std::optional<pm::LockInPlan> plan = pm::lockInPlan(trees, t.group, t.series, t.sweep, t.trace);
            if (!plan) return Status::failure(kErrReadTrace);
            if (plan->leakRefused)
                return Status::failure(kErrReadTrace, impl_->path + ": the lock-in takes no trace with leak traces");
            const std::optional<TraceInfo> info = trace(t);
            std::vector<double> samples(size_t(info->points));
            if (Status s = read(t, 0, std::span<double>(samples)); !s.ok()) return s;
            return pm::calcLockIn(trees, t.group, t.series, t.sweep, t.trace, *plan,
                                  LockInSamples{nullptr, samples.data(), int64_t(samples.size())},
                                  settings, 0);
        }
        case Family::kPulse: {
            const pulse::Trees& trees = *impl_->pulse;
            const pulse::SweepElement* e = trees.sweep(t.group, t.series, t.sweep);
            if (t.trace != 1 || !e || !trees.hasSineSegments(e->record.stimulusIndex))
                return Status::failure(kErrReadSweep);
            const std::optional<TraceInfo> info = trace(t);
            if (!info) return Status::failure(kErrReadSweep);
            std::vector<double> samples(size_t(info->points)), leak;
            if (Status s = read(t, 0, std::span<double>(samples)); !s.ok()) return s;
            LockInSamples leakSamples;
            if (e->record.hasLeak) {
                leak.resize(samples.size());
                if (Status s = read(TraceRef{t.group, t.series, t.sweep, 2}, 0, std::span<double>(leak));
                    !s.ok())
                    return s;
                leakSamples = {nullptr, leak.data(), int64_t(leak.size())};
            }
            const pulse::StimulationElement* st = trees.sweepStimulation(e->record);
            if (!pulse::lockInEntries(st->record, info->points)) return Status::failure(kErrReadSweep);
            return pulse::calcLockIn(trees, t.group, t.series, t.sweep,
                                     LockInSamples{nullptr, samples.data(), int64_t(samples.size())},
                                     leakSamples, settings, 0);
        }
        case Family::kXChart: return Status::failure(kErrReadTrace);
    }
    return Status::failure(kErrReadTrace);
}

}  // namespace heka
