// The NWB schema every file caches in /specifications (NWB core 2.7.0 with hdmf-common 1.8.0
// and hdmf-experimental 0.5.0, BSD-licensed, src/nwb/schema), so that a reader validates the
// file against the schema it was written for.
#pragma once

#include <span>
#include <string_view>

namespace nwb {

inline constexpr std::string_view kNwbVersion = "2.7.0";

struct SchemaFile {
    std::string_view space;    // "core", "hdmf-common", "hdmf-experimental"
    std::string_view version;  // "2.7.0", ...
    std::string_view source;   // "namespace", "nwb.base", ... (the cached dataset's name)
    std::string_view json;
};

// Sorted by namespace, version and source.
std::span<const SchemaFile> cachedSchema();

}  // namespace nwb
