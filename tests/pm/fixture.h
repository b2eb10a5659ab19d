// Shared helpers of the PatchMaster reader tests: a scratch folder per test, the trees of one
// recording as a value, and the small writer fixture in memory.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "src/heka/core/files.h"
#include "src/heka/core/paths.h"
#include "src/heka/pm/bundle.h"
#include "src/heka/pm/trees.h"
#include "tools/writer/pm_writer.h"

namespace pm = heka::pm;

namespace pmtest {

inline std::filesystem::path scratchDir() {
    const testing::TestInfo* info = testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string(info->test_suite_name()) + "_" + info->name();
    for (char& c : name)
        if (c == '/') c = '_';
    std::filesystem::path dir = std::filesystem::path(VELMORA_BINARY_DIR) / "scratch" / "pm" / name;
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    return dir;
}

// 1 when a tree's bytes read, 0 when not: the readers' answer as the tests compare it.
inline int read(heka::TreeStatus status) { return status == heka::TreeStatus::kRead ? 1 : 0; }

// A stand-alone tree file (.pul, .pgf, .amp, .sol) or a bundle's item of that kind read into
// trees; the status says which file and why it could not be.
inline heka::Status readTreeFile(pm::Trees& trees, const std::string& path, pm::TreeKind kind) {
    heka::ReadOnlyFile file;
    if (!file.open(path)) return file.failure(heka::kErrOpenPul);
    heka::TreePlace place;
    if (heka::sameExtension(heka::extensionOf(path), ".dat")) {
        heka::ReadOnlyFile probed;
        heka::Result<pm::DataProbe> probe = pm::probeDataFile(path, probed);
        if (!probe) return probe.status();
        const int item = kind == pm::TreeKind::kPulse  ? pm::kBundleItemPulse
                         : kind == pm::TreeKind::kStim ? pm::kBundleItemStim
                         : kind == pm::TreeKind::kAmpl ? pm::kBundleItemAmpl
                                                       : pm::kBundleItemSolutions;
        heka::Result<heka::TreePlace> where = pm::bundleTreePlace(*probe, path, item, heka::kErrOpenPul);
        if (!where) {
            // A read that fails leaves its kind empty, also when the bundle holds no such tree.
            const std::span<const unsigned char> none;
            switch (kind) {
                case pm::TreeKind::kPulse: trees.readPulseBytes(none); break;
                case pm::TreeKind::kStim: trees.readStimBytes(none); break;
                case pm::TreeKind::kAmpl: trees.readAmplBytes(none); break;
                case pm::TreeKind::kSolutions: trees.readSolutionsBytes(none); break;
            }
            return where.status();
        }
        place = *where;
    }
    switch (kind) {
        case pm::TreeKind::kPulse: return trees.readPulse(file, place);
        case pm::TreeKind::kStim: return trees.readStim(file, place);
        case pm::TreeKind::kAmpl: return trees.readAmpl(file, place);
        case pm::TreeKind::kSolutions: return trees.readSolutions(file, place);
    }
    return heka::Status::failure(heka::kErrOpenPul);
}

// The same as the old readers' answer: 1 when the tree read, 0 when not.
inline int readFile(pm::Trees& trees, const std::string& path, pm::TreeKind kind) {
    return readTreeFile(trees, path, kind).ok() ? 1 : 0;
}

// Every test starts with its own trees, all four empty.
class PMTest : public testing::Test {
protected:
    pm::Trees trees;

    bool loadPulse(const std::vector<unsigned char>& bytes) {
        return trees.readPulseBytes(bytes, 0) == heka::TreeStatus::kRead;
    }
};

}  // namespace pmtest
