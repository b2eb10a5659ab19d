#include "src/heka/pm/bundle.h"

#include <cctype>
#include <cstring>
#include <string>

namespace heka::pm {

int probeDataBytes(std::span<const unsigned char> bytes, DataProbe* probe) {
    *probe = DataProbe{};
    if (bytes.empty()) return -1;
    if (bytes.size() < 4 || std::memcmp(bytes.data(), "DAT", 3) != 0) return 0;
    switch (bytes[3]) {
        case '1': probe->kind = kDatDat1; return 0;
        case 'A': probe->kind = kDatData; return 0;
        case '2': break;
        default: return -1;
    }
    // A bundle too short for its header has no item table to trust.
    if (bytes.size() < sizeof(BundleHeader)) return -1;
    BundleHeader header;
    std::memcpy(&header, bytes.data(), sizeof header);
    if (header.isLittleEndian == 0) swapRecord(&header, kBundleHeaderLayout);
    probe->kind = kDatBundle;
    probe->header = header;
    for (int i = 0; i < kBundleItemCount; ++i)
        if (header.items[i].start != 0) probe->itemMask |= 1u << i;
    return 0;
}

const char* bundleItemName(int item) {
    switch (item) {
        case kBundleItemPulse: return "pulse tree";
        case kBundleItemStim: return "stimulation tree";
        case kBundleItemAmpl: return "amplifier tree";
        case kBundleItemSolutions: return "solutions tree";
        default: return "item";
    }
}

Result<DataProbe> probeDataFile(std::string_view path, ReadOnlyFile& file) {
    if (path.empty()) return Status::failure(kErrOpenDat);
    if (!file.open(path)) {
        Status s = file.failure(kErrOpenDat);
        s.notices.push_back({Notice::Kind::kCannotOpen, std::string(path), {}, 0, 0});
        return s;
    }
    unsigned char head[sizeof(BundleHeader)];
    size_t got = file.readSomeAt(0, head, sizeof head);
    auto failure = [&](const std::string& reason) {
        return Status::failure(kErrOpenDat, file.path() + ": " + reason);
    };
    if (got == 0) return failure(file.size() == 0 ? "is empty" : "cannot be read");
    DataProbe probe;
    if (probeDataBytes(std::span<const unsigned char>(head, got), &probe) == 0) return probe;
    if (got >= 4 && std::memcmp(head, "DAT2", 4) == 0)
        return failure("bundle header cut short at byte " + std::to_string(got) + " of " +
                       std::to_string(sizeof(BundleHeader)));
    return failure(std::string("unknown signature \"DAT") +
                   (std::isprint(head[3]) ? char(head[3]) : '?') + "\"");
}

Result<TreePlace> bundleTreePlace(const DataProbe& probe, std::string_view path, int item,
                                  int failCode) {
    const std::string file(path);
    if (probe.kind != kDatBundle) return Status::failure(failCode, file + ": not a bundle");
    const BundleItem& entry = probe.header.items[item];
    if (entry.start <= 0)
        return Status::failure(failCode,
                               file + ": the bundle holds no " + bundleItemName(item));
    return TreePlace{item, bundleItemName(item), uint64_t(entry.start), entry.length};
}

Result<int32_t> stimTreeLevelsBeside(std::string_view dataPath, std::string_view pgfPath) {
    FileProblem problem = FileProblem::kNone;
    Result<TreeProbe> probe = probeTreeFile(pgfPath, kErrOpenPgf, &problem);
    if (!probe) {
        if (problem == FileProblem::kMissing)
            return Status::failure(kErrOpenPgf,
                                   std::string(dataPath) + ": not a bundle and no .pgf beside it");
        return probe.status();
    }
    const int32_t levels = probe->levels;
    if (levels == 3 || levels == 4) return levels;
    return Status::failure(kErrOpenPgf, std::string(pgfPath) + ": a tree of " +
                                            std::to_string(levels) + " levels: neither a " +
                                            "PatchMaster (4) nor a PULSE (3) stimulation tree");
}

}  // namespace heka::pm
