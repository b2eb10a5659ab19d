// The PatchMaster writer: field encoding from the tables, sample formats and interleaving, and the
// bundle's item table. These are checked against bytes read back by hand, not by the module's
// reader, so the writer and the reader cannot agree on a shared mistake.
#include <gtest/gtest.h>

#include <cstring>
#include <stdexcept>

#include "src/heka/pm/records.h"
#include "tools/writer/pm_writer.h"

namespace pm = heka::pm;

namespace {

using pmwriter::Node;

template <class T>
T at(const std::vector<unsigned char>& b, size_t offset, bool big) {
    unsigned char tmp[sizeof(T)];
    std::memcpy(tmp, &b.at(offset + sizeof(T) - 1) - (sizeof(T) - 1), sizeof(T));
    if (big) std::reverse(tmp, tmp + sizeof(T));
    T v;
    std::memcpy(&v, tmp, sizeof(T));
    return v;
}

TEST(PMWriter, FieldsLandAtTheirOffsetsInEitherByteOrder) {
    for (bool big : {false, true}) {
        std::vector<unsigned char> r = pmwriter::recordBytes(
            pm::kSeriesLayout,
            {{"label", std::string("a label that is longer than thirty-two bytes")},
             {"time", 12.5},
             {"userParamName[2]", std::string("P2")},
             {"amplifierState.holdingPotential", -0.07},
             {"amplifierState.rsOn", int64_t(1)},
             {"lockInParams.phase", 30.0}},
            big, 0xCC);
        ASSERT_EQ(r.size(), 1312u);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(&r[4]), 32),
                  "a label that is longer than thir");
        EXPECT_EQ(r[36], 0);  // comment: named, not set, so zero
        EXPECT_EQ(r[132], 0xCC);  // an unread part gets the fill
        EXPECT_EQ(at<double>(r, 136, big), 12.5);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(&r[952 + 80]), 2), "P2");
        EXPECT_EQ(at<double>(r, 472 + 112, big), -0.07);
        EXPECT_EQ(r[472 + 240], 1);
        EXPECT_EQ(at<double>(r, 376 + 16, big), 30.0);
    }
}

TEST(PMWriter, UnknownOrMistypedFieldsAreRefused) {
    EXPECT_THROW(pmwriter::recordBytes(pm::kTraceLayout, {{"dataPoint", int64_t(1)}}, false),
                 std::invalid_argument);
    EXPECT_THROW(pmwriter::recordBytes(pm::kTraceLayout, {{"label", 3.0}}, false),
                 std::invalid_argument);
    EXPECT_THROW(pmwriter::recordBytes(pm::kSeriesLayout, {{"userParamValue[4]", 1.0}}, false),
                 std::invalid_argument);
    EXPECT_THROW(pmwriter::recordBytes(pm::kSeriesLayout, {{"amplifierState", 1.0}}, false),
                 std::invalid_argument);
}

TEST(PMWriter, TreeContainerWithOtherRecordSizes) {
    Node root;
    root.add(Node{}).set("label", std::string("G"));
    std::vector<unsigned char> b = pmwriter::treeBytes(
        root, {&pm::kRootLayout, &pm::kGroupLayout}, true, {10, 200}, 0x77);
    EXPECT_EQ(std::string(b.begin(), b.begin() + 4), "Tree");
    EXPECT_EQ(at<int32_t>(b, 4, true), 2);
    EXPECT_EQ(at<int32_t>(b, 8, true), 10);
    EXPECT_EQ(at<int32_t>(b, 12, true), 200);
    EXPECT_EQ(at<int32_t>(b, 16 + 10, true), 1);   // root cut to 10 bytes, then its count
    EXPECT_EQ(b[30 + 4], 'G');
    EXPECT_EQ(b[30 + 150], 0x77);                   // padding up to the written size
    EXPECT_EQ(at<int32_t>(b, 30 + 200, true), 0);
    EXPECT_EQ(b.size(), 30u + 200 + 4);
}

