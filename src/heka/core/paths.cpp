#include "src/heka/core/paths.h"

namespace heka {
namespace {

size_t nameStart(std::string_view path) {
    size_t separator = path.find_last_of("/\\:");
    return separator == std::string_view::npos ? 0 : separator + 1;
}

char lower(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

}  // namespace

std::string_view fileNamePart(std::string_view path) { return path.substr(nameStart(path)); }

std::string_view extensionOf(std::string_view path) {
    size_t dot = path.find_last_of('.');
    if (dot == std::string_view::npos || dot < nameStart(path)) return {};
    return path.substr(dot);
}

std::string withExtension(std::string_view path, std::string_view extension) {
    std::string out(path.substr(0, path.size() - extensionOf(path).size()));
    out += extension;
    return out;
}

bool sameExtension(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (lower(a[i]) != lower(b[i])) return false;
    return true;
}

}  // namespace heka
