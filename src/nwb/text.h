// Texts of the recordings (Windows-1252 bytes) as the UTF-8 that NWB stores, and the names of
// the file's objects.
#pragma once

#include <string>
#include <string_view>

namespace nwb {

// Windows-1252 as UTF-8; the five bytes the code page leaves undefined keep their own code points.
std::string utf8FromCp1252(std::string_view bytes);

// File-system bytes (a path) as valid UTF-8: what is no UTF-8 becomes U+FFFD.
std::string utf8FromFileSystem(std::string_view bytes);

// A name HDF5 and pynwb take for an object: letters, digits and "_-+.", anything else as "_".
std::string objectName(std::string_view text);

}  // namespace nwb
