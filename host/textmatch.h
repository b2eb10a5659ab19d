// Igor's comparisons of text: names and keys in either case, and the "*" wildcard of
// WaveList and stringmatch. Bytes outside ASCII compare as they are.
#pragma once

#include <string_view>

// Equal, in either case unless matchCase.
bool sameText(std::string_view a, std::string_view b, bool matchCase);
// "*" stands for any text, case does not count, a leading "!" turns the answer round.
bool wildcardMatch(std::string_view text, std::string_view pattern);