TEST(PMWriter, SamplesInTheFourFormats) {
    for (bool bigSamples : {false, true}) {
        pmwriter::Recording rec;
        rec.bundle = false;
        rec.dataSignature = "";
        Node& sweep = rec.pulse.add(Node{}).add(Node{}).add(Node{});
        for (int format = 0; format < 4; ++format) {
            Node& t = sweep.add(Node{});
            t.set("dataFormat", int64_t(format))
                .set("dataKind", int64_t(bigSamples ? 0 : pm::kDataLittleEndian));
            t.samples = {-1000, 3, 70000.4};
        }
        std::vector<unsigned char> d = pmwriter::layoutSamples(rec, 0);
        const std::vector<Node>& traces = rec.pulse.children[0].children[0].children[0].children;
        auto offset = [&](int t) { return size_t(std::get<int64_t>(traces[size_t(t)].fields.at("dataOffset"))); };
        EXPECT_EQ(std::get<int64_t>(traces[0].fields.at("dataPoints")), 3);
        EXPECT_EQ(offset(0), 0u);
        EXPECT_EQ(at<int16_t>(d, 0, bigSamples), -1000);
        EXPECT_EQ(at<int16_t>(d, 4, bigSamples), 32767);  // clamped to int16
        EXPECT_EQ(offset(1), 6u);
        EXPECT_EQ(at<int32_t>(d, 6 + 8, bigSamples), 70000);
        EXPECT_EQ(offset(2), 18u);
        EXPECT_EQ(at<float>(d, 18 + 4, bigSamples), 3.0f);
        EXPECT_EQ(offset(3), 30u);
        EXPECT_EQ(at<double>(d, 30 + 16, bigSamples), 70000.4);
        EXPECT_EQ(d.size(), 54u);
    }
}

TEST(PMWriter, InterleavedSamples) {
    // 3000 int16 samples in blocks of 4096 bytes with two traces: skip 8192, as PatchMaster
    // interleaves the channels of one sweep.
    pmwriter::Recording rec;
    Node& sweep = rec.pulse.add(Node{}).add(Node{}).add(Node{});
    sweep.interleaveBlock = 4096;
    for (int t = 0; t < 2; ++t) {
        Node& trace = sweep.add(Node{});
        for (int i = 0; i < 3000; ++i) trace.samples.push_back(t * 10000 + i);
    }
    std::vector<unsigned char> d = pmwriter::layoutSamples(rec, 256);
    const std::vector<Node>& traces = rec.pulse.children[0].children[0].children[0].children;
    EXPECT_EQ(std::get<int64_t>(traces[0].fields.at("interleaveSize")), 4096);
    EXPECT_EQ(std::get<int64_t>(traces[0].fields.at("interleaveSkip")), 8192);
    EXPECT_EQ(std::get<int64_t>(traces[0].fields.at("dataOffset")), 256);
    EXPECT_EQ(std::get<int64_t>(traces[1].fields.at("dataOffset")), 256 + 4096);
    // Trace 2's sample 2048 starts its second block at 256 + 4096 + 8192 in the file.
    EXPECT_EQ(at<int16_t>(d, 4096 + 8192, false), 10000 + 2048);
    EXPECT_EQ(at<int16_t>(d, 8192 + 2 * 100, false), 2048 + 100);
    EXPECT_EQ(d.size(), 4u * 4096);
}

TEST(PMWriter, BundleItemTable) {
    pmwriter::Recording rec = pmwriter::smallRecording(false);
    rec.bundleBigEndian = true;
    rec.amplifier.reset();
    pmwriter::Images im = pmwriter::recordingImages(rec);
    const std::vector<unsigned char>& b = im.dat;
    EXPECT_EQ(std::string(b.begin(), b.begin() + 4), "DAT2");
    EXPECT_EQ(b[52], 0);
    EXPECT_EQ(at<int32_t>(b, 48, true), 4);
    EXPECT_EQ(at<int32_t>(b, 64, true), 256);
    struct Item {
        int i;
        const std::vector<unsigned char>* bytes;
        const char* ext;
    };
    for (Item item : {Item{1, &im.pul, ".pul"}, Item{2, &im.pgf, ".pgf"}, Item{4, &im.sol, ".sol"}}) {
        size_t e = 64 + 16 * size_t(item.i);
        size_t start = size_t(at<int32_t>(b, e, true));
        ASSERT_EQ(size_t(at<int32_t>(b, e + 4, true)), item.bytes->size());
        EXPECT_TRUE(std::equal(item.bytes->begin(), item.bytes->end(), b.begin() + long(start)));
        EXPECT_STREQ(reinterpret_cast<const char*>(&b[e + 8]), item.ext);
    }
    EXPECT_EQ(at<int32_t>(b, 64 + 16 * 3, true), 0);  // no amplifier item
}

}  // namespace
