// SHA-256 of files and bytes, and the name-based identifiers derived from it, which make a
// converted file the same bytes each time it is converted.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "src/heka/core/status.h"

namespace nwb {

class Sha256 {
public:
    Sha256();
    ~Sha256();
    Sha256(const Sha256&) = delete;
    Sha256& operator=(const Sha256&) = delete;

    void update(std::span<const std::byte> bytes);
    void update(std::string_view text) { update(std::as_bytes(std::span(text.data(), text.size()))); }
    std::array<uint8_t, 32> finish();

private:
    struct Context;
    std::unique_ptr<Context> context_;
};

std::string hexText(std::span<const uint8_t> bytes);

// The SHA-256 of a regular file's bytes in lower-case hex, read in large blocks; *bytes gets its
// size. A set `cancel` stops the read with kErrOpenDat and "interrupted".
heka::Result<std::string> fileSha256(const std::string& path, uint64_t* bytes = nullptr,
                                     const std::atomic<bool>* cancel = nullptr);

// A UUID (8-4-4-4-12 lower-case hex, version 4 form) that depends only on key and name: object
// ids of one file differ by their names, files differ by their key.
std::string nameUuid(std::string_view key, std::string_view name);

}  // namespace nwb
