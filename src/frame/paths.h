// The module's file names: the library's name rules (src/heka/core/paths.h) and the fixed path
// buffers of the Igor interface.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "src/heka/core/paths.h"

using heka::extensionOf;
using heka::fileNamePart;
using heka::withExtension;

// The room of a path in the module's buffers, the terminator included.
constexpr size_t kPathSize = 260;

// The path with its extension replaced into a buffer of the module's; false when the result
// would not fit.
bool replaceExtension(std::string_view path, std::string_view extension, char (&out)[kPathSize]);
