// SHA-256 of inputs (the sidecar's hash, the file's identifier) and the name-based ids.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <set>
#include <string>

#include "src/nwb/digest.h"
#include "tests/nwb/nwb_support.h"

namespace {

TEST(DigestTest, KnownVectors) {
    nwb::Sha256 abc;
    abc.update(std::string_view("abc"));
    auto d = abc.finish();
    EXPECT_EQ(nwb::hexText(d), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    nwb::Sha256 empty;
    auto e = empty.finish();
    EXPECT_EQ(nwb::hexText(e), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
}

TEST(DigestTest, FileHashIsTheHashOfItsBytesAcrossBlocks) {
    NwbScratch dir;
    // Larger than one read block, and not a multiple of it.
    std::string bytes;
    for (int i = 0; i < (5 << 20) + 77; ++i) bytes += static_cast<char>((i * 131) ^ (i >> 9));
    writeBytes(dir.file("in.dat"), bytes);
    nwb::Sha256 whole;
    whole.update(std::string_view(bytes));
    uint64_t size = 0;
    heka::Result<std::string> h = nwb::fileSha256(dir.file("in.dat"), &size);
    ASSERT_TRUE(h.ok()) << h.status().detail;
    EXPECT_EQ(*h, nwb::hexText(whole.finish()));
    EXPECT_EQ(size, bytes.size());
}

TEST(DigestTest, WhatIsNoRegularFileFailsAtOnce) {
    NwbScratch dir;
    ASSERT_EQ(::mkfifo(dir.file("fifo").c_str(), 0600), 0);
    heka::Result<std::string> fifo = nwb::fileSha256(dir.file("fifo"));
    ASSERT_FALSE(fifo.ok());
    EXPECT_NE(fifo.status().detail.find("not a regular file"), std::string::npos);
    heka::Result<std::string> folder = nwb::fileSha256(dir.path);
    EXPECT_FALSE(folder.ok());
    heka::Result<std::string> missing = nwb::fileSha256(dir.file("none.dat"));
    ASSERT_FALSE(missing.ok());
    EXPECT_NE(missing.status().detail.find("none.dat"), std::string::npos);
    writeBytes(dir.file("in.dat"), "abc");
    std::atomic<bool> cancel{true};
    EXPECT_FALSE(nwb::fileSha256(dir.file("in.dat"), nullptr, &cancel).ok());
}

TEST(DigestTest, NameUuidsAreStableDistinctAndWellFormed) {
    std::set<std::string> ids;
    for (const char* key : {"key-a", "key-b"})
        for (const char* name : {"/", "/acquisition/a", "/acquisition/b"}) {
            std::string id = nwb::nameUuid(key, name);
            EXPECT_EQ(id, nwb::nameUuid(key, name));
            ASSERT_EQ(id.size(), 36u);
            EXPECT_EQ(id[8], '-');
            EXPECT_EQ(id[14], '4') << "version 4 form";
            EXPECT_NE(std::string("89ab").find(id[19]), std::string::npos) << "RFC 4122 variant";
            ids.insert(id);
        }
    EXPECT_EQ(ids.size(), 6u);
    // The key and the name are kept apart: "ab" + "c" differs from "a" + "bc".
    EXPECT_NE(nwb::nameUuid("ab", "c"), nwb::nameUuid("a", "bc"));
}

}  // namespace
