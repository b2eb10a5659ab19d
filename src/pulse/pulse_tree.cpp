#include "src/pulse/pulse_tree.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <new>

#include "src/pulse/pulse_file.h"

namespace pulse {

RootImage gPulseRoot{};
std::vector<GroupElement> gGroup;
std::vector<SeriesElement> gSeries;
std::vector<SweepElement> gSweep;

unsigned char gPulseStimRoot[kStimRootSize]{};
int32_t stimulationTotal = 0;
int32_t segmentTotal = 0;
std::vector<StimulationElement> gStimulation;
std::vector<int32_t> gNumSegments;
std::vector<PulseSegment> gStimSegment;
std::vector<PulseSegment*> gStimPtr;

int pulseTreeSwap = 0;
int pulseSampleSwap = 0;

namespace {

template <typename T>
void freeArray(std::vector<T>& v) {
    std::vector<T>().swap(v);
}

// Reads one record of the file's level size into a zero-filled scratch buffer of the known
// layout; surplus bytes of a longer file record are skipped.
template <size_t N>
bool readRecord(InputFile& file, int32_t fileSize, std::array<unsigned char, N>& scratch) {
    scratch.fill(0);
    size_t n = std::min<size_t>(size_t(fileSize), N);
    return file.read(scratch.data(), n) && file.skip(int64_t(fileSize) - int64_t(n));
}

// A child count must be non-negative and leave room for that many records of recordSize bytes
// (each followed by its own count), so nothing is allocated beyond what the file can hold.
bool readCount(InputFile& file, int32_t recordSize, int32_t* count) {
    if (!file.readInt32(count, pulseTreeSwap != 0)) return false;
    return *count >= 0 && int64_t(*count) <= file.remaining() / (int64_t(recordSize) + 4);
}

bool readLevelSizes(InputFile& file, int32_t* sizes, int levels) {
    if (!file.seek(8)) return false;
    for (int i = 0; i < levels; ++i) {
        if (!file.readInt32(&sizes[i], pulseTreeSwap != 0)) return false;
        if (sizes[i] < 0) return false;
    }
    return true;
}

int probe(const char* path, int* levels) {
    if (path == nullptr || *path == 0) return 0;
    InputFile file(path);
    if (!file.ok() || file.length() == 0) return 0;
    if (checkTreeMagic(file, &pulseTreeSwap) != 0) return 0;
    int32_t count = 0;
    if (!file.seek(4) || !file.readInt32(&count, pulseTreeSwap != 0)) return 0;
    *levels = count;
    return 1;
}

bool readPulseTree(InputFile& file) {
    if (!file.ok() || file.length() == 0) return false;
    if (checkTreeMagic(file, &pulseTreeSwap) != 0) return false;
    const bool swap = pulseTreeSwap != 0;
    int32_t size[4];
    if (!readLevelSizes(file, size, 4)) return false;

    std::array<unsigned char, kRootSize> rootScratch;
    int32_t groups = 0;
    if (!readRecord(file, size[0], rootScratch) || !readCount(file, size[1], &groups)) return false;
    PulseRoot rootRecord{};
    copyRecordFields(kRootFields, rootScratch.data(), &rootRecord, swap);

    // Counting pass.
    const int64_t start = file.position();
    int64_t seriesTotal = 0, sweepTotal = 0;
    for (int32_t g = 0; g < groups; ++g) {
        int32_t nSeries = 0;
        if (!file.skip(size[1]) || !readCount(file, size[2], &nSeries)) return false;
        seriesTotal += nSeries;
        for (int32_t s = 0; s < nSeries; ++s) {
            int32_t nSweeps = 0;
            if (!file.skip(size[2]) || !readCount(file, size[3], &nSweeps)) return false;
            sweepTotal += nSweeps;
            if (!file.skip((int64_t(size[3]) + 4) * nSweeps)) return false;
        }
    }
    if (!file.seek(start)) return false;

    gGroup.resize(size_t(groups));
    gSeries.resize(size_t(seriesTotal));
    gSweep.resize(size_t(sweepTotal));
    gPulseRoot.record = rootRecord;

    // Reading pass.
    std::array<unsigned char, kGroupSize> groupScratch;
    std::array<unsigned char, kSeriesSize> seriesScratch;
    std::array<unsigned char, kSweepSize> sweepScratch;
    size_t nextSeries = 0, nextSweep = 0;
    for (int32_t g = 0; g < groups; ++g) {
        int32_t nSeries = 0;
        if (!readRecord(file, size[1], groupScratch) || !readCount(file, size[2], &nSeries))
            return false;
        GroupElement& ge = gGroup[size_t(g)];
        ge = GroupElement{};
        copyRecordFields(kGroupFields, groupScratch.data(), &ge.record, swap);
        ge.index = g + 1;
        ge.childCount = nSeries;
        ge.firstChild = nSeries > 0 && nextSeries < gSeries.size() ? &gSeries[nextSeries] : nullptr;
        ge.next = g + 1 < groups ? &gGroup[size_t(g) + 1] : nullptr;
        for (int32_t s = 0; s < nSeries && nextSeries < gSeries.size(); ++s) {
            int32_t nSweeps = 0;
            if (!readRecord(file, size[2], seriesScratch) || !readCount(file, size[3], &nSweeps))
                return false;
            SeriesElement& se = gSeries[nextSeries];
            se = SeriesElement{};
            copyRecordFields(kSeriesFields, seriesScratch.data(), &se.record, swap);
            se.groupIndex = g + 1;
            se.index = s + 1;
            se.childCount = nSweeps;
            se.firstChild = nSweeps > 0 && nextSweep < gSweep.size() ? &gSweep[nextSweep] : nullptr;
            se.next = s + 1 < nSeries && nextSeries + 1 < gSeries.size() ? &gSeries[nextSeries + 1]
                                                                          : nullptr;
            ++nextSeries;
            for (int32_t w = 0; w < nSweeps && nextSweep < gSweep.size(); ++w) {
                int32_t ignored = 0;
                if (!readRecord(file, size[3], sweepScratch) ||
                    !file.readInt32(&ignored, swap))
                    return false;
                SweepElement& we = gSweep[nextSweep];
                we = SweepElement{};
                copyRecordFields(kSweepFields, sweepScratch.data(), &we.record, swap);
                we.groupIndex = g + 1;
                we.seriesIndex = s + 1;
                we.index = w + 1;
                we.next = w + 1 < nSweeps && nextSweep + 1 < gSweep.size() ? &gSweep[nextSweep + 1]
                                                                            : nullptr;
                ++nextSweep;
            }
        }
    }
    gPulseRoot.groupTotal = groups;
    gPulseRoot.seriesTotal = int32_t(seriesTotal);
    gPulseRoot.sweepTotal = int32_t(sweepTotal);
    return true;
}

bool readStimTree(InputFile& file) {
    if (!file.ok() || file.length() == 0) return false;
    if (checkTreeMagic(file, &pulseTreeSwap) != 0) return false;
    const bool swap = pulseTreeSwap != 0;
    int32_t size[3];
    if (!readLevelSizes(file, size, 3)) return false;

    // The root is kept only as its first bytes; nothing reads it.
    std::array<unsigned char, kStimRootSize> rootScratch;
    int32_t stims = 0;
    if (!readRecord(file, size[0], rootScratch) || !readCount(file, size[1], &stims)) return false;
    if (swap) std::reverse(rootScratch.data(), rootScratch.data() + 2);
    std::memcpy(gPulseStimRoot, rootScratch.data(), kStimRootSize);

    gStimulation.resize(size_t(stims));
    gNumSegments.resize(size_t(stims));
    const int64_t start = file.position();
    std::array<unsigned char, kStimulationSize> stimScratch;
    int64_t total = 0;
    for (int32_t i = 0; i < stims; ++i) {
        int32_t nSegments = 0;
        if (!readRecord(file, size[1], stimScratch) || !readCount(file, size[2], &nSegments))
            return false;
        StimulationElement& e = gStimulation[size_t(i)];
        e = StimulationElement{};
        copyRecordFields(kStimulationFields, stimScratch.data(), &e.record, swap);
        e.segmentCount = nSegments;
        gNumSegments[size_t(i)] = nSegments;
        total += nSegments;
        if (!file.skip((int64_t(size[2]) + 4) * nSegments)) return false;
    }
    if (!file.seek(start)) return false;
    stimulationTotal = stims;
    segmentTotal = int32_t(total);

    gStimPtr.resize(size_t(stims));
    gStimSegment.resize(size_t(total));
    std::array<unsigned char, kSegmentSize> segScratch;
    size_t next = 0;
    for (int32_t i = 0; i < stims; ++i) {
        gStimPtr[size_t(i)] = gStimSegment.data() + next;
        if (!file.skip(int64_t(size[1]) + 4)) return false;
        for (int32_t j = 0; j < gNumSegments[size_t(i)]; ++j) {
            int32_t ignored = 0;
            if (next >= gStimSegment.size() || !readRecord(file, size[2], segScratch) ||
                !file.readInt32(&ignored, swap))
                return false;
            PulseSegment& seg = gStimSegment[next++];
            seg = PulseSegment{};
            copyRecordFields(kSegmentFields, segScratch.data(), &seg, swap);
        }
    }
    return true;
}

}  // namespace

int ProbePulseStimFile(const char* path) {
    int levels = 0;
    if (!probe(path, &levels)) return 0;
    return levels == 3 ? 1 : levels == 4 ? 2 : 0;
}

int ProbePulseTreeFile(const char* path) {
    int levels = 0;
    if (!probe(path, &levels)) return 0;
    int kind = levels == 4 ? 1 : levels == 5 ? 2 : 0;
    return kind != 0 && pulseTreeSwap ? kind + 4 : kind;
}

int ReadPulseTree(const char* path) {
    // Reading into a loaded image would mix two files; the old image goes first.
    ReleasePulseTree();
    if (path == nullptr || *path == 0) return 0;
    bool ok = false;
    try {
        InputFile file(path);
        ok = readPulseTree(file);
    } catch (const std::bad_alloc&) {
        ok = false;
    }
    if (!ok) ReleasePulseTree();
    return ok ? 1 : 0;
}

int ReadPulseStimTree(const char* path) {
    ReleasePulseStimTree();
    if (path == nullptr || *path == 0) return 0;
    bool ok = false;
    try {
        InputFile file(path);
        ok = readStimTree(file);
    } catch (const std::bad_alloc&) {
        ok = false;
    }
    if (!ok) ReleasePulseStimTree();
    return ok ? 1 : 0;
}

void ReleasePulseTree() {
    freeArray(gGroup);
    freeArray(gSeries);
    freeArray(gSweep);
    gPulseRoot.groupTotal = gPulseRoot.seriesTotal = gPulseRoot.sweepTotal = 0;
}

void ReleasePulseStimTree() {
    freeArray(gStimulation);
    freeArray(gNumSegments);
    freeArray(gStimSegment);
    freeArray(gStimPtr);
    stimulationTotal = segmentTotal = 0;
}

RootImage* root() { return gPulseRoot.groupTotal > 0 && !gGroup.empty() ? &gPulseRoot : nullptr; }

GroupElement* group(int g) {
    if (g < 1 || g > gPulseRoot.groupTotal || gGroup.empty()) return nullptr;
    GroupElement* e = &gGroup[0];
    while (e != nullptr && e->index != g) e = e->next;
    return e;
}

SeriesElement* series(int g, int s) {
    GroupElement* parent = group(g);
    if (parent == nullptr || s < 1 || s > parent->childCount) return nullptr;
    SeriesElement* e = parent->firstChild;
    while (e != nullptr && e->index != s) e = e->next;
    return e;
}

SweepElement* sweep(int g, int s, int w) {
    SeriesElement* parent = series(g, s);
    if (parent == nullptr || w < 1 || w > parent->childCount) return nullptr;
    SweepElement* e = parent->firstChild;
    while (e != nullptr && e->index != w) e = e->next;
    if (e != nullptr) pulseSampleSwap = (e->record.dataKind & 0x10) ? 0 : 1;
    return e;
}

StimulationElement* stimulation(int i) {
    if (i < 1 || i > stimulationTotal || gStimulation.empty()) return nullptr;
    return &gStimulation[size_t(i) - 1];
}

PulseSegment* segment(int i, int j) {
    StimulationElement* stim = stimulation(i);
    if (stim == nullptr || j < 1 || j > stim->segmentCount) return nullptr;
    PulseSegment* first = gStimPtr[size_t(i) - 1];
    size_t at = size_t(first - gStimSegment.data()) + size_t(j) - 1;
    return at < gStimSegment.size() ? &gStimSegment[at] : nullptr;
}

int hasSineSegments(int i) {
    StimulationElement* stim = stimulation(i);
    if (stim == nullptr) return 0;
    for (int j = 1; j <= stim->segmentCount; ++j) {
        PulseSegment* seg = segment(i, j);
        if (seg != nullptr && (seg->segmentClass == 4 || seg->segmentClass == 5)) return 1;
    }
    return 0;
}

}  // namespace pulse
