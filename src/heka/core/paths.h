// Names of files, as the readers take them apart and put them together. Folders end at '/', '\'
// or ':' (the separators of the systems the recordings come from).
#pragma once

#include <string>
#include <string_view>

namespace heka {

// The file name without its folders.
std::string_view fileNamePart(std::string_view path);

// The extension of the file name, from its last '.' on ("" when it has none).
std::string_view extensionOf(std::string_view path);

// The path with the extension of its file name replaced by `extension` (".pgf"), or appended
// when it has none.
std::string withExtension(std::string_view path, std::string_view extension);

// Whether two extensions are the same but for the letter case of ASCII letters.
bool sameExtension(std::string_view a, std::string_view b);

}  // namespace heka
