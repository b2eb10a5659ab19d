#include "src/frame/paths.h"

#include <cstring>

bool replaceExtension(std::string_view path, std::string_view extension, char (&out)[kPathSize]) {
    std::string replaced = withExtension(path, extension);
    if (replaced.size() >= kPathSize) return false;
    std::memcpy(out, replaced.c_str(), replaced.size() + 1);
    return true;
}
