// Igor's comparisons of text (see textmatch.h).
#include "host/textmatch.h"

#include <cctype>

namespace {

char folded(char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); }

// The match without the leading "!": a "!" further on is a plain character.
bool starMatch(std::string_view text, std::string_view pattern) {
    // Backtracking to the last star only: linear in practice, at worst text times pattern.
    size_t n = 0, p = 0, starAt = std::string_view::npos, resume = 0;
    while (n < text.size()) {
        if (p < pattern.size() && pattern[p] == '*') {
            starAt = p++;
            resume = n;
        } else if (p < pattern.size() && folded(text[n]) == folded(pattern[p])) {
            ++n;
            ++p;
        } else if (starAt != std::string_view::npos) {
            p = starAt + 1;
            n = ++resume;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*') ++p;
    return p == pattern.size();
}

}  // namespace

bool sameText(std::string_view a, std::string_view b, bool matchCase) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (matchCase ? a[i] != b[i] : folded(a[i]) != folded(b[i])) return false;
    return true;
}

bool wildcardMatch(std::string_view text, std::string_view pattern) {
    if (!pattern.empty() && pattern[0] == '!') return !starMatch(text, pattern.substr(1));
    return starMatch(text, pattern);
}
